#pragma once

// Raised for as long as a piece of work runs, so that a handler running inside the work's waits can refuse to
// start it again.
class BusyFlag {
public:
    bool raised() const { return raised_; }

    class Hold {
    public:
        explicit Hold(BusyFlag& flag)
            : flag_(flag) {
            flag_.raised_ = true;
        }
        ~Hold() { flag_.raised_ = false; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold(Hold&&) = delete;
        Hold& operator=(Hold&&) = delete;

    private:
        BusyFlag& flag_;
    };

private:
    bool raised_ = false;
};
