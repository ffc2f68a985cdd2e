// The preview window: the same pages as the file, an export to PDF, and nothing written unasked.
#include "certificate/CertificateFill.h"
#include "certificate/CertificatePreview.h"
#include "certificate/CertificateReport.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"
#include "tests/certificate/CertificateFixtures.h"
#include "tests/certificate/PopplerReadBack.h"
#include "widgets/KPW_Dialogs.h"

#include <QAction>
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
    }
    void cleanup() {
        SetCertificatePreviewHook({});
        SetCertificateExportFileChooser({});
        Dialogs::SetMessageHook({});
    }

    void previewShowsThePrintedPages_data();
    void previewShowsThePrintedPages();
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
    FillCertificate(report, passed ? Fixtures::passedCalibration() : Fixtures::failedCalibration());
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

void TestCertificatePreview::exportWritesTheCertificateWhereChosen() {
    QTemporaryDir work;
    const QString target = work.filePath(u"chosen.PDF"_s);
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
    FillCertificate(report, Fixtures::failedCalibration());
    ShowCertificatePreview(report, nullptr);

    QCOMPARE(offered, u"HarmeldCalibrationCertificate.PDF"_s);
    QCOMPARE(Poppler::pageCount(target), 2);
    QCOMPARE(Poppler::imageRows(target).size(), 6);
    QVERIFY(Poppler::text(target).contains(u"Page 2 of 2"_s));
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
    FillCertificate(report, Fixtures::passedCalibration());
    ShowCertificatePreview(report, nullptr);
    QDir::setCurrent(previous);
    QVERIFY(asked);
    QVERIFY(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

void TestCertificatePreview::failedExportIsToldThroughTheMessageHelper() {
    QTemporaryDir work;
    // A folder that does not exist: the file cannot be opened.
    const QString target = work.filePath(u"missing/chosen.PDF"_s);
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
    FillCertificate(report, Fixtures::passedCalibration());
    ShowCertificatePreview(report, nullptr);

    QCOMPARE(told.size(), 1);
    QCOMPARE(told.front().kind, Dialogs::Kind::Warning);
    QVERIFY2(told.front().text.startsWith(u"The certificate could not be written to %1: "_s.arg(target)),
             qPrintable(told.front().text));
    QVERIFY(QDir(work.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

QTEST_MAIN(TestCertificatePreview)
#include "tst_certificate_preview.moc"
