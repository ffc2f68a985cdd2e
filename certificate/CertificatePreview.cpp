#include "certificate/CertificatePreview.h"

#include "certificate/CertificatePdf.h"
#include "certificate/CertificateReport.h"
#include "common/LanguageTable.h"
#include "widgets/KPW_Dialogs.h"

#include <QAction>
#include <QFileDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QStyle>
#include <QToolBar>

using namespace Qt::Literals::StringLiterals;

namespace {

QString T(const QString& english) {
    return MainLanguageTable().translate(english);
}

std::function<void(QPrintPreviewDialog&)>& previewHook() {
    static std::function<void(QPrintPreviewDialog&)> hook;
    return hook;
}

std::function<QString(QWidget*, const QString&)>& exportFileChooser() {
    static std::function<QString(QWidget*, const QString&)> chooser;
    return chooser;
}

QString ChooseExportFile(QWidget* parent) {
    if (exportFileChooser()) return exportFileChooser()(parent, CertificateExportDefaultName);
    // The save dialog asks before overwriting an existing file.
    return QFileDialog::getSaveFileName(parent, T(u"Export to PDF"_s), CertificateExportDefaultName,
                                        u"PDF (*.PDF *.pdf)"_s);
}

void ExportToPdf(const CertificateReport& report, QWidget* parent) {
    const QString path = ChooseExportFile(parent);
    if (path.isEmpty()) return;
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && ExportCertificatePdf(report, file) && file.commit()) return;
    file.cancelWriting();
    Dialogs::ShowMessage(parent,
                         T(u"The certificate could not be written to %1: %2"_s).arg(path, file.errorString()),
                         Dialogs::Kind::Warning);
}

void AddExportAction(QPrintPreviewDialog& dialog, const CertificateReport& report) {
    auto* action = new QAction(T(u"Export to PDF"_s), &dialog);
    action->setObjectName(CertificateExportActionName);
    action->setIcon(dialog.style()->standardIcon(QStyle::SP_DialogSaveButton));
    action->setToolTip(T(u"Export to PDF"_s));
    QObject::connect(action, &QAction::triggered, &dialog,
                     [&report, &dialog] { ExportToPdf(report, &dialog); });
    if (auto* toolBar = dialog.findChild<QToolBar*>()) {
        toolBar->addSeparator();
        toolBar->addAction(action);
    } else {
        dialog.addAction(action);
    }
}

} // namespace

void ShowCertificatePreview(CertificateReport& report, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    CertificateReport::applyPageLayout(printer);
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(T(u"Calibration Certificate"_s));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&report](QPrinter* target) { report.render(*target); });
    AddExportAction(dialog, report);
    if (auto* view = dialog.findChild<QPrintPreviewWidget*>()) {
        view->setZoomMode(QPrintPreviewWidget::CustomZoom);
        view->setZoomFactor(1.0);
    }
    if (previewHook()) previewHook()(dialog);
    dialog.exec();
}

void SetCertificatePreviewHook(std::function<void(QPrintPreviewDialog&)> hook) {
    previewHook() = std::move(hook);
}

void SetCertificateExportFileChooser(std::function<QString(QWidget*, const QString&)> chooser) {
    exportFileChooser() = std::move(chooser);
}
