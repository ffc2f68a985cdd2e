/*
 * Checks where the data folder is placed and how the language setting is read from and written to
 * KPW.INI inside it. A typical test makes a temporary folder, puts given bytes or an odd kind of
 * file in it, calls ReadLanguageSetting or WriteLanguageSetting, and compares the language, the
 * bytes or the directory listing with what is expected. Slots ending in _data supply the rows for
 * the slot of the same name, which Qt Test runs once per row. The helpers in the unnamed namespace
 * build and describe the odd files, and a watchdog thread keeps a blocked FIFO open from stopping
 * the run.
 */
#include "common/LanguageTable.h"
#include "common/UserSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#endif

using namespace Qt::Literals::StringLiterals;

namespace {

#ifdef Q_OS_WIN
// The ending expected when there is no existing line to take one from, as in the "empty file" and
// "no file" rows. The other rows spell their endings out, so they expect the same bytes on every
// system.
const QByteArray Eol = "\r\n";
#else
const QByteArray Eol = "\n";
#endif

// Replaces whatever the file held, since WriteOnly truncates. A failing QVERIFY returns from this
// helper only: the failure is recorded, but the calling test goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The marker keeps a file that cannot be opened distinct from an empty one, so a comparison with
// expected contents fails instead of passing by chance.
QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What stands in the settings file's place, for the cases where something other than a plain file does.
enum class Occupant { LinkToFile, DanglingLink, LinkToDevice, Fifo, Device, LargeFile };

#ifdef Q_OS_UNIX
// Should the code under test ever open the FIFO, this opens its other end after a generous while so that
// the open returns and the test fails instead of hanging the suite.
class FifoWatchdog {
public:
    // The thread starts inside the initializer list and uses the other members at once, which is
    // why thread_ has to stay the last member declared.
    explicit FifoWatchdog(const QString& path)
        : path_(QFile::encodeName(path))
        , thread_([this] { watch(); }) {}
    ~FifoWatchdog() {
        {
            // Setting the flag under the mutex closes the gap between the waiter testing done_ and
            // going to sleep; without it the notification could be missed and the join would last
            // until the timeout.
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        // The thread uses this object's members, so it must end before they are destroyed;
        // destroying a std::thread that is still joinable would also terminate the program.
        thread_.join();
    }
    // The running thread holds a pointer to this object, so the object must stay where it was
    // built.
    Q_DISABLE_COPY_MOVE(FifoWatchdog)
    bool hadToRelease() const { return released_; }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        // Returns true as soon as done_ is set, even if that happened before the wait began, and
        // false only when 30 seconds pass without it.
        if (wake_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) return;
        released_ = true;
        // Opening for both reading and writing supplies whichever end a blocked open is waiting
        // for, and O_NONBLOCK keeps this open from waiting itself.
        const int fd = ::open(path_.constData(), O_RDWR | O_NONBLOCK);
        // Holds the end open for a moment so the blocked open has time to return before the FIFO
        // loses its partner again.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (fd >= 0) ::close(fd);
    }

    QByteArray path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    // Atomic because hadToRelease() reads it from the test's thread without taking the mutex.
    std::atomic<bool> released_ = false;
    // Members are built in order of declaration, so the path, mutex, condition and flags are ready
    // before watch() runs. Moving this line up would let the thread use members that do not exist
    // yet.
    std::thread thread_;
};
#endif

// Puts the occupant at path; false (with a reason) when this system cannot make it.
bool Place(Occupant occupant, const QString& path, const QString& aside, QString* why) {
    // A false return with why left empty means an unexpected failure, which the caller reports as
    // a failed test; a reason in why turns it into a skip.
    switch (occupant) {
    case Occupant::LargeFile: {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return false;
        // A valid French setting comes first, so a reader that ignored the size would answer
        // French and fail the test. The semicolons after it form one long comment line, giving 27
        // + 1048576 = 1048603 bytes.
        file.write("[SETTINGS]\nLANGUAGE=French\n");
        file.write(QByteArray(qsizetype{1024} * 1024, ';'));
        return true;
    }
#ifdef Q_OS_UNIX
    case Occupant::LinkToFile:
        // The target names French, so following the link shows up as a wrong language on reading,
        // and writing through it as changed bytes in the target.
        WriteFile(aside, "[SETTINGS]\nLANGUAGE=French\n");
        return ::symlink(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0;
    case Occupant::DanglingLink:
        // The target is deliberately not created. A write that followed the link would create it,
        // which the later check of the aside file notices.
        return ::symlink(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) == 0;
    case Occupant::LinkToDevice:
        // This device delivers zero bytes without end, so code that read it to the end would never
        // finish.
        return ::symlink("/dev/zero", QFile::encodeName(path).constData()) == 0;
    case Occupant::Fifo:
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    case Occupant::Device:
        if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0) return true;
        *why = u"making a device node needs privileges this run lacks"_s;
        return false;
#else
    // Outside Unix only LargeFile can be made; the other rows are skipped with this reason.
    default:
        Q_UNUSED(aside);
        *why = u"links, FIFOs and device nodes in a folder are POSIX things"_s;
        return false;
#endif
    }
    return false;
}

// The kind of file at path without following a link, and what a link points to.
QString Describe(const QString& path) {
    const QFileInfo info(path);
    // Links are handled first because exists() and size() look at the target: a dangling link
    // would otherwise be described as nothing, and a link to a file as that file.
    if (info.isSymLink()) return u"link to "_s + info.symLinkTarget();
#ifdef Q_OS_UNIX
    struct stat st {};
    // Asks about the entry itself and opens nothing, so describing a FIFO cannot block.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return u"nothing"_s;
    if (S_ISFIFO(st.st_mode)) return u"FIFO"_s;
    if (S_ISCHR(st.st_mode)) return u"device"_s;
#endif
    if (!info.exists()) return u"nothing"_s;
    return u"file of %1 bytes"_s.arg(info.size());
}

} // namespace

// Lets Occupant travel through the test table as a column value. It has to stand at global scope,
// outside the unnamed namespace that holds the enum.
Q_DECLARE_METATYPE(Occupant)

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
    void writeChangesOnlyTheLanguageLine_data();
    void writeChangesOnlyTheLanguageLine();
    void unusualSettingsFileIsNeitherReadNorWritten_data();
    void unusualSettingsFileIsNeitherReadNorWritten();
    void readHonoursUpTo64KiB();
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
    // Both forms of the base must give the same folder, with no doubled separator where the parts
    // join.
    const QString base = documents.path() + (trailingSeparator ? u"/"_s : QString());
    const QString expected =
        QDir::toNativeSeparators(documents.path() + u"/Harmeld/TessaronOnlineCalibration/"_s);

    // The call with false has to come first: it shows that asking for the path creates nothing,
    // which could no longer be seen once the call with true has made the folder.
    QCOMPARE(GetDataFolderIn(base, false), expected);
    QVERIFY(!QDir(expected).exists());
    QCOMPARE(GetDataFolderIn(base, true), expected);
    QVERIFY(QDir(expected).exists());
    QVERIFY(!QFile::exists(expected + u"KPW.INI"_s)); // created only when a language is picked
    QVERIFY(!expected.contains(u"//"_s));
}

void TestUserSettings::dataFolderNotCreatable() {
    QTemporaryDir documents;
    // An ordinary file stands where a parent folder is needed, so no folder can be made below it.
    // The answer is then an empty string and not a path that cannot be used; an empty base gives
    // the same.
    const QString blocker = documents.filePath(u"file"_s);
    WriteFile(blocker, "x");
    QCOMPARE(GetDataFolderIn(blocker, true), QString());
    QCOMPARE(GetDataFolderIn(QString(), true), QString());
}

void TestUserSettings::dataFolderFromStandardPaths() {
    QStandardPaths::setTestModeEnabled(true);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Only the two ends of the path are compared, the documents location at the start and the
    // fixed subfolders with their closing separator at the end.
    QVERIFY(GetDataFolder(false).startsWith(QDir::toNativeSeparators(documents)));
    QVERIFY(GetDataFolder(false).endsWith(QDir::toNativeSeparators(u"Harmeld/TessaronOnlineCalibration/"_s)));
}

void TestUserSettings::readsLanguage_data() {
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::addColumn<QString>("expected");
    QTest::addRow("missing file") << QByteArray() << u"English"_s;
    QTest::addRow("French") << QByteArray("[SETTINGS]\nLANGUAGE=French\n") << u"French"_s;
    QTest::addRow("empty value") << QByteArray("[SETTINGS]\nLANGUAGE=\n") << u"English"_s;
    // The value is handed back without being checked against known languages or having its case
    // changed.
    QTest::addRow("hand-edited value kept as read")
        << QByteArray("[SETTINGS]\nLANGUAGE=german\n") << u"german"_s;
    QTest::addRow("other section") << QByteArray("[OTHER]\nLANGUAGE=French\n") << u"English"_s;
    // The explicit length is needed because the data starts with a zero byte. Without it the array
    // would be empty, and readsLanguage would take that as the missing-file case.
    QTest::addRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02=\x80\x00", 10) << u"English"_s;
    // Section and key match in any case, blanks around the names and the value are dropped, and so
    // are the quotes round the value.
    QTest::addRow("names in another case, spaces, quotes")
        << QByteArray("; mine\r\n[ settings ]\r\n  language = \"French\" \r\n") << u"French"_s;
    QTest::addRow("commented out") << QByteArray("[SETTINGS]\n;LANGUAGE=French\n") << u"English"_s;
    QTest::addRow("first of two") << QByteArray("[SETTINGS]\nLANGUAGE=French\nLANGUAGE=German\n")
                                  << u"French"_s;
}

void TestUserSettings::readsLanguage() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    if (!content.isEmpty()) WriteFile(folder.filePath(u"KPW.INI"_s), content);
    // The setting functions take the folder with its closing separator, the form GetDataFolderIn
    // returns; QTemporaryDir gives it without one.
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), expected);
}

void TestUserSettings::emptyFolderTouchesNoFile() {
    // Nothing may be read from or written to the root of the file system.
    QCOMPARE(ReadLanguageSetting(QString()), u"English"_s);
    // Compares before and after instead of demanding absence, since such a file may already exist
    // on the machine running the test.
    const bool rootFileBefore = QFile::exists(u"/KPW.INI"_s);
    WriteLanguageSetting(QString(), u"French"_s);
    QCOMPARE(QFile::exists(u"/KPW.INI"_s), rootFileBefore);
}

void TestUserSettings::writeKeepsOtherContents() {
    QTemporaryDir folder;
    const QString file = folder.filePath(u"KPW.INI"_s);
    WriteFile(file, "[SETTINGS]\nLANGUAGE=English\nZOOM=2\n[WINDOW]\nLEFT=10\n");
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);
    // Reads the result with Qt's own INI parser, so this check does not depend on the code under
    // test understanding its own output.
    QSettings ini(file, QSettings::IniFormat);
    QCOMPARE(ini.value(u"SETTINGS/LANGUAGE"_s).toString(), u"French"_s);
    QCOMPARE(ini.value(u"SETTINGS/ZOOM"_s).toString(), u"2"_s);
    QCOMPARE(ini.value(u"WINDOW/LEFT"_s).toString(), u"10"_s);
}

void TestUserSettings::writeChangesOnlyTheLanguageLine_data() {
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QByteArray>("after");
    QTest::addRow("comments and other sections")
        << QByteArray("; written by hand\r\n[Other Section]\r\nPath=C:\\x\r\n\r\n[SETTINGS]\r\nZOOM=2\r\n"
                      "LANGUAGE=English\r\n# kept\r\n\r\n[WINDOW]\r\nLEFT=10\r\n")
        << QByteArray("; written by hand\r\n[Other Section]\r\nPath=C:\\x\r\n\r\n[SETTINGS]\r\nZOOM=2\r\n"
                      "LANGUAGE=French\r\n# kept\r\n\r\n[WINDOW]\r\nLEFT=10\r\n");
    // Only the value is replaced; the spelling of the key and the blanks round the equals sign
    // stay.
    QTest::addRow("names in another case, spaces kept") << QByteArray("[settings]\nlanguage = English\nX=1\n")
                                                        << QByteArray("[settings]\nlanguage = French\nX=1\n");
    QTest::addRow("last line without an ending")
        << QByteArray("[SETTINGS]\nLANGUAGE=English") << QByteArray("[SETTINGS]\nLANGUAGE=French");
    // A missing key goes directly below the section header, ahead of the keys already there.
    QTest::addRow("section without the key") << QByteArray("[A]\nk=v\n[SETTINGS]\nZOOM=2\n")
                                             << QByteArray("[A]\nk=v\n[SETTINGS]\nLANGUAGE=French\nZOOM=2\n");
    QTest::addRow("commented-out key stays a comment")
        << QByteArray("[SETTINGS]\n;LANGUAGE=English\n")
        << QByteArray("[SETTINGS]\nLANGUAGE=French\n;LANGUAGE=English\n");
    // The unended line k=v must be closed before the section is added, or the header would run
    // into it. The added lines take the file's own \r\n, whatever the system's ending is.
    QTest::addRow("no section, last line unended")
        << QByteArray("[A]\r\nk=v") << QByteArray("[A]\r\nk=v\r\n[SETTINGS]\r\nLANGUAGE=French\r\n");
    QTest::addRow("key only in another section")
        << QByteArray("[OTHER]\nLANGUAGE=English\n")
        << QByteArray("[OTHER]\nLANGUAGE=English\n[SETTINGS]\nLANGUAGE=French\n");
    // The line that is changed is the same one that reading picks, the first key of the first
    // matching section; later duplicates stay as they are.
    QTest::addRow("only the first key of the first section")
        << QByteArray("[SETTINGS]\nLANGUAGE=German\nLANGUAGE=x\n[SETTINGS]\nLANGUAGE=y\n")
        << QByteArray("[SETTINGS]\nLANGUAGE=French\nLANGUAGE=x\n[SETTINGS]\nLANGUAGE=y\n");
    // The mark stands directly before the bracket. It must neither hide the section, which would
    // lead to a second one being added, nor be lost on writing.
    QTest::addRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[SETTINGS]\nLANGUAGE=English\n")
                                     << QByteArray("\xEF\xBB\xBF[SETTINGS]\nLANGUAGE=French\n");
    QTest::addRow("already French") << QByteArray("[SETTINGS]\r\nLANGUAGE=French\r\n")
                                    << QByteArray("[SETTINGS]\r\nLANGUAGE=French\r\n");
    // An array made from "" is empty but not null, so this row does create a file of zero bytes,
    // unlike the next one.
    QTest::addRow("empty file") << QByteArray("") << "[SETTINGS]" + Eol + "LANGUAGE=French" + Eol;
    QTest::addRow("no file") << QByteArray() << "[SETTINGS]" + Eol + "LANGUAGE=French" + Eol;
}

void TestUserSettings::writeChangesOnlyTheLanguageLine() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"KPW.INI"_s);
    if (!before.isNull()) WriteFile(file, before);
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);
    QCOMPARE(ReadFile(file), after);
    // Hidden files are listed too, so a temporary file left by the write would be noticed even
    // under a dotted name.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{u"KPW.INI"_s}); // no leftovers
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"French"_s);
}

void TestUserSettings::unusualSettingsFileIsNeitherReadNorWritten_data() {
    QTest::addColumn<Occupant>("occupant");
    QTest::addRow("link to a settings file") << Occupant::LinkToFile;
    QTest::addRow("dangling link") << Occupant::DanglingLink;
    QTest::addRow("link to a device") << Occupant::LinkToDevice;
    QTest::addRow("FIFO") << Occupant::Fifo;
    QTest::addRow("device") << Occupant::Device;
    QTest::addRow("1 MB file") << Occupant::LargeFile;
}

// Whatever stands in the file's place stays as it was, reading gives English, and no call waits.
void TestUserSettings::unusualSettingsFileIsNeitherReadNorWritten() {
    QFETCH(Occupant, occupant);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"KPW.INI"_s);
    const QString aside = folder.filePath(u"elsewhere.ini"_s);
    QString why;
    if (!Place(occupant, file, aside, &why)) {
        if (!why.isEmpty()) QSKIP(qPrintable(why));
        QFAIL("could not set the case up");
    }
    const QString placed = Describe(file);
    const QByteArray asideBefore = QFile::exists(aside) ? ReadFile(aside) : QByteArray();
    // Read only for the large file: reading a FIFO or a device here could block or never end.
    const QByteArray fileBefore = occupant == Occupant::LargeFile ? ReadFile(file) : QByteArray();
#ifdef Q_OS_UNIX
    std::optional<FifoWatchdog> watchdog;
    // Must be running before the first call under test, since that call could be the one that
    // blocks.
    if (occupant == Occupant::Fifo) watchdog.emplace(file);
#endif

    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"English"_s);
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);

#ifdef Q_OS_UNIX
    if (watchdog) {
        // The flag is read first because reset() destroys the watchdog, which also stops and joins
        // its thread.
        const bool released = watchdog->hadToRelease();
        watchdog.reset();
        QVERIFY2(!released, "the FIFO was opened");
    }
#endif
    QCOMPARE(Describe(file), placed);
    QCOMPARE(QFile::exists(aside) ? ReadFile(aside) : QByteArray(), asideBefore);
    if (occupant == Occupant::LargeFile) QCOMPARE(ReadFile(file), fileBefore);
    // QDir::System is needed for FIFOs, devices and dangling links to be listed at all. The count
    // is the occupant alone, or two where the link's target lies beside it.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::System | QDir::Hidden).size(),
             QFile::exists(aside) ? 2 : 1); // no temporary file left behind
}

void TestUserSettings::readHonoursUpTo64KiB() {
    QTemporaryDir folder;
    QByteArray text = "[SETTINGS]\nLANGUAGE=French\n";
    // Pads the 27 bytes of settings with 65509 semicolons to exactly 65536, the largest size still
    // read. The padding is a comment line, so only the size differs between the two halves of the
    // test.
    text += QByteArray(qsizetype{64} * 1024 - text.size(), ';');
    WriteFile(folder.filePath(u"KPW.INI"_s), text);
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"French"_s);

    WriteFile(folder.filePath(u"KPW.INI"_s), text + ';'); // one byte more: not a settings file
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"English"_s);
}

void TestUserSettings::writeToUncreatableFolderIsSilent() {
    QTemporaryDir folder;
    const QString blocker = folder.filePath(u"file"_s);
    WriteFile(blocker, "x");
    // The parent is an ordinary file, so neither the folder nor the settings file can be made.
    WriteLanguageSetting(blocker + u"/sub/"_s, u"French"_s); // must neither throw nor create anything
    QVERIFY(!QFile::exists(blocker + u"/sub/KPW.INI"_s));

    // A directory where the file should be is left alone, and reading it gives English.
    QVERIFY(QDir(folder.path()).mkdir(u"KPW.INI"_s));
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"English"_s);
}

void TestUserSettings::writeThenReadRoundTrip() {
    QTemporaryDir folder;
    WriteLanguageSetting(folder.path() + u'/', u"French"_s);
    QVERIFY(QFile::exists(folder.filePath(u"KPW.INI"_s)));
    QCOMPARE(ReadLanguageSetting(folder.path() + u'/'), u"French"_s);
}

// Supplies main() with a QCoreApplication only, so the tests run without a display.
QTEST_GUILESS_MAIN(TestUserSettings)
#include "tst_user_settings.moc"
