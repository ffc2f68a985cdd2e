#include "main/ConsoleWindows.h"

#include "login/KPW_LoginUnit.h"
#include "main/KPW_MainUnit.h"

#if defined(_WIN32)
#include <timeapi.h>
#endif

// The console waits in steps of a few milliseconds; Windows' default timer would stretch each to 15.6 ms.
class ConsoleWindows::TimerResolution {
public:
#if defined(_WIN32)
    TimerResolution() {
        timeBeginPeriod(1);
    }
    ~TimerResolution() {
        timeEndPeriod(1);
    } // every request of a resolution is ended with the same value
#else
    TimerResolution() = default;
    ~TimerResolution() = default;
#endif
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;
};

ConsoleWindows::ConsoleWindows(ConsoleSession& session)
    : timerResolution_(std::make_unique<TimerResolution>())
    , login_(std::make_unique<TFormLogin>(session)) {
    main_ = std::make_unique<TFormMain>(session, *login_);
    login_->setParent(main_.get(), login_->windowFlags());
}

ConsoleWindows::~ConsoleWindows() {
    login_.reset();
    main_.reset();
}
