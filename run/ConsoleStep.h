#pragma once

// Where the operator stands on the console. The three step panels form a sequence; each step says which of
// them are open, whether their buttons can be pressed and whether Exit can.
enum class ConsoleStep {
    AwaitingLogin,     // constructed; the login runs or has just admitted
    LoginRefused,      // the login closed without success: the console closes
    NoProbe,           // a tick saw the probe go, or no probe at the first tick
    TestCasesOpen,     // a tick saw a probe arrive
    TestCasesRunning,  //
    FirmwareOpen,      // the test cases completed
    FirmwareRunning,   //
    FirmwareNotPassed, // too old, or no version to compare: only Exit is left
    CalibrateOpen,     // the firmware is recent enough
    Calibrating,       //
    RunEnded           // a calibration run came to its end
};

// What the console's enabled states depend on besides the step.
struct ConsoleFacts {
    bool probeAttached = false;
    bool calibrationComplete = false;
    bool lastRunPassed = false; // the record of the run that ended passed
    bool guest = false;
    int reportsWaiting = 0;
    bool sendingReports = false;
    // A wait of the console runs that is neither a step's nor a window's (WorkGate::waiting): nothing but
    // Exit can be pressed.
    bool waiting = false;
};

// Which controls of the console are enabled. A panel's entry covers every control whose parent it is.
struct ConsoleControls {
    bool testCasesPanel = false;
    bool firmwarePanel = false;
    bool calibratePanel = false;
    bool overviewPanel = true;
    // False while a step runs: the three step buttons cannot be pressed, whatever their panel.
    bool stepButtons = true;
    bool exit = true;
    bool certificate = false;
    bool sendNow = false;
    bool history = false;
    // The version label's hidden start of a guest's calibration.
    bool hiddenStart = false;

    bool testCasesButton() const { return testCasesPanel && stepButtons; }
    bool firmwareButton() const { return firmwarePanel && stepButtons; }
    bool calibrateButton() const { return calibratePanel && stepButtons; }
    bool operator==(const ConsoleControls&) const = default;
};

// The controls on entering a step. A running step leaves the panels as the step before it left them, and a
// step that neither starts nor ends a step's work leaves Exit as it was; while a step runs every button is
// disabled. The other controls follow the facts: the certificate of a completed calibration while its probe
// is attached; Send now only with Exit (between steps), with reports waiting, none on the way, outside a
// guest session; History between steps; the hidden start in a guest session with a probe attached, from
// the test cases on. While another wait runs only Exit is left as the step has it.
ConsoleControls ControlsForStep(ConsoleStep step, const ConsoleControls& before, const ConsoleFacts& facts);
// A step whose work is running: test cases, firmware check, calibration.
bool IsRunning(ConsoleStep step);
