// The certificate preview on the screens of the operators' workstations: its size and its tools.
#include "certificate/CertificateFill.h"
#include "certificate/CertificatePreview.h"
#include "certificate/CertificateReport.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "tests/certificate/CertificateFixtures.h"
#include "widgets/BundledFonts.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

class TestPreviewScreens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The offscreen platform set up with screens of its own finds none of the system's fonts under Wine:
        // the stand-in the Windows edition ships beside the program is registered as the program registers
        // it.
        BundledFonts::RegisterWhereMissing(QStringLiteral(KPW_BUNDLED_FONT_DIR));
        SetDeployment(DeploymentSettings::defaults());
        CurrentLanguage = u"English"_s;
        QApplication::setStyle(u"Fusion"_s);
    }
    void cleanup() { SetCertificatePreviewHook({}); }

    void previewOpensAtFullSizeFittingTheScreen_data();
    void previewOpensAtFullSizeFittingTheScreen();
};

// The screens the suite runs with (main below): the two an operator's workstation has.
struct TestScreen {
    const char* name = nullptr;
    QRect geometry;
};
const TestScreen TestScreens[] = {{"wide", QRect(0, 0, 1280, 1024)}, {"narrow", QRect(1280, 0, 1024, 768)}};

void TestPreviewScreens::previewOpensAtFullSizeFittingTheScreen_data() {
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("picture"); // kept for the documentation
    QTest::newRow("1280 x 1024, passed") << u"wide"_s << true << u"certificate-preview-1280x1024.png"_s;
    QTest::newRow("1024 x 768, failed") << u"narrow"_s << false << u"certificate-preview-1024x768.png"_s;
}

// At 100 % the page's whole width shows, the window takes most of the screen's height and stays on it, and no
// tool hides behind the tool bar's overflow button.
void TestPreviewScreens::previewOpensAtFullSizeFittingTheScreen() {
    QFETCH(QString, screenName);
    QFETCH(bool, passed);
    QFETCH(QString, picture);
    QScreen* screen = nullptr;
    for (QScreen* candidate : QGuiApplication::screens())
        if (candidate->name() == screenName) screen = candidate;
    QVERIFY2(screen, "the suite's screens are set up by its main");
    const QRect available = screen->availableGeometry();
    QWidget console; // the preview opens on its parent's screen
    console.setScreen(screen);
    console.setGeometry(QRect(available.topLeft() + QPoint(10, 10), QSize(300, 200)));
    console.show();

    CertificateReport report;
    FillCertificate(report, passed ? Fixtures::PassedCalibration() : Fixtures::FailedCalibration());
    QRect window;
    double zoom = 0;
    int pagesWidth = 0, viewportWidth = 0, horizontalScroll = -1;
    QStringList hidden, shownTools;
    QImage shot;
    SetCertificatePreviewHook([&](QPrintPreviewDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&] {
            QCoreApplication::processEvents();
            window = dialog.frameGeometry();
            if (auto* preview = dialog.findChild<QPrintPreviewWidget*>())
                zoom = preview->zoomMode() == QPrintPreviewWidget::CustomZoom ? preview->zoomFactor() : -1;
            if (auto* view = dialog.findChild<QGraphicsView*>()) {
                pagesWidth = int(view->transform().mapRect(view->sceneRect()).width());
                viewportWidth = view->viewport()->width();
                horizontalScroll = view->horizontalScrollBar()->maximum();
            }
            for (QToolBar* toolBar : dialog.findChildren<QToolBar*>()) {
                for (const auto* button : toolBar->findChildren<QToolButton*>(u"qt_toolbar_ext_button"_s))
                    if (button->isVisible()) hidden << u"the overflow button"_s;
                for (QAction* action : toolBar->actions()) {
                    const QWidget* widget = toolBar->widgetForAction(action);
                    const bool visible =
                        widget && widget->isVisible() && toolBar->rect().contains(widget->geometry());
                    (visible ? shownTools : hidden) << (action->isSeparator() ? u"|"_s : action->toolTip());
                }
            }
            shot = dialog.grab().toImage();
            dialog.reject();
        });
    });
    ShowCertificatePreview(report, &console);

    QCOMPARE(zoom, 1.0);
    QVERIFY2(available.contains(window), qPrintable(u"window %1,%2 %3 x %4"_s.arg(window.x())
                                                        .arg(window.y())
                                                        .arg(window.width())
                                                        .arg(window.height())));
    QVERIFY2(window.height() >= available.height() * 8 / 10, qPrintable(QString::number(window.height())));
    QVERIFY2(pagesWidth > 700 && pagesWidth <= viewportWidth,
             qPrintable(u"pages %1 px wide in a view of %2 px"_s.arg(pagesWidth).arg(viewportWidth)));
    QCOMPARE(horizontalScroll, 0);
    QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(u", "_s)));
    for (const QString& tool :
         {u"Print"_s, u"Export to PDF"_s, u"Page setup"_s, u"Zoom in"_s, u"Next page"_s})
        QVERIFY2(shownTools.contains(tool), qPrintable(tool + u" in: "_s + shownTools.join(u", "_s)));
    const QString folder = qEnvironmentVariable("KPW_SCREENSHOT_DIR");
    if (!folder.isEmpty()) QVERIFY(shot.save(QDir(folder).filePath(picture)));
}

// Two screens of Qt's offscreen platform, of the sizes the operators' workstations have. The platform's
// arguments are separated by colons, so the file is named relative to the working folder (no drive letter).
int main(int argc, char** argv) {
    QTemporaryFile file(u"screens-XXXXXX.json"_s);
    QJsonArray screens;
    for (const TestScreen& screen : TestScreens)
        screens.append(QJsonObject{{u"name"_s, QString::fromLatin1(screen.name)},
                                   {u"x"_s, screen.geometry.x()},
                                   {u"y"_s, screen.geometry.y()},
                                   {u"width"_s, screen.geometry.width()},
                                   {u"height"_s, screen.geometry.height()},
                                   {u"logicalDpi"_s, 96}});
    if (!file.open() || file.write(QJsonDocument(QJsonObject{{u"screens"_s, screens}}).toJson()) < 0 ||
        !file.flush())
        return 1;
    qputenv("QT_QPA_PLATFORM",
            "offscreen:configfile=" + QDir::current().relativeFilePath(file.fileName()).toUtf8());
    QApplication app(argc, argv);
    TestPreviewScreens test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_certificate_preview_screens.moc"
