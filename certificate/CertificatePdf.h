#pragma once

#include <QByteArray>
#include <QString>

class CertificateReport;
class QIODevice;

// The document information every certificate PDF carries. The title and the creator are the English texts;
// the document carries them in the session's language.
namespace CertificatePdfInfo {
inline const QString Author = QStringLiteral("FastReport");
inline const QString Subject = QStringLiteral("Harmeld Calibration Certificate PDF export");
inline const QString Title = QStringLiteral("Calibration Certificate");
inline const QString Creator = QStringLiteral("Tessaron Online Calibration");
} // namespace CertificatePdfInfo

// Lays out the printed pages and returns the whole PDF document; empty when painting failed.
QByteArray CertificatePdfBytes(const CertificateReport& report);
// Writes the PDF document to an open device; false when painting or writing failed.
bool ExportCertificatePdf(const CertificateReport& report, QIODevice& out);
