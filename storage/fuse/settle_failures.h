// The mount's log, and the failures of settling a file (packing it and
// moving it into place) after the program's close(2) has returned, when
// nobody is waiting for the result. Each is logged as it happens, on stderr
// in the foreground or to syslog once the mount runs in the background, and
// kept until an fsync of the same name or the unmount reports it, as Linux
// file systems report a failed write-back.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/utf.h"

class SettleFailures {
public:
    enum class Destination { kStderr, kSyslog };
    explicit SettleFailures(Destination destination);
    ~SettleFailures();
    SettleFailures(const SettleFailures&) = delete;
    SettleFailures& operator=(const SettleFailures&) = delete;

    // Logs a line about the mount's failures, such as the unmount's summary.
    void Log(const std::string& message);
    // Logs a line about the card that is no failure, such as what the mount
    // found on it at its start.
    void Notice(const std::string& message);
    // Logs that `path` was not stored, with what to say about it, and keeps it.
    void Record(const WString& path, const std::string& message);
    // Whether a failure of `path` (in any case) was kept; it is forgotten,
    // so that one fsync reports it.
    bool Take(const WString& path);
    // The messages of every failure still kept, which are forgotten.
    std::vector<std::string> TakeAll();

private:
    void Write(int priority, const std::string& message);

    const Destination destination_;
    std::mutex lock_;
    // Folded name to the message.
    std::map<WString, std::string> kept_;
};
