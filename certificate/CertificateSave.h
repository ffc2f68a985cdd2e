#pragma once

#include <QDateTime>
#include <QString>

class CertificateReport;

// The certificate folder below the working directory, and the text that names it in messages. Defined once:
// as an inline variable the 32-bit Windows compiler gives it different alignments in different files.
extern const QString CertificateFolderName;

enum class SaveOutcome {
    Saved,
    FolderNotCreated,
    UnsafeSerialNumber, // the serial number would change where the file goes
    FileNotCreated,
    ExportFailed,
};

struct SaveResult {
    SaveOutcome outcome = SaveOutcome::ExportFailed;
    QString filePath; // the file written, or the one that was meant
    QString reason;   // why it could not be written, in the current language (empty when saved)
    bool diskFull = false;
    bool saved() const { return outcome == SaveOutcome::Saved; }
};

// Certificate_SN=<serial>_TIME=YYYYMMDD_HHMMSS.PDF, 24-hour clock; a mark, when given, goes before ".PDF".
QString CertificateFileName(const QString& loginSerialNumber, const QDateTime& localTime,
                            const QString& mark = QString());
// The mark of a certificate made again from the history: never the name of the certificate it stands for.
extern const QString RecreatedCertificateMark;
// False for a serial number that holds a path separator, "..", or a character no file name can hold.
bool IsSafeSerialNumberForFileName(const QString& loginSerialNumber);

// Where the certificates of a program started in workingDirectory go: the folder that deployment.ini names
// (Certificates/Folder), when it names one; else TessaronCalibrationCertificates below the working folder,
// unless that is the program's own folder (started from Explorer) or cannot be written to (Program Files, for
// a standard user): then below the shared Documents folder, where the Start-menu shortcut starts the program
// and where a clinic looks for them.
QString CertificateFolder(const QString& workingDirectory);
// The same with every input given: the configured folder (empty: none), the program's folder and the shared
// Documents folder.
QString CertificateFolder(const QString& workingDirectory, const QString& configuredFolder,
                          const QString& programFolder, const QString& sharedDocuments);
// Windows' Public Documents (C:\Users\Public\Documents); elsewhere the user's Documents folder.
QString SharedDocumentsFolder();

// Prepares the report and writes it as PDF into certificateFolder, creating the folder as needed, named as
// CertificateFileName gives with mark. The file appears only complete: a failure leaves neither a partial
// nor a temporary file.
SaveResult SaveCertificatePdfIn(const CertificateReport& report, const QString& certificateFolder,
                                const QString& loginSerialNumber, const QDateTime& now,
                                const QString& mark = QString());
// The same into <workingDirectory>/TessaronCalibrationCertificates.
SaveResult SaveCertificatePdf(const CertificateReport& report, const QString& workingDirectory,
                              const QString& loginSerialNumber, const QDateTime& now,
                              const QString& mark = QString());

enum class SaveFailureKind {
    SaveFailed,               // folder, file or export
    OtherErrorInGuestSession, // an unexpected error while saving a guest certificate
};
// The message shown when a certificate could not be saved: English when CurrentLanguage is exactly "English",
// French otherwise; the guest variant is always English.
QString CertificateSaveFailureMessage(SaveFailureKind kind = SaveFailureKind::SaveFailed);
// The message for a save that failed as result tells: on a full disk, that and what to do, in the current
// language; otherwise the message above.
QString CertificateSaveFailureMessage(const SaveResult& result);
