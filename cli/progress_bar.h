// A one-line progress bar on stderr for long work, drawn only when stderr is
// a terminal, so that scripts and tests see none of it. The line is cleared
// when the bar goes.
//
// It shows the share of the work done, and once a second of it has passed
// the time left at the rate so far. Work over many files counts them too.
// A step that reports nothing until it returns (the filter packs a file in
// its close, in one call) is run as a Step: while it runs the bar moves on at
// the rate measured so far, never past the step's end, and shows what it is
// doing and for how long, so that a long packing never looks like a hang.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/types.h"

class ProgressBar {
public:
    ProgressBar(std::string label, ULONGLONG total);
    // Work over `files` files; FileDone counts them.
    ProgressBar(std::string label, ULONGLONG total, ULONGLONG files);
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void Advance(ULONGLONG amount);
    void FileDone();

    // `amount` units done by one call that reports nothing until its end;
    // they count as done when the Step ends.
    class Step {
    public:
        Step(ProgressBar& bar, ULONGLONG amount, std::string doing);
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        ProgressBar& bar_;
        ULONGLONG amount_;
    };

private:
    using Clock = std::chrono::steady_clock;
    void Draw(bool force);  // with turn_ held
    void Tick();

    std::string label_;
    ULONGLONG total_;
    ULONGLONG files_;
    ULONGLONG filesDone_ = 0;
    ULONGLONG done_ = 0;
    bool visible_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point drawnAt_;

    // The step under way, if any: what it does, its size, when it began.
    std::string doing_;
    ULONGLONG stepAmount_ = 0;
    Clock::time_point stepStart_;
    bool stepping_ = false;
    bool ending_ = false;
    std::mutex turn_;
    std::condition_variable wake_;
    std::thread ticker_;
};
