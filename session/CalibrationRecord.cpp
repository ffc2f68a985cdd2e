#include "session/CalibrationRecord.h"

#include "calibration/PhantomAnalysis.h"
#include "calibration/ScanOutcome.h"
#include "common/LanguageTable.h"
#include "common/ProgramVersion.h"
#include "core/ProbeCore.h"
#include "session/ConsoleSession.h"

using namespace Qt::Literals::StringLiterals;

namespace {

CalibrationRecord Identified(const ConsoleSession& session, const QDateTime& startedUtc,
                             RunOutcomeKind outcome) {
    CalibrationRecord record;
    record.runId = QUuid::createUuid();
    record.startedUtc = startedUtc.toUTC();
    record.userName = session.userName();
    record.guest = session.isGuest();
    record.probeSerial = session.probeSerial();
    record.firmwareLine = session.firmwareLine();
    record.firmwareVersion = FirmwareVersionText(session.probeFirmware());
    record.fpgaVersion = FpgaVersionText(session.probeFirmware());
    record.programVersion = QString::fromLatin1(ProgramVersion);
    const ProbeCore::LibraryIdentity& library = ProbeCore::Loaded();
    record.probeLibraryName = library.fileName;
    record.probeLibrarySha256 = library.sha256;
    record.simulatedProbe = library.simulator;
    record.outcome = outcome;
    for (size_t i = 0; i < record.slices.size(); ++i) {
        const SliceSpec& spec = SliceTable()[i];
        const VolumeLimits limits = ComputeVolumeLimits(spec.expectedVolume, spec.scaleFactor);
        record.slices[i].expectedVolume = int32_t(spec.expectedVolume); // as the grid shows it
        record.slices[i].lowerLimit = limits.lower;
        record.slices[i].upperLimit = limits.upper;
    }
    return record;
}

} // namespace

std::array<int32_t, 6> CalibrationRecord::reportedVolumes() const {
    std::array<int32_t, 6> volumes{};
    for (size_t i = 0; i < slices.size(); ++i)
        volumes[i] = slices[i].reportedVolume;
    return volumes;
}

CalibrationRecord CalibrationRecord::ofScan(const ConsoleSession& session, const QDateTime& startedUtc,
                                            const ScanOutcome& outcome,
                                            const std::array<QImage, 6>& markedPictures) {
    CalibrationRecord record =
        Identified(session, startedUtc,
                   !outcome.complete ? RunOutcomeKind::Incomplete
                                     : (outcome.passed() ? RunOutcomeKind::Passed : RunOutcomeKind::Failed));
    record.framesArrived = outcome.framesArrived;
    if (!outcome.complete) return record;
    for (size_t i = 0; i < record.slices.size(); ++i) {
        SliceRecord& slice = record.slices[i];
        slice.measuredVolume = outcome.slices[i].reportedVolume;
        slice.reportedVolume = outcome.judged.reportedVolumes[i];
        slice.passed = outcome.slices[i].passed;
        slice.cell = outcome.judged.cells[i];
        slice.measuredText = MeasuredCellText(slice.cell, slice.reportedVolume);
        slice.verdictText = VerdictCellText(slice.cell);
        slice.markedPicture = markedPictures[i].copy();
    }
    return record;
}

CalibrationRecord CalibrationRecord::withoutScan(const ConsoleSession& session, const QDateTime& startedUtc,
                                                 RunOutcomeKind outcome) {
    return Identified(session, startedUtc, outcome);
}

QString MeasuredCellText(SliceCell cell, int32_t reportedVolume) {
    switch (cell) {
    case SliceCell::Passed:
        return QString::number(reportedVolume);
    case SliceCell::AirDetected:
        return TranslateText(u"Air detected"_s);
    case SliceCell::OutOfRange:
        return TranslateText(u"Out of range"_s);
    }
    return {};
}

QString VerdictCellText(SliceCell cell) {
    return TranslateText(cell == SliceCell::Passed ? u"Passed"_s : u"Failed"_s);
}
