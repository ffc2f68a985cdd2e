#include "main/KPW_MainUnit.h"

#include "certificate/CertificateReport.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "core/ProbeCore.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "login/KPW_LoginUnit.h"
#include "main/ConsoleUtilities.h"
#include "main/HistoryEvents.h"
#include "main/ResultsGrid.h"
#include "session/ConsoleSession.h"
#include "webservice/CalibrationService.h"
#include "webservice/ReportOutbox.h"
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
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

TFormMain* FormMain = nullptr;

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

const ProbeCoreFunctions& Core() {
    return ProbeCore::Api();
}

} // namespace

namespace {

void HandleOnThisThread(TFormMain* form, int32_t frameNumber, int32_t eventKind, CoreBitmapHandle bitmap) {
    // No exception may cross into the probe library.
    try {
        form->HandleCoreEvent(frameNumber, eventKind, bitmap);
    } catch (const std::exception& error) {
        Dialogs::ShowMessage(form, QString::fromLocal8Bit(error.what()), Dialogs::Kind::Error);
    } catch (...) {
        Dialogs::ShowMessage(form, QString(), Dialogs::Kind::Error);
    }
}

// A lent frame lives only as long as its callback: one carried to another thread travels as a copy, which
// that thread deletes. Null when the frame has no pixels to copy (it is then not stored, as it would not be).
CoreBitmapHandle CopyOfFrame(CoreBitmapHandle bitmap) {
    CoreDibDescription dib{};
    if (!CoreDescribeBitmap(bitmap, &dib) || !dib.pixels) return nullptr;
    CoreBitmapHandle copy = CoreCreateDib(dib.width, dib.height, dib.bitsPerPixel);
    CoreDibDescription into{};
    if (!copy || !CoreDescribeBitmap(copy, &into) || !into.pixels) {
        CoreDeleteBitmap(copy);
        return nullptr;
    }
    const qsizetype row = qMin(dib.bytesPerRow, into.bytesPerRow);
    for (int32_t y = 0; y < dib.height; ++y)
        memcpy(static_cast<char*>(into.pixels) + qsizetype(y) * into.bytesPerRow,
               static_cast<const char*>(dib.pixels) + qsizetype(y) * dib.bytesPerRow, size_t(row));
    return copy;
}

} // namespace

void TESSARON_CALL CoreEventCallback(int32_t frameNumber, int32_t, int32_t eventKind, CoreBitmapHandle bitmap,
                                     int32_t, int32_t, int32_t) {
    TFormMain* form = FormMain;
    if (!form) return;
    if (QThread::currentThread() == form->thread()) {
        HandleOnThisThread(form, frameNumber, eventKind, bitmap);
        return;
    }
    // Called from a thread of the library's own: widgets are touched only on their own thread, so the event
    // goes there, and this callback returns at once.
    const bool lent = eventKind == CoreEventFrame;
    CoreBitmapHandle carried = lent ? CopyOfFrame(bitmap) : bitmap;
    const QPointer<TFormMain> alive(form);
    // The application carries it, not the window: should the window go first, the bitmap is still deleted.
    // NOLINTNEXTLINE(clang-analyzer-unix.Malloc): the queued call owns and deletes the bitmap
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, frameNumber, eventKind, carried, lent] {
            if (alive) HandleOnThisThread(alive, frameNumber, eventKind, carried);
            // A handed-over image is deleted by the handling; a copy of a frame, or an image nobody took,
            // here.
            if (lent || !alive) CoreDeleteBitmap(carried);
        },
        Qt::QueuedConnection);
}

void TFormMain::SetLoginRunner(LoginRunner runner) {
    CurrentLoginRunner() = std::move(runner);
}

TFormMain::TFormMain(ConsoleSession& session, TFormLogin& login, QWidget* owner)
    : QMainWindow(owner)
    , session_(session)
    , login_(login) {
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
    // In the free space above the certificate button, empty until a certificate is saved.
    LabelCertificateSaved = new QLabel(Panel4);
    LabelCertificateSaved->setObjectName(u"LabelCertificateSaved"_s);
    LabelCertificateSaved->setGeometry(32, 465, 270, 36);
    LabelCertificateSaved->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    ButtonViewCalibrationCertificate =
        MakeButton(Panel4, u"ButtonViewCalibrationCertificate"_s, QRect(32, 509, 270, 60), buttonFont);
    ButtonHistory = MakeButton(Panel4, u"ButtonHistory"_s, QRect(32, 405, 270, 50), buttonFont);
    ButtonExit = MakeButton(Panel4, u"ButtonExit"_s, QRect(32, 579, 270, 60), buttonFont);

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

    TimerUpdateTimeAndDate->stop();
    LabelSoftwareVersion->setText(GetVersionText());
    VersionActionArmed = false;
    EnterStep(ConsoleStep::AwaitingLogin);
    StringGridCalibrationResults->setVisible(false);
    ImageScanConv->resetToBlack();
    ProgressBarCalibrateProgress->setRange(0, 24);
    ProgressBarProbeAttached->setState(StateProgressBar::State::Error);
    session_.state().CalibrationPassed = false;
    session_.state().CalibrationComplete = false;
    frxReport1 = std::make_unique<CertificateReport>();
}

TFormMain::~TFormMain() {
    if (FormMain == this) FormMain = nullptr;
}

bool TFormMain::ProbeDetached() {
    return Core().IsProbeConnected() != 0;
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Let the window appear before the modal login takes over.
    QMetaObject::invokeMethod(this, &TFormMain::FormShow, Qt::QueuedConnection);
}

void TFormMain::FormShow() {
    Core().StartCore(&CoreEventCallback);
    Core().UseDarkSkin(0);
    coreStarted_ = true;

    const int result = CurrentLoginRunner() ? CurrentLoginRunner()(&login_) : login_.exec();
    if (result != QDialog::Accepted) {
        EnterStep(ConsoleStep::LoginRefused);
        close();
        return;
    }
    LabeledEditLogInProbeSerialNumber->setText(session_.probeSerial());
    // Told once, when the console comes up: a history set aside, a newer one, or none to be had.
    if (const QString message = session_.openHistory(); !message.isEmpty())
        Dialogs::ShowMessage(this, message, Dialogs::Kind::Warning);
    // What became of earlier runs' reports while the program was not running to see it.
    NoteReportStates(session_.history(), ReportOutbox::inDataFolder(session_.dataFolder()));
    // Reports still owed from earlier sessions go before anything else this session sends.
    ShowReportsWaiting(ReportOutbox::inDataFolder(session_.dataFolder()).waitingCount());
    if (!session_.isGuest()) SendWaitingReports(false);
    try {
        const NS_webservice::PortTypeReference service = session_.serviceProxy();
        if (!service)
            throw NS_webservice::ServiceError(NS_webservice::ServiceErrorKind::Transport, QString());
        session_.state().RequiredFirmware = service->getFirmware(session_.userName()).toLatin1();
    } catch (const NS_webservice::ServiceError&) {
        // The console still comes up; the firmware check then reports that it cannot check.
        session_.state().RequiredFirmware.clear();
        Dialogs::ShowMessage(
            this,
            TranslateText(
                u"The required firmware version could not be obtained from the calibration service."_s),
            Dialogs::Kind::Warning);
    }
    ApplyTexts();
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
    ShowReportsWaiting(reportsWaiting_);
    LabeledEditDateAndTime->editLabel()->setText(TranslateText(u"Date and Time"_s));
    LabeledEditLogInProbeSerialNumber->editLabel()->setText(TranslateText(u"Probe Serial Number"_s));
    InitialiseResultsGrid(StringGridCalibrationResults);
}

void TFormMain::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TFormMain::FormClose() {
    // A run in progress ends at its next step, whatever the probe library says after StopCore.
    Run.requestStop();
    TimerUpdateTimeAndDate->stop();
    if (coreStarted_) {
        coreStarted_ = false;
        Core().StopCore();
    }
    login_.close();
}

// The status tick, every 100 ms: the clock, then the probe, then what the probe's coming or going changes.
void TFormMain::TimerUpdateTimeAndDateTimer() {
    LabeledEditDateAndTime->setText(QDateTime::currentDateTime().toString(u"yyyy-MM-dd  HH:mm:ss"_s));
    TimerUpdateTimeAndDate->stop();

    SessionState& state = session_.state();
    PollProbe();
    // The first tick always counts as a change: there is no previous state yet.
    const bool changed = state.PreviousProbeState != state.ProbeAttached;
    if (state.ProbeAttached && changed) ShowProbeAttached();
    if (!state.ProbeAttached) ShowProbeDetached();
    if (!state.ProbeAttached || changed) ResetCalibrationState();
    if (changed) OpenStepsForProbe();
    state.PreviousProbeState = state.ProbeAttached;

    TimerUpdateTimeAndDate->start(100);
    session_.setProbeFirmware(Core().GetFirmwareVersion());
    LabelFirmwareVersion->setText(session_.firmwareLine());
    RefreshControls();
}

// Asks the library for the probe; a probe that has just come is configured for the phantom scan.
void TFormMain::PollProbe() {
    SessionState& state = session_.state();
    if (Core().IsProbeConnected() != 0) {
        state.ProbeAttached = false;
        VersionActionArmed = false;
    } else if (!state.ProbeAttached) {
        state.ProbeAttached = true;
        Core().SetRotationPositions(24);
        Core().SetPhantomCorrection(1);
        Core().SetScanDepth(16);
        Core().SetOverlayActive(0);
        VersionActionArmed = false;
    }
}

// A probe has come: "Probe Found" for half a second, then "Probe Attached"; no results on show.
void TFormMain::ShowProbeAttached() {
    LabelProbeAttached->setText(TranslateText(u"Probe Found"_s));
    LabelProbeAttached->repaint();
    ProgressBarProbeAttached->setState(StateProgressBar::State::Paused);
    ProgressBarProbeAttached->repaint();
    WaitWithMessages(500);
    LabelProbeAttached->setText(TranslateText(u"Probe Attached"_s));
    LabelProbeAttached->repaint();
    ProgressBarProbeAttached->setState(StateProgressBar::State::Normal);
    ProgressBarProbeAttached->repaint();
    QCoreApplication::processEvents();
    StringGridCalibrationResults->setVisible(false);
    ImageScanConv->fillBlack();
}

// No probe, on every tick: every step shows as not done.
void TFormMain::ShowProbeDetached() {
    ProgressBarProbeAttached->setState(StateProgressBar::State::Error);
    LabelProbeAttached->setText(TranslateText(u"Probe not attached"_s));
    LabelExecuteTestCases->setText(TranslateText(u"Test Cases not executed"_s));
    ProgressBarExecuteTestCases->setValue(0);
    LabelUpgradeFirmware->setText(TranslateText(u"Firmware not checked"_s));
    ProgressBarUpgradeFirmware->setValue(0);
    LabelCalibrate->setText(TranslateText(u"Calibration Progress"_s));
    ProgressBarCalibrateProgress->setValue(0);
    StringGridCalibrationResults->setVisible(false);
    ImageScanConv->resetToBlack();
}

// After the probe came or while it is away, no calibration of it counts.
void TFormMain::ResetCalibrationState() {
    ImageScanConv->setVisible(true);
    session_.state().CalibrationComplete = false;
    session_.state().CalibrationPassed = false;
    session_.state().CertificateSaved = false;
    ShowCertificateSaved({});
}

// When the probe came or went: the test cases open exactly with a probe, every later step is closed again.
void TFormMain::OpenStepsForProbe() {
    const bool attached = session_.state().ProbeAttached;
    EnterStep(attached ? ConsoleStep::TestCasesOpen : ConsoleStep::NoProbe);
    VersionActionArmed = attached;
}

ConsoleFacts TFormMain::Facts() const {
    ConsoleFacts facts;
    facts.probeAttached = session_.state().ProbeAttached;
    facts.calibrationComplete = session_.state().CalibrationComplete;
    facts.lastRunPassed = session_.record() && session_.record()->passed();
    facts.guest = session_.isGuest();
    facts.reportsWaiting = reportsWaiting_;
    facts.sendingReports = sendingReports_.raised();
    return facts;
}

void TFormMain::EnterStep(ConsoleStep step) {
    step_ = step;
    controls_ = ControlsForStep(step_, controls_, Facts());
    ApplyControls();
}

void TFormMain::ApplyControls() {
    SetPanelControlsEnabled(this, PanelTestCases, controls_.testCasesPanel);
    SetPanelControlsEnabled(this, PanelFirmware, controls_.firmwarePanel);
    SetPanelControlsEnabled(this, PanelCalibrate, controls_.calibratePanel);
    SetPanelControlsEnabled(this, PanelOverview, controls_.overviewPanel);
    ButtonExecuteTestCases->setEnabled(controls_.testCasesButton());
    ButtonUpgradeFirmware->setEnabled(controls_.firmwareButton());
    ButtonCalibrate->setEnabled(controls_.calibrateButton());
    ButtonExit->setEnabled(controls_.exit);
    ButtonViewCalibrationCertificate->setEnabled(controls_.certificate);
    ButtonSendReportsNow->setEnabled(controls_.sendNow);
}

void TFormMain::RefreshControls() {
    controls_ = ControlsForStep(step_, controls_, Facts());
    ButtonViewCalibrationCertificate->setEnabled(controls_.certificate);
    ButtonSendReportsNow->setEnabled(controls_.sendNow);
}

void TFormMain::ButtonExitClick(QObject*) {
    ButtonViewCalibrationCertificateClick(nullptr);
    close();
}

void TFormMain::LabelSoftwareVersionMouseDown(QObject*, Qt::MouseButton button, Qt::KeyboardModifiers shift) {
    if (!VersionActionArmed || !session_.isGuest() || hiddenStart_.raised()) return;
    const BusyFlag::Hold busy(hiddenStart_);
    if (button == Qt::LeftButton && shift.testFlag(Qt::ShiftModifier)) ButtonCalibrateClick(nullptr);
}

void TFormMain::ButtonHistoryClick(QObject*) {
    TFormHistory history(session_.history(), QDir::currentPath(), HistoryDesktop::System(), this);
    history.exec();
}
