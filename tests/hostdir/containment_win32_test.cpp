// The Win32 host directory acts only through handles it has checked: a file
// that is a link to outside the root, or a second name of a file outside it,
// is refused before anything is truncated, written, renamed or deleted.
#include <windows.h>

#include "tests/hostdir/hostdir_fixture.h"
#include "platform/last_error.h"

namespace {

typedef char*(CDECL* UnixFileName)(const WCHAR*);

class ContainmentTest : public HostDirTest {
protected:
    // Under Wine, a symbolic link of the Unix host at `relative` (below BASE)
    // to `target` (relative to the link); false where there is no such host.
    bool UnixLink(const std::string& relative, const std::string& target) {
        auto unixName = reinterpret_cast<UnixFileName>(
            reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
        if (unixName == nullptr) {
            return false;
        }
        std::string command = "/bin/sh -c \"ln -s " + target + " " + unixName(Host(relative).c_str()) + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!::CreateProcessA("Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process)) {
            return false;
        }
        ::WaitForSingleObject(process.hProcess, INFINITE);
        ::CloseHandle(process.hProcess);
        ::CloseHandle(process.hThread);
        // Wine may signal a Unix process's end before it has run; it follows
        // the link once it is there.
        for (int wait = 0; wait < 500; ++wait) {
            if (::GetFileAttributesW(Host(relative).c_str()) != INVALID_FILE_ATTRIBUTES) {
                return true;
            }
            ::Sleep(10);
        }
        return false;
    }

    // Every call that could act on `name`: none may change what lies outside.
    void ActOn(const char* name) {
        WString wide = W(name);
        for (DWORD creation : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
            HANDLE file = Open(wide, GENERIC_READ | GENERIC_WRITE, 0, creation);
            EXPECT_EQ(file, INVALID_HANDLE_VALUE) << name << " " << creation;
            if (file != INVALID_HANDLE_VALUE) {
                Close(file);
            }
        }
        lower().SetFileAttributesW(V(), wide.c_str(), FILE_ATTRIBUTE_READONLY);
        lower().MoveFileW(V(), wide.c_str(), W("\\moved").c_str());
        lower().DeleteFileW(V(), wide.c_str());
        EXPECT_EQ(OutsideSnapshot(), outsideAtStart_) << name;
        EXPECT_EQ(ReadHost("sentinel/secret.txt"), kSecret) << name;
        EXPECT_EQ(::GetFileAttributesW(Host("sentinel/secret.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << name;
    }
};

TEST_F(ContainmentTest, AFileLinkedFromOutsideIsNeverActedOn) {
    if (!UnixLink("root/victim.txt", "../sentinel/secret.txt")) {
        GTEST_SKIP() << "no Unix host below (Wine) to make a symbolic link on";
    }
    ActOn("\\victim.txt");
}

TEST_F(ContainmentTest, AFileWithAnotherNameOutsideIsNeverWritten) {
    ASSERT_TRUE(::CreateHardLinkW(Host("root/linked").c_str(), Host("sentinel/secret.txt").c_str(), nullptr));
    EXPECT_EQ(Load(W("\\linked")), kSecret);  // reading is no change
    ActOn("\\linked");
}

}  // namespace
