// The preview window: the same pages as the file, an export to PDF, and nothing written unasked.
#include "certificate/CertificateFill.h"
#include "certificate/CertificatePreview.h"
#include "certificate/CertificateReport.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "common/QtTranslations.h"
#include "tests/certificate/CertificateFixtures.h"
#include "tests/certificate/PopplerReadBack.h"
#include "widgets/KPW_Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;

class TestCertificatePreview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        SetDeployment(DeploymentSettings::defaults());
        CurrentLanguage = u"English"_s;
        // The paper is found as the white in a grab of the preview; the Windows style paints the view around
        // it white as well, Fusion grey, as on Linux.
        QApplication::setStyle(u"Fusion"_s);
    }
    void cleanup() {
        SetCertificatePreviewHook({});
        SetCertificateExportFileChooser({});
        Dialogs::SetMessageHook({});
    }

    void previewShowsThePrintedPages_data();
    void previewShowsThePrintedPages();
    void previewPaintsTheSlicePicturesOnPageTwo();
    void previewSpeaksTheSessionLanguage_data();
    void previewSpeaksTheSessionLanguage();
    void exportWritesTheCertificateWhereChosen();
    void cancelledExportWritesNothing();
    void failedExportIsToldThroughTheMessageHelper();
};

void TestCertificatePreview::previewShowsThePrintedPages_data() {
    QTest::addColumn<bool>("passed");
    QTest::addColumn<int>("pages");
    QTest::newRow("passed") << true << 1;
    QTest::newRow("failed") << false << 2;
}

void TestCertificatePreview::previewShowsThePrintedPages() {
    QFETCH(bool, passed);
    QFETCH(int, pages);
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));

    CertificateReport report;
    FillCertificate(report, passed ? Fixtures::PassedCalibration() : Fixtures::FailedCalibration());
    int shownPages = -1;
    double zoom = 0;
    bool hasExport = false;
    SetCertificatePreviewHook([&](QPrintPreviewDialog& dialog) {
        hasExport = dialog.findChild<QAction*>(CertificateExportActionName) != nullptr;
        QTimer::singleShot(0, &dialog, [&dialog, &shownPages, &zoom] {
            if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) {
                shownPages = view->pageCount();
                zoom = view->zoomMode() == QPrintPreviewWidget::CustomZoom ? view->zoomFactor() : -1;
            }
            dialog.reject();
        });
    });
    ShowCertificatePreview(report, nullptr);
    QDir::setCurrent(previous);

    QVERIFY(hasExport);
    QCOMPARE(shownPages, pages);
    QCOMPARE(zoom, 1.0); // opens at 100 %
    QVERIFY(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

namespace {

// The paper in a grab of the preview: the bounding box of its pure white pixels (the margins are white).
QRect PaperIn(const QImage& shot) {
    QRect paper;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (shot.pixel(x, y) == qRgb(255, 255, 255)) paper |= QRect(x, y, 1, 1);
    return paper;
}

bool Near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace

void TestCertificatePreview::previewPaintsTheSlicePicturesOnPageTwo() {
    CertificateReport report;
    FillCertificate(report, Fixtures::FailedCalibration());
    QImage shot;
    SetCertificatePreviewHook([&](QPrintPreviewDialog& dialog) {
        dialog.resize(700, 900);
        QTimer::singleShot(0, &dialog, [&] {
            auto* view = dialog.findChild<QPrintPreviewWidget*>();
            if (view) {
                view->setViewMode(QPrintPreviewWidget::SinglePageView);
                view->fitInView();
                view->setCurrentPage(2);
                QCoreApplication::processEvents();
                shot = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
            }
            dialog.reject();
        });
    });
    ShowCertificatePreview(report, nullptr);
    QVERIFY(!shot.isNull());
    const QColor background = shot.pixelColor(2, 2); // the view around the page

    const QRect paper = PaperIn(shot);
    QVERIFY2(paper.width() > 300, "the page is in view");
    QCOMPARE(paper.height() * 210 / paper.width(), 297); // an A4 page, with the white margins
    // The middle of every picture box: the slice's own colour, not the page or the view behind it.
    const double leftMm = 20.0, rightColumnMm = 20.0 + 170.1 - 80.0;
    const double rowTopMm[3] = {20.0 + 54.90, 20.0 + 119.85, 20.0 + 185.06};
    for (int slice = 1; slice <= 6; ++slice) {
        const double xMm = (slice % 2 == 1 ? leftMm : rightColumnMm) + 40.0;
        const double yMm = rowTopMm[(slice - 1) / 2] + 30.0;
        const QPoint at(paper.x() + int(xMm / 210.0 * paper.width()),
                        paper.y() + int(yMm / 297.0 * paper.height()));
        const QColor seen = shot.pixelColor(at);
        QVERIFY2(
            seen != background && seen != QColor(Qt::white),
            qPrintable(u"slice %1 at %2,%3 shows %4"_s.arg(slice).arg(at.x()).arg(at.y()).arg(seen.name())));
        QVERIFY2(Near(seen, Fixtures::SliceColour(slice), 8),
                 qPrintable(u"slice %1 shows %2, painted %3"_s.arg(slice).arg(
                     seen.name(), Fixtures::SliceColour(slice).name())));
    }
}

void TestCertificatePreview::previewSpeaksTheSessionLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("exportText");
    QTest::addColumn<QString>("nextPageTip"); // one of Qt's own tool tips
    QTest::newRow("English") << u"English"_s << u"Calibration Certificate"_s << u"Export to PDF"_s
                             << u"Next page"_s;
    QTest::newRow("French") << u"French"_s << u"Certificat de calibration"_s << u"Exporter en PDF"_s
                            << u"Page suivante"_s;
    QTest::newRow("a language without texts")
        << u"German"_s << u"Calibration Certificate"_s << u"Export to PDF"_s << u"Next page"_s;
}

void TestCertificatePreview::previewSpeaksTheSessionLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(QString, exportText);
    QFETCH(QString, nextPageTip);
    CurrentLanguage = language;
    QVERIFY(ApplyQtLanguage(language)); // as the login window does when the language is set
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    QString shownTitle, shownExport;
    QStringList tips;
    SetCertificatePreviewHook([&](QPrintPreviewDialog& dialog) {
        shownTitle = dialog.windowTitle();
        if (auto* action = dialog.findChild<QAction*>(CertificateExportActionName))
            shownExport = action->text();
        for (const QAction* action : dialog.findChildren<QAction*>())
            tips << action->toolTip();
        QTimer::singleShot(0, &dialog, &QDialog::reject);
    });
    ShowCertificatePreview(report, nullptr);
    CurrentLanguage = u"English"_s;
    ApplyQtLanguage(CurrentLanguage);

    QCOMPARE(shownTitle, title);
    QCOMPARE(shownExport, exportText);
    QVERIFY2(tips.contains(nextPageTip), qPrintable(tips.join(u", "_s)));
}

void TestCertificatePreview::exportWritesTheCertificateWhereChosen() {
    QTemporaryDir work;
    QString target = work.filePath(u"chosen.PDF"_s);
    QString offered;
    SetCertificateExportFileChooser([&](QWidget*, const QString& suggested) {
        offered = suggested;
        return target;
    });
    SetCertificatePreviewHook([](QPrintPreviewDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (auto* action = dialog.findChild<QAction*>(CertificateExportActionName)) action->trigger();
            dialog.reject();
        });
    });
    CertificateReport report;
    FillCertificate(report, Fixtures::FailedCalibration());
    ShowCertificatePreview(report, nullptr);

    QCOMPARE(offered, u"HarmeldCalibrationCertificate.PDF"_s);
    QCOMPARE(Poppler::PageCount(target), 2);
    QCOMPARE(Poppler::ImageRows(target).size(), 6);
    QVERIFY(Poppler::Text(target).contains(u"Page 2 of 2"_s));
}

void TestCertificatePreview::cancelledExportWritesNothing() {
    QTemporaryDir work;
    bool asked = false;
    SetCertificateExportFileChooser([&](QWidget*, const QString&) {
        asked = true;
        return QString();
    });
    SetCertificatePreviewHook([](QPrintPreviewDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (auto* action = dialog.findChild<QAction*>(CertificateExportActionName)) action->trigger();
            dialog.reject();
        });
    });
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(work.path()));
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    ShowCertificatePreview(report, nullptr);
    QDir::setCurrent(previous);
    QVERIFY(asked);
    QVERIFY(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestCertificatePreview::failedExportIsToldThroughTheMessageHelper() {
    QTemporaryDir work;
    // A folder that does not exist: the file cannot be opened.
    QString target = work.filePath(u"missing/chosen.PDF"_s);
    SetCertificateExportFileChooser([&](QWidget*, const QString&) { return target; });
    QList<Dialogs::Message> told;
    Dialogs::SetMessageHook([&](const Dialogs::Message& message) { told.append(message); });
    SetCertificatePreviewHook([](QPrintPreviewDialog& dialog) {
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (auto* action = dialog.findChild<QAction*>(CertificateExportActionName)) action->trigger();
            dialog.reject();
        });
    });
    CertificateReport report;
    FillCertificate(report, Fixtures::PassedCalibration());
    ShowCertificatePreview(report, nullptr);

    QCOMPARE(told.size(), 1);
    QCOMPARE(told.front().kind, Dialogs::Kind::Warning);
    QVERIFY2(told.front().text.startsWith(u"The certificate could not be written to %1: "_s.arg(target)),
             qPrintable(told.front().text));
    QVERIFY(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QTEST_MAIN(TestCertificatePreview)
#include "tst_certificate_preview.moc"
