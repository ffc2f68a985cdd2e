#include "common/LanguageTable.h"
#include "common/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestUserSettings : public QObject {
    Q_OBJECT
private slots:
    void dataFolderUnderDocuments_data();
    void dataFolderUnderDocuments();
    void dataFolderNotCreatable();
    void dataFolderFromStandardPaths();
    void readsLanguage_data();
    void readsLanguage();
    void emptyFolderTouchesNoFile();
    void writeKeepsOtherContents();
    void writeToUncreatableFolderIsSilent();
    void writeThenReadRoundTrip();
};

void TestUserSettings::dataFolderUnderDocuments_data() {
    QTest::addColumn<bool>("trailingSeparator");
    QTest::addRow("plain") << false;
    QTest::addRow("ending in a separator") << true;
}

void TestUserSettings::dataFolderUnderDocuments() {
    QFETCH(bool, trailingSeparator);
    QTemporaryDir documents;
    const QString base = documents.path() + (trailingSeparator ? u"/"_s : QString());
    const QString expected =
        QDir::toNativeSeparators(documents.path() + u"/Harmeld/TessaronOnlineCalibration/"_s);

    QCOMPARE(GetDataFolderIn(base, false), expected);
    QVERIFY(!QDir(expected).exists());
    QCOMPARE(GetDataFolderIn(base, true), expected);
    QVERIFY(QDir(expected).exists());
    QVERIFY(!QFile::exists(expected + u"KPW.INI"_s)); // created only when a language is picked
    QVERIFY(!expected.contains(u"//"_s));
}

void TestUserSettings::dataFolderNotCreatable() {
    QTemporaryDir documents;
    const QString blocker = documents.filePath(u"file"_s);
    writeFile(blocker, "x");
    QCOMPARE(GetDataFolderIn(blocker, true), QString());
    QCOMPARE(GetDataFolderIn(QString(), true), QString());
}

void TestUserSettings::dataFolderFromStandardPaths() {
    QStandardPaths::setTestModeEnabled(true);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY(GetDataFolder(false).startsWith(QDir::toNativeSeparators(documents)));
    QVERIFY(GetDataFolder(false).endsWith(QDir::toNativeSeparators(u"Harmeld/TessaronOnlineCalibration/"_s)));
}

void TestUserSettings::readsLanguage_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("expected");
    QTest::addRow("missing file") << QByteArray() << u"English"_s;
    QTest::addRow("French") << QByteArray("[SETTINGS]\nLANGUAGE=French\n") << u"French"_s;
    QTest::addRow("empty value") << QByteArray("[SETTINGS]\nLANGUAGE=\n") << u"English"_s;
    QTest::addRow("hand-edited value kept as read")
        << QByteArray("[SETTINGS]\nLANGUAGE=german\n") << u"german"_s;
    QTest::addRow("other section") << QByteArray("[OTHER]\nLANGUAGE=French\n") << u"English"_s;
    QTest::addRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02=\x80\x00", 10) << u"English"_s;
}

void TestUserSettings::readsLanguage() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    if (!content.isEmpty()) writeFile(folder.filePath(u"KPW.INI"_s), content);
    CurrentLanguage.clear();
    ReadLanguageSetting(folder.path() + u'/');
    QCOMPARE(CurrentLanguage, expected);
}

void TestUserSettings::emptyFolderTouchesNoFile() {
    // Nothing may be read from or written to the root of the file system.
    CurrentLanguage = u"French"_s;
    ReadLanguageSetting(QString());
    QCOMPARE(CurrentLanguage, u"English"_s);
    const bool rootFileBefore = QFile::exists(u"/KPW.INI"_s);
    WriteLanguageSetting(QString(), u"French"_s);
    QCOMPARE(QFile::exists(u"/KPW.INI"_s), rootFileBefore);
}

void TestUserSettings::writeKeepsOtherContents() {
    QTemporaryDir folder;
    const QString file = folder.filePath(u"KPW.INI"_s);
    writeFile(file, "[SETTINGS]\nLANGUAGE=English\nZOOM=2\n[WINDOW]\nLEFT=10\n");
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);
    QSettings ini(file, QSettings::IniFormat);
    QCOMPARE(ini.value(u"SETTINGS/LANGUAGE"_s).toString(), u"French"_s);
    QCOMPARE(ini.value(u"SETTINGS/ZOOM"_s).toString(), u"2"_s);
    QCOMPARE(ini.value(u"WINDOW/LEFT"_s).toString(), u"10"_s);
}

void TestUserSettings::writeToUncreatableFolderIsSilent() {
    QTemporaryDir folder;
    const QString blocker = folder.filePath(u"file"_s);
    writeFile(blocker, "x");
    WriteLanguageSetting(blocker + u"/sub/"_s, u"French"_s); // must neither throw nor create anything
    QVERIFY(!QFile::exists(blocker + u"/sub/KPW.INI"_s));

    // A directory where the file should be is left alone, and reading it gives English.
    QVERIFY(QDir(folder.path()).mkdir(u"KPW.INI"_s));
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);
    CurrentLanguage = u"French"_s;
    ReadLanguageSetting(folder.path() + u'/');
    QCOMPARE(CurrentLanguage, u"English"_s);
}

void TestUserSettings::writeThenReadRoundTrip() {
    QTemporaryDir folder;
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);
    QVERIFY(QFile::exists(folder.filePath(u"KPW.INI"_s)));
    CurrentLanguage.clear();
    ReadLanguageSetting(folder.path() + u'/');
    QCOMPARE(CurrentLanguage, u"French"_s);
}

QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_user_settings.moc"
