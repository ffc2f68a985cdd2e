#include "login/KPW_LoginUnit.h"

#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/ProgramVersion.h"
#include "session/ConsoleSession.h"
#include "webservice/LoginCheck.h"
#include "webservice/TlsPolicy.h"
#include "widgets/FormBuilding.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"
#include "widgets/MousePress.h"
#include "widgets/RevealToggle.h"
#include "widgets/TextFit.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

QString GetVersionText() {
    return u"Ver : "_s + QLatin1StringView(ProgramVersion);
}

namespace {

// The English text (a login-table key) that tells the operator why a login did not admit.
QString LoginFailureText(LoginOutcome outcome) {
    switch (outcome) {
    case LoginOutcome::Admitted:
        return {};
    case LoginOutcome::Refused:
        return u"Invalid Login Credentials, please try again"_s;
    case LoginOutcome::CredentialsMissing:
        return u"Please enter login credentials"_s;
    case LoginOutcome::Unreachable:
        return u"The calibration service cannot be reached. Check the network connection and try again."_s;
    case LoginOutcome::TimedOut:
        return u"The calibration service did not answer in time. Please try again."_s;
    case LoginOutcome::ServiceFailed:
        return u"The calibration service reported an error. Please try again later."_s;
    case LoginOutcome::UnreadableReply:
        return u"The calibration service sent an answer that cannot be read. Please try again later."_s;
    case LoginOutcome::IdentityUnverified:
        break; // told with its problem (TlsProblemMessage)
    }
    return {};
}

} // namespace

TFormLogin::TFormLogin(ConsoleSession& session, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint |
                         Qt::MSWindowsFixedSizeDialogHint)
    , session_(session) {
    setObjectName(u"FormLogin"_s);
    setWindowTitle(Deployment().windowCaption);
    setFixedSize(414, 295);
    Dialogs::CentreOnScreen(this);
    setFont(Tahoma(8));
    setModal(true);

    Panel4 = MakePanel(this, u"Panel4"_s, QRect(0, 0, 414, 295));

    Panel2 = new QLabel(Panel4);
    Panel2->setObjectName(u"Panel2"_s);
    Panel2->setGeometry(0, 0, 414, 21);
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFont(Tahoma(10, true));
    Panel2->setAutoFillBackground(true);
    Panel2->setStyleSheet(u"QLabel#Panel2 { background: #ff0000; color: white; }"_s);

    Panel1 = MakePanel(Panel4, u"Panel1"_s, QRect(0, 21, 414, 274));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);

    StaticText1 = new QLabel(Panel1);
    StaticText1->setObjectName(u"StaticText1"_s);
    // Tall enough for an accent above a capital ("Écran").
    StaticText1->setGeometry(7, 5, 400, 22);
    StaticText1->setAlignment(Qt::AlignCenter);
    StaticText1->setFont(Tahoma(9, true));

    Panel3 = MakePanel(Panel1, u"Panel3"_s, QRect(59, 35, 300, 200), true);

    LabeledEditUserName = new LabeledEdit(Panel3, u"LabeledEditUserName"_s, QRect(50, 30, 200, 21));
    LabeledEditProbeSerialNumber =
        new LabeledEdit(Panel3, u"LabeledEditProbeSerialNumber"_s, QRect(50, 75, 200, 21));
    LabeledEditProbeSerialNumber->setMaxLength(5);
    LabeledEditProbeSerialNumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), LabeledEditProbeSerialNumber));
    LabeledEditCalibrationCode =
        new LabeledEdit(Panel3, u"LabeledEditCalibrationCode"_s, QRect(50, 120, 200, 21));
    // A one-time code is a secret: masked while typed; the eye shows it, so that it can be checked before
    // it is sent.
    ActionShowCalibrationCode = AddRevealToggle(LabeledEditCalibrationCode, u"ActionShowCalibrationCode"_s);
    connect(ActionShowCalibrationCode, &QAction::toggled, this, [this] { ApplyRevealToolTip(); });

    // Enter must not log in: no button is a default button.
    ButtonLogin = MakeButton(Panel3, u"ButtonLogin"_s, QRect(70, 155, 75, 25));
    ButtonReset = MakeButton(Panel3, u"ButtonReset"_s, QRect(155, 155, 75, 25));
    // Below the buttons, empty until a login's call runs.
    LabelConnecting = new QLabel(Panel3);
    LabelConnecting->setObjectName(u"LabelConnecting"_s);
    LabelConnecting->setGeometry(0, 182, 300, 16);
    LabelConnecting->setAlignment(Qt::AlignCenter);

    LabelSoftwareVersion = new QLabel(Panel1);
    LabelSoftwareVersion->setObjectName(u"LabelSoftwareVersion"_s);
    LabelSoftwareVersion->move(7, 251);
    OnMousePress(LabelSoftwareVersion, [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
        LabelSoftwareVersionMouseDown(LabelSoftwareVersion, button, modifiers);
    });

    StaticText2 = new QLabel(Panel1);
    StaticText2->setObjectName(u"StaticText2"_s);
    StaticText2->move(274, 248);

    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(u"ComboBox1"_s);
    ComboBox1->setGeometry(326, 244, 79, 22);
    ComboBox1->setEditable(false);
    ComboBox1->addItems({u"English"_s, u"French"_s});
    ComboBox1->setMaxVisibleItems(2);
    ComboBox1->setCurrentIndex(0);

    setTabOrder(LabeledEditUserName, LabeledEditProbeSerialNumber);
    setTabOrder(LabeledEditProbeSerialNumber, LabeledEditCalibrationCode);
    // The eye, a button inside the code field, comes right after it.
    QWidget* eye = LabeledEditCalibrationCode->findChild<QToolButton*>(u"ActionShowCalibrationCodeButton"_s);
    if (eye) {
        setTabOrder(LabeledEditCalibrationCode, eye);
        setTabOrder(eye, ButtonLogin);
    } else {
        setTabOrder(LabeledEditCalibrationCode, ButtonLogin);
    }
    setTabOrder(ButtonLogin, ButtonReset);
    setTabOrder(ButtonReset, ComboBox1);
    LabeledEditUserName->setFocus();

    connect(ButtonLogin, &QPushButton::clicked, this, [this] { ButtonLoginClick(ButtonLogin); });
    connect(ButtonReset, &QPushButton::clicked, this, [this] { ButtonResetClick(ButtonReset); });
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(ComboBox1); });

    ApplyLanguage();
    ComboBox1Change(nullptr);
    ButtonResetClick(nullptr);
}

QString TFormLogin::TranslateText(const QString& english) {
    return ::TranslateText(english, LoginLanguageTable());
}

void TFormLogin::ApplyLanguage() {
    LabelSoftwareVersion->setText(GetVersionText());
    LabelSoftwareVersion->adjustSize();
    LabeledEditUserName->editLabel()->setText(TranslateText(u"Username"_s));
    LabeledEditProbeSerialNumber->editLabel()->setText(TranslateText(u"Probe Serial Number"_s));
    LabeledEditCalibrationCode->editLabel()->setText(TranslateText(u"Calibration Code"_s));
    Panel2->setText(TranslateText(u"Tessaron Online Calibration"_s));
    ButtonLogin->setText(TranslateText(u"Login"_s));
    ButtonReset->setText(TranslateText(u"Reset"_s));
    FitButtonPair(ButtonLogin, ButtonReset, 75);
    StaticText1->setText(TranslateText(u"Login Screen"_s));
    StaticText2->setText(TranslateText(u"Language"_s));
    StaticText2->adjustSize();
    ApplyRevealToolTip();
}

void TFormLogin::ApplyRevealToolTip() {
    ActionShowCalibrationCode->setToolTip(
        TranslateText(ActionShowCalibrationCode->isChecked() ? u"Hide the code"_s : u"Show the code"_s));
}

void TFormLogin::ComboBox1Change(QObject* sender) {
    if (sender) {
        session_.setLanguage(ComboBox1->currentText());
        ApplyLanguage();
        return;
    }
    // A null sender is a call from code, not a missing box: the box is made in the constructor.
    // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage)
    const int index = ComboBox1->findText(session_.language(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) ComboBox1->setCurrentIndex(index);
}

QString TFormLogin::UserName() const {
    return LabeledEditUserName->text();
}

QString TFormLogin::ProbeSerialNumber() const {
    return LabeledEditProbeSerialNumber->text();
}

QString TFormLogin::CalibrationCode() const {
    return LabeledEditCalibrationCode->text();
}

void TFormLogin::ButtonResetClick(QObject*) {
    LabeledEditUserName->clear();
    LabeledEditProbeSerialNumber->clear();
    LabeledEditCalibrationCode->clear();
}

void TFormLogin::ShowConnecting(bool connecting) {
    ButtonLogin->setEnabled(!connecting);
    ButtonReset->setEnabled(!connecting);
    LabelConnecting->setText(connecting ? TranslateText(u"Connecting to the calibration service\u2026"_s)
                                        : QString());
    if (connecting)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

void TFormLogin::ButtonLoginClick(QObject*) {
    LoginResult login;
    {
        // The call may take the connection and the transfer time-outs: the window says it is working.
        ShowConnecting(true);
        const auto done = qScopeGuard([this] { ShowConnecting(false); });
        login = RunLoginProcedure(UserName(), CalibrationCode(), ProbeSerialNumber());
    }
    session_.setServiceProxy(std::move(login.proxy));
    if (login.outcome == LoginOutcome::Admitted) {
        session_.logIn(UserName(), ProbeSerialNumber(), CalibrationCode());
        accept();
        return;
    }
    if (login.outcome == LoginOutcome::IdentityUnverified) {
        Dialogs::ShowMessage(this, NS_webservice::TlsProblemMessage(login.tlsProblem), Dialogs::Kind::Warning,
                             login.details);
        return;
    }
    // Fields the service did not accept are information; a service that failed the check is a warning.
    const bool serviceFailed =
        login.outcome != LoginOutcome::Refused && login.outcome != LoginOutcome::CredentialsMissing;
    Dialogs::ShowMessage(this, TranslateText(LoginFailureText(login.outcome)),
                         serviceFailed ? Dialogs::Kind::Warning : Dialogs::Kind::Information);
}

void TFormLogin::LabelSoftwareVersionMouseDown(QObject*, Qt::MouseButton button,
                                               Qt::KeyboardModifiers shift) {
    const QString guest = Deployment().guestCredential;
    if (button != Qt::LeftButton || !shift.testFlag(Qt::ShiftModifier) || guest.isEmpty()) return;
    LabeledEditUserName->setText(guest);
    LabeledEditCalibrationCode->setText(guest);
    ButtonLoginClick(ButtonLogin);
}

void TFormLogin::keyPressEvent(QKeyEvent* event) {
    // Neither Enter nor Escape logs in or closes the window.
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}
