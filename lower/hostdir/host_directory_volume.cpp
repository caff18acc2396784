// A host directory volume: its table, the names it resolves and the records
// it still has open; the platform supplies the root (host_calls.h).
#include "lower/hostdir/host_directory_volume.h"

#include <cstring>

#include "lower/hostdir/host_calls.h"
#include "lower/hostdir/host_entries.h"
#include "lower/hostdir/refuse.h"
#include "lower/fat_rules/volume_name.h"

namespace hostdir {

bool ResolveVolumeName(DWORD_PTR volume, const WCHAR* name, NameUse use, bool belowRoot, HostName* resolved) {
    std::vector<WString> components;
    if (DWORD error = SplitVolumeName(name, use, &components)) {
        return Refuse(error);
    }
    if (belowRoot && components.empty()) {
        return Refuse(ERROR_ACCESS_DENIED);
    }
    return host::Resolve(HostDirectoryVolume::Of(volume)->host(), components, use, resolved);
}

void LayOutHooks(DWORD_PTR volume, DWORD_PTR* words) {
    LowerHooks table{};
    table.lowerVolume = volume;                                  // word 1
    table.CreateDirectoryW = CreateDirectoryW;                   // word 3
    table.RemoveDirectoryW = RemoveDirectoryW;                   // word 4
    table.GetFileAttributesW = GetFileAttributesW;               // word 5
    table.SetFileAttributesW = SetFileAttributesW;               // word 6
    table.DeleteFileW = DeleteFileW;                             // word 7
    table.MoveFileW = MoveFileW;                                 // word 8
    table.DeleteAndRenameFileW = DeleteAndRenameFileW;           // word 9
    table.GetDiskFreeSpaceW = GetDiskFreeSpaceW;                 // word 10
    table.Notify = Notify;                                       // word 11
    table.RegisterFileSystemFunction = RegisterFileSystemFunction;  // word 12
    table.FindFirstFileW = FindFirstFileW;                       // word 13
    table.FindNextFileW = FindNextFileW;                         // word 14
    table.FindClose = FindClose;                                 // word 15
    table.CreateFileW = CreateFileW;                             // word 16
    table.ReadFile = ReadFile;                                   // word 17
    table.ReadFileWithSeek = ReadFileWithSeek;                   // word 18
    table.WriteFile = WriteFile;                                 // word 19
    table.WriteFileWithSeek = WriteFileWithSeek;                 // word 20
    table.SetFilePointer = SetFilePointer;                       // word 21
    table.GetFileSize = GetFileSize;                             // word 22
    table.GetFileInformationByHandle = GetFileInformationByHandle;  // word 23
    table.FlushFileBuffers = FlushFileBuffers;                   // word 24
    table.GetFileTime = GetFileTime;                             // word 25
    table.SetFileTime = SetFileTime;                             // word 26
    table.SetEndOfFile = SetEndOfFile;                           // word 27
    table.DeviceIoControl = DeviceIoControl;                     // word 28
    table.CloseFile = CloseFile;                                 // word 29
    std::memcpy(words, &table, sizeof(table));
}

}  // namespace hostdir

std::unique_ptr<HostDirectoryVolume> HostDirectoryVolume::Open(const std::string& rootUtf8) {
    std::unique_ptr<Host> host = hostdir::host::OpenRoot(rootUtf8);
    if (!host) {
        return nullptr;
    }
    return std::unique_ptr<HostDirectoryVolume>(new HostDirectoryVolume(rootUtf8, std::move(host)));
}

HostDirectoryVolume::HostDirectoryVolume(std::string root, std::unique_ptr<Host> host)
    : root_(std::move(root)), host_(std::move(host)) {
    hostdir::LayOutHooks(reinterpret_cast<DWORD_PTR>(this), hooks_);
}

HostDirectoryVolume::~HostDirectoryVolume() { CloseRecords(); }

bool HostDirectoryVolume::HostPath(const WCHAR* name, std::string* hostPath) const {
    std::vector<WString> components;
    if (DWORD error = SplitVolumeName(name, NameUse::kEntry, &components)) {
        return Refuse(error);
    }
    *hostPath = root_;
    for (const WString& component : components) {
        *hostPath += hostdir::host::kSeparator;
        *hostPath += ToUtf8(component);
    }
    return true;
}

const DWORD_PTR* HostDirectoryVolume::Hooks() const { return hooks_; }

const std::string& HostDirectoryVolume::Root() const { return root_; }

void HostDirectoryVolume::Track(DWORD_PTR record, RecordClose close) {
    std::lock_guard<std::mutex> hold(recordsLock_);
    records_[record] = close;
}

void HostDirectoryVolume::Untrack(DWORD_PTR record) {
    std::lock_guard<std::mutex> hold(recordsLock_);
    records_.erase(record);
}

void HostDirectoryVolume::CloseRecords() {
    // Each close untracks its record, so the lock is not held across it.
    for (;;) {
        DWORD_PTR record;
        RecordClose close;
        {
            std::lock_guard<std::mutex> hold(recordsLock_);
            if (records_.empty()) {
                return;
            }
            record = records_.begin()->first;
            close = records_.begin()->second;
        }
        close(record);
    }
}
