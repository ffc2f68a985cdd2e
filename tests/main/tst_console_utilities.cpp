#include "main/ConsoleUtilities.h"
#include "run/Waits.h"
#include "session/FirmwareVersion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace Qt::Literals::StringLiterals;

class TestConsoleUtilities : public QObject {
    Q_OBJECT
private slots:
    void formatFirmwareVersion_data();
    void formatFirmwareVersion();
    void requiredFirmwareValue_data();
    void requiredFirmwareValue();
    void probeFirmwareValue_data();
    void probeFirmwareValue();
    void waitZeroDispatchesNothing();
    void waitDispatchesAndLastsAtLeastTheDuration();
    void dividedWaitIsShorterAndStillDispatches();
    void panelControlsOnlyDirectChildren();
    void buttonsExclusiveAndNot();
    void padToWidthCentres();
};

void TestConsoleUtilities::formatFirmwareVersion_data() {
    QTest::addColumn<QByteArray>("version"); // "<null>" stands for a null pointer
    QTest::addColumn<QString>("expected");
    const QString unknown = u"Firmware version : ?    FPGA version : ?"_s;
    QTest::addRow("full") << QByteArray("2.1(7)/3") << u"Firmware version : 2.1    FPGA version : 3"_s;
    QTest::addRow("blanks before numbers")
        << QByteArray(" 2. 1( 7)/ 3 trailing") << u"Firmware version : 2.1    FPGA version : 3"_s;
    QTest::addRow("leading zeros dropped")
        << QByteArray("02.01(7)/003") << u"Firmware version : 2.1    FPGA version : 3"_s;
    QTest::addRow("negative") << QByteArray("-2.1(7)/-3")
                              << u"Firmware version : -2.1    FPGA version : -3"_s;
    QTest::addRow("two numbers only") << QByteArray("2.1") << unknown;
    QTest::addRow("three numbers only") << QByteArray("2.1(7)") << unknown;
    QTest::addRow("single character") << QByteArray("2") << unknown;
    QTest::addRow("empty") << QByteArray("") << unknown;
    QTest::addRow("null") << QByteArray("<null>") << unknown;
    QTest::addRow("garbage") << QByteArray("v2.1(7)/3") << unknown;
}

void TestConsoleUtilities::formatFirmwareVersion() {
    QFETCH(QByteArray, version);
    QFETCH(QString, expected);
    QCOMPARE(FirmwareLine(ParseProbeFirmware(version == "<null>" ? nullptr : version.constData())), expected);
}

void TestConsoleUtilities::requiredFirmwareValue_data() {
    QTest::addColumn<QString>("required");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("value");
    QTest::addRow("201") << u"201"_s << true << 201;
    QTest::addRow("201.5") << u"201.5"_s << true << 201;
    QTest::addRow("leading blanks") << u"  202"_s << true << 202;
    QTest::addRow("empty") << QString() << false << 0;
    QTest::addRow("no number") << u"latest"_s << false << 0;
}

void TestConsoleUtilities::requiredFirmwareValue() {
    QFETCH(QString, required);
    QFETCH(bool, readable);
    QFETCH(int, value);
    int read = -1;
    QCOMPARE(ReadRequiredFirmwareValue(required, &read), readable);
    if (readable) QCOMPARE(read, value);
}

void TestConsoleUtilities::probeFirmwareValue_data() {
    QTest::addColumn<QByteArray>("version"); // "<null>" stands for a null pointer
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("value");
    QTest::addRow("2.1") << QByteArray("2.1(7)/3") << true << 201;
    QTest::addRow("2.0") << QByteArray("2.0(1)/3") << true << 200;
    QTest::addRow("3.12") << QByteArray("3.12(0)/1") << true << 312;
    QTest::addRow("unknown") << QByteArray("<null>") << false << 0;
}

void TestConsoleUtilities::probeFirmwareValue() {
    QFETCH(QByteArray, version);
    QFETCH(bool, readable);
    QFETCH(int, value);
    const std::optional<ProbeFirmware> firmware =
        ParseProbeFirmware(version == "<null>" ? nullptr : version.constData());
    QCOMPARE(firmware.has_value(), readable);
    if (readable) QCOMPARE(firmware->value(), value);
}

void TestConsoleUtilities::waitZeroDispatchesNothing() {
    bool ran = false;
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    WaitWithMessages(0);
    QVERIFY(!ran);
    QCoreApplication::processEvents();
    QVERIFY(ran);
}

void TestConsoleUtilities::waitDispatchesAndLastsAtLeastTheDuration() {
    bool ran = false;
    QTimer::singleShot(10, this, [&ran] { ran = true; });
    QElapsedTimer clock;
    clock.start();
    WaitWithMessages(120);
    QVERIFY(clock.elapsed() >= 120);
    QVERIFY(ran);
}

void TestConsoleUtilities::dividedWaitIsShorterAndStillDispatches() {
    const auto restore = qScopeGuard([] { SetWaitDivisor(1); });
    SetWaitDivisor(10);
    bool ran = false;
    bool outlasted = false;
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    QTimer::singleShot(3000, this, [&outlasted] { outlasted = true; });
    QElapsedTimer clock;
    clock.start();
    WaitWithMessages(5000); // a tenth of it
    QVERIFY(clock.elapsed() >= 500);
    QVERIFY(ran);
    QVERIFY(!outlasted); // the undivided wait would have dispatched it
    // A wait shorter than the divisor still lasts a millisecond and handles what is due, unlike a wait of 0.
    ran = false;
    QTimer::singleShot(0, this, [&ran] { ran = true; });
    WaitWithMessages(5);
    QVERIFY(ran);
}

void TestConsoleUtilities::panelControlsOnlyDirectChildren() {
    QWidget window;
    auto* panel = new QFrame(&window);
    auto* label = new QLabel(panel);
    auto* button = new QPushButton(panel);
    auto* inner = new QFrame(panel);
    auto* innerButton = new QPushButton(inner);
    auto* outside = new QPushButton(&window);
    SetPanelControlsEnabled(&window, panel, false);
    QVERIFY(!label->isEnabled());
    QVERIFY(!button->isEnabled());
    QVERIFY(!inner->isEnabled());
    QVERIFY(panel->isEnabled());
    QVERIFY(outside->isEnabled());
    QVERIFY(!innerButton->isEnabled()); // disabled through its parent, its own flag untouched
    QVERIFY(!innerButton->testAttribute(Qt::WA_ForceDisabled));
    SetPanelControlsEnabled(&window, panel, true);
    QVERIFY(label->isEnabled() && button->isEnabled() && inner->isEnabled() && innerButton->isEnabled());
}

void TestConsoleUtilities::buttonsExclusiveAndNot() {
    QWidget window;
    auto* panel = new QFrame(&window);
    auto* a = new QPushButton(panel);
    auto* b = new QPushButton(&window);
    auto* label = new QLabel(&window);
    SetButtonsEnabled(&window, b, true);
    QVERIFY(!a->isEnabled());
    QVERIFY(b->isEnabled());
    QVERIFY(label->isEnabled());
    SetButtonsEnabled(&window, nullptr, true);
    QVERIFY(!a->isEnabled() && !b->isEnabled());
    SetButtonsEnabled(&window, nullptr, false);
    QVERIFY(a->isEnabled() && b->isEnabled());
}

void TestConsoleUtilities::padToWidthCentres() {
    const QFont font;
    const QFontMetrics metrics(font);
    const QString padded = PadToWidth(font, 143, u"Passed"_s);
    const QString core = padded.trimmed();
    QCOMPARE(core, u"Passed"_s);
    const qsizetype left = padded.indexOf(u'P');
    QCOMPARE(padded.size() - core.size() - left, left); // same number of blanks on both sides
    QVERIFY(metrics.horizontalAdvance(padded) < 143);
    QVERIFY(metrics.horizontalAdvance(u' ' + padded + u' ') >= 143);

    const QString wide(80, u'W');
    QCOMPARE(PadToWidth(font, 143, wide), wide); // already too wide: unchanged
    QCOMPARE(PadToWidth(font, 0, u"x"_s), u"x"_s);

    QTableWidget grid(1, 1);
    grid.horizontalHeader()->setDefaultSectionSize(145);
    QCOMPARE(PadForGridColumn(&grid, u"Passed"_s), PadToWidth(grid.font(), 143, u"Passed"_s));
}

QTEST_MAIN(TestConsoleUtilities)
#include "tst_console_utilities.moc"
