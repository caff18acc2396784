// The mount's open-file table without a mount: one open file per folded
// name, descriptors counted, names followed through renames and lost to
// unlinks, and all of it from many threads at once; and the names the
// mount hides.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "lower/fat_rules/name_matching.h"
#include "storage/fuse/hidden_names.h"
#include "storage/fuse/open_file_table.h"

namespace {

using Entry = OpenFileTable::Entry;

class OpenFileTableTest : public ::testing::Test {
protected:
    // An open file with no filter handle: the table never calls the filter.
    Entry MakeFile(const WString& path) { return std::make_shared<OpenFile>(filter_, INVALID_HANDLE_VALUE, path, true); }

    // Value-initialized, so every entry in it is zero.
    FilterEntries filter_{};
    OpenFileTable table_;
};

TEST_F(OpenFileTableTest, EverySpellingOfANameFindsOneFile) {
    Entry file = MakeFile(WIDE("\\Docs\\Readme.txt"));
    table_.Add(file);
    for (const WCHAR* spelling : {WIDE("\\Docs\\Readme.txt"), WIDE("\\DOCS\\README.TXT"), WIDE("\\docs\\readme.txt"),
                                  WIDE("\\dOcS\\rEaDmE.TxT")}) {
        EXPECT_EQ(table_.ByName(spelling), file) << ToUtf8(spelling);
    }
    // Lookup folds case but matches the whole name, so a longer name and the directory holding the
    // file both find nothing.
    EXPECT_EQ(table_.ByName(WIDE("\\Docs\\Readme.txt2")), nullptr);
    EXPECT_EQ(table_.ByName(WIDE("\\Docs")), nullptr);
}

TEST_F(OpenFileTableTest, TheLastDescriptorReleasedClosesTheFile) {
    Entry file = MakeFile(WIDE("\\shared.db"));
    // Add gives the file its first descriptor; AddDescriptor adds further ids to the same entry,
    // here once through a lookup by another spelling.
    const uint64_t first = table_.Add(file);
    const uint64_t second = table_.AddDescriptor(table_.ByName(WIDE("\\SHARED.DB")));
    const uint64_t third = table_.AddDescriptor(file);
    EXPECT_EQ(table_.ById(second), file);

    Entry last;
    // While other descriptors remain, Release returns true and leaves last null; only the final
    // release hands the file back and drops both its name and its id.
    ASSERT_TRUE(table_.Release(second, &last));
    EXPECT_EQ(last, nullptr);
    ASSERT_TRUE(table_.Release(first, &last));
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(table_.ByName(WIDE("\\shared.db")), file);
    EXPECT_FALSE(table_.Release(first, &last)) << "released twice";

    ASSERT_TRUE(table_.Release(third, &last));
    EXPECT_EQ(last, file);
    EXPECT_EQ(table_.ByName(WIDE("\\shared.db")), nullptr);
    EXPECT_EQ(table_.ById(third), nullptr);
}

TEST_F(OpenFileTableTest, OpenFilesFollowARename) {
    struct Case {
        const WCHAR* opened;
        const WCHAR* source;
        const WCHAR* target;
        const WCHAR* after;  // the open file's name afterwards
    };
    // Covers a plain rename, a case-only rename that takes the target's spelling, and a folded
    // directory rename that keeps the path below it; "\\dir2\\f" and "\\di\\f" share leading
    // characters with "\\dir" but are not under it, so the match must end at a separator.
    const Case cases[] = {
        {WIDE("\\a.txt"), WIDE("\\a.txt"), WIDE("\\b.txt"), WIDE("\\b.txt")},
        {WIDE("\\readme.txt"), WIDE("\\README.TXT"), WIDE("\\ReadMe.Txt"), WIDE("\\ReadMe.Txt")},
        {WIDE("\\dir\\deep\\f"), WIDE("\\DIR"), WIDE("\\moved"), WIDE("\\moved\\deep\\f")},
        {WIDE("\\dir2\\f"), WIDE("\\dir"), WIDE("\\moved"), WIDE("\\dir2\\f")},
        {WIDE("\\di\\f"), WIDE("\\dir"), WIDE("\\moved"), WIDE("\\di\\f")},
    };
    for (const Case& c : cases) {
        OpenFileTable table;
        Entry file = MakeFile(c.opened);
        const uint64_t id = table.Add(file);
        table.Move(c.source, c.target);
        EXPECT_EQ(file->path, WString(c.after)) << ToUtf8(c.opened);
        EXPECT_EQ(table.ByName(c.after), file) << ToUtf8(c.opened);
        // The old name is checked gone only when it differs after folding, because after the
        // case-only rename the old spelling still finds the file.
        if (WString(c.after) != c.opened && FoldName(c.after) != FoldName(c.opened)) {
            EXPECT_EQ(table.ByName(c.opened), nullptr) << ToUtf8(c.opened);
        }
        Entry last;
        ASSERT_TRUE(table.Release(id, &last));
        EXPECT_EQ(last, file);
        EXPECT_EQ(table.ByName(c.after), nullptr);
    }
}

TEST_F(OpenFileTableTest, AnUnlinkedFileKeepsItsDescriptorsButNotItsName) {
    Entry inside = MakeFile(WIDE("\\dir\\f"));
    Entry beside = MakeFile(WIDE("\\dir.txt"));
    const uint64_t insideId = table_.Add(inside);
    table_.Add(beside);
    EXPECT_EQ(table_.AtOrUnder(WIDE("\\DIR")), std::vector<Entry>{inside});

    // Detach empties the path of the file under the name and drops it from name lookup, while its
    // descriptor id still resolves.
    table_.Detach(WIDE("\\Dir"));
    EXPECT_TRUE(inside->path.empty());
    EXPECT_EQ(table_.ByName(WIDE("\\dir\\f")), nullptr);
    EXPECT_EQ(table_.ById(insideId), inside);
    EXPECT_EQ(table_.ByName(WIDE("\\dir.txt")), beside);

    // A new file under the old name is another file.
    Entry newcomer = MakeFile(WIDE("\\dir\\f"));
    table_.Add(newcomer);
    Entry last;
    ASSERT_TRUE(table_.Release(insideId, &last));
    EXPECT_EQ(last, inside);
    EXPECT_EQ(table_.ByName(WIDE("\\dir\\f")), newcomer);
}

TEST_F(OpenFileTableTest, TakeAllHandsOverEveryOpenFileOnce) {
    Entry a = MakeFile(WIDE("\\a"));
    Entry b = MakeFile(WIDE("\\b"));
    table_.Add(a);
    table_.AddDescriptor(a);
    table_.Add(b);
    table_.Detach(WIDE("\\b"));
    // Here a holds two descriptors and b has lost its name, yet each comes back once; sorting
    // makes the check independent of the table's order.
    std::vector<Entry> all = table_.TakeAll();
    std::sort(all.begin(), all.end());
    std::vector<Entry> expected{a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
    EXPECT_EQ(table_.ByName(WIDE("\\a")), nullptr);
    EXPECT_TRUE(table_.TakeAll().empty());
}

// Threads open, share, rename and release files of one table as FUSE's
// threads do (each open that finds no file adds one, under a lock of the
// caller's as the bridge's names lock). Every file is handed back as last
// exactly once, and the table ends empty.
TEST_F(OpenFileTableTest, ManyThreadsAtOnce) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::mutex names;
    std::atomic<int> closed{0};
    std::atomic<int> opened{0};
    auto worker = [&](int index) {
        const WString own = WIDE("\\own") + ToUtf16(std::to_string(index));
        for (int round = 0; round < kRounds; ++round) {
            // Even rounds use the shared name and odd rounds the thread's own; every fourth round
            // looks up the folded spelling, which must find the same file.
            const WString name = round % 2 == 0 ? WString(WIDE("\\Shared")) : own;
            uint64_t id = 0;
            {
                // Holding names across the lookup and the Add keeps two threads from both adding a
                // file for "\\Shared".
                std::lock_guard<std::mutex> lock(names);
                if (Entry found = table_.ByName(round % 4 == 0 ? FoldName(name) : name)) {
                    id = table_.AddDescriptor(found);
                } else {
                    id = table_.Add(MakeFile(name));
                    ++opened;
                }
                // Rounds 1, 11, 21 and so on are odd, so the thread holds a descriptor on its own
                // name while moving that file away and back.
                if (round % 10 == 1) {
                    table_.Move(own, own + WIDE(".moved"));
                    table_.Move(own + WIDE(".moved"), own);
                }
            }
            EXPECT_NE(table_.ById(id), nullptr);
            table_.AtOrUnder(WIDE("\\"));
            std::lock_guard<std::mutex> lock(names);
            Entry last;
            ASSERT_TRUE(table_.Release(id, &last));
            if (last) {
                ++closed;
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back(worker, i);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Each Add creates one file and each last release hands one back, so equal counts mean no file
    // was handed back twice or left open.
    EXPECT_EQ(closed.load(), opened.load());
    EXPECT_TRUE(table_.TakeAll().empty());
}

TEST(HiddenNamesTest, WorkingCopiesAreHiddenInEveryCaseUnlessAProgramMadeThem) {
    struct Case {
        const WCHAR* name;
        bool hidden;
    };
    // Hidden in any case: "TMP" with one to ten digits directly under the root; not hidden: no
    // digits, eleven digits, an extension, a letter after TMP, a subdirectory, or a name a program
    // made.
    const Case cases[] = {
        {WIDE("\\TMP12"), true},        {WIDE("\\tmp12"), true},       {WIDE("\\Tmp0"), true},
        {WIDE("\\TMP1234567890"), true}, {WIDE("\\TMP"), false},        {WIDE("\\TMP12345678901"), false},
        {WIDE("\\TMP12.txt"), false},   {WIDE("\\TMPx"), false},       {WIDE("\\sub\\TMP12"), false},
        {WIDE("\\TMP7"), false},        {WIDE("\\tmp8"), false},
    };
    HiddenNames names;
    // Program names match in any case, so noting "\\tmp7" keeps "\\TMP7" visible; noting a name
    // that is not temporary changes nothing.
    names.NoteProgramName(WIDE("\\tmp7"));
    names.NoteProgramName(WIDE("\\TMP8"));
    names.NoteProgramName(WIDE("\\not-temporary"));
    for (const Case& c : cases) {
        EXPECT_EQ(names.IsHidden(c.name), c.hidden) << ToUtf8(c.name);
    }
    // Forgetting the name by a third spelling removes the note, so the name is hidden again.
    names.ForgetProgramName(WIDE("\\Tmp7"));
    EXPECT_TRUE(names.IsHidden(WIDE("\\TMP7")));
}

}  // namespace
