#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <array>
#include <cstdint>
#include <optional>

// How a recorded run ended.
enum class RunOutcome {
    Passed,
    Failed,
    Incomplete,   // the scan's frames did not all arrive; framesArrived says how many did
    DidNotFinish, // the end of the scan never came
    Stopped,      // the probe was unplugged or the console closed during the run
};

// A slice's verdict as the results grid showed it; None for a run whose slices were never judged.
enum class SliceVerdict { None, Passed, AirDetected, OutOfRange };

struct StoredSlice {
    int32_t expected = 0; // ml
    // ml, as the analysis measured it; none for air, out of range, or a slice never judged.
    std::optional<int32_t> measured;
    // As sent to the service: the volume, or the code that stands for none (9000 implausible, 9999 air);
    // none when nothing was judged.
    std::optional<int32_t> reported;
    int32_t lower = 0; // inclusive limits the slice was judged with
    int32_t upper = 0;
    SliceVerdict verdict = SliceVerdict::None;
};

// One run as the history keeps it: what the console showed and the service was told, never the code.
struct StoredRun {
    QUuid runId;
    QDateTime startedUtc;
    QString userName;
    bool guest = false;
    QString probeSerial;
    QString firmwareVersion; // "2.1"; "?" when the probe did not say
    QString fpgaVersion;     // "3"
    // The status line a run recorded before the versions were kept apart; empty for later runs.
    QString firmwareLine;
    QString programVersion;
    QString language; // of the console when the run ended; a re-created certificate speaks it
    RunOutcome outcome = RunOutcome::Stopped;
    int framesArrived = 0;
    // A report of the run goes to the service (not a guest run, and its slices were judged).
    bool reportOwed = false;
    // A certificate of the run is to be saved (a passed run, the first of its probe's attachment); unknown
    // for runs recorded before it was kept.
    std::optional<bool> certificateOwed;
    // The probe library that ran the scan: its file name and SHA-256 (hex), and whether it is the simulator
    // (a simulated probe's run is no calibration). Unknown for runs recorded before they were kept.
    QString probeLibraryName;
    QString probeLibrarySha256;
    std::optional<bool> simulatedProbe;
    std::array<StoredSlice, 6> slices{};
    // The marked slice pictures of a failed run as PNG; empty otherwise.
    std::array<QByteArray, 6> picturesPng{};
};

// Where a run's report stands, from its last report event; Uncertain when one is owed and no event says
// what became of it (the program stopped during the report).
enum class ReportState { NotReported, Waiting, Delivered, SetAside, Uncertain };

// The status line the certificate prints for the run.
QString StoredFirmwareLine(const StoredRun& run);

// The stable words the database and the CSV export use.
QString OutcomeKey(RunOutcome outcome);
bool OutcomeFromKey(const QString& key, RunOutcome& outcome);
QString VerdictKey(SliceVerdict verdict);
bool VerdictFromKey(const QString& key, SliceVerdict& verdict);
QString ReportStateKey(ReportState state);
bool ReportStateFromKey(const QString& key, ReportState& state);
