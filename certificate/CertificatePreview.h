#pragma once

#include <QString>

#include <functional>

class CertificateReport;
class QPrintPreviewDialog;
class QWidget;

// The name the preview's export offers for the PDF file.
inline const QString CertificateExportDefaultName = QStringLiteral("HarmeldCalibrationCertificate.PDF");
// objectName of the preview's export-to-PDF action.
inline const QString CertificateExportActionName = QStringLiteral("actionExportCertificatePdf");
// objectName of the preview's first row of tools: print, export, page set-up.
inline const QString CertificatePrintToolBarName = QStringLiteral("toolBarCertificatePrint");

// Shows the certificate as it would print, with print, zoom, page navigation and export to PDF; returns when
// the window is closed. Writes nothing unless the operator exports. It opens at 100 % on the parent's screen
// (the primary one without a parent), wide enough for a whole page and most of the screen's height.
void ShowCertificatePreview(CertificateReport& report, QWidget* parent);

// Test hooks. The preview hook runs once the dialog is built, just before it is shown modally (it may close
// it); the file chooser replaces the export's save dialog and returns the chosen path, or empty to cancel.
// Passing an empty function restores the normal behaviour.
void SetCertificatePreviewHook(std::function<void(QPrintPreviewDialog&)> hook);
void SetCertificateExportFileChooser(
    std::function<QString(QWidget* parent, const QString& suggestedName)> chooser);
