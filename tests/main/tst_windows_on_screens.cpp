// Every window of the program on a screen of an operator's workstation (1280 x 1024 or 1024 x 768, named by
// KPW_TEST_SCREEN): each lies on the screen with room for its title bar, and every button shows whole. And
// the console's disabled texts can be read.
#include "certificate/CertificateFill.h"
#include "certificate/CertificatePreview.h"
#include "certificate/CertificateReport.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/UserSettings.h"
#include "history/HistoryDatabase.h"
#include "historywindow/HistoryRunsModel.h"
#include "historywindow/KPW_HistoryUnit.h"
#include "login/KPW_LoginUnit.h"
#include "main/ConsoleWindows.h"
#include "main/KPW_MainUnit.h"
#include "session/ConsoleSession.h"
#include "tests/certificate/CertificateFixtures.h"
#include "tests/history/HistoryFixtures.h"
#include "tests/simulator/SimulatorControl.h"
#include "tests/widgets/WindowChild.h"
#include "widgets/BundledFonts.h"
#include "widgets/KPW_Dialogs.h"
#include "widgets/LabeledEdit.h"
#include "widgets/ProgramLooks.h"
#include "widgets/ScreenRoom.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace {

// The relative luminance and the contrast ratio of WCAG 2.1.
double Luminance(QRgb rgb) {
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The text of a piece of a window as drawn: its background is the colour most of its pixels have, its ink the
// pixel farthest from that in contrast (a stroke's full-covered pixels carry the text colour itself).
struct Ink {
    QRgb background = 0;
    QRgb ink = 0;
    double contrast = 1;
};
Ink InkOf(const QImage& picture) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y) | 0xff000000u];
    Ink found;
    int most = 0;
    for (const auto& [colour, count] : counts)
        if (count > most) {
            most = count;
            found.background = colour;
        }
    for (const auto& [colour, count] : counts)
        if (const double contrast = Contrast(colour, found.background); contrast > found.contrast) {
            found.contrast = contrast;
            found.ink = colour;
        }
    return found;
}

QString Describe(const QRect& r) {
    return u"%1,%2 %3 x %4"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The window with a window manager's frame around it lies on the screen's free area, and each of its buttons
// that shows is whole inside the window and every panel that holds it.
void CheckOnScreen(const QWidget& window, const QRect& available) {
    const QRect framed = window.geometry() + WindowFrameAllowance;
    QVERIFY2(available.contains(framed),
             qPrintable(window.objectName() + u" framed at "_s + Describe(framed) + u" on a free area of "_s +
                        Describe(available)));
    int buttons = 0;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(&window) || button->window() != &window) continue;
        ++buttons;
        QRect shown = button->rect();
        for (const QWidget* w = button; w != &window; w = w->parentWidget())
            shown = shown.translated(w->pos()) & w->parentWidget()->rect();
        QVERIFY2(shown.size() == button->size(),
                 qPrintable(window.objectName() + u": "_s + button->objectName() + u" \""_s + button->text() +
                            u"\" shows "_s + Describe(shown) + u" of "_s + Describe(button->geometry())));
    }
    QVERIFY2(buttons > 0, qPrintable(window.objectName()));
}

// Runs check on the next modal window that opens while start runs, then closes that window.
void OnModal(const std::function<void(QWidget&)>& check, const std::function<void()>& start) {
    QTimer poll;
    bool seen = false;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        poll.stop();
        seen = true;
        QCoreApplication::processEvents();
        check(*modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    });
    poll.start(20);
    start();
    QVERIFY(seen);
}

// The texts a passed run leaves in the console's panels, which stay disabled after it, measured on the
// console as drawn.
void CheckDisabledTexts(QWidget& console) {
    const std::pair<const char*, QString> statuses[] = {
        {"LabelExecuteTestCases", u"Test Cases Completed. Success!"_s},
        {"LabelUpgradeFirmware", u"Firmware upgrade not required!"_s},
        {"LabelCalibrate", u"Calibration Finished!"_s}};
    QList<QWidget*> disabled;
    for (const auto& [name, text] : statuses) {
        auto* label = Child<QLabel>(console, name);
        label->setText(text);
        label->adjustSize();
        disabled << label;
    }
    for (const char* name : {"LabeledEditLogInProbeSerialNumber", "LabeledEditDateAndTime"}) {
        auto* field = Child<LabeledEdit>(console, name);
        field->setText(u"12345"_s);
        if (field->editLabel()->text().isEmpty()) field->editLabel()->setText(u"Probe Serial Number"_s);
        disabled << field << field->editLabel();
    }
    const std::pair<const char*, QString> steps[] = {{"ButtonExecuteTestCases", u"Execute Test Cases"_s},
                                                     {"ButtonUpgradeFirmware", u"Check Firmware"_s},
                                                     {"ButtonCalibrate", u"Calibrate"_s}};
    for (const auto& [name, text] : steps) {
        auto* button = Child<QPushButton>(console, name);
        button->setText(text);
        disabled << button;
    }
    for (QWidget* widget : std::as_const(disabled))
        widget->setEnabled(false); // as the run leaves them
    const auto inkOf = [&](const QWidget* widget) {
        QCoreApplication::processEvents();
        return InkOf(console.grab().toImage().copy(QRect(widget->mapTo(&console, QPoint()), widget->size())));
    };
    for (const QWidget* widget : std::as_const(disabled)) {
        const Ink ink = inkOf(widget);
        QVERIFY2(ink.contrast >= 4.5,
                 qPrintable(u"%1: #%2 on #%3, %4 : 1"_s.arg(widget->objectName())
                                .arg(uint(ink.ink & 0xffffffu), 6, 16, QChar(u'0'))
                                .arg(uint(ink.background & 0xffffffu), 6, 16, QChar(u'0'))
                                .arg(ink.contrast, 0, 'f', 2)));
    }
    auto* button = Child<QPushButton>(console, "ButtonExecuteTestCases");
    const double disabledContrast = inkOf(button).contrast;
    button->setEnabled(true);
    const double enabledContrast = inkOf(button).contrast;
    button->setEnabled(false);
    QVERIFY2(enabledContrast > 1.5 * disabledContrast,
             qPrintable(u"enabled %1 : 1, disabled %2 : 1"_s.arg(enabledContrast).arg(disabledContrast)));
}

StoredRun FailedRunWithPictures() {
    StoredRun run = SampleRun(u"12345"_s, QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    run.outcome = RunOutcome::Failed;
    run.slices[4] = {500, 12, 9999, 450, 551, SliceVerdict::AirDetected};
    QImage picture(460, 320, QImage::Format_RGB32);
    picture.fill(Qt::darkGray);
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    picture.save(&png, "PNG");
    for (QByteArray& bytes : run.picturesPng)
        bytes = png.data();
    return run;
}

} // namespace

class TestWindowsOnScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup() { Dialogs::SetMessageHook({}); }

    void consoleAndLoginLieOnTheScreen();
    void historyWindowsLieOnTheScreen_data();
    void historyWindowsLieOnTheScreen();
    void previewLiesOnTheScreen();
    void everyMessageBoxLiesOnTheScreenWithItsWholeCaption_data();
    void everyMessageBoxLiesOnTheScreenWithItsWholeCaption();
    void disabledTextsAreReadableAndButtonsStillLookDisabled();
    void journeyHistoryPictures();

private:
    // A stand-in for the console that the dialogs open over.
    QWidget* owner();

    QRect available_;
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> owner_;
};

void TestWindowsOnScreens::initTestCase() {
    // The offscreen platform set up with screens of its own finds none of the system's fonts under Wine: the
    // stand-in the Windows edition ships beside the program is registered as the program registers it.
    BundledFonts::RegisterWhereMissing(QStringLiteral(KPW_BUNDLED_FONT_DIR));
    InstallProgramLooks();
    SetDeployment(DeploymentSettings::defaults());
    SetProgramCaption(Deployment().windowCaption);
    QString error;
    QVERIFY2(SimulatorControl::Load(&error), qPrintable(error));
    QVERIFY(QGuiApplication::primaryScreen());
    available_ = QGuiApplication::primaryScreen()->availableGeometry();
    qInfo("screen %s", qPrintable(Describe(available_)));
}

void TestWindowsOnScreens::init() {
    CurrentLanguage = u"English"_s;
}

QWidget* TestWindowsOnScreens::owner() {
    if (!owner_) {
        owner_ = std::make_unique<QWidget>();
        owner_->setFixedSize(1018, 695);
        Dialogs::CentreOnScreen(owner_.get());
        owner_->show();
    }
    return owner_.get();
}

// The console comes up behind its login: both are checked while the login waits, then the login is refused.
void TestWindowsOnScreens::consoleAndLoginLieOnTheScreen() {
    for (const QString& language : {u"English"_s, u"French"_s}) {
        CurrentLanguage = language;
        ConsoleSession session(GetDataFolder(true));
        const ConsoleWindows windows(session);
        bool checked = false;
        TFormMain::SetLoginRunner([&](TFormLogin* login) {
            CheckOnScreen(windows.main(), available_);
            login->show();
            if (!QTest::qWaitForWindowExposed(login)) qWarning("the login did not show");
            CheckOnScreen(*login, available_);
            checked = true;
            login->hide();
            return int(QDialog::Rejected);
        });
        windows.main().show();
        QTRY_VERIFY(checked);
        QTRY_VERIFY(!windows.main().isVisible());
        TFormMain::SetLoginRunner({});
        if (QTest::currentTestFailed()) return;
    }
}

void TestWindowsOnScreens::historyWindowsLieOnTheScreen_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("window");
    for (const QString& language : {u"English"_s, u"French"_s})
        for (const QString& window : {u"history"_s, u"failed run"_s, u"passed run"_s, u"trend"_s})
            QTest::addRow("%s, %s", qPrintable(language), qPrintable(window)) << language << window;
}

// Each opens over the console as the console opens it; the run's six rows show without a scroll bar.
void TestWindowsOnScreens::historyWindowsLieOnTheScreen() {
    QFETCH(QString, language);
    QFETCH(QString, window);
    CurrentLanguage = language;
    const QString folder = dir_.filePath(u"data-"_s + QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(folder));
    HistoryDatabase history(folder);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    const StoredRun passed = SampleRun(u"12345"_s, QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    const StoredRun failed = FailedRunWithPictures();
    QVERIFY(history.recordRun(passed));
    QVERIFY(history.recordRun(failed));
    const HistoryDesktop desktop{[](QWidget*, const QString&, const QString&) { return QString(); },
                                 [](const QString&) { return true; }};

    std::unique_ptr<QDialog> shown;
    if (window == u"history"_s) {
        shown = std::make_unique<TFormHistory>(history, dir_.path(), desktop, owner());
    } else if (window == u"trend"_s) {
        shown = std::make_unique<TFormHistoryTrend>(history.database(), u"12345"_s, desktop, owner());
    } else {
        const StoredRun& run = window == u"failed run"_s ? failed : passed;
        auto form =
            std::make_unique<TFormHistoryRun>(*history.run(run.runId), history.events(run.runId), owner());
        const QTableWidget* grid = form->StringGridCalibrationResults;
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int row = 0; row < 6; ++row) {
            const QRect cell = grid->visualRect(grid->model()->index(row, 3));
            QVERIFY2(grid->viewport()->rect().contains(cell), qPrintable(u"row %1"_s.arg(row + 1)));
        }
        shown = std::move(form);
    }
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
    CheckOnScreen(*shown, available_);
    const QString pictures = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    if (!pictures.isEmpty() && language == u"English"_s)
        QVERIFY(shown->grab().save(
            QDir(pictures).filePath(u"%1-%2x%3.png"_s.arg(QString(window).replace(u' ', u'-'))
                                        .arg(available_.width())
                                        .arg(available_.height()))));
}

void TestWindowsOnScreens::previewLiesOnTheScreen() {
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    bool checked = false;
    SetCertificatePreviewHook([&](QPrintPreviewDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            QCoreApplication::processEvents();
            CheckOnScreen(dialog, available_);
            checked = true;
            dialog.reject();
        });
    });
    ShowCertificatePreview(report, owner());
    SetCertificatePreviewHook({});
    QVERIFY(checked);
}

void TestWindowsOnScreens::everyMessageBoxLiesOnTheScreenWithItsWholeCaption_data() {
    QTest::addColumn<Dialogs::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("details");
    const QString longText = u"The calibration service did not answer in time. "_s.repeated(12);
    QTest::addRow("information, short") << Dialogs::Kind::Information << u"Saved."_s << QString();
    QTest::addRow("warning, long") << Dialogs::Kind::Warning << longText << QString();
    QTest::addRow("error, with details") << Dialogs::Kind::Error << u"The results could not be sent."_s
                                         << u"calibration: connection refused\n"_s.repeated(40);
    QTest::addRow("confirmation") << Dialogs::Kind::Confirmation << u"Exit?"_s << QString();
}

// A box is at least as wide as a title bar needs for the caption in a bold font a quarter larger than the
// program's, beside the title bar's buttons, so that no window manager shortens it.
void TestWindowsOnScreens::everyMessageBoxLiesOnTheScreenWithItsWholeCaption() {
    QFETCH(Dialogs::Kind, kind);
    QFETCH(QString, text);
    QFETCH(QString, details);
    OnModal(
        [&](QWidget& box) {
            CheckOnScreen(box, available_);
            QFont title = QApplication::font();
            title.setBold(true);
            title.setPointSizeF(title.pointSizeF() * 1.25);
            const int needed = QFontMetrics(title).horizontalAdvance(Deployment().windowCaption) + 3 * 32;
            QCOMPARE(box.windowTitle(), Deployment().windowCaption);
            QVERIFY2(box.width() >= needed, qPrintable(u"%1 px for %2"_s.arg(box.width()).arg(needed)));
        },
        [&] { Dialogs::ShowMessage(owner(), text, kind, details); });
}

// While a step's panel is disabled its status text, the fields and the step buttons are drawn at 4.5 : 1 or
// more against what they stand on; a disabled button's text stays clearly lighter than an enabled one's.
void TestWindowsOnScreens::disabledTextsAreReadableAndButtonsStillLookDisabled() {
    ConsoleSession session(GetDataFolder(true));
    const ConsoleWindows windows(session);
    TFormMain& console = windows.main();
    bool checked = false;
    TFormMain::SetLoginRunner([&](TFormLogin*) {
        CheckDisabledTexts(console);
        checked = true;
        return int(QDialog::Rejected);
    });
    console.show();
    QTRY_VERIFY(checked);
    QTRY_VERIFY(!console.isVisible());
    TFormMain::SetLoginRunner({});
}

// The History window, the newest failed run and the probe's trend as they open on this screen, drawn from the
// runs of a journey (KPW_JOURNEY_HISTORY names the folder of its history.sqlite, which is read from a copy)
// for the documentation (KPW_SCREENSHOT_DIR): scripts/screenshots.sh.
void TestWindowsOnScreens::journeyHistoryPictures() {
    const QString journey = qEnvironmentVariable("KPW_JOURNEY_HISTORY");
    if (journey.isEmpty()) QSKIP("KPW_JOURNEY_HISTORY names no journey's history");
    const QString folder = dir_.filePath(u"journey"_s);
    QVERIFY(QDir().mkpath(folder));
    // The database with the head of its chain beside it, which vouches for its rows.
    for (const QString& name : {u"history.sqlite"_s, u"history.sqlite.head"_s})
        QVERIFY2(QFile::copy(QDir(journey).filePath(name), QDir(folder).filePath(name)), qPrintable(name));
    HistoryDatabase history(folder);
    QCOMPARE(history.open().problem, HistoryProblem::None);
    const HistoryDesktop desktop{[](QWidget*, const QString&, const QString&) { return QString(); },
                                 [](const QString&) { return true; }};
    const QString pictures = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    const QString size = u"%1x%2"_s.arg(available_.width()).arg(available_.height());
    const auto keep = [&](QDialog& window, const QString& name) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        CheckOnScreen(window, available_);
        if (!pictures.isEmpty())
            QVERIFY(window.grab().save(QDir(pictures).filePath(u"%1-%2.png"_s.arg(name, size))));
    };
    QUuid failed;
    QString probe;
    for (const QString& language : {u"English"_s, u"French"_s}) {
        CurrentLanguage = language;
        TFormHistory form(history, dir_.path(), desktop, owner());
        const HistoryRunsModel& runs = *form.RunsModel();
        QVERIFY2(runs.rowCount() >= 2, "a journey of several runs");
        probe = runs.probeSerial(0);
        for (int row = 0; row < runs.rowCount() && failed.isNull(); ++row)
            if (history.run(runs.runId(row))->outcome == RunOutcome::Failed) failed = runs.runId(row);
        keep(form, u"history-"_s + language.toLower());
        if (QTest::currentTestFailed()) return;
    }
    CurrentLanguage = u"English"_s;
    QVERIFY2(!failed.isNull(), "a failed run among the journey's");
    TFormHistoryRun run(*history.run(failed), history.events(failed), owner());
    keep(run, u"history-failed-run"_s);
    TFormHistoryTrend trend(history.database(), probe, desktop, owner());
    keep(trend, u"history-trend"_s);
}

// One screen of Qt's offscreen platform, of the size KPW_TEST_SCREEN names (1280x1024 unless it says
// otherwise). The platform's arguments are separated by colons, so the file is named relative to the working
// folder (no drive letter).
int main(int argc, char** argv) {
    const QStringList size = qEnvironmentVariable("KPW_TEST_SCREEN", u"1280x1024"_s).split(u'x');
    if (size.size() != 2) return 2;
    QTemporaryFile file(u"screens-XXXXXX.json"_s);
    const QJsonObject screen{
        {u"name"_s, u"workstation"_s},  {u"x"_s, 0},          {u"y"_s, 0}, {u"width"_s, size[0].toInt()},
        {u"height"_s, size[1].toInt()}, {u"logicalDpi"_s, 96}};
    if (!file.open() ||
        file.write(QJsonDocument(QJsonObject{{u"screens"_s, QJsonArray{screen}}}).toJson()) < 0 ||
        !file.flush())
        return 1;
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" + QDir::current().relativeFilePath(file.fileName()).toUtf8());
    QApplication app(argc, argv);
    TestWindowsOnScreens test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_windows_on_screens.moc"
