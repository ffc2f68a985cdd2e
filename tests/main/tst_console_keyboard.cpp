// A whole guest calibration with the keyboard alone: the login, then the test cases, the firmware check, the
// calibration, the certificate and the History window, each reached by the focus the console gives (no Tab
// between steps) and pressed with Enter; Tab never leads from there to Exit, and Escape exits.
#include "certificate/CertificatePreview.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "run/Waits.h"
#include "tests/main/ConsoleFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QScopeGuard>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestConsoleKeyboard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void wholeCalibrationWithTheKeyboard_data();
    void wholeCalibrationWithTheKeyboard();

private:
    // The console's focused button, once the console is the active window again (as a window manager makes it
    // when a window of the console closes; the offscreen platform does not).
    static QPushButton* Focused(TFormMain& m) {
        if (!m.isActiveWindow()) m.activateWindow();
        if (!QTest::qWaitForWindowActive(&m)) return nullptr;
        return qobject_cast<QPushButton*>(QApplication::focusWidget());
    }
    // Enter on the focused button, which must be the named one; Tab from it is not Exit.
    void enterOn(TFormMain& m, const char* name);
};

void TestConsoleKeyboard::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(Simulator::Load());
}

void TestConsoleKeyboard::cleanup() {
    SetWaitDivisor(1);
    Simulator::FrameInterval(0);
    SetCertificatePreviewHook({});
}

void TestConsoleKeyboard::enterOn(TFormMain& m, const char* name) {
    QPushButton* focused = Focused(m);
    QVERIFY(focused);
    QCOMPARE(focused->objectName(), QString::fromLatin1(name));
    QTest::keyClick(focused, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != Child<QPushButton>(m, "ButtonExit"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), focused);
    QTest::keyClick(focused, Qt::Key_Return);
}

void TestConsoleKeyboard::wholeCalibrationWithTheKeyboard_data() {
    QTest::addColumn<QString>("language");
    QTest::addRow("English") << u"English"_s;
    QTest::addRow("French") << u"French"_s;
}

void TestConsoleKeyboard::wholeCalibrationWithTheKeyboard() {
    QFETCH(QString, language);
    SetWaitDivisor(FastWaits);
    Simulator::FrameInterval(Simulator::FastFramesMs);
    Console console;
    console.session.setLanguage(language);
    const auto english = qScopeGuard([&console] { console.session.setLanguage(u"English"_s); });
    TFormMain& m = *console.main;
    const QString guest = Deployment().guestCredential;
    // The login typed: the user name where the focus starts, Tab to the code, Tab to Login, Space (the login
    // takes no Enter, on its button neither: Enter in a field must log nobody in).
    TFormMain::SetLoginRunner([guest](TFormLogin* form) {
        form->show();
        if (!QTest::qWaitForWindowActive(form)) return int(QDialog::Rejected);
        QTest::keyClicks(QApplication::focusWidget(), guest);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); // the serial number, empty for a guest
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), guest);
        while (QApplication::focusWidget() != Child<QPushButton>(*form, "ButtonLogin") &&
               QApplication::focusWidget() != form)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        return form->result();
    });
    m.show();
    QVERIFY(QTest::qWaitFor([&] { return Child<QTimer>(m, "TimerUpdateTimeAndDate")->isActive(); }, 15000));
    QVERIFY(console.waitAttached());
    m.activateWindow();

    enterOn(m, "ButtonExecuteTestCases");
    QCOMPARE(m.step(), ConsoleStep::FirmwareOpen);
    enterOn(m, "ButtonUpgradeFirmware");
    QCOMPARE(m.step(), ConsoleStep::CalibrateOpen);
    enterOn(m, "ButtonCalibrate");
    QCOMPARE(m.step(), ConsoleStep::RunEnded);
    QVERIFY(m.session().calibrationPassed());

    int previews = 0;
    SetCertificatePreviewHook([&previews](QPrintPreviewDialog& preview) {
        ++previews;
        QTimer::singleShot(0, &preview, &QDialog::reject);
    });
    enterOn(m, "ButtonViewCalibrationCertificate");
    QCOMPARE(previews, 1);

    int histories = 0;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&histories] {
        if (auto* history = qobject_cast<TFormHistory*>(QApplication::activeModalWidget())) {
            ++histories;
            history->reject();
        }
    });
    closer.start(20);
    enterOn(m, "ButtonHistory");
    QCOMPARE(histories, 1);
    // Below History on the screen, and below it in the Tab order.
    QTest::keyClick(Focused(m), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Child<QPushButton>(m, "ButtonViewCalibrationCertificate"));

    QTest::keyClick(&m, Qt::Key_Escape);
    QVERIFY(!m.isVisible());
    QVERIFY(m.session().certificateSaved());
}

QTEST_MAIN(TestConsoleKeyboard)
#include "tst_console_keyboard.moc"
