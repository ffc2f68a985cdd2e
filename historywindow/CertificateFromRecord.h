#pragma once

#include "certificate/CertificateSource.h"
#include "history/FileDigest.h"
#include "history/HistoryDatabase.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

// Where the certificate of a run stands: its last saved (or re-created) file and whether that file is
// still the one that was written.
// Unverified: the file could not be read for its digest when it was saved, and no digest was recorded since.
enum class CertificateFileState { NoneSaved, Missing, Changed, Matches, Unverified };
struct CertificateFile {
    CertificateFileState state = CertificateFileState::NoneSaved;
    QString path;
};
CertificateFile FindCertificateFile(const std::vector<RunEvent>& events);
// Whether a certificate of the run was saved or re-created at all, from the events alone, whatever the run's
// outcome.
bool CertificateWasSaved(const std::vector<RunEvent>& events);

// The run as its certificate showed it, from its record and its events alone: the customer texts it used,
// the date of its first saving (or of the run), the run's language. recreatedOn marks it as made again.
CertificateSource SourceFromRecord(const StoredRun& run, const std::vector<RunEvent>& events,
                                   const QDate& recreatedOn);

// Altered: the run no longer matches what was recorded, so nothing is made from it as genuine.
enum class RecreateOutcome { Recreated, NotPassed, NoRun, SaveFailed, Altered };
struct RecreateResult {
    RecreateOutcome outcome = RecreateOutcome::NoRun;
    QString filePath;
    QString detail; // why it failed
};

// Writes the certificate of a passed run again, as its original said, into the certificate folder of a
// program started in workingDirectory (CertificateFolder), named with the time of the re-creation and the
// re-creation's mark (so that it never replaces the original, even one saved in the same second), and appends
// a "certificate re-created" event.
RecreateResult RecreateCertificate(HistoryDatabase& history, const QUuid& runId,
                                   const QString& workingDirectory, const QDateTime& now,
                                   RunEventKind kind = RunEventKind::CertificateRecreated);

// The certificates of passed runs whose console stopped before saving them (a kill during the report), made
// at the next start from their records, each with a "certificate made from the record" event; what the
// operator is told of them (empty when there were none).
QString MakeMissingCertificates(HistoryDatabase& history, const QString& workingDirectory,
                                const QDateTime& now);
