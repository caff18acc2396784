// Small packed files opened for reading only are read from an image in
// memory: nothing is made on the card for them, a writer of the same name is
// seen by their readers at once, and the images held at once are bounded.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filter/packed/packed_format.h"
#include "storage/fuse/packed_images.h"
#include "tests/storage/bridge_fixture.h"

namespace {

class PackedImagesTest : public MountBridgeTest {
protected:
    // An open for reading, after the look-up the kernel makes first.
    fuse_file_info OpenToRead(const char* path) {
        struct stat status {};
        EXPECT_EQ(bridge_->GetAttributes(path, &status, nullptr), 0) << path;
        return Open(path, O_RDONLY);
    }

    std::string ReadFrom(fuse_file_info& info, size_t size, off_t offset = 0) {
        std::string buffer(size, '\0');
        const int done = bridge_->Read(buffer.data(), size, offset, &info);
        EXPECT_GE(done, 0);
        buffer.resize(done < 0 ? 0 : done);
        return buffer;
    }

    off_t SizeOf(fuse_file_info& info) {
        struct stat status {};
        EXPECT_EQ(bridge_->GetAttributes(nullptr, &status, &info), 0);
        return status.st_size;
    }

    size_t WorkingCopies() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root_)) {
            count += entry.path().filename().string().rfind("TMP", 0) == 0 ? 1 : 0;
        }
        return count;
    }
};

// A reader of a small packed file holds no handle of the card and no working
// copy; it reads the content, from any offset, and sees its size and mode.
TEST_F(PackedImagesTest, AReaderLeavesNothingOnTheCard) {
    const std::string content = std::string(5000, 'a') + std::string(5000, 'b');
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/small.txt", content));
    ASSERT_EQ(bridge_->ChangeMode("/small.txt", 0444, nullptr), 0);
    fuse_file_info reader = OpenToRead("/SMALL.TXT");
    EXPECT_EQ(WorkingCopies(), 0u);
    EXPECT_EQ(gate_->OpenHandles(), 0u);
    EXPECT_EQ(ReadFrom(reader, 20000), content);
    EXPECT_EQ(ReadFrom(reader, 10, 4995), "aaaaabbbbb");
    EXPECT_EQ(ReadFrom(reader, 10, 10000), "");
    EXPECT_EQ(ReadFrom(reader, 10, 1 << 30), "");
    struct stat status {};
    EXPECT_EQ(bridge_->GetAttributes(nullptr, &status, &reader), 0);
    EXPECT_EQ(status.st_size, 10000);
    EXPECT_EQ(status.st_mode & 0222, 0u);
    // Read-only, as the filter's open would have found it.
    fuse_file_info writer{};
    writer.flags = O_WRONLY;
    EXPECT_EQ(bridge_->Open("/small.txt", &writer), -EACCES);
    EXPECT_EQ(bridge_->Release(&reader), 0);
    EXPECT_EQ(gate_->OpenHandles(), 0u);
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// A change of the name through the mount reaches the readers that opened it
// before: from the change on, they read what the filter's handle holds. The
// file keeps the spelling it is stored under, whichever the reader used.
TEST_F(PackedImagesTest, ReadersSeeChangesMadeWhileTheyHoldTheFile) {
    struct Case {
        const char* what;
        std::function<void(MountBridge&)> change;
        std::string expected;
    };
    const std::string content(3000, 'c');
    const Case cases[] = {
        {"a write through another descriptor",
         [](MountBridge& bridge) {
             fuse_file_info writer{};
             writer.flags = O_RDWR;
             ASSERT_EQ(bridge.Open("/shared.txt", &writer), 0);
             EXPECT_EQ(bridge.Write("/shared.txt", "XY", 2, 0, &writer), 2);
             EXPECT_EQ(bridge.Release(&writer), 0);
         },
         "XY" + content.substr(2)},
        {"a truncate by name", [](MountBridge& bridge) { EXPECT_EQ(bridge.Truncate("/shared.txt", 7, nullptr), 0); },
         content.substr(0, 7)},
        {"an open with O_TRUNC",
         [](MountBridge& bridge) {
             fuse_file_info writer{};
             writer.flags = O_WRONLY | O_TRUNC;
             ASSERT_EQ(bridge.Open("/shared.txt", &writer), 0);
             EXPECT_EQ(bridge.Release(&writer), 0);
         },
         ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_NO_FATAL_FAILURE(WriteWhole("/shared.txt", content));
        fuse_file_info reader = OpenToRead("/SHARED.TXT");
        EXPECT_EQ(ReadFrom(reader, 100), content.substr(0, 100));
        ASSERT_NO_FATAL_FAILURE(test.change(*bridge_));
        EXPECT_EQ(SizeOf(reader), static_cast<off_t>(test.expected.size()));
        EXPECT_EQ(ReadFrom(reader, 5000), test.expected);
        EXPECT_EQ(bridge_->Release(&reader), 0);
        EXPECT_EQ(ReadWhole("/shared.txt"), test.expected);
        EXPECT_EQ(List("/"), (std::vector<std::string>{".", "..", "shared.txt"}));
    }
    EXPECT_TRUE(failures_.TakeAll().empty());
}

// The images held at once take at most PackedImages::kHeld bytes: an open
// past that goes through the filter, with a working copy.
TEST_F(PackedImagesTest, TheImagesHeldAreBounded) {
    const size_t fit = PackedImages::kHeld / PackedImages::kLargest;
    std::vector<std::string> names;
    for (size_t i = 0; i <= fit; ++i) {
        names.push_back("/large" + std::to_string(i) + ".bin");
        ASSERT_NO_FATAL_FAILURE(WriteWhole(names.back().c_str(), std::string(PackedImages::kLargest, 'a' + i % 26)));
    }
    std::vector<fuse_file_info> readers;
    for (size_t i = 0; i < fit; ++i) {
        readers.push_back(OpenToRead(names[i].c_str()));
    }
    EXPECT_EQ(WorkingCopies(), 0u);
    readers.push_back(OpenToRead(names[fit].c_str()));
    EXPECT_EQ(WorkingCopies(), 1u);
    for (size_t i = 0; i <= fit; ++i) {
        EXPECT_EQ(ReadFrom(readers[i], 3, PackedImages::kLargest - 3), std::string(3, 'a' + i % 26)) << names[i];
    }
    EXPECT_EQ(bridge_->Release(&readers[0]), 0);
    // The room given back serves the next open.
    fuse_file_info again = OpenToRead(names[0].c_str());
    EXPECT_EQ(WorkingCopies(), 1u);
    EXPECT_EQ(bridge_->Release(&again), 0);
    for (size_t i = 1; i <= fit; ++i) {
        EXPECT_EQ(bridge_->Release(&readers[i]), 0);
    }
    EXPECT_EQ(WorkingCopies(), 0u);
}

// A packed file whose stream is damaged gives no image: the open goes to
// the filter, which refuses it as it always did.
TEST_F(PackedImagesTest, ADamagedFileIsRefusedAsBefore) {
    ASSERT_NO_FATAL_FAILURE(WriteWhole("/damaged.txt", std::string(4000, 'd')));
    const std::filesystem::path stored = root_ / "damaged.txt";
    {
        std::fstream file(stored, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(kPackedHeaderSize + 2);
        file.write("\xff\xff\xff\xff", 4);
    }
    struct stat status {};
    ASSERT_EQ(bridge_->GetAttributes("/damaged.txt", &status, nullptr), 0);
    EXPECT_EQ(status.st_size, 4000);
    fuse_file_info reader{};
    reader.flags = O_RDONLY;
    EXPECT_EQ(bridge_->Open("/damaged.txt", &reader), -EIO);
    EXPECT_EQ(WorkingCopies(), 0u);
    EXPECT_EQ(gate_->OpenHandles(), 0u);
}

}  // namespace
