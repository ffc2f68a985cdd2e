#include "main/KPW_MainUnit.h"

#include "certificate/CertificatePreview.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "historywindow/CertificateFromRecord.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "login/KPW_LoginUnit.h"
#include "main/ResultsGrid.h"
#include "session/ConsoleSession.h"
#include "webservice/InputHoldBack.h"
#include "widgets/EnterActivates.h"
#include "widgets/FormBuilding.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"
#include "widgets/MousePress.h"
#include "widgets/ScanImage.h"
#include "widgets/StateProgressBar.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

namespace {

TFormMain::LoginRunner& CurrentLoginRunner() {
    static TFormMain::LoginRunner runner;
    return runner;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, QPoint at, bool bold) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->move(at);
    label->setMinimumWidth(300);
    if (bold) label->setFont(Tahoma(8, true));
    return label;
}

} // namespace

void TFormMain::SetLoginRunner(LoginRunner runner) {
    CurrentLoginRunner() = std::move(runner);
}

TFormMain::TFormMain(ConsoleSession& session, TFormLogin& login, QWidget* owner)
    : QMainWindow(owner)
    , session_(session)
    , login_(login)
    , run_(session) {
    setObjectName(u"FormMain"_s);
    setWindowTitle(Deployment().windowCaption);
    setFont(Tahoma(8));
    auto* client = new QWidget(this);
    client->setObjectName(u"ClientArea"_s);
    setCentralWidget(client);
    setFixedSize(1018, 695);
    Dialogs::CentreOnScreen(this);

    Panel8 = MakePanel(client, u"Panel8"_s, QRect(0, 0, 1018, 21), false);
    Panel8->setAutoFillBackground(true);
    Panel8->setStyleSheet(u"QFrame#Panel8 { background: #ff0000; }"_s);
    Panel8Caption = new QLabel(Panel8);
    Panel8Caption->setObjectName(u"Panel8Caption"_s);
    Panel8Caption->setGeometry(0, 0, 1018, 21);
    Panel8Caption->setAlignment(Qt::AlignCenter);
    Panel8Caption->setFont(Tahoma(10, true));
    Panel8Caption->setStyleSheet(u"color: white;"_s);

    Panel2 = MakePanel(client, u"Panel2"_s, QRect(0, 670, 1018, 25), false);
    Panel2->setFont(Tahoma(8, true));
    LabelSoftwareVersion = new QLabel(Panel2);
    LabelSoftwareVersion->setObjectName(u"LabelSoftwareVersion"_s);
    LabelSoftwareVersion->setGeometry(10, 0, 200, 25);
    OnMousePress(LabelSoftwareVersion, [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        LabelSoftwareVersionMouseDown(LabelSoftwareVersion, button, modifiers);
    });
    LabelFirmwareVersion = new QLabel(Panel2);
    LabelFirmwareVersion->setObjectName(u"LabelFirmwareVersion"_s);
    LabelFirmwareVersion->setGeometry(508, 0, 500, 25);
    LabelFirmwareVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    Panel3 = MakePanel(client, u"Panel3"_s, QRect(0, 21, 684, 649), false);
    PanelTestCases = MakePanel(Panel3, u"PanelTestCases"_s, QRect(10, 10, 664, 95), true);
    LabelExecuteTestCases = MakeLabel(PanelTestCases, u"LabelExecuteTestCases"_s, {34, 27}, true);
    ProgressBarExecuteTestCases =
        new StateProgressBar(PanelTestCases, u"ProgressBarExecuteTestCases"_s, QRect(34, 46, 250, 21), 10);
    const QFont buttonFont = Tahoma(11, true);
    ButtonExecuteTestCases =
        MakeButton(PanelTestCases, u"ButtonExecuteTestCases"_s, QRect(372, 22, 250, 50), buttonFont);

    PanelFirmware = MakePanel(Panel3, u"PanelFirmware"_s, QRect(10, 115, 664, 95), true);
    LabelUpgradeFirmware = MakeLabel(PanelFirmware, u"LabelUpgradeFirmware"_s, {34, 27}, true);
    ProgressBarUpgradeFirmware =
        new StateProgressBar(PanelFirmware, u"ProgressBarUpgradeFirmware"_s, QRect(34, 46, 250, 21), 10);
    ButtonUpgradeFirmware =
        MakeButton(PanelFirmware, u"ButtonUpgradeFirmware"_s, QRect(372, 22, 250, 50), buttonFont);

    PanelCalibrate = MakePanel(Panel3, u"PanelCalibrate"_s, QRect(10, 220, 664, 419), true);
    LabelCalibrate = MakeLabel(PanelCalibrate, u"LabelCalibrate"_s, {34, 27}, true);
    ProgressBarCalibrateProgress =
        new StateProgressBar(PanelCalibrate, u"ProgressBarCalibrateProgress"_s, QRect(34, 46, 250, 21), 24);
    ButtonCalibrate = MakeButton(PanelCalibrate, u"ButtonCalibrate"_s, QRect(372, 22, 250, 50), buttonFont);
    ImageScanConv = new ScanImage(PanelCalibrate, u"ImageScanConv"_s, QRect(100, 82, 460, 320));
    StringGridCalibrationResults = CreateResultsGrid(PanelCalibrate, 80);

    Panel4 = MakePanel(client, u"Panel4"_s, QRect(684, 21, 334, 649), false);
    PanelOverview = MakePanel(Panel4, u"PanelOverview"_s, QRect(10, 10, 314, 172), true);
    LabeledEditLogInProbeSerialNumber =
        new LabeledEdit(PanelOverview, u"LabeledEditLogInProbeSerialNumber"_s, QRect(50, 29, 200, 21));
    LabeledEditDateAndTime =
        new LabeledEdit(PanelOverview, u"LabeledEditDateAndTime"_s, QRect(50, 74, 200, 21));
    for (LabeledEdit* field : {LabeledEditLogInProbeSerialNumber, LabeledEditDateAndTime}) {
        field->setReadOnly(true);
        field->setFocusPolicy(Qt::NoFocus);
    }
    LabelProbeAttached = MakeLabel(PanelOverview, u"LabelProbeAttached"_s, {50, 107}, true);
    LabelProbeAttached->setMinimumWidth(200);
    ProgressBarProbeAttached =
        new StateProgressBar(PanelOverview, u"ProgressBarProbeAttached"_s, QRect(50, 123, 200, 21), 10);
    ProgressBarProbeAttached->setValue(10);
    PanelOutbox = MakePanel(Panel4, u"PanelOutbox"_s, QRect(10, 192, 314, 90), true);
    LabelReportsWaiting = MakeLabel(PanelOutbox, u"LabelReportsWaiting"_s, {22, 14}, true);
    LabelReportsWaiting->setMinimumWidth(270);
    ButtonSendReportsNow =
        MakeButton(PanelOutbox, u"ButtonSendReportsNow"_s, QRect(22, 36, 270, 40), buttonFont);
    // Below the outbox: what the console waits for after the login, empty otherwise.
    LabelWaiting = new QLabel(Panel4);
    LabelWaiting->setObjectName(u"LabelWaiting"_s);
    LabelWaiting->setGeometry(22, 292, 290, 60);
    LabelWaiting->setWordWrap(true);
    LabelWaiting->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Below the outbox, empty unless the service is reached in a way the operator should know of.
    LabelServiceWarning = new QLabel(Panel4);
    LabelServiceWarning->setObjectName(u"LabelServiceWarning"_s);
    LabelServiceWarning->setGeometry(22, 352, 290, 50);
    LabelServiceWarning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelServiceWarning->setWordWrap(true);
    LabelServiceWarning->setStyleSheet(u"QLabel#LabelServiceWarning { color: #c00000; }"_s);
    // In the free space above the certificate button, empty until a certificate is saved.
    LabelCertificateSaved = new QLabel(Panel4);
    LabelCertificateSaved->setObjectName(u"LabelCertificateSaved"_s);
    LabelCertificateSaved->setGeometry(32, 465, 270, 36);
    LabelCertificateSaved->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    ButtonViewCalibrationCertificate =
        MakeButton(Panel4, u"ButtonViewCalibrationCertificate"_s, QRect(32, 509, 270, 60), buttonFont);
    ButtonHistory = MakeButton(Panel4, u"ButtonHistory"_s, QRect(32, 405, 270, 50), buttonFont);
    ButtonExit = MakeButton(Panel4, u"ButtonExit"_s, QRect(32, 579, 270, 60), buttonFont);

    // The keyboard's way through the console: Tab goes top to bottom, the left column first, and Enter
    // presses the focused button as Space does. Exit is no Tab stop, so that it is never one Tab and a Space
    // away from where a step leaves the focus; Escape is its key.
    const QList<QPushButton*> tabOrder{ButtonExecuteTestCases, ButtonUpgradeFirmware,
                                       ButtonCalibrate,        ButtonSendReportsNow,
                                       ButtonHistory,          ButtonViewCalibrationCertificate};
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    for (QPushButton* button : tabOrder)
        ActivateOnEnter(button);
    ActivateOnEnter(ButtonExit);
    ButtonExit->setFocusPolicy(Qt::ClickFocus);
    // Exit ends a web-service call's wait: its click comes in while the call holds every other input back.
    NS_webservice::InputHoldBack::LetThrough(ButtonExit);
    auto* exitKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(exitKey, &QShortcut::activated, this, [this] {
        if (ButtonExit->isEnabled()) ButtonExitClick(ButtonExit);
    });

    TimerUpdateTimeAndDate = new QTimer(this);
    TimerUpdateTimeAndDate->setObjectName(u"TimerUpdateTimeAndDate"_s);
    TimerUpdateTimeAndDate->setInterval(100);

    connect(TimerUpdateTimeAndDate, &QTimer::timeout, this, &TFormMain::TimerUpdateTimeAndDateTimer);
    connect(ButtonExit, &QPushButton::clicked, this, [this] { ButtonExitClick(ButtonExit); });
    connect(ButtonExecuteTestCases, &QPushButton::clicked, this,
            [this] { ButtonExecuteTestCasesClick(ButtonExecuteTestCases); });
    connect(ButtonUpgradeFirmware, &QPushButton::clicked, this,
            [this] { ButtonUpgradeFirmwareClick(ButtonUpgradeFirmware); });
    connect(ButtonCalibrate, &QPushButton::clicked, this, [this] { ButtonCalibrateClick(ButtonCalibrate); });
    connect(ButtonViewCalibrationCertificate, &QPushButton::clicked, this,
            [this] { ButtonViewCalibrationCertificateClick(ButtonViewCalibrationCertificate); });
    connect(ButtonSendReportsNow, &QPushButton::clicked, this,
            [this] { ButtonSendReportsNowClick(ButtonSendReportsNow); });
    connect(ButtonHistory, &QPushButton::clicked, this, [this] { ButtonHistoryClick(ButtonHistory); });

    connect(&run_, &ConsoleRun::controlsChanged, this,
            [this](ConsoleStep step, const ConsoleControls& controls) {
                ApplyControls(controls);
                if (step == focusedStep_) return;
                focusedStep_ = step;
                FocusNextStep(step, controls);
            });
    connect(&run_, &ConsoleRun::lineShown, this, &TFormMain::ShowLine);
    connect(&run_, &ConsoleRun::barValueShown, this, &TFormMain::ShowBarValue);
    connect(&run_, &ConsoleRun::barStateShown, this, &TFormMain::ShowBarState);
    connect(&run_, &ConsoleRun::pictureChanged, this, &TFormMain::ShowPicture);
    connect(&run_, &ConsoleRun::resultsShown, this, &TFormMain::ShowResults);
    connect(&run_, &ConsoleRun::certificateSavedShown, this, &TFormMain::ShowCertificateSaved);
    connect(&run_, &ConsoleRun::notice, this, &TFormMain::ShowNotice);
    connect(&run_, &ConsoleRun::reportOutcome, this, &TFormMain::ShowReportOutcome);
    connect(&run_, &ConsoleRun::flushOutcome, this, &TFormMain::ShowFlushOutcome);

    LabelSoftwareVersion->setText(GetVersionText());
    ApplyControls(run_.controls());
    StringGridCalibrationResults->setVisible(false);
    ImageScanConv->resetToBlack();
    ProgressBarCalibrateProgress->setRange(0, 24);
    ProgressBarProbeAttached->setState(StateProgressBar::State::Error);
}

TFormMain::~TFormMain() = default;

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Let the window appear before the modal login takes over.
    QMetaObject::invokeMethod(this, &TFormMain::FormShow, Qt::QueuedConnection);
}

void TFormMain::FormShow() {
    run_.startCore();
    const int result = CurrentLoginRunner() ? CurrentLoginRunner()(&login_) : login_.exec();
    if (result != QDialog::Accepted) {
        run_.enterStep(ConsoleStep::LoginRefused);
        close();
        return;
    }
    LabeledEditLogInProbeSerialNumber->setText(session_.probeSerial());
    // Labelled before the first call after the login, which may wait for its time-out.
    ApplyTexts();
    run_.sessionOpened();
    // Exit, or the close of the window, while the console waited.
    if (run_.stopping()) return;
    // A passed run whose console stopped during its report gets its certificate now, from its record.
    if (const QString made =
            MakeMissingCertificates(session_.history(), QDir::currentPath(), QDateTime::currentDateTime());
        !made.isEmpty())
        Dialogs::ShowMessage(this, made);
    TimerUpdateTimeAndDate->start(100);
}

void TFormMain::ApplyTexts() {
    Panel8Caption->setText(TranslateText(u"Tessaron Online Calibration"_s));
    LabelProbeAttached->setText(TranslateText(u"Probe not attached"_s));
    ButtonExecuteTestCases->setText(TranslateText(u"Execute Test Cases"_s));
    LabelExecuteTestCases->setText(TranslateText(u"Test Cases not executed"_s));
    ButtonUpgradeFirmware->setText(TranslateText(u"Check Firmware"_s));
    LabelUpgradeFirmware->setText(TranslateText(u"Firmware not checked"_s));
    ButtonCalibrate->setText(TranslateText(u"Calibrate"_s));
    LabelCalibrate->setText(TranslateText(u"Calibration Progress"_s));
    ButtonViewCalibrationCertificate->setText(TranslateText(u"View Calibration Certificate"_s));
    ButtonHistory->setText(TranslateText(u"History"_s));
    ButtonExit->setText(TranslateText(u"Exit"_s));
    ButtonSendReportsNow->setText(TranslateText(u"Send now"_s));
    run_.showReportsWaiting();
    LabeledEditDateAndTime->editLabel()->setText(TranslateText(u"Date and Time"_s));
    LabeledEditLogInProbeSerialNumber->editLabel()->setText(TranslateText(u"Probe Serial Number"_s));
    InitialiseResultsGrid(StringGridCalibrationResults);
}

void TFormMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TFormMain::FormClose() {
    run_.stop();
    TimerUpdateTimeAndDate->stop();
    login_.close();
}

// The status tick, every 100 ms: the clock, then the run's tick; one the run does not take now comes at the
// next interval.
void TFormMain::TimerUpdateTimeAndDateTimer() {
    LabeledEditDateAndTime->setText(QDateTime::currentDateTime().toString(u"yyyy-MM-dd  HH:mm:ss"_s));
    if (!run_.admits(Way::Tick)) return;
    TimerUpdateTimeAndDate->stop();
    run_.tick();
    // Not again after the window closed during the tick's wait.
    if (isVisible()) TimerUpdateTimeAndDate->start(100);
}

void TFormMain::ButtonExitClick(QObject*) {
    if (!run_.admits(Way::Exit)) return;
    run_.saveCertificateOnce();
    close();
}

void TFormMain::LabelSoftwareVersionMouseDown(QObject*, Qt::MouseButton button, Qt::KeyboardModifiers shift) {
    run_.hiddenStart(button == Qt::LeftButton && shift.testFlag(Qt::ShiftModifier));
}

void TFormMain::ButtonExecuteTestCasesClick(QObject*) {
    run_.runTestCases();
}

void TFormMain::ButtonUpgradeFirmwareClick(QObject*) {
    run_.checkFirmware();
}

void TFormMain::ButtonCalibrateClick(QObject*) {
    run_.calibrate();
}

void TFormMain::ButtonSendReportsNowClick(QObject*) {
    run_.sendReportsNow();
}

// With the button: the preview; without (the end of a run, Exit): the one automatic save.
void TFormMain::ButtonViewCalibrationCertificateClick(QObject* sender) {
    if (!sender || sender != ButtonViewCalibrationCertificate) {
        run_.saveCertificateOnce();
        return;
    }
    if (!run_.admits(Way::Click)) return;
    CertificateReport* certificate = run_.filledCertificate();
    if (!certificate) return;
    {
        const ConsoleRun::Busy open(run_, Work::Window);
        ShowCertificatePreview(*certificate, this);
    }
    // The certificate seen, the history of the probe is the next thing to look at.
    if (ButtonHistory->isEnabled()) ButtonHistory->setFocus(Qt::OtherFocusReason);
}

void TFormMain::ButtonHistoryClick(QObject*) {
    if (!run_.admits(Way::Click)) return;
    const ConsoleRun::Busy open(run_, Work::Window);
    TFormHistory history(session_.history(), QDir::currentPath(), HistoryDesktop::System(), this);
    history.exec();
}
