// The gate every way into the console's work passes: its table, and waits nested in one another.
#include "run/WorkGate.h"

#include <QTest>

using namespace Qt::Literals::StringLiterals;

Q_DECLARE_METATYPE(Work)

class TestWorkGate : public QObject {
    Q_OBJECT
private slots:
    void eachWaitAdmitsItsWays_data();
    void eachWaitAdmitsItsWays();
    void nestedWaitsAdmitOnlyWhatAllAdmit();
};

void TestWorkGate::eachWaitAdmitsItsWays_data() {
    QTest::addColumn<Work>("work");
    // click, Exit, hidden start, tick, end of scan: as the table in run/WorkGate.h says.
    QTest::addColumn<QString>("ways");
    QTest::addRow("a running step") << Work::Step << u"00011"_s;
    QTest::addRow("the end of a scan") << Work::EndOfScan << u"00000"_s;
    QTest::addRow("the report") << Work::Report << u"00000"_s;
    QTest::addRow("Calibration Finished!") << Work::Finished << u"00010"_s;
    QTest::addRow("sending the owed reports") << Work::SendingReports << u"01010"_s;
    QTest::addRow("asking for the firmware") << Work::AskingFirmware << u"01000"_s;
    QTest::addRow("Probe Found") << Work::ProbeFound << u"01000"_s;
    QTest::addRow("a window of the console") << Work::Window << u"01010"_s;
}

void TestWorkGate::eachWaitAdmitsItsWays() {
    QFETCH(Work, work);
    QFETCH(QString, ways);
    const Way all[] = {Way::Click, Way::Exit, Way::HiddenStart, Way::Tick, Way::EndOfScan};
    WorkGate gate;
    for (Way way : all)
        QVERIFY(gate.admits(way)); // nothing waits: every way comes in
    QVERIFY(!gate.waiting());
    {
        const WorkGate::Hold hold(gate, work);
        QString admitted;
        for (Way way : all) {
            QCOMPARE(gate.admits(way), Admits(work, way));
            admitted += gate.admits(way) ? u'1' : u'0';
        }
        QCOMPARE(admitted, ways);
        QCOMPARE(gate.waiting(), work != Work::Step && work != Work::Window);
        QVERIFY(gate.holds(work));
    }
    QVERIFY(!gate.holds(work));
    QVERIFY(gate.admits(Way::Click));
}

void TestWorkGate::nestedWaitsAdmitOnlyWhatAllAdmit() {
    WorkGate gate;
    const WorkGate::Hold sending(gate, Work::SendingReports);
    QVERIFY(gate.admits(Way::Tick));
    {
        // A window opened inside the send, then the same window kind twice over.
        const WorkGate::Hold window(gate, Work::Window);
        const WorkGate::Hold again(gate, Work::Window);
        QVERIFY(gate.admits(Way::Exit));
        QVERIFY(!gate.admits(Way::Click));
    }
    {
        const WorkGate::Hold asking(gate, Work::AskingFirmware);
        QVERIFY(!gate.admits(Way::Tick)); // one of the two refuses it
        QVERIFY(gate.admits(Way::Exit));
    }
    QVERIFY(gate.admits(Way::Tick));
    QVERIFY(!gate.holds(Work::Window));
}

QTEST_MAIN(TestWorkGate)
#include "tst_work_gate.moc"
