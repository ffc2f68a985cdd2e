/*
 * Decides whether a way into work is open by counting the holds on each kind of work. A Hold
 * raises its kind's count while it lives, and a way passes only if every kind held admits it.
 */
#include "run/WorkGate.h"

bool Admits(Work waiting, Way way) {
    switch (waiting) {
    case Work::Step:
        return way == Way::Tick || way == Way::EndOfScan;
    case Work::EndOfScan:
    case Work::Report:
        return false;
    case Work::Finished:
        return way == Way::Tick;
    case Work::SendingReports:
    case Work::Window:
        return way == Way::Exit || way == Way::Tick;
    case Work::AskingFirmware:
    case Work::ProbeFound:
        return way == Way::Exit;
    }
    return false;
}

bool WorkGate::admits(Way way) const {
    // With Step and Window both held, Tick passes, but Exit is refused by Step and EndOfScan by
    // Window.
    for (int kind = 0; kind < WorkKinds; ++kind) {
        if (held_[std::size_t(kind)] > 0 && !Admits(Work(kind), way)) return false;
    }
    return true;
}

bool WorkGate::waiting() const {
    for (int kind = 0; kind < WorkKinds; ++kind) {
        if (Work(kind) != Work::Step && Work(kind) != Work::Window && held_[std::size_t(kind)] > 0)
            return true;
    }
    return false;
}

WorkGate::Hold::Hold(WorkGate& gate, Work work)
    : gate_(gate)
    , work_(work) {
    // A count rather than a flag, so nested holds of one kind stay in force until the last is
    // gone.
    ++gate_.held_[std::size_t(work_)];
}

WorkGate::Hold::~Hold() {
    --gate_.held_[std::size_t(work_)];
}
