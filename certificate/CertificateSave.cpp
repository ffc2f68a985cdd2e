#include "certificate/CertificateSave.h"

#include "certificate/CertificatePdf.h"
#include "certificate/CertificateReport.h"
#include "common/CheckedSave.h"
#include "common/DeploymentSettings.h"
#include "common/LanguageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryFile>

#if defined(_WIN32)
#include <shlobj.h>
#include <windows.h>
#endif

using namespace Qt::Literals::StringLiterals;

const QString CertificateFolderName = QStringLiteral("TessaronCalibrationCertificates");

const QString RecreatedCertificateMark = QStringLiteral("_RECREATED");

// The time has a resolution of one second, so two saves with the same serial number and mark
// within one second get the same name.
QString CertificateFileName(const QString& loginSerialNumber, const QDateTime& localTime,
                            const QString& mark) {
    return u"Certificate_SN="_s + loginSerialNumber + u"_TIME="_s + localTime.toString(u"yyyyMMdd_HHmmss"_s) +
           mark + u".PDF"_s;
}

bool IsSafeSerialNumberForFileName(const QString& loginSerialNumber) {
    if (loginSerialNumber.contains(u".."_s)) return false;
    // The colon is refused along with the separators because Windows gives it a meaning of its own
    // in paths. An empty serial number passes.
    for (const QChar c : loginSerialNumber)
        if (c == u'/' || c == u'\\' || c == u':' || c.category() == QChar::Other_Control) return false;
    return true;
}

namespace {

bool SameFolder(const QString& a, const QString& b) {
    const QString left = QFileInfo(a).canonicalFilePath(), right = QFileInfo(b).canonicalFilePath();
    if (left.isEmpty() || right.isEmpty()) return false;
#if defined(_WIN32)
    return left.compare(right, Qt::CaseInsensitive) == 0;
#else
    return left == right;
#endif
}

// Whether a file can be made in the folder (made first when missing). Asked of the file system, not read
// from the folder's permissions, which Qt does not look up on Windows.
bool CanWriteIn(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    QTemporaryFile probe(QDir(folder).filePath(u".write-test-XXXXXX"_s));
    return probe.open();
}

} // namespace

QString CertificateFolder(const QString& workingDirectory, const QString& configuredFolder,
                          const QString& programFolder, const QString& sharedDocuments) {
    if (!configuredFolder.isEmpty()) return QDir::cleanPath(configuredFolder);
    QString below = QDir(workingDirectory).filePath(CertificateFolderName);
    if (!SameFolder(workingDirectory, programFolder) && CanWriteIn(below)) return below;
    return QDir(sharedDocuments).filePath(CertificateFolderName);
}

QString CertificateFolder(const QString& workingDirectory) {
    return CertificateFolder(workingDirectory, Deployment().certificateFolder,
                             QCoreApplication::applicationDirPath(), SharedDocumentsFolder());
}

QString SharedDocumentsFolder() {
#if defined(_WIN32)
    PWSTR path = nullptr;
    QString folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_PublicDocuments, 0, nullptr, &path)))
        folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    if (!folder.isEmpty()) return folder;
#endif
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

SaveResult SaveCertificatePdf(const CertificateReport& report, const QString& workingDirectory,
                              const QString& loginSerialNumber, const QDateTime& now, const QString& mark) {
    return SaveCertificatePdfIn(report, QDir(workingDirectory).filePath(CertificateFolderName),
                                loginSerialNumber, now, mark);
}

SaveResult SaveCertificatePdfIn(const CertificateReport& report, const QString& certificateFolder,
                                const QString& loginSerialNumber, const QDateTime& now, const QString& mark) {
    SaveResult result;
    const QDir folder(certificateFolder);
    if (!IsSafeSerialNumberForFileName(loginSerialNumber)) {
        result.outcome = SaveOutcome::UnsafeSerialNumber;
        return result;
    }
    result.filePath = folder.filePath(CertificateFileName(loginSerialNumber, now, mark));
    if (!folder.mkpath(u"."_s)) {
        result.outcome = SaveOutcome::FolderNotCreated;
        return result;
    }

    // The document goes to a temporary file beside the target and replaces it only once complete and on
    // the disk.
    bool opened = false;
    const CheckedSave::Outcome saved = CheckedSave::SaveFile(result.filePath, [&](QIODevice& device) {
        opened = true;
        return ExportCertificatePdf(report, device);
    });
    if (saved.saved)
        result.outcome = SaveOutcome::Saved;
    else
        result.outcome = opened ? SaveOutcome::ExportFailed : SaveOutcome::FileNotCreated;
    result.reason = saved.reason;
    result.diskFull = saved.diskFull;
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

QString CertificateSaveFailureMessage(const SaveResult& result) {
    if (!result.diskFull) return CertificateSaveFailureMessage();
    return TranslateText(
               u"The certificate could not be saved in %1: the disk is full. Please write down the results "
               u"shown, free some space and save the certificate again."_s)
        .arg(CertificateFolderName + u"\\"_s);
}
