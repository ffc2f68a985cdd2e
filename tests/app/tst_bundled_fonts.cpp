#include "widgets/BundledFonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestBundledFonts : public QObject {
    Q_OBJECT

private slots:
    void neededOnlyWhenADesignFamilyAndTheStandInAreMissing_data() {
        QTest::addColumn<QStringList>("available");
        QTest::addColumn<bool>("needed");
        QTest::newRow("Windows") << QStringList{u"Arial"_s, u"Tahoma"_s, u"Verdana"_s} << false;
        QTest::newRow("no Tahoma") << QStringList{u"Arial"_s} << true;
        QTest::newRow("no Arial") << QStringList{u"Tahoma"_s} << true;
        QTest::newRow("bare") << QStringList{} << true;
        QTest::newRow("stand-in installed") << QStringList{u"Liberation Sans"_s} << false;
        QTest::newRow("names in another case") << QStringList{u"liberation sans"_s} << false;
        QTest::newRow("another Liberation") << QStringList{u"Liberation Serif"_s, u"Arial"_s} << true;
    }
    void neededOnlyWhenADesignFamilyAndTheStandInAreMissing() {
        QFETCH(QStringList, available);
        QFETCH(bool, needed);
        QCOMPARE(BundledFonts::Needed(available), needed);
    }

    // The folder the Windows edition ships: its fonts give the stand-in family, in regular and bold.
    void shippedFolderGivesTheStandIn() {
        const QStringList added = BundledFonts::Register(QStringLiteral(KPW_BUNDLED_FONT_DIR));
        QVERIFY2(added.contains(BundledFonts::StandIn), qPrintable(added.join(u", "_s)));
        QVERIFY(QFontDatabase::hasFamily(BundledFonts::StandIn));
        QFont bold(BundledFonts::StandIn, 10);
        bold.setBold(true);
        QCOMPARE(QFontInfo(bold).family(), BundledFonts::StandIn);
        QVERIFY(QFontInfo(bold).bold());
    }

    void folderWithoutFontsAddsNothing() {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        QCOMPARE(BundledFonts::Register(empty.path()), QStringList());
        QCOMPARE(BundledFonts::Register(empty.filePath(u"absent"_s)), QStringList());
    }
};

QTEST_MAIN(TestBundledFonts)
#include "tst_bundled_fonts.moc"
