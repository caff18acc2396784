// The registry calls over the Linux registry file: where the file is, the
// errors of a missing file, key or value, and concurrent writers and readers.
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/settings/scratch_registry_file.h"

namespace {

namespace fs = std::filesystem;

const WCHAR kKey[] = WIDE("System\\StorageManager\\FATFS\\Filters\\Morvane");
const char kFile[] =
    "REGEDIT4\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\System\\StorageManager\\FATFS\\Filters\\Morvane]\n"
    "\"ENABLE\"=dword:00000001\n"
    "\"LEVEL\"=dword:00000009\n"
    "\"Dll\"=\"MORVANE.dll\"\n";

// An open key, closed on every path out of the test.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_) {
            RegCloseKey(key_);
        }
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    LONG Open(const WCHAR* path = kKey) { return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, 0, &key_); }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

LONG QueryDword(HKEY key, const WCHAR* name, DWORD* value) {
    DWORD type = REG_NONE;
    DWORD size = sizeof(*value);
    LONG error = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    if (error == ERROR_SUCCESS) {
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(size, sizeof(*value));
    }
    return error;
}

LONG SetDword(HKEY key, const WCHAR* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

// Runs `body` in a child process; true when it exits with 0.
template <typename Body>
pid_t Spawn(Body body) {
    pid_t child = fork();
    if (child == 0) {
        _exit(body() ? 0 : 1);
    }
    return child;
}

bool ExitedCleanly(pid_t child) {
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RegistryFile, MissingFileKeyOrValueIsFileNotFound) {
    ScratchRegistryFile registry;
    OpenKey missingFile;
    EXPECT_EQ(missingFile.Open(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missingFile.get(), nullptr);

    registry.Write("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\Nothing\\Here]\n");
    OpenKey missingKey;
    EXPECT_EQ(missingKey.Open(), ERROR_FILE_NOT_FOUND);

    registry.Write("a malformed file\n[HKEY_LOCAL_MACHINE\\System\\StorageManager\\FATFS\\Filters\\Morvane]\n");
    OpenKey malformed;
    EXPECT_EQ(malformed.Open(), ERROR_FILE_NOT_FOUND);

    registry.Write(kFile);
    OpenKey key;
    ASSERT_EQ(key.Open(), ERROR_SUCCESS);
    DWORD value = 77;
    EXPECT_EQ(QueryDword(key.get(), WIDE("ABSENT"), &value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryDword(key.get(), WIDE("Dll"), &value), ERROR_FILE_NOT_FOUND) << "only DWORDs are read";
    EXPECT_EQ(value, 77u);

    fs::remove(registry.path());
    EXPECT_EQ(QueryDword(key.get(), WIDE("ENABLE"), &value), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetDword(key.get(), WIDE("ENABLE"), 0), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(registry.path())) << "a write never creates the file";
}

// Reads keep the last parse while nothing changes; every kind of change must
// still be seen by the very next read.
TEST(RegistryFile, EveryChangeIsSeenByTheNextRead) {
    ScratchRegistryFile registry;
    registry.Write(kFile);
    auto level = [] {
        OpenKey key;
        DWORD value = 0;
        EXPECT_EQ(key.Open(), ERROR_SUCCESS);
        EXPECT_EQ(QueryDword(key.get(), WIDE("LEVEL"), &value), ERROR_SUCCESS);
        return value;
    };
    auto withLevel = [](char digit) {
        std::string text = kFile;
        text[text.find("dword:00000009") + 13] = digit;
        return text;
    };
    ASSERT_EQ(level(), 9u);
    EXPECT_EQ(level(), 9u);

    registry.Write(withLevel('1'));  // in place, same size, same instant
    EXPECT_EQ(level(), 1u);

    fs::path beside = registry.folder() / "replacement.reg";
    std::ofstream(beside, std::ios::binary) << withLevel('2');
    fs::rename(beside, registry.path());  // replaced, as a writer does
    EXPECT_EQ(level(), 2u);

    {
        OpenKey key;
        ASSERT_EQ(key.Open(), ERROR_SUCCESS);
        ASSERT_EQ(SetDword(key.get(), WIDE("LEVEL"), 3), ERROR_SUCCESS);
    }
    EXPECT_EQ(level(), 3u);

    std::ofstream(registry.folder() / "neighbour.txt") << "unrelated";
    EXPECT_EQ(level(), 3u);

    // A busy directory: more notices than a read drains (and than the queue
    // holds); the reads after it still see the file as it is, and its next change.
    for (int i = 0; i < 20000; ++i) {
        fs::path churn = registry.folder() / ("churn" + std::to_string(i % 7));
        std::ofstream(churn) << i;
        fs::remove(churn);
    }
    EXPECT_EQ(level(), 3u);
    registry.Write(withLevel('6'));
    EXPECT_EQ(level(), 6u);
    registry.Write(withLevel('3'));
    EXPECT_EQ(level(), 3u);

    fs::remove(registry.path());
    OpenKey gone;
    EXPECT_EQ(gone.Open(), ERROR_FILE_NOT_FOUND);
    registry.Write(withLevel('4'));
    EXPECT_EQ(level(), 4u);

    // A hard link written to elsewhere is the same file.
    fs::path link = registry.folder() / "link.reg";
    fs::create_hard_link(registry.path(), link);
    std::ofstream(link, std::ios::binary | std::ios::in | std::ios::out).seekp(
        static_cast<std::streamoff>(std::string(kFile).find("dword:00000009") + 13)) << '5';
    EXPECT_EQ(level(), 5u);
}

// Another program writing a file beside the registry file, without pause:
// every read must still end, and see the registry file's changes.
TEST(RegistryFile, ReadsEndWhileAFileBesideIsWrittenWithoutPause) {
    ScratchRegistryFile registry;
    registry.Write(kFile);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        int fd = open((registry.folder() / "busy.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        while (!done.load()) {
            ASSERT_EQ(pwrite(fd, "x", 1, 0), 1);
        }
        close(fd);
    });
    for (char digit : std::string("12345")) {
        std::string text = kFile;
        text[text.find("dword:00000009") + 13] = digit;
        registry.Write(text);
        OpenKey key;
        DWORD value = 0;
        EXPECT_EQ(key.Open(), ERROR_SUCCESS);
        EXPECT_EQ(QueryDword(key.get(), WIDE("LEVEL"), &value), ERROR_SUCCESS);
        EXPECT_EQ(value, static_cast<DWORD>(digit - '0'));
    }
    done = true;
    writer.join();
}

TEST(RegistryFile, QueryAndSetCheckTheirArguments) {
    ScratchRegistryFile registry;
    registry.Write(kFile);
    OpenKey key;
    ASSERT_EQ(key.Open(WIDE("system\\storagemanager\\fatfs\\filters\\MORVANE")), ERROR_SUCCESS);

    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = 2;
    EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("level"), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(value, 0u);
    size = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), WIDE("LEVEL"), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u) << "a query without a buffer reports the size";

    const BYTE text[] = "9";
    EXPECT_EQ(RegSetValueExW(key.get(), WIDE("LEVEL"), 0, REG_SZ, text, sizeof(text)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key.get(), WIDE("LEVEL"), 0, REG_DWORD, text, 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(registry.Read(), kFile);
}

TEST(RegistryFile, WriteReplacesTheFileWholeAndLeavesNothingBeside) {
    ScratchRegistryFile registry;
    registry.Write(kFile);
    fs::permissions(registry.path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    OpenKey key;
    ASSERT_EQ(key.Open(), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key.get(), WIDE("Level"), 3), ERROR_SUCCESS);

    std::string expected = kFile;
    expected.replace(expected.find("\"LEVEL\"=dword:00000009"), 22, "\"Level\"=dword:00000003");
    EXPECT_EQ(registry.Read(), expected);
    EXPECT_EQ(fs::status(registry.path()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    int entries = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(registry.folder())) {
        EXPECT_TRUE(entry.path() == registry.path() || entry.path().extension() == ".lock") << entry.path();
        ++entries;
    }
    EXPECT_EQ(entries, 2);
}

TEST(RegistryFile, SetOnAKeyThatWasRemovedMeanwhileWritesNothing) {
    ScratchRegistryFile registry;
    registry.Write(kFile);
    OpenKey key;
    ASSERT_EQ(key.Open(), ERROR_SUCCESS);
    const std::string without = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\System]\n";
    registry.Write(without);
    EXPECT_EQ(SetDword(key.get(), WIDE("ENABLE"), 0), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry.Read(), without);
}

// The registry file kept elsewhere and linked into place: a write replaces
// the file the link names, beside it, with its owner and permissions, and the
// link stays a link.
TEST(RegistryFile, WriteGoesThroughASymbolicLinkKeepingOwnerAndMode) {
    ScratchRegistryFile registry;
    const fs::path kept = registry.folder() / "kept" / "settings.reg";
    fs::create_directories(kept.parent_path());
    std::ofstream(kept, std::ios::binary) << kFile;
    fs::create_symlink("kept/settings.reg", registry.path());
    ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
    // Another owner, where the test may give one (as root).
    const bool chowned = chown(kept.c_str(), 4321, 4322) == 0;
    struct stat before;
    ASSERT_EQ(stat(kept.c_str(), &before), 0);

    OpenKey key;
    ASSERT_EQ(key.Open(), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key.get(), WIDE("LEVEL"), 4), ERROR_SUCCESS);
    DWORD level = 0;
    EXPECT_EQ(QueryDword(key.get(), WIDE("LEVEL"), &level), ERROR_SUCCESS);
    EXPECT_EQ(level, 4u);

    EXPECT_TRUE(fs::is_symlink(registry.path()));
    EXPECT_EQ(fs::read_symlink(registry.path()), "kept/settings.reg");
    std::string expected = kFile;
    expected.replace(expected.find("dword:00000009"), 14, "dword:00000004");
    EXPECT_EQ(registry.Read(), expected);
    struct stat after;
    ASSERT_EQ(stat(kept.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced whole, not rewritten in place";
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (chowned) {
        EXPECT_EQ(after.st_uid, 4321u);
    }
    // Nothing is left beside either: the link's folder or the file's.
    for (const fs::path& folder : {registry.folder(), kept.parent_path()}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            EXPECT_TRUE(entry.path() == registry.path() || entry.path() == kept.parent_path() ||
                        entry.path() == kept || entry.path().extension() == ".lock")
                << entry.path();
        }
    }
}

// Anything at the registry file's place that is not a regular file is
// refused at once: a FIFO would make every read wait for a writer, a device
// like /dev/zero would never end. Each case runs in a child process that an
// alarm ends, so that a read that waits fails the test instead of hanging it.
TEST(RegistryFile, AnythingButARegularFileIsRefusedWithoutWaiting) {
    ScratchRegistryFile registry;
    struct Case {
        const char* what;
        void (*make)(const fs::path&);
    };
    const Case kCases[] = {
        {"a FIFO", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"a directory", [](const fs::path& path) { fs::create_directory(path); }},
        {"a link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(registry.path());
        ASSERT_NO_FATAL_FAILURE(c.make(registry.path()));
        pid_t child = fork();
        if (child == 0) {
            alarm(60);
            HKEY key = nullptr;
            const bool refused = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, 0, &key) == ERROR_ACCESS_DENIED &&
                                 key == nullptr;
            _exit(refused ? 0 : 1);
        }
        EXPECT_TRUE(ExitedCleanly(child));
    }
}

TEST(RegistryFile, FileIsFoundWhereTheEnvironmentSays) {
    ScratchRegistryFile scratch;  // a home for the cases below
    const fs::path folder = scratch.folder();
    struct Case {
        const char* what;
        const char* registry;  // null: unset
        const char* configHome;
        fs::path expected;
    };
    const std::string chosen = (folder / "chosen.reg").string();
    const std::string config = (folder / "config").string();
    const Case cases[] = {
        {"MORVANE_REGISTRY first", chosen.c_str(), config.c_str(), folder / "chosen.reg"},
        {"then XDG_CONFIG_HOME", nullptr, config.c_str(), folder / "config/morvane/registry.reg"},
        {"then ~/.config", nullptr, nullptr, folder / "home/.config/morvane/registry.reg"},
        {"an empty or relative XDG_CONFIG_HOME is ignored", "", "relative", folder / "home/.config/morvane/registry.reg"},
    };
    const char* savedHome = getenv("HOME");
    const std::string home = savedHome ? savedHome : "";
    const char* savedConfig = getenv("XDG_CONFIG_HOME");
    const std::string configHome = savedConfig ? savedConfig : "";
    setenv("HOME", (folder / "home").c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.registry ? setenv("MORVANE_REGISTRY", c.registry, 1) : unsetenv("MORVANE_REGISTRY");
        c.configHome ? setenv("XDG_CONFIG_HOME", c.configHome, 1) : unsetenv("XDG_CONFIG_HOME");
        OpenKey before;
        EXPECT_EQ(before.Open(), ERROR_FILE_NOT_FOUND);
        fs::create_directories(c.expected.parent_path());
        fs::copy_file(MORVANE_INSTALL_FILE, c.expected);
        OpenKey key;
        EXPECT_EQ(key.Open(), ERROR_SUCCESS);
        fs::remove(c.expected);
    }
    savedHome ? setenv("HOME", home.c_str(), 1) : unsetenv("HOME");
    savedConfig ? setenv("XDG_CONFIG_HOME", configHome.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
}

// Sets `name` to 1, 2, ... `rounds`, and checks after each set that the value
// is still there: another writer working from an older file would undo it.
bool WriteRounds(const WCHAR* name, DWORD rounds) {
    OpenKey key;
    if (key.Open() != ERROR_SUCCESS) {
        return false;
    }
    for (DWORD round = 1; round <= rounds; ++round) {
        DWORD value = 0;
        if (SetDword(key.get(), name, round) != ERROR_SUCCESS || QueryDword(key.get(), name, &value) != ERROR_SUCCESS ||
            value != round) {
            return false;
        }
    }
    return true;
}

const DWORD kRounds = 100;

TEST(RegistryFile, TwoWriterProcessesNeverLoseEachOthersValues) {
    ScratchRegistryFile registry;
    registry.Write(kFile);
    pid_t levelWriter = Spawn([] { return WriteRounds(WIDE("LEVEL"), kRounds); });
    ASSERT_GT(levelWriter, 0);
    EXPECT_TRUE(WriteRounds(WIDE("ENABLE"), kRounds));
    EXPECT_TRUE(ExitedCleanly(levelWriter));

    OpenKey key;
    ASSERT_EQ(key.Open(), ERROR_SUCCESS);
    DWORD enable = 0;
    DWORD level = 0;
    EXPECT_EQ(QueryDword(key.get(), WIDE("ENABLE"), &enable), ERROR_SUCCESS);
    EXPECT_EQ(QueryDword(key.get(), WIDE("LEVEL"), &level), ERROR_SUCCESS);
    EXPECT_EQ(enable, kRounds);
    EXPECT_EQ(level, kRounds);
}

// A file of many keys, so that a writer caught halfway would show: every read
// finds the key and a value that only grows, as the writer sets it.
TEST(RegistryFile, ReaderNeverSeesAHalfWrittenFile) {
    ScratchRegistryFile registry;
    std::string text = kFile;
    text.replace(text.find("\"LEVEL\"=dword:00000009"), 22, "\"LEVEL\"=dword:00000000");
    for (int i = 0; i < 300; ++i) {
        text += "\n[HKEY_LOCAL_MACHINE\\Software\\Filler\\Key" + std::to_string(i) + "]\n\"Value\"=dword:00000000\n";
    }
    registry.Write(text);
    pid_t writer = Spawn([] { return WriteRounds(WIDE("LEVEL"), kRounds); });
    ASSERT_GT(writer, 0);

    int status = 0;
    DWORD seen = 0;
    int reads = 0;
    while (waitpid(writer, &status, WNOHANG) == 0) {
        OpenKey key;
        ASSERT_EQ(key.Open(), ERROR_SUCCESS);
        DWORD level = 0;
        ASSERT_EQ(QueryDword(key.get(), WIDE("LEVEL"), &level), ERROR_SUCCESS);
        ASSERT_GE(level, seen);
        ASSERT_LE(level, kRounds);
        seen = level;
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(reads, 0);
}

// The DWORD `name` as one reading of the file's text holds it; 0 when absent.
DWORD DwordInText(const std::string& text, const std::string& name) {
    const std::string line = "\"" + name + "\"=dword:";
    const size_t at = text.find(line);
    return at == std::string::npos ? 0 : static_cast<DWORD>(std::stoul(text.substr(at + line.size(), 8), nullptr, 16));
}

// Writers that set both values at once, at the same time, each its own pair:
// every write succeeds, and the file, read whole at any moment, holds one
// writer's pair (or the first), never one's ENABLE beside another's LEVEL.
TEST(RegistryFile, ValuesSetTogetherStayTogether) {
    ScratchRegistryFile registry;
    registry.Write(kFile);
    constexpr DWORD kWriters = 16;
    std::vector<pid_t> writers;
    for (DWORD writer = 1; writer <= kWriters; ++writer) {
        writers.push_back(Spawn([writer] {
            OpenKey key;
            if (key.Open() != ERROR_SUCCESS) {
                return false;
            }
            for (DWORD round = 0; round < 20; ++round) {
                const RegistryDwordValue pair[] = {{WIDE("ENABLE"), writer}, {WIDE("LEVEL"), writer * 100}};
                if (SetRegistryDwordValues(key.get(), pair, 2) != ERROR_SUCCESS) {
                    return false;
                }
            }
            return true;
        }));
        ASSERT_GT(writers.back(), 0);
    }
    int torn = 0;
    for (size_t running = writers.size(); running > 0;) {
        int status = 0;
        if (waitpid(-1, &status, WNOHANG) > 0) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            --running;
            continue;
        }
        const std::string text = registry.Read();
        const DWORD enable = DwordInText(text, "ENABLE");
        const DWORD level = DwordInText(text, "LEVEL");
        torn += level == enable * 100 || (enable == 1 && level == 9) ? 0 : 1;
    }
    EXPECT_EQ(torn, 0) << "reads that found one writer's ENABLE beside another's LEVEL";
    const std::string text = registry.Read();
    EXPECT_EQ(DwordInText(text, "LEVEL"), DwordInText(text, "ENABLE") * 100);
}

}  // namespace
