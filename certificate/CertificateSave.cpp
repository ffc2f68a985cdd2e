#include "certificate/CertificateSave.h"

#include "certificate/CertificatePdf.h"
#include "certificate/CertificateReport.h"
#include "common/LanguageTable.h"

#include <QDir>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

const QString CertificateFolderName = QStringLiteral("TessaronCalibrationCertificates");

QString CertificateFileName(const QString& loginSerialNumber, const QDateTime& localTime) {
    return u"Certificate_SN="_s + loginSerialNumber + u"_TIME="_s + localTime.toString(u"yyyyMMdd_HHmmss"_s) +
           u".PDF"_s;
}

bool IsSafeSerialNumberForFileName(const QString& loginSerialNumber) {
    if (loginSerialNumber.contains(u".."_s)) return false;
    for (const QChar c : loginSerialNumber)
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control) return false;
    return true;
}

SaveResult SaveCertificatePdf(const CertificateReport& report, const QString& workingDirectory,
                              const QString& loginSerialNumber, const QDateTime& now) {
    SaveResult result;
    const QDir folder(QDir(workingDirectory).filePath(CertificateFolderName));
    if (!IsSafeSerialNumberForFileName(loginSerialNumber)) {
        result.outcome = SaveOutcome::UnsafeSerialNumber;
        return result;
    }
    result.filePath = folder.filePath(CertificateFileName(loginSerialNumber, now));
    if (!folder.mkpath(u"."_s)) {
        result.outcome = SaveOutcome::FolderNotCreated;
        return result;
    }

    // The document goes to a temporary file beside the target and replaces it only once complete.
    QSaveFile file(result.filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        result.outcome = SaveOutcome::FileNotCreated;
        return result;
    }
    if (!ExportCertificatePdf(report, file)) {
        file.cancelWriting();
        result.outcome = SaveOutcome::ExportFailed;
        return result;
    }
    result.outcome = file.commit() ? SaveOutcome::Saved : SaveOutcome::ExportFailed;
    return result;
}

QString CertificateSaveFailureMessage(SaveFailureKind kind) {
    const QString folder = CertificateFolderName + u"\\"_s;
    QString english = u"Impossible to save 'TessaronCalibrationCertificates' at "_s + folder;
    if (kind == SaveFailureKind::OtherErrorInGuestSession) return english;
    if (CurrentLanguage == u"English"_s)
        return english + u" NOTE: Please to run the application as Administrator. See User Instructions"_s;
    return u"Impossible de sauvegarder le 'certificate de calibration'  "_s + folder +
           u" Note : Merci de lancer l\u2019application en tant qu\u2019administrateur"_s;
}
