// The mount options of a FAT card's mount, as vfat takes them, down to the
// modes every file and directory of the mount shows: 0777 less the masks
// (by default the mounting process's umask), showexec keeping execute bits
// for programs only, and the read-only attribute taking the write bits.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cli/posix/mount_options.h"

namespace {

std::string Octal(mode_t mode) {
    char text[16];
    std::snprintf(text, sizeof(text), "0%o", static_cast<unsigned>(mode));
    return text;
}

// The umask of the test process for one scope: the default masks come from it.
class ProcessUmask {
public:
    explicit ProcessUmask(mode_t mask) : saved_(umask(mask)) {}
    ~ProcessUmask() { umask(saved_); }

private:
    mode_t saved_;
};

// What the mount shows for one entry, the same whichever way the bridge
// finds it: by a search (its cFileName), open (its volume path), or by its
// attributes and name alone.
mode_t Shown(const MountOwnership& ownership, const std::u16string& path, DWORD attributes) {
    const StatMapping mapping(ownership);
    const std::u16string leaf = path.substr(path.rfind(u'\\') + 1);
    WIN32_FIND_DATAW found{};
    found.dwFileAttributes = attributes;
    leaf.copy(found.cFileName, leaf.size());
    struct stat byName{};
    mapping.FillStored(found, attributes, nullptr, &byName);
    const BY_HANDLE_FILE_INFORMATION information{};
    struct stat open{};
    mapping.FillOpen(information, attributes, path.c_str(), &open);
    struct stat kind{};
    mapping.FillKind(attributes, leaf.c_str(), &kind);
    EXPECT_EQ(Octal(open.st_mode), Octal(byName.st_mode));
    EXPECT_EQ(Octal(kind.st_mode), Octal(byName.st_mode));
    const mode_t type = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? S_IFDIR : S_IFREG;
    EXPECT_EQ(byName.st_mode & S_IFMT, type);
    return byName.st_mode & 07777;
}

TEST(MountOptionsTest, MasksAndShowexecSetTheModesShown) {
    constexpr DWORD kFile = FILE_ATTRIBUTE_ARCHIVE;
    constexpr DWORD kDirectory = FILE_ATTRIBUTE_DIRECTORY;
    constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
    const struct {
        const char* options;
        mode_t processUmask;
        mode_t script;             // \s.sh
        mode_t program;            // \TOOLS\SETUP.EXE
        mode_t directory;          // \BIN.COM: a directory's name never counts
        mode_t readOnlyScript;     // \s.sh, read-only
        mode_t readOnlyProgram;    // \TOOLS\SETUP.EXE, read-only
        mode_t readOnlyDirectory;  // \BIN.COM, read-only
    } cases[] = {
        // Without masks, the process's umask is both.
        {"", 022, 0755, 0755, 0755, 0555, 0555, 0555},
        {"", 077, 0700, 0700, 0700, 0500, 0500, 0500},
        {"", 0, 0777, 0777, 0777, 0555, 0555, 0555},
        {"uid=1000,gid=1000", 027, 0750, 0750, 0750, 0550, 0550, 0550},
        // umask= sets both masks, fmask= and dmask= one; the last given holds.
        {"umask=027", 077, 0750, 0750, 0750, 0550, 0550, 0550},
        {"fmask=0133,dmask=022", 077, 0644, 0644, 0755, 0444, 0444, 0555},
        {"fmask=0177", 022, 0600, 0600, 0755, 0400, 0400, 0555},
        {"dmask=0", 077, 0700, 0700, 0777, 0500, 0500, 0555},
        {"umask=077,fmask=022", 0, 0755, 0755, 0700, 0555, 0555, 0500},
        {"fmask=022,umask=077", 0, 0700, 0700, 0700, 0500, 0500, 0500},
        {"umask=0777", 022, 0, 0, 0, 0, 0, 0},
        // showexec: execute bits for .exe, .com and .bat files only.
        {"showexec", 022, 0644, 0755, 0755, 0444, 0555, 0555},
        {"showexec", 077, 0600, 0700, 0700, 0400, 0500, 0500},
        {"umask=0,showexec", 022, 0666, 0777, 0777, 0444, 0555, 0555},
        {"showexec,fmask=0177,dmask=027", 0, 0600, 0600, 0750, 0400, 0400, 0550},
        {"ro,showexec,noexec", 002, 0664, 0775, 0775, 0444, 0555, 0555},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("-o ") + c.options + " with umask " + Octal(c.processUmask));
        const ProcessUmask mask(c.processUmask);
        MountOptions options;
        ASSERT_EQ(ApplyMountOptions({c.options}, &options), "");
        const MountOwnership& ownership = options.ownership;
        EXPECT_EQ(Octal(Shown(ownership, u"\\s.sh", kFile)), Octal(c.script));
        EXPECT_EQ(Octal(Shown(ownership, u"\\TOOLS\\SETUP.EXE", kFile)), Octal(c.program));
        EXPECT_EQ(Octal(Shown(ownership, u"\\BIN.COM", kDirectory)), Octal(c.directory));
        EXPECT_EQ(Octal(Shown(ownership, u"\\s.sh", kFile | kReadOnly)), Octal(c.readOnlyScript));
        EXPECT_EQ(Octal(Shown(ownership, u"\\TOOLS\\SETUP.EXE", kFile | kReadOnly)), Octal(c.readOnlyProgram));
        EXPECT_EQ(Octal(Shown(ownership, u"\\BIN.COM", kDirectory | kReadOnly)), Octal(c.readOnlyDirectory));
    }
}

TEST(MountOptionsTest, ShowexecKnowsProgramsByTheirLastExtensionInAnyCase) {
    const struct {
        const char16_t* name;
        bool program;
    } cases[] = {
        {u"run.exe", true},       {u"RUN.EXE", true},       {u"Setup.Com", true},    {u"x.bAt", true},
        {u"a.txt.exe", true},     {u"\\dir\\RUN.BAT", true}, {u"my prog.exe", true},  {u"s.sh", false},
        {u"a.exe.txt", false},    {u"exe", false},          {u"a.exec", false},      {u"a.ex", false},
        {u"a.exe~", false},       {u".bat", false},         {u"..exe", false},       {u" .com", false},
        {u"\\DIR.EXE\\f", false}, {u"\\DIR.EXE\\", false},  {u"", false},            {u"a.\u00e9xe", false},
    };
    for (const auto& c : cases) {
        const std::u16string name(c.name);
        EXPECT_EQ(HasProgramExtension(c.name), c.program) << std::string(name.begin(), name.end());
    }
}

TEST(MountOptionsTest, RefusesWhatVfatRefusesAndPassesFuseItsOwn) {
    const struct {
        const char* options;
        const char* refused;  // the option named in the refusal, or null
    } cases[] = {
        {"umask=0800", "umask=0800"}, {"fmask=rw", "fmask=rw"},     {"dmask=", "dmask="},
        {"umask=-1", "umask=-1"},     {"showexec=1", "showexec=1"}, {"ro,showexec=yes", "showexec=yes"},
        {"uid=abc", "uid=abc"},       {"ro,showexec,noexec", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        MountOptions options;
        const std::string refusal = ApplyMountOptions({c.options}, &options);
        if (c.refused != nullptr) {
            EXPECT_EQ(refusal.rfind(std::string(c.refused) + ":", 0), 0u) << refusal;
        } else {
            EXPECT_EQ(refusal, "");
            EXPECT_TRUE(options.ownership.showExec);
            EXPECT_EQ(options.fuseOptions, (std::vector<std::string>{"ro", "noexec"}));
        }
    }
    MountOptions plain;
    ASSERT_EQ(ApplyMountOptions({"umask=022", "ro"}, &plain), "");
    EXPECT_FALSE(plain.ownership.showExec);
}

}  // namespace
