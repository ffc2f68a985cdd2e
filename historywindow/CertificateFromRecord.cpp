#include "historywindow/CertificateFromRecord.h"

#include "certificate/CertificateReport.h"
#include "certificate/CertificateSave.h"
#include "common/LanguageTable.h"
#include "history/FileDigest.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {
bool IsCertificateWritten(const RunEvent& event) {
    return event.kind == RunEventKind::CertificateSaved || event.kind == RunEventKind::CertificateRecreated ||
           event.kind == RunEventKind::CertificateFromRecord;
}
} // namespace

bool CertificateWasSaved(const std::vector<RunEvent>& events) {
    return std::any_of(events.begin(), events.end(), IsCertificateWritten);
}

CertificateFile FindCertificateFile(const std::vector<RunEvent>& events) {
    CertificateFile found;
    QString sha256;
    for (const RunEvent& event : events) {
        if (!IsCertificateWritten(event)) continue;
        found.path = event.details.value(u"path"_s).toString();
        sha256 = event.details.value(u"sha256"_s).toString();
    }
    if (found.path.isEmpty()) return found;
    if (!QFile::exists(found.path)) {
        found.state = CertificateFileState::Missing;
        return found;
    }
    if (sha256 == QLatin1String(UnknownDigest)) {
        found.state = CertificateFileState::Unverified;
        return found;
    }
    found.state = QString::fromLatin1(Sha256OfFile(found.path)) == sha256 ? CertificateFileState::Matches
                                                                          : CertificateFileState::Changed;
    return found;
}

namespace {
CertificateCell CertificateCellOf(SliceVerdict verdict) {
    switch (verdict) {
    case SliceVerdict::Passed:
        return CertificateCell::Passed;
    case SliceVerdict::AirDetected:
        return CertificateCell::AirDetected;
    case SliceVerdict::OutOfRange:
        return CertificateCell::OutOfRange;
    case SliceVerdict::None:
        break;
    }
    return CertificateCell::Unjudged;
}
} // namespace

CertificateSource SourceFromRecord(const StoredRun& run, const std::vector<RunEvent>& events,
                                   const QDate& recreatedOn) {
    CertificateSource source;
    source.passed = run.outcome == RunOutcome::Passed;
    source.guest = run.guest;
    source.userName = run.userName;
    source.probeSerial = run.probeSerial;
    source.firmwareLine = StoredFirmwareLine(run);
    source.simulatedProbe = run.simulatedProbe.value_or(false);
    source.today = run.startedUtc.toLocalTime().date();
    bool dated = false;
    for (const RunEvent& event : events) {
        if (event.kind == RunEventKind::CertificateSaved && !dated) {
            source.today = event.atUtc.toLocalTime().date();
            dated = true;
        }
        if (event.kind == RunEventKind::CustomerDetails) source.customer = CustomerDetailsOf(event);
    }
    for (size_t i = 0; i < 6; ++i) {
        const StoredSlice& slice = run.slices[i];
        CertificateSlice& shown = source.slices[i];
        shown.cell = CertificateCellOf(slice.verdict);
        shown.reportedVolume = slice.reported.value_or(slice.measured.value_or(0));
        shown.lowerLimit = slice.lower;
        shown.upperLimit = slice.upper;
        if (!run.picturesPng[i].isEmpty()) shown.markedPicture = QImage::fromData(run.picturesPng[i], "PNG");
    }
    source.recreatedOn = recreatedOn;
    // It speaks the language it was first made in, whatever the console's is now.
    source.language = run.language;
    return source;
}

RecreateResult RecreateCertificate(HistoryDatabase& history, const QUuid& runId,
                                   const QString& workingDirectory, const QDateTime& now, RunEventKind kind) {
    RecreateResult result;
    const std::optional<StoredRun> run = history.run(runId);
    if (!run) return result;
    if (history.runAltered(runId)) {
        result.outcome = RecreateOutcome::Altered;
        return result;
    }
    if (run->outcome != RunOutcome::Passed) {
        result.outcome = RecreateOutcome::NotPassed;
        return result;
    }
    CertificateReport report;
    FillCertificate(report,
                    AssembleCertificateInputs(SourceFromRecord(*run, history.events(runId), now.date())));
    const SaveResult saved = SaveCertificatePdfIn(report, CertificateFolder(workingDirectory),
                                                  run->probeSerial, now, RecreatedCertificateMark);
    result.filePath = QDir(saved.filePath).absolutePath();
    if (!saved.saved()) {
        result.outcome = RecreateOutcome::SaveFailed;
        result.detail = CertificateSaveFailureMessage();
        return result;
    }
    result.outcome = RecreateOutcome::Recreated;
    RunEvent made =
        CertificateEvent(runId, now.toUTC(), true, result.filePath, Sha256OfFile(result.filePath));
    made.kind = kind;
    history.addEvent(made);
    return result;
}

QString MakeMissingCertificates(HistoryDatabase& history, const QString& workingDirectory,
                                const QDateTime& now) {
    QStringList made;
    QStringList failed;
    for (const QUuid& runId : history.passedRunsWithoutCertificate()) {
        const std::optional<StoredRun> run = history.run(runId);
        if (!run || history.runAltered(runId)) continue;
        const QString which =
            TranslateText(u"the run of %1 on probe %2"_s)
                .arg(run->startedUtc.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s), run->probeSerial);
        const RecreateResult result =
            RecreateCertificate(history, runId, workingDirectory, now, RunEventKind::CertificateFromRecord);
        if (result.outcome == RecreateOutcome::Recreated)
            made << which + u": "_s + QDir::toNativeSeparators(result.filePath);
        else
            failed << which;
    }
    QStringList message;
    if (!made.isEmpty())
        message << TranslateText(u"These passed runs had no certificate: the program stopped before "
                                 "it was saved. Their certificates were made from their records, "
                                 "marked as made again:"_s)
                << made;
    if (!failed.isEmpty())
        message << TranslateText(u"The certificates of these passed runs could not be made from their "
                                 "records; use Re-create certificate in the History window:"_s)
                << failed;
    return message.join(QLatin1Char('\n'));
}
