// Every lower call of an open-write-close cycle made to fail in turn, once
// and from then on: the stored file always holds its old or its new content
// whole, a program that reads first reads only the old content, and a
// transient fault leaves no temporary file behind.
#include <algorithm>
#include <string>

#include "filter/packed/packed_format.h"
#include "tests/filter/filter_fixture.h"
#include "tests/filter/program_cycle.h"
#include "tests/support/sample_content.h"
#include "tests/support/settings_seed.h"

namespace {

struct Scenario {
    const char* what;
    bool packedBefore;
    DWORD enable;
    DWORD level;
    size_t size;
    bool magic;  // the new content begins with the packed-file magic
    // The program reads the file through, then writes at the end; otherwise
    // it empties the file first.
    bool appends = false;
};

const Scenario kScenarios[] = {
    {"plain, compression on", false, 1, 9, 5000, false},
    {"packed, compression on", true, 1, 9, 5000, false},
    {"packed, compression off", true, 0, 9, 5000, false},
    {"packed, packing fails", true, 1, 12, 5000, false},
    {"plain, packing fails", false, 1, 12, 5000, false},
    {"packed, growing to 64 KiB", true, 1, 6, 65536, false},
    {"packed, empty", true, 1, 9, 0, false},
    {"packed, compression off, the magic", true, 0, 9, 5000, true},
    {"plain, compression off, the magic", false, 0, 9, 5000, true},
    {"packed, read through and appended to", true, 1, 9, 1000, false, true},
};

class FaultSweepTest : public FilterTest {
protected:
    // One cycle; returns whether the fault was reached.
    bool RunCycle(const Scenario& s, unsigned long countdown, bool persistent) {
        const std::vector<BYTE> oldContent = SampleText(4000);
        std::vector<BYTE> newContent = SampleBinary(s.size);
        if (s.magic) {
            std::copy(kPackedMagic, kPackedMagic + 2, newContent.begin());
        }
        for (const WString& name : lower_.Files()) {
            lower_.Restart();
            MRV_SetFileAttributesW(filter_, name.c_str(), FILE_ATTRIBUTE_ARCHIVE);
            MRV_DeleteFileW(filter_, name.c_str());
        }
        lower_.PutFile(W("\\f"), s.packedBefore ? PackedImage(oldContent) : oldContent);
        SeedSettings(s.enable, s.level);
        lower_.ClearFaults();
        lower_.Inject(Fault{countdown, persistent, {}, {}, ERROR_GEN_FAILURE});

        lower_.ClearLog();
        lower_.EnableLog(true);

        // What the handle holds when it is closed: the caller's own calls may fail too.
        std::vector<BYTE> handleContent = oldContent;
        BOOL closed = TRUE;
        HANDLE file = Open(W("\\f"), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
        if (file != INVALID_HANDLE_VALUE) {
            handleContent = WriteLikeAProgram(Word(file), oldContent, newContent, s.appends);
            closed = Close(file);
        }
        bool reached = lower_.Injected() > 0;
        lower_.ClearFaults();
        lower_.Restart();
        const std::vector<LoggedCall> log = lower_.Log();
        lower_.EnableLog(false);

        const std::vector<BYTE> stored = lower_.Content(W("\\f")).value_or(std::vector<BYTE>{});
        const std::vector<BYTE> content = StoredContent(W("\\f"));
        bool whole = content == oldContent || content == handleContent;
        if (!lower_.Exists(W("\\f"))) {
            // Only between the delete and the move: the content is whole under a temporary name.
            bool kept = false;
            for (const WString& name : TemporaryFiles()) {
                kept = kept || StoredContent(name) == handleContent;
            }
            EXPECT_TRUE(kept) << "lost between delete and move";
        } else {
            EXPECT_TRUE(whole) << "stored file holds " << content.size() << " bytes of neither content";
        }
        if (!persistent && lower_.Exists(W("\\f"))) {
            // A temporary file stays only where the fault refused its delete,
            // or where a close that returned FALSE kept the handle's content
            // in it for recovery.
            for (const WString& name : TemporaryFiles()) {
                bool refused = false;
                for (const LoggedCall& call : log) {
                    refused = refused || (call.entry == LowerEntry::DeleteFileW && call.error != 0 &&
                                          !call.names.empty() && call.names[0] == name);
                }
                bool keepsTheContent = !closed && StoredContent(name) == handleContent;
                EXPECT_TRUE(refused || keepsTheContent) << ToUtf8(name) << " left behind";
            }
        }
        return reached;
    }
};

TEST_F(FaultSweepTest, EveryLowerCallFailedOnceAndFromThenOn) {
    for (const Scenario& s : kScenarios) {
        for (bool persistent : {false, true}) {
            unsigned long countdown = 1;
            for (; countdown < 10000; ++countdown) {
                SCOPED_TRACE(std::string(s.what) + (persistent ? ", persistent" : ", once") + ", call " +
                             std::to_string(countdown));
                if (!RunCycle(s, countdown, persistent)) {
                    break;
                }
            }
            EXPECT_GT(countdown, 10u) << s.what;  // the sweep visited the cycle's calls
        }
    }
}

}  // namespace
