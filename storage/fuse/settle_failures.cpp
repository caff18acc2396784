#include "storage/fuse/settle_failures.h"

#include <syslog.h>

#include <cstdio>

#include "storage/volume_path.h"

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

void SettleFailures::Log(const std::string& message) {
    if (destination_ == Destination::kSyslog) {
        syslog(LOG_ERR, "%s", message.c_str());
    } else {
        std::fprintf(stderr, "morvane: %s\n", message.c_str());
    }
}

void SettleFailures::Record(const WString& path, const std::string& message) {
    Log(message);
    std::lock_guard<std::mutex> lock(lock_);
    kept_[FoldVolumePath(path)] = message;
}

bool SettleFailures::Take(const WString& path) {
    std::lock_guard<std::mutex> lock(lock_);
    return kept_.erase(FoldVolumePath(path)) > 0;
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
