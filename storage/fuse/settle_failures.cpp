/*
 * Each message goes either to syslog or to stderr, as chosen once at construction. Settle failures
 * are also kept in a map keyed by folded name, so that a later Take or TakeAll reports each one
 * once. Only kept_ is guarded by lock_; writing the log line takes no lock.
 */
#include "storage/fuse/settle_failures.h"

#include <syslog.h>

#include <cstdio>

#include "lower/fat_rules/name_matching.h"

SettleFailures::SettleFailures(Destination destination) : destination_(destination) {
    if (destination_ == Destination::kSyslog) {
        openlog("morvane", LOG_PID, LOG_DAEMON);
    }
}

SettleFailures::~SettleFailures() {
    if (destination_ == Destination::kSyslog) {
        closelog();
    }
}

void SettleFailures::Write(int priority, const std::string& message) {
    if (destination_ == Destination::kSyslog) {
        syslog(priority, "%s", message.c_str());
    } else {
        std::fprintf(stderr, "morvane: %s\n", message.c_str());
    }
}

void SettleFailures::Log(const std::string& message) { Write(LOG_ERR, message); }

void SettleFailures::Notice(const std::string& message) { Write(LOG_NOTICE, message); }

void SettleFailures::Record(const WString& path, const std::string& message) {
    Log(message);
    std::lock_guard<std::mutex> lock(lock_);
    // Folding lets spellings of one file share an entry, and a later failure of the same file
    // replaces the earlier message.
    kept_[FoldName(path)] = message;
}

bool SettleFailures::Take(const WString& path) {
    std::lock_guard<std::mutex> lock(lock_);
    return kept_.erase(FoldName(path)) > 0;
}

std::vector<std::string> SettleFailures::TakeAll() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> messages;
    for (const auto& [path, message] : kept_) {
        messages.push_back(message);
    }
    kept_.clear();
    return messages;
}
