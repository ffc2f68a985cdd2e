#pragma once

#include "calibration/CalibrationResults.h"

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>

struct ScanOutcome;
class ConsoleSession;

// How a calibration run ended.
enum class RunOutcomeKind {
    Passed,       // every slice judged and passed
    Failed,       // every slice judged, at least one rule failed
    Incomplete,   // the scan ended with frames missing or of another size: nothing judged
    DidNotFinish, // the scan's end never came within the time-out
    Stopped       // the probe went or the window closed during the run
};

// One slice as judged and as the results grid shows it.
struct SliceRecord {
    int32_t expectedVolume = 0;
    int32_t measuredVolume = 0; // as the analysis measured it (9000 implausible, 9999 air)
    int32_t reportedVolume = 0; // as reported to the service, after the cross-slice rules
    int32_t lowerLimit = 0;
    int32_t upperLimit = 0;
    bool passed = false;
    SliceCell cell = SliceCell::Passed;
    // The grid's columns 2 and 3 in the language of the run, without the grid's padding.
    QString measuredText;
    QString verdictText;
    // The marked slice picture with its tilt and off-centre lines; owned.
    QImage markedPicture;
};

// Everything one calibration run yields, built once when the run ends and never changed afterwards. It holds
// no calibration code.
struct CalibrationRecord {
    QUuid runId;
    QDateTime startedUtc;
    QString userName;
    bool guest = false;
    QString probeSerial;
    QString firmwareLine;
    QString firmwareVersion;
    QString fpgaVersion;
    QString programVersion;
    // The probe library the run was made with: its file name and SHA-256, and whether it is the simulator,
    // in which case the run measured no probe and is no calibration.
    QString probeLibraryName;
    QString probeLibrarySha256;
    bool simulatedProbe = false;
    RunOutcomeKind outcome = RunOutcomeKind::Stopped;
    // Frames stored with the scan's common geometry (24 for a judged scan).
    int framesArrived = 0;
    std::array<SliceRecord, 6> slices{};

    // The slices were judged: the grid, the certificate and the report have something to show.
    bool judged() const { return outcome == RunOutcomeKind::Passed || outcome == RunOutcomeKind::Failed; }
    bool passed() const { return outcome == RunOutcomeKind::Passed; }
    // A report of it goes to the service: judged, not a guest's, and not simulated unless the service takes
    // the simulator's runs (a service for tests).
    bool reportOwed(bool serviceTakesSimulatedRuns) const {
        return judged() && !guest && (!simulatedProbe || serviceTakesSimulatedRuns);
    }
    std::array<int32_t, 6> reportedVolumes() const;

    // The record of a scan that ended, with the pictures drawn from it (any null when none was drawn).
    static CalibrationRecord ofScan(const ConsoleSession& session, const QDateTime& startedUtc,
                                    const ScanOutcome& outcome, const std::array<QImage, 6>& markedPictures);
    // The record of a run whose scan gave no outcome: DidNotFinish or Stopped.
    static CalibrationRecord withoutScan(const ConsoleSession& session, const QDateTime& startedUtc,
                                         RunOutcomeKind outcome);
};

// The grid's texts of a slice: its measured volume or why it has none, and its verdict, in the current
// language.
QString MeasuredCellText(SliceCell cell, int32_t reportedVolume);
QString VerdictCellText(SliceCell cell);
// What the grid's rows 1 to 6 show before the first scan has ended: measured "0", result "Passed"
// (untranslated).
inline constexpr char16_t InitialMeasuredText[] = u"0";
inline constexpr char16_t InitialVerdictText[] = u"Passed";
