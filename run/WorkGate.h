#pragma once

#include <array>
#include <cstddef>

// Re-entrancy. Everything runs on the user-interface thread, but the long work waits by running the event
// loop (WaitWithMessages; a web-service call runs its own loop), and whatever is due runs inside the wait.
// Every way into work asks the gate first; the gate says whether that way may come in while the waits now
// running go on. The table (Admits) as it stands:
//
//   waiting inside                       | click | Exit | hidden start | tick | end of scan
//   -------------------------------------+-------+------+--------------+------+------------
//   a running step: test cases, firmware | no    | no   | no           | yes  | yes
//     check, countdown, scan             |       |      |              |      |
//   the end of a scan being recorded     | no    | no   | no           | no   | no
//   the scan's report                    | no    | no   | no           | no   | no
//   "Calibration Finished!" (1000 ms)    | no    | no   | no           | yes  | no
//   sending the owed reports             | no    | yes  | no           | yes  | no
//   asking for the required firmware     | no    | yes  | no           | no   | no
//   the tick's "Probe Found" (500 ms)    | no    | yes  | no           | no   | no
//   a window opened from the console     | no    | yes  | no           | yes  | no
//
// A click is any button or key of the console but Exit: a step, Send now, History, the certificate. A tick
// that may not come in comes at the timer's next interval. Only the run waiting for its scan takes an end
// of scan (CalibrationRun); frames and pictures of the probe library are always shown. The close of the
// window is never refused: it asks the run to stop, and the run ends at its next step. Inside a web-service
// call clicks and keys are held back until it returns as well (InputHoldBack).

// What waits.
enum class Work { Step, EndOfScan, Report, Finished, SendingReports, AskingFirmware, ProbeFound, Window };
inline constexpr int WorkKinds = 8;

// A way into work.
enum class Way { Click, Exit, HiddenStart, Tick, EndOfScan };

// The table above: whether the way may come in while the work waits.
bool Admits(Work waiting, Way way);

// The waits now running, nested in one another. A way comes in only when every one of them admits it.
class WorkGate {
public:
    bool admits(Way way) const;
    bool holds(Work work) const { return held_[std::size_t(work)] > 0; }
    // A wait of the console runs besides a step's own and a window's: the console's buttons are off for it.
    // Under a window of the console (modal) they stay as they are, and so does the focus among them.
    bool waiting() const;

    // A wait, from its start to its end, whichever way it leaves.
    class Hold {
    public:
        Hold(WorkGate& gate, Work work);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold(Hold&&) = delete;
        Hold& operator=(Hold&&) = delete;

    private:
        WorkGate& gate_;
        Work work_;
    };

private:
    std::array<int, WorkKinds> held_{};
};
