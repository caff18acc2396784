// The two lower volumes behind one face, for the behaviour both must share:
// the lower table, and out-of-band access to put files in place and read
// them back without going through it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "lower/table/lower_hooks.h"
#include "lower/hostdir/host_directory_volume.h"
#include "lower/memory/memory_volume.h"
#include "platform/utf.h"

class MemoryVolumeUnderTest {
public:
    MemoryVolumeUnderTest();
    const LowerHooks& lower() const { return lower_; }
    // Names as the volume spells them ("\dir\a.txt").
    void PutFile(const char* name, const std::string& content);
    void PutDirectory(const char* name);
    std::optional<std::string> Content(const char* name) const;  // absent for a directory or nothing

private:
    MemoryVolume volume_;
    const LowerHooks& lower_;
};

// A fresh temporary directory as the volume's root.
class HostDirectoryUnderTest {
public:
    HostDirectoryUnderTest();
    ~HostDirectoryUnderTest();
    HostDirectoryUnderTest(const HostDirectoryUnderTest&) = delete;
    HostDirectoryUnderTest& operator=(const HostDirectoryUnderTest&) = delete;

    const LowerHooks& lower() const { return *reinterpret_cast<const LowerHooks*>(volume_->Hooks()); }
    void PutFile(const char* name, const std::string& content);
    void PutDirectory(const char* name);
    std::optional<std::string> Content(const char* name) const;

private:
    std::filesystem::path HostPath(const char* name) const;

    std::filesystem::path root_;
    std::unique_ptr<HostDirectoryVolume> volume_;
};
