/*
 * Drives the login window TFormLogin with Qt Test: its texts in English and French, what may be
 * typed, mouse and keyboard handling, the outcome of a login and the fit of its layout. A test
 * builds a ConsoleSession on the data folder, then the form on that session, and finds the
 * controls by object name through Child. The stored KPW.INI and the deployment settings have to be
 * in place before the form is built, because they decide its language and caption. init() and
 * cleanup() reset the folder and the message hook around a row, while a test that changes the
 * deployment puts the defaults back itself. The tests that log in share one ReferenceService,
 * started by the first of them, and may put a HeldRelay in front of it.
 */
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/ProgramVersion.h"
#include "common/UserSettings.h"
#include "login/KPW_LoginUnit.h"
#include "session/ConsoleSession.h"
#include "tests/service/ReferenceService.h"
#include "tests/widgets/WindowChild.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"
#include "widgets/ProgramLooks.h"
#include "widgets/ScreenRoom.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStyleOptionButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace {
// QApplication::focusWidget() is null while no window of the program is active, so a test that
// follows the focus calls this first. A failed QVERIFY marks the test as failed but returns from
// this helper alone; the caller goes on.
void Activate(QWidget& window) {
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// A loopback server in front of the reference service that holds a request until the test lets it through,
// so that the test can look at the window while the login's call runs; without a service it never answers.
class HeldRelay : public QObject {
public:
    // Listens from construction on, so endpoint() is valid as soon as the object exists. An empty
    // serviceHost turns letThrough() into a no-op, which gives the case of a service that never
    // answers.
    explicit HeldRelay(QString serviceHost)
        : serviceHost_(std::move(serviceHost)) {
        // Port 0 lets the system choose a free port; endpoint() reads the chosen one back.
        server_.listen(QHostAddress::LocalHost, 0);
        // Built for one connection per relay: client_, request_ and forwarded_ are not reset for a
        // second one.
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            client_ = server_.nextPendingConnection();
            connect(client_, &QTcpSocket::readyRead, this, [this] {
                // A request may arrive in several pieces. Before letThrough() they just pile up
                // here; once the upstream socket is connected, a new piece is passed on at once.
                request_ += client_->readAll();
                if (upstream_ && upstream_->state() == QAbstractSocket::ConnectedState) forward();
            });
        });
    }
    QString endpoint() const { return u"http://127.0.0.1:%1/webservice.php"_s.arg(server_.serverPort()); }
    // True from the first bytes on, even when the rest of the request is still on its way.
    bool holdsARequest() const { return !request_.isEmpty(); }
    // Opens the connection to the service and returns at once; the held bytes leave when the
    // connected signal arrives, and the reply then flows back piece by piece.
    void letThrough() {
        if (serviceHost_.isEmpty() || !client_) return;
        upstream_ = new QTcpSocket(this);
        connect(upstream_, &QTcpSocket::connected, this, [this] { forward(); });
        connect(upstream_, &QTcpSocket::readyRead, this, [this] { client_->write(upstream_->readAll()); });
        // The service's closing of the connection is passed on, so that the client also sees where
        // the reply ends. disconnectFromHost() first sends what is still waiting to be written.
        connect(upstream_, &QTcpSocket::disconnected, client_, &QTcpSocket::disconnectFromHost);
        upstream_->connectToHost(QHostAddress::LocalHost, serviceHost_.section(u':', 1).toUShort());
    }

private:
    // Sends what has not been sent yet. With 300 bytes held, the first call sends all 300 and sets
    // forwarded_ to 300; if 200 more arrive, mid(300) sends just those and forwarded_ becomes 500.
    void forward() {
        upstream_->write(request_.mid(forwarded_));
        forwarded_ = request_.size();
    }

    QTcpServer server_;
    QString serviceHost_;
    QTcpSocket* client_ = nullptr;
    QTcpSocket* upstream_ = nullptr;
    // Keeps the whole request even after it was forwarded, because forwarded_ is an offset into it
    // and holdsARequest() looks at its size.
    QByteArray request_;
    qsizetype forwarded_ = 0;
};
} // namespace

// Qt Test runs the private slots as tests in the order of their declaration. A slot ending in
// _data fills a table, and its partner runs once per row, with init() and cleanup() around that
// row. writeStoredLanguage() is no slot, so it is not taken for a test.
class TestLoginWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsEnglishWithEmptyFields();
    void serialNumberAcceptsFiveDigitsOnly_data();
    void serialNumberAcceptsFiveDigitsOnly();
    void calibrationCodeIsMaskedUntilTheEyeShowsIt_data();
    void calibrationCodeIsMaskedUntilTheEyeShowsIt();
    void windowTitleIsExactlyTheCaption_data();
    void windowTitleIsExactlyTheCaption();
    void pickingFrenchRelabelsAndKeepsTypedText();
    void storedLanguageSelectsEntry_data();
    void storedLanguageSelectsEntry();
    void qtsOwnTextsFollowTheLanguage();
    void resetEmptiesTheFields();
    void guestShortcut_data();
    void guestShortcut();
    void guestShortcutWithNoGuestAccountDoesNothing();
    void enterAndEscapeDoNotCloseOrLogin();
    void emptySerialNumberAsksForCredentials();
    void loginFailureNamesItsCause_data();
    void loginFailureNamesItsCause();
    void layoutAndTabOrder();
    void waitingLineWhileTheLoginCallRuns_data();
    void waitingLineWhileTheLoginCallRuns();
    void everyTextFitsItsControl_data();
    void everyTextFitsItsControl();
    void screenshotShowsTheLayout_data();
    void screenshotShowsTheLayout();

private:
    void writeStoredLanguage(const QString& language);
    // What the message hook recorded during the current row; init() empties it, so a size of 1
    // means one message in this row.
    QList<Dialogs::Message> messages_;
    // File names are appended without a separator, so the path has to end with one.
    QString dataFolder_;
    // Null until a test needs the service, then kept for the later tests and rows until the test
    // object is destroyed.
    std::unique_ptr<ReferenceService> service_;
};

// Test mode redirects the locations that QStandardPaths returns, so it is switched on before the
// data folder is asked for: init() and cleanup() delete that folder with all its contents.
void TestLoginWindow::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    dataFolder_ = GetDataFolder(false);
    SetDeployment(DeploymentSettings::defaults());
    // As the program starts: its fonts, and its caption as the application's display name.
    InstallProgramLooks();
    // Reads the caption from the deployment, which therefore has to be set first.
    SetProgramCaption(Deployment().windowCaption);
}

// Clears the folder although cleanup() does so too, so that files left by an earlier, aborted run
// cannot choose the language of the first row.
void TestLoginWindow::init() {
    QDir(dataFolder_).removeRecursively();
    messages_.clear();
    Dialogs::SetMessageHook([this](const Dialogs::Message& m) { messages_.append(m); });
}

// Qt Test calls this after a failed row as well. The hook captures this object, so it is taken out
// as soon as the row is over.
void TestLoginWindow::cleanup() {
    Dialogs::SetMessageHook({});
    QDir(dataFolder_).removeRecursively();
}

// Stands for a language chosen in an earlier run, so it has to be called before the session and
// the form are built. init() has removed the folder, hence the mkpath. The QSettings object writes
// the file at the latest when it is destroyed at the end of this function.
void TestLoginWindow::writeStoredLanguage(const QString& language) {
    QVERIFY(QDir().mkpath(dataFolder_));
    QSettings ini(dataFolder_ + u"KPW.INI"_s, QSettings::IniFormat);
    ini.setValue(u"SETTINGS/LANGUAGE"_s, language);
}

void TestLoginWindow::startsEnglishWithEmptyFields() {
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    QCOMPARE(session.dataFolder(), dataFolder_);
    QVERIFY(QDir(dataFolder_).exists());
    // Opening the window with nothing stored must not write the settings file; it appears when a
    // language is picked.
    QVERIFY(!QFile::exists(dataFolder_ + u"KPW.INI"_s));
    QCOMPARE(CurrentLanguage, u"English"_s);
    QCOMPARE(Child<QPushButton>(form, "ButtonLogin")->text(), u"Login"_s);
    QCOMPARE(Child<QLabel>(form, "StaticText1")->text(), u"Login Screen"_s);
    QCOMPARE(Child<QLabel>(form, "LabelSoftwareVersion")->text(),
             u"Ver : "_s + QLatin1StringView(ProgramVersion));
    QCOMPARE(Child<QComboBox>(form, "ComboBox1")->currentText(), u"English"_s);
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditUserName")->text().isEmpty());
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->text().isEmpty());
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->text().isEmpty());
    QCOMPARE(form.windowTitle(), Deployment().windowCaption);
}

// The expected values are texts, not numbers: "00042" has to keep its leading zeros.
void TestLoginWindow::serialNumberAcceptsFiveDigitsOnly_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::addRow("five digits") << u"00042"_s << u"00042"_s;
    QTest::addRow("sixth digit refused") << u"123456"_s << u"12345"_s;
    QTest::addRow("letters refused") << u"1a2b3"_s << u"123"_s;
    QTest::addRow("signs and spaces refused") << u"-1 2+"_s << u"12"_s;
}

// Types key by key, because QLineEdit's setText() does not ask a validator. From "1a2b3" the
// letters are dropped and the digits after them still get in, which leaves "123"; from "123456"
// the sixth digit finds the field full.
void TestLoginWindow::serialNumberAcceptsFiveDigitsOnly() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    QTest::keyClicks(Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber"), typed);
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->text(), expected);
}

void TestLoginWindow::calibrationCodeIsMaskedUntilTheEyeShowsIt_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("showTip");
    QTest::addColumn<QString>("hideTip");
    QTest::addRow("English") << u"English"_s << u"Show the code"_s << u"Hide the code"_s;
    QTest::addRow("French") << u"French"_s << u"Afficher le code"_s << u"Masquer le code"_s;
}

// Clicks the eye twice and compares echo mode, visible text and tool tip after either click. The
// tip names what the next click will do, so it changes together with the mode.
void TestLoginWindow::calibrationCodeIsMaskedUntilTheEyeShowsIt() {
    QFETCH(QString, language);
    QFETCH(QString, showTip);
    QFETCH(QString, hideTip);
    writeStoredLanguage(language);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    LabeledEdit* code = Child<LabeledEdit>(form, "LabeledEditCalibrationCode");
    QCOMPARE(code->echoMode(), QLineEdit::Password);
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditUserName")->echoMode(), QLineEdit::Normal);
    QTest::keyClicks(code, u"KG79QVEV"_s);

    // The eye is a button inside the field, at its right end.
    QAction* eye = Child<QAction>(form, "ActionShowCalibrationCode");
    QVERIFY(code->actions().contains(eye));
    // Looks for the widget that carries the action, so that the test clicks what a user would
    // click instead of triggering the action itself.
    QToolButton* button = nullptr;
    for (auto* b : code->findChildren<QToolButton*>())
        if (b->defaultAction() == eye) button = b;
    QVERIFY(button);
    QVERIFY(button->isVisible());
    QVERIFY(button->geometry().left() > code->width() / 2);
    QCOMPARE(eye->toolTip(), showTip);

    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(code->echoMode(), QLineEdit::Normal);
    // displayText() is what the field shows, mask characters included, while text() is the content
    // whatever the mode.
    QCOMPARE(code->displayText(), u"KG79QVEV"_s);
    QCOMPARE(eye->toolTip(), hideTip);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(code->echoMode(), QLineEdit::Password);
    QVERIFY(code->displayText() != u"KG79QVEV"_s);
    QCOMPARE(eye->toolTip(), showTip);
    QCOMPARE(code->text(), u"KG79QVEV"_s); // showing and hiding never changes the code
}

void TestLoginWindow::windowTitleIsExactlyTheCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addRow("default") << DeploymentSettings::defaults().windowCaption;
    // Letters and a dash outside ASCII show that the caption survives unchanged on its way to the
    // title.
    QTest::addRow("another deployment") << u"Clinique Saint-Éloi \u2013 étalonnage des sondes"_s;
}

void TestLoginWindow::windowTitleIsExactlyTheCaption() {
    QFETCH(QString, caption);
    DeploymentSettings settings = DeploymentSettings::defaults();
    settings.windowCaption = caption;
    // Both calls come before the form is built: the deployment holds the caption, and
    // SetProgramCaption hands it to the application.
    SetDeployment(settings);
    SetProgramCaption(caption);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    QCOMPARE(form.windowTitle(), caption);
    // A window system appends the application's display name to a title that does not already end with
    // it; the program sets none, so the title shows as it is.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    // init() does not touch the deployment or the caption, so the defaults are put back here for
    // the tests that follow.
    SetDeployment(DeploymentSettings::defaults());
    SetProgramCaption(Deployment().windowCaption);
}

// Types into the fields first and changes the language afterwards, so that relabelling is shown to
// leave the content alone.
void TestLoginWindow::pickingFrenchRelabelsAndKeepsTypedText() {
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QTest::keyClicks(Child<LabeledEdit>(form, "LabeledEditUserName"), u"anne"_s);
    QTest::keyClicks(Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber"), u"12345"_s);
    QTest::keyClicks(Child<LabeledEdit>(form, "LabeledEditCalibrationCode"), u"code"_s);

    // Setting the index from code does not emit activated, which QComboBox keeps for a choice by
    // the user; the next line emits it by hand to run the form's handler.
    Child<QComboBox>(form, "ComboBox1")->setCurrentIndex(1);
    emit Child<QComboBox>(form, "ComboBox1")->activated(1);

    QCOMPARE(CurrentLanguage, u"French"_s);
    QCOMPARE(Child<QPushButton>(form, "ButtonLogin")->text(), u"Mot de passe "_s);
    QCOMPARE(Child<QLabel>(form, "StaticText1")->text(), u"Écran de connexion"_s);
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditUserName")->editLabel()->text(),
             QString::fromUtf16(u"Nom d\u2019utilisateur"));
    QCOMPARE(Child<QPushButton>(form, "ButtonReset")->text(), u"Redémarrage"_s);
    QCOMPARE(Child<QLabel>(form, "StaticText2")->text(), u"La langue"_s);
    // The session as the rest of the program reads it.
    QCOMPARE(form.UserName(), u"anne"_s);
    QCOMPARE(form.ProbeSerialNumber(), u"12345"_s);
    QCOMPARE(form.CalibrationCode(), u"code"_s);
    QCOMPARE(Child<QLabel>(form, "LabelSoftwareVersion")->text(),
             u"Ver : "_s + QLatin1StringView(ProgramVersion));
    QCOMPARE(Child<QComboBox>(form, "ComboBox1")->itemText(1), u"French"_s); // entries are not translated

    // Read while the window is still open: the choice is stored when it is made, not at closing or
    // at login.
    QSettings ini(dataFolder_ + u"KPW.INI"_s, QSettings::IniFormat);
    QCOMPARE(ini.value(u"SETTINGS/LANGUAGE"_s).toString(), u"French"_s);
}

void TestLoginWindow::storedLanguageSelectsEntry_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("loginCaption");
    QTest::addRow("French") << u"French"_s << u"French"_s << u"Mot de passe "_s;
    // A stored name that is not in the list is kept as CurrentLanguage, but the list falls back to
    // English and so do the texts.
    QTest::addRow("not in the list") << u"german"_s << u"English"_s << u"Login"_s;
}

void TestLoginWindow::storedLanguageSelectsEntry() {
    QFETCH(QString, stored);
    QFETCH(QString, selected);
    QFETCH(QString, loginCaption);
    writeStoredLanguage(stored);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    QCOMPARE(CurrentLanguage, stored);
    QCOMPARE(Child<QComboBox>(form, "ComboBox1")->currentText(), selected);
    QCOMPARE(Child<QPushButton>(form, "ButtonLogin")->text(), loginCaption);
}

// The language is shared by the whole process. The test goes from French to English and back in
// one window, then builds a second window on an unknown language while the first still exists.
void TestLoginWindow::qtsOwnTextsFollowTheLanguage() {
    // The standard buttons of a message box come from Qt; a French confirmation must not say "Yes".
    auto yesText = [] {
        // A new box is made for each call, because a standard button gets its text when it is
        // created.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes);
        return box.button(QMessageBox::Yes)->text();
    };
    writeStoredLanguage(u"French"_s);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QCOMPARE(yesText(), u"&Oui"_s);
    Child<QComboBox>(form, "ComboBox1")->setCurrentIndex(0);
    emit Child<QComboBox>(form, "ComboBox1")->activated(0);
    QCOMPARE(CurrentLanguage, u"English"_s);
    QCOMPARE(yesText(), u"&Yes"_s);
    Child<QComboBox>(form, "ComboBox1")->setCurrentIndex(1);
    emit Child<QComboBox>(form, "ComboBox1")->activated(1);
    QCOMPARE(yesText(), u"&Oui"_s);

    // A stored language that has no texts leaves Qt in English as well.
    writeStoredLanguage(u"german"_s);
    // The first form stays alive here; the text now follows the language of the session and form
    // built last.
    ConsoleSession otherSession(GetDataFolder(true));
    TFormLogin other(otherSession);
    QCOMPARE(yesText(), u"&Yes"_s);
}

void TestLoginWindow::resetEmptiesTheFields() {
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    Child<LabeledEdit>(form, "LabeledEditUserName")->setText(u"anne"_s);
    Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->setText(u"123"_s);
    Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->setText(u"x"_s);
    QTest::mouseClick(Child<QPushButton>(form, "ButtonReset"), Qt::LeftButton);
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditUserName")->text().isEmpty());
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->text().isEmpty());
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->text().isEmpty());
    QVERIFY(form.isVisible());
    // result() is 0 both before a dialog has finished and after a rejection, so the check that the
    // window is still visible is the one that shows it was not closed.
    QCOMPARE(form.result(), 0);
}

void TestLoginWindow::guestShortcut_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("admitted");
    // Shift together with the left button is what counts: a further Ctrl does no harm, while the
    // left button without Shift, or Shift with the right button, is ignored.
    QTest::addRow("shift + left") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
    QTest::addRow("shift + ctrl + left")
        << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier) << true;
    QTest::addRow("left alone") << Qt::LeftButton << Qt::KeyboardModifiers() << false;
    QTest::addRow("shift + right") << Qt::RightButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
}

void TestLoginWindow::guestShortcut() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, admitted);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QSignalSpy accepted(&form, &QDialog::accepted);
    // A press without a release is enough, so the shortcut acts on the way down and not on a full
    // click.
    QTest::mousePress(Child<QLabel>(form, "LabelSoftwareVersion"), button, modifiers);
    QCOMPARE(accepted.count(), admitted ? 1 : 0);
    // When admitted, the same guest credential stands in both the name and the code field, and the
    // serial number stays empty. When not, nothing is filled in.
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditUserName")->text(), admitted ? u"tavu"_s : QString());
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->text(),
             admitted ? u"tavu"_s : QString());
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->text().isEmpty());
    QVERIFY(messages_.isEmpty());
}

void TestLoginWindow::guestShortcutWithNoGuestAccountDoesNothing() {
    DeploymentSettings settings = DeploymentSettings::defaults();
    // An empty guest credential switches the shortcut off, even for the right button with Shift.
    settings.guestCredential.clear();
    SetDeployment(settings);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QSignalSpy accepted(&form, &QDialog::accepted);
    QTest::mousePress(Child<QLabel>(form, "LabelSoftwareVersion"), Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(Child<LabeledEdit>(form, "LabeledEditUserName")->text().isEmpty());
    SetDeployment(DeploymentSettings::defaults());
}

// A plain QDialog closes on Escape and lets Return press a default button. Both keys are tried
// from a text field and from the Login button, since the widget with the focus sees the key first.
void TestLoginWindow::enterAndEscapeDoNotCloseOrLogin() {
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // finished is emitted for acceptance and rejection alike, so one spy covers both ways of
    // closing.
    QSignalSpy finished(&form, &QDialog::finished);
    Child<LabeledEdit>(form, "LabeledEditUserName")->setFocus();
    QTest::keyClick(Child<LabeledEdit>(form, "LabeledEditUserName"), Qt::Key_Return);
    QTest::keyClick(Child<LabeledEdit>(form, "LabeledEditUserName"), Qt::Key_Enter);
    QTest::keyClick(Child<LabeledEdit>(form, "LabeledEditUserName"), Qt::Key_Escape);
    Child<QPushButton>(form, "ButtonLogin")->setFocus();
    QTest::keyClick(Child<QPushButton>(form, "ButtonLogin"), Qt::Key_Return);
    QTest::keyClick(Child<QPushButton>(form, "ButtonLogin"), Qt::Key_Escape);
    QVERIFY(form.isVisible());
    QCOMPARE(finished.count(), 0);
    QVERIFY(messages_.isEmpty()); // no login attempt was made
}

// Name and code are filled in, so the empty serial number alone has to stop the login. The message
// is in English because no language is stored.
void TestLoginWindow::emptySerialNumberAsksForCredentials() {
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    Child<LabeledEdit>(form, "LabeledEditUserName")->setText(u"anne"_s);
    Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->setText(u"code"_s);
    QTest::mouseClick(Child<QPushButton>(form, "ButtonLogin"), Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_.first().text, u"Please enter login credentials"_s);
    QVERIFY(form.isVisible());
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditUserName")->text(), u"anne"_s);
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->text(), u"code"_s);
}

void TestLoginWindow::loginFailureNamesItsCause_data() {
    QTest::addColumn<QString>("language");
    // Except for "down", the word is handed to the service as it stands, so it has to be one that
    // setFailure() understands.
    QTest::addColumn<QString>("failure"); // how the service misbehaves; "down": nothing listens
    QTest::addColumn<QString>("message");
    const QString unreachable =
        u"The calibration service cannot be reached. Check the network connection and try again."_s;
    const QString error = u"The calibration service reported an error. Please try again later."_s;
    const QString unreadable =
        u"The calibration service sent an answer that cannot be read. Please try again later."_s;
    QTest::addRow("connection refused") << u"English"_s << u"down"_s << unreachable;
    QTest::addRow("time-out") << u"English"_s << u"delay"_s
                              << u"The calibration service did not answer in time. Please try again."_s;
    QTest::addRow("HTTP 500") << u"English"_s << u"http500"_s << error;
    QTest::addRow("SOAP fault") << u"English"_s << u"fault"_s << error;
    QTest::addRow("not an envelope") << u"English"_s << u"malformed"_s << unreadable;
    QTest::addRow("refused login") << u"English"_s << u"reply"_s
                                   << u"Invalid Login Credentials, please try again"_s;
    QTest::addRow("French, connection refused")
        << u"French"_s << u"down"_s
        << u"Le service de calibration est injoignable. Vérifiez la connexion au réseau et réessayez."_s;
    QTest::addRow("French, HTTP 500")
        << u"French"_s << u"http500"_s
        << u"Le service de calibration a signalé une erreur. Merci de réessayer plus tard."_s;
}

void TestLoginWindow::loginFailureNamesItsCause() {
    QFETCH(QString, language);
    QFETCH(QString, failure);
    QFETCH(QString, message);
    // Starting the service takes time, so it is done once and the later rows reuse it.
    if (!service_) {
        service_ = std::make_unique<ReferenceService>();
        QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    }
    const ReferenceService::Account account = service_->addAccount(u"anne"_s, 31415);
    // A short transfer time-out against a reply held back far longer; a loaded machine stays well inside.
    DeploymentSettings settings = service_->deployment(2000, 500);
    if (failure == u"down"_s) {
        // Borrows a free port from the system and closes it again at the end of this block. The
        // address stays in the settings with nothing listening behind it, so the connection is
        // refused.
        QTcpServer free;
        QVERIFY(free.listen(QHostAddress::LocalHost, 0));
        settings.serviceHost = u"127.0.0.1:%1"_s.arg(free.serverPort());
    } else if (failure == u"delay"_s) {
        // The reply is held back for 3000 against a time-out of 500, so the client gives up long
        // before it comes.
        service_->setFailure(failure, u"login"_s, u"3000"_s);
    } else if (failure == u"reply"_s) {
        service_->setFailure(failure, u"login"_s, u"failed"_s);
    } else {
        service_->setFailure(failure, u"login"_s);
    }
    // Settings and stored language are in place before the session and the form are built.
    SetDeployment(settings);
    writeStoredLanguage(language);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    Child<LabeledEdit>(form, "LabeledEditUserName")->setText(account.userName);
    Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->setText(QString::number(account.serial));
    Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->setText(account.code);
    QTest::mouseClick(Child<QPushButton>(form, "ButtonLogin"), Qt::LeftButton);
    // The click returns after the login attempt has ended, so the failure is no longer needed. It
    // is cleared, and the defaults are restored, ahead of the checks, because a failed check
    // leaves the function at once and would skip both.
    service_->clearFailure();
    SetDeployment(DeploymentSettings::defaults());
    // Without this wait the next row's call would queue behind the sleeping service and could run
    // into its own time-out of 500.
    if (failure == u"delay"_s) QTest::qWait(3000); // the single-threaded service sleeps on the late reply

    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_.first().text, message);
    // A service that failed the check is a warning; credentials it refused are information.
    QCOMPARE(messages_.first().kind,
             failure == u"reply"_s ? Dialogs::Kind::Information : Dialogs::Kind::Warning);
    QVERIFY(form.isVisible());
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->text(),
             account.code); // the fields stay as typed
}

void TestLoginWindow::layoutAndTabOrder() {
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    QCOMPARE(form.size(), QSize(414, 295));
    // Its frame as a window manager draws it is centred on the screen.
    const QPoint offCentre =
        (form.geometry() + WindowFrameAllowance).center() - form.screen()->availableGeometry().center();
    // Allows for the rounding of QRect::center() to whole pixels: an offset of (1,1) adds up to 2
    // and passes, (2,1) adds up to 3 and fails.
    QVERIFY2(offCentre.manhattanLength() <= 2, "the window is centred on its screen");
    QVERIFY(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(Child<QFrame>(form, "Panel3")->geometry(), QRect(59, 35, 300, 200));
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->geometry(), QRect(50, 75, 200, 21));
    QCOMPARE(Child<QPushButton>(form, "ButtonReset")->geometry(), QRect(155, 155, 75, 25));
    QCOMPARE(Child<QComboBox>(form, "ComboBox1")->count(), 2);
    QVERIFY(!Child<QComboBox>(form, "ComboBox1")->isEditable());
    form.show();
    // The focus checks below need an active window.
    Activate(form);
    QCOMPARE(QApplication::focusWidget(), Child<LabeledEdit>(form, "LabeledEditUserName"));
    auto* eye = Child<LabeledEdit>(form, "LabeledEditCalibrationCode")
                    ->findChild<QToolButton*>(u"ActionShowCalibrationCodeButton"_s);
    QVERIFY(eye);
    QCOMPARE(eye->defaultAction(), Child<QAction>(form, "ActionShowCalibrationCode"));
    // The order after the user name, which has the focus when the window opens. The eye is a stop
    // of its own between the code and Login.
    const QList<QWidget*> order{Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber"),
                                Child<LabeledEdit>(form, "LabeledEditCalibrationCode"),
                                eye,
                                Child<QPushButton>(form, "ButtonLogin"),
                                Child<QPushButton>(form, "ButtonReset"),
                                Child<QComboBox>(form, "ComboBox1")};
    for (QWidget* next : order) {
        // The key goes to whatever has the focus now, so one wrong stop shows at once in the
        // comparison that follows.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // With either property set, QDialog would let Return press the button, against
    // enterAndEscapeDoNotCloseOrLogin().
    QVERIFY(!Child<QPushButton>(form, "ButtonLogin")->isDefault() &&
            !Child<QPushButton>(form, "ButtonLogin")->autoDefault());

    // From the keyboard alone: back to the eye, Space shows the code and Space hides it again.
    for (int back = 0; back < 3; ++back)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    // The focus was on the language list, so three steps back pass Reset and Login and end on the
    // eye.
    QCOMPARE(QApplication::focusWidget(), eye);
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->echoMode(), QLineEdit::Normal);
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(Child<LabeledEdit>(form, "LabeledEditCalibrationCode")->echoMode(), QLineEdit::Password);
}

void TestLoginWindow::waitingLineWhileTheLoginCallRuns_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("answer"); // "admitted", "refused", or "none": the service never answers
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<QString>("message"); // after the call; empty when admitted
    QTest::addColumn<QString>("picture"); // of the waiting window, kept for the documentation
    QTest::addRow("English, admitted")
        << u"English"_s << u"admitted"_s << u"Connecting to the calibration service\u2026"_s << QString()
        << u"login-english-connecting.png"_s;
    QTest::addRow("French, refused") << u"French"_s << u"refused"_s
                                     << u"Connexion au service de calibration\u2026"_s
                                     << u"Mot de passe invalide , merci de réessayer"_s
                                     << u"login-french-connecting.png"_s;
    QTest::addRow("English, no answer")
        << u"English"_s << u"none"_s << u"Connecting to the calibration service\u2026"_s
        << u"The calibration service did not answer in time. Please try again."_s << QString();
}

// While the call runs: the wait cursor, Login and Reset disabled, one line saying so; all of it gone when
// the answer or the failure has come.
void TestLoginWindow::waitingLineWhileTheLoginCallRuns() {
    QFETCH(QString, language);
    QFETCH(QString, answer);
    QFETCH(QString, waiting);
    QFETCH(QString, message);
    QFETCH(QString, picture);
    if (!service_) {
        service_ = std::make_unique<ReferenceService>();
        QVERIFY2(service_->isRunning(), qPrintable(service_->errorString()));
    }
    const ReferenceService::Account account = service_->addAccount(u"anne"_s, 31415);
    // With an empty host the relay accepts the request and never answers it.
    HeldRelay relay(answer == u"none"_s ? QString() : service_->host());
    // The answered rows get 5000, which leaves room to inspect and draw the window while the
    // request is held. The unanswered row has to run into the time-out, so 500 keeps it short.
    DeploymentSettings settings = service_->deployment(2000, answer == u"none"_s ? 500 : 5000);
    // Sends the login call to the relay instead of straight to the service.
    settings.serviceEndpoint = relay.endpoint();
    SetDeployment(settings);
    writeStoredLanguage(language);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    Child<LabeledEdit>(form, "LabeledEditUserName")->setText(account.userName);
    Child<LabeledEdit>(form, "LabeledEditProbeSerialNumber")->setText(QString::number(account.serial));
    Child<LabeledEdit>(form, "LabeledEditCalibrationCode")
        ->setText(answer == u"refused"_s ? u"WRONG"_s : account.code);

    // The starting values are the opposite of what is expected during the call, so a look that
    // never took place cannot pass the checks.
    bool seen = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    bool loginEnabled = true, resetEnabled = true;
    QString line;
    QImage shot;
    QTimer look;
    // The click below does not return until the login call is over, so the window is inspected
    // from a timer that fires while the call waits for its answer. The results go into the locals
    // captured by reference and are compared after the click.
    connect(&look, &QTimer::timeout, this, [&] {
        // Tries again at the next tick until the request has reached the relay; from then on the
        // call is known to be running.
        if (!relay.holdsARequest()) return;
        // One look is enough, and letThrough() must not open a second connection.
        look.stop();
        seen = true;
        // overrideCursor() is null when no override is set, and then the arrow stays recorded.
        if (const QCursor* shown = QGuiApplication::overrideCursor()) cursor = shown->shape();
        loginEnabled = Child<QPushButton>(form, "ButtonLogin")->isEnabled();
        resetEnabled = Child<QPushButton>(form, "ButtonReset")->isEnabled();
        line = Child<QLabel>(form, "LabelConnecting")->isVisible()
                   ? Child<QLabel>(form, "LabelConnecting")->text()
                   : QString();
        // The picture is taken before the request is let through, since the answer ends the
        // waiting state.
        shot = form.grab().toImage();
        relay.letThrough();
    });
    // Has to start before the click, which blocks this function until the call is over.
    look.start(5);
    QTest::mouseClick(Child<QPushButton>(form, "ButtonLogin"), Qt::LeftButton);
    SetDeployment(DeploymentSettings::defaults());

    QVERIFY2(seen, "the request reached the service");
    QCOMPARE(cursor, Qt::WaitCursor);
    QVERIFY(!loginEnabled && !resetEnabled);
    QCOMPARE(line, waiting);
    // Null means that no override is left on the application's cursor stack, so the wait cursor
    // was taken back as often as it was set.
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    QVERIFY(Child<QPushButton>(form, "ButtonLogin")->isEnabled() &&
            Child<QPushButton>(form, "ButtonReset")->isEnabled());
    QCOMPARE(Child<QLabel>(form, "LabelConnecting")->text(), QString());
    if (message.isEmpty()) {
        QCOMPARE(form.result(), int(QDialog::Accepted));
        QVERIFY(messages_.isEmpty());
    } else {
        QCOMPARE(messages_.size(), 1);
        QCOMPARE(messages_.first().text, message);
    }
    const QString folder = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    // The row without an answer names no picture, so nothing is saved for it.
    if (!folder.isEmpty() && !picture.isEmpty()) QVERIFY(shot.save(QDir(folder).filePath(picture)));
}

void TestLoginWindow::everyTextFitsItsControl_data() {
    QTest::addColumn<QString>("language");
    QTest::addRow("English") << u"English"_s;
    QTest::addRow("French") << u"French"_s;
}

// Measured with the font's own metrics, as each edition draws it: a label's ink (accents above capitals
// included) stays inside the label, a button's text inside what the style needs around it.
void TestLoginWindow::everyTextFitsItsControl() {
    QFETCH(QString, language);
    writeStoredLanguage(language);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        // The line about connecting is empty while no call runs, so it is passed over here.
        if (label->text().isEmpty() || !label->isVisible()) continue;
        const QFontMetrics metrics(label->font());
        const QRect room = label->contentsRect();
        // Places the line of text in the label according to its alignment; the result is the
        // font's line box, not the ink.
        const QRect line = metrics.boundingRect(room, int(label->alignment()), label->text());
        const QRect glyphs = metrics.tightBoundingRect(label->text());
        // tightBoundingRect() counts from the baseline, with negative values above it, so the
        // ascent leads from the top of the line down to the baseline. With a line top of 2, an
        // ascent of 12 and glyphs at -10, the ink starts at 4; an accent reaching -15 puts it at
        // -1, outside a room that starts at 0.
        const QRect ink(line.left() + glyphs.left(), line.top() + metrics.ascent() + glyphs.top(),
                        glyphs.width(), glyphs.height());
        QVERIFY2(room.contains(ink), qPrintable(u"%1 \"%2\": ink %3,%4 %5x%6 outside %7,%8 %9x%10"_s
                                                    .arg(label->objectName(), label->text())
                                                    .arg(ink.x())
                                                    .arg(ink.y())
                                                    .arg(ink.width())
                                                    .arg(ink.height())
                                                    .arg(room.x())
                                                    .arg(room.y())
                                                    .arg(room.width())
                                                    .arg(room.height())));
    }
    for (const QPushButton* button : form.findChildren<QPushButton*>()) {
        if (button->text().isEmpty()) continue;
        // The part of the button inside its bevel, where the style draws the text.
        QStyleOptionButton option;
        // Copies size, state and font metrics from the button, so the style works out the room for
        // this very button.
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QFontMetrics metrics(button->font());
        // Takes the full line height instead of the ink, a stricter measure than the one for the
        // labels.
        const QSize text(metrics.horizontalAdvance(button->text()), metrics.height());
        QVERIFY2(text.width() <= room.width() && text.height() <= room.height(),
                 qPrintable(u"%1 \"%2\" needs %3x%4, has %5x%6"_s.arg(button->objectName(), button->text())
                                .arg(text.width())
                                .arg(text.height())
                                .arg(room.width())
                                .arg(room.height())));
    }
}

void TestLoginWindow::screenshotShowsTheLayout_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("file");
    QTest::addRow("English") << u"English"_s << u"login-english.png"_s;
    QTest::addRow("French") << u"French"_s << u"login-french.png"_s;
}

void TestLoginWindow::screenshotShowsTheLayout() {
    QFETCH(QString, language);
    QFETCH(QString, file);
    writeStoredLanguage(language);
    ConsoleSession session(GetDataFolder(true));
    TFormLogin form(session);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage shot = form.grab().toImage();
    // An image counts device pixels, so this size and the positions below hold at a device pixel
    // ratio of 1; at 2 the image would measure 828 by 590.
    QCOMPARE(shot.size(), QSize(414, 295));
    QCOMPARE(QColor(shot.pixel(5, 10)), QColor(Qt::red));                 // title bar
    // The point is (64, 61): five pixels inside Panel3, whose corner is at (59, 35) in its parent,
    // with 21 more for the strip above.
    QCOMPARE(QColor(shot.pixel(59 + 5, 21 + 35 + 5)), QColor(Qt::white)); // field box
    // KPW_SCREENSHOT_DIR (tests only) keeps the pictures for the documentation.
    const QString folder = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    // The folder has to exist, because QImage::save() does not create it; a failed save fails the
    // test.
    if (!folder.isEmpty()) QVERIFY(shot.save(QDir(folder).filePath(file)));
}

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// a class with Q_OBJECT that is declared in a source file needs its generated code in the same
// file.
QTEST_MAIN(TestLoginWindow)
#include "tst_login_window.moc"
