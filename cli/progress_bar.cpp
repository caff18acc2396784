/*
 * Draws a one-line progress bar on stderr, only when stderr is a terminal and a byte or file total
 * is given. A ticker thread redraws it every 200 ms so the times move between reports, and all
 * state is read and changed under one mutex. A Step covers work whose bytes count only at its end;
 * meanwhile the bar guesses its share from the rate before it.
 */
#include <algorithm>
#include <cstdio>

#include "cli/console.h"
#include "cli/progress_bar.h"

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr double kEstimateAfterSeconds = 1.0;

std::string Duration(double seconds) {
    // Rounds to whole seconds: 59.6 gives "1:00", 3725 gives "1:02:05".
    const long whole = static_cast<long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    }
    return text;
}

// The end of a long name, which tells files apart better than its start.
std::string Shortened(const std::string& name, size_t longest) {
    // `longest` must be at least 3; with 32, a 40-character name keeps its last 29 behind "...".
    return name.size() <= longest ? name : "..." + name.substr(name.size() - (longest - 3));
}

}  // namespace

ProgressBar::ProgressBar(std::string label, ULONGLONG total) : ProgressBar(std::move(label), total, 0) {}

ProgressBar::ProgressBar(std::string label, ULONGLONG total, ULONGLONG files)
    : label_(std::move(label)), total_(total), files_(files), visible_((total > 0 || files > 0) && StderrIsTerminal()) {
    if (visible_) {
        std::lock_guard<std::mutex> hold(turn_);
        Draw(true);
        ticker_ = std::thread([this] { Tick(); });
    }
}

ProgressBar::~ProgressBar() {
    if (!visible_) {
        return;
    }
    {
        std::lock_guard<std::mutex> hold(turn_);
        // Set under the lock, so the ticker cannot miss it between its check and its wait; the
        // join comes before the erase, so no draw follows it.
        ending_ = true;
    }
    wake_.notify_all();
    ticker_.join();
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

void ProgressBar::Advance(ULONGLONG amount) {
    std::lock_guard<std::mutex> hold(turn_);
    done_ += amount;
    Draw(false);
}

void ProgressBar::FileDone() {
    std::lock_guard<std::mutex> hold(turn_);
    ++filesDone_;
    Draw(false);
}

ProgressBar::Step::Step(ProgressBar& bar, ULONGLONG amount, std::string doing) : bar_(bar), amount_(amount) {
    std::lock_guard<std::mutex> hold(bar_.turn_);
    bar_.doing_ = std::move(doing);
    bar_.stepAmount_ = amount;
    bar_.stepStart_ = Clock::now();
    bar_.stepping_ = true;
    bar_.Draw(false);
}

ProgressBar::Step::~Step() {
    std::lock_guard<std::mutex> hold(bar_.turn_);
    bar_.stepping_ = false;
    bar_.doing_.clear();
    // The step's bytes count only now; while it ran, Draw showed an estimate.
    bar_.done_ += amount_;
    bar_.Draw(false);
}

void ProgressBar::Tick() {
    std::unique_lock<std::mutex> hold(turn_);
    while (!ending_) {
        wake_.wait_for(hold, kRedrawEvery);
        // A spurious wake or the destructor's must draw nothing once ending_ is set.
        if (!ending_) {
            Draw(true);
        }
    }
}

void ProgressBar::Draw(bool force) {
    if (!visible_) {
        return;
    }
    const Clock::time_point now = Clock::now();
    // Reports redraw at most once per 200 ms; the forced draws of the ticker and constructor
    // always go through.
    if (!force && now - drawnAt_ < kRedrawEvery) {
        return;
    }
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // What the rate so far says of a step under way, short of its end.
    double done = static_cast<double>(done_);
    const double beforeStep = std::chrono::duration<double>(stepStart_ - start_).count();
    // E.g. 100 MB in the 10 s before the step is 10 MB/s; 3 s into a 50 MB step adds 30 MB, capped
    // at 47.5 so the bar never shows the step ended. Both tests keep the rate defined.
    if (stepping_ && done_ > 0 && beforeStep > 0) {
        const double rate = done / beforeStep;
        const double stepDone = rate * std::chrono::duration<double>(now - stepStart_).count();
        done += std::min(stepDone, 0.95 * static_cast<double>(stepAmount_));
    }
    // Bytes rule when both totals exist: 60 of 200 gives 0.3, and 9 of 30 marks are filled.
    const double fraction = total_ > 0 ? std::min(done / static_cast<double>(total_), 1.0)
                            : files_ > 0 ? static_cast<double>(filesDone_) / static_cast<double>(files_)
                                         : 0.0;
    const int filled = static_cast<int>(fraction * kBarWidth);
    std::string line = "\r" + label_ + " [" + std::string(static_cast<size_t>(filled), '#') +
                       std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] ";
    char figures[96];
    std::snprintf(figures, sizeof figures, "%3d%%", static_cast<int>(fraction * 100));
    line += figures;
    if (files_ > 0) {
        std::snprintf(figures, sizeof figures, "  %llu/%llu files", static_cast<unsigned long long>(filesDone_),
                      static_cast<unsigned long long>(files_));
        line += figures;
    }
    // E.g. 20 s at 0.25 leaves 20 × 0.75 / 0.25 = 60 s, shown as "1:00 left".
    if (elapsed >= kEstimateAfterSeconds && fraction > 0 && fraction < 1) {
        line += "  " + Duration(elapsed * (1 - fraction) / fraction) + " left";
    }
    if (stepping_) {
        const double stepSeconds = std::chrono::duration<double>(now - stepStart_).count();
        line += "  " + Shortened(doing_, 32);
        if (stepSeconds >= kEstimateAfterSeconds) {
            line += " (" + Duration(stepSeconds) + ")";
        }
    }
    drawnAt_ = now;
    // \033[K clears what a longer earlier line left to the right.
    std::fprintf(stderr, "%s\033[K", line.c_str());
    std::fflush(stderr);
}
