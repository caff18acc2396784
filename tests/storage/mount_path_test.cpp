// Names as Linux programs give them to the mount: the volume path, or the
// errno that refuses a name the volume cannot hold as spelled.
#include <gtest/gtest.h>

#include <cerrno>

#include "storage/fuse/mount_path.h"

namespace {

TEST(MountPathTest, RefusesNamesThatWouldAliasOrSplit) {
    const struct {
        const char* spelled;
        int refusal;
        const WCHAR* volume;
    } cases[] = {
        {"/", 0, WIDE("\\")},
        {"/sub/note.txt", 0, WIDE("\\sub\\note.txt")},
        {"/caf\xc3\xa9.txt", 0, WIDE("\\caf\u00e9.txt")},
        {"/a\xef\xbf\xbd", 0, WIDE("\\a\ufffd")},  // U+FFFD spelled in UTF-8 is a name like any other
        {"/a\xfe", EILSEQ, nullptr},
        {"/a\xff", EILSEQ, nullptr},
        {"/half\xc3", EILSEQ, nullptr},
        {"/overlong\xc0\xaf", EILSEQ, nullptr},
        {"/surrogate\xed\xa0\x80", EILSEQ, nullptr},
        {"/sub\\note", EINVAL, nullptr},
        {"/\\", EINVAL, nullptr},
        {nullptr, ESTALE, nullptr},
    };
    for (const auto& c : cases) {
        WString volume;
        const char* shown = c.spelled != nullptr ? c.spelled : "(none)";
        EXPECT_EQ(MountPathToVolumePath(c.spelled, &volume), c.refusal) << shown;
        if (c.refusal == 0) {
            EXPECT_EQ(volume, WString(c.volume)) << shown;
        }
    }
}

}  // namespace
