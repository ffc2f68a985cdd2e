#pragma once

#include <memory>

class ConsoleSession;
class TFormLogin;
class TFormMain;

// Both windows of a console on one session, created and wired as the program runs them: the login dialog
// is the console's child, and on Windows the system timer runs at 1 ms for the console's short waits. Gone
// in the reverse order.
class ConsoleWindows {
public:
    explicit ConsoleWindows(ConsoleSession& session);
    ~ConsoleWindows();
    ConsoleWindows(const ConsoleWindows&) = delete;
    ConsoleWindows& operator=(const ConsoleWindows&) = delete;

    TFormMain& main() const { return *main_; }
    TFormLogin& login() const { return *login_; }

private:
    class TimerResolution;
    std::unique_ptr<TimerResolution> timerResolution_;
    std::unique_ptr<TFormMain> main_;
    std::unique_ptr<TFormLogin> login_; // the console's child: goes first
};
