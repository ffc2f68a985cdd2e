/*
 * Works out which console controls are enabled from a step, the previous controls and the current
 * facts. RowOf picks the step's row, Apply settles each entry against the previous state, and
 * ControlsForStep adds the controls that depend on the facts. Nothing is stored here, so an entry
 * marked Keep is only as right as the controls passed in as before.
 */
#include "run/ConsoleStep.h"

namespace {

// An entry of the step table: a panel or Exit is switched on, off, or left as it was.
enum class Set { Off, On, Keep };

struct StepRow {
    Set testCases;
    Set firmware;
    Set calibrate;
    Set overview;
    bool stepButtons;
    Set exit;
};

bool Apply(Set entry, bool before) {
    return entry == Set::Keep ? before : entry == Set::On;
}

// Rows are filled by position in the order of StepRow's fields, so reordering those fields changes
// every row.
StepRow RowOf(ConsoleStep step, const ConsoleFacts& facts) {
    using enum Set;
    switch (step) {
    case ConsoleStep::AwaitingLogin:
        return {Off, Off, Off, On, true, On};
    case ConsoleStep::LoginRefused:
        return {Off, Off, Off, Keep, true, On};
    case ConsoleStep::NoProbe:
        return {Off, Off, Off, Off, true, Keep};
    case ConsoleStep::TestCasesOpen:
        return {On, Off, Off, Off, true, Keep};
    case ConsoleStep::FirmwareOpen:
        return {Off, On, Off, Keep, true, Keep};
    case ConsoleStep::CalibrateOpen:
        return {Off, Off, On, Keep, true, Keep};
    // The panels stay as they were, but stepButtons is false, so no step button can be pressed
    // even where its panel is on.
    case ConsoleStep::FirmwareNotPassed:
        return {Keep, Keep, Keep, Keep, false, On};
    case ConsoleStep::TestCasesRunning:
    case ConsoleStep::FirmwareRunning:
    case ConsoleStep::Calibrating:
        return {Keep, Keep, Keep, Keep, false, Off};
    // A failed run outside a guest session gives Off, Off, On: only the calibration can be
    // repeated. A passed one gives Off for all three, a guest On for all three.
    case ConsoleStep::RunEnded: {
        // A guest may go through every step again; a passed run has used its code up.
        const Set again = facts.guest ? On : Off;
        return {again, again, facts.guest || !facts.lastRunPassed ? On : Off, Keep, true, On};
    }
    }
    return {Keep, Keep, Keep, Keep, true, Keep};
}

bool ArmsHiddenStart(ConsoleStep step) {
    switch (step) {
    case ConsoleStep::TestCasesOpen:
    case ConsoleStep::FirmwareOpen:
    case ConsoleStep::FirmwareNotPassed:
    case ConsoleStep::CalibrateOpen:
    case ConsoleStep::RunEnded:
        return true;
    default:
        return false;
    }
}

} // namespace

bool IsRunning(ConsoleStep step) {
    return step == ConsoleStep::TestCasesRunning || step == ConsoleStep::FirmwareRunning ||
           step == ConsoleStep::Calibrating;
}

ConsoleControls ControlsForStep(ConsoleStep step, const ConsoleControls& before, const ConsoleFacts& facts) {
    const StepRow row = RowOf(step, facts);
    const bool free = !IsRunning(step) && !facts.waiting;
    ConsoleControls controls;
    controls.testCasesPanel = Apply(row.testCases, before.testCasesPanel);
    controls.firmwarePanel = Apply(row.firmware, before.firmwarePanel);
    controls.calibratePanel = Apply(row.calibrate, before.calibratePanel);
    controls.overviewPanel = Apply(row.overview, before.overviewPanel);
    // A wait closes the buttons and leaves the panels alone, so computing the same step again
    // after the wait opens them again.
    controls.stepButtons = row.stepButtons && !facts.waiting;
    controls.exit = Apply(row.exit, before.exit);
    controls.certificate = free && facts.probeAttached && facts.calibrationComplete;
    // Reads the exit value settled just above, so it has to come after that assignment.
    controls.sendNow =
        free && controls.exit && facts.reportsWaiting > 0 && !facts.sendingReports && !facts.guest;
    controls.history = free;
    controls.hiddenStart = free && facts.guest && facts.probeAttached && ArmsHiddenStart(step);
    return controls;
}
