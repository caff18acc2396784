/*
 * Test fixture that hooks the filter onto a lower volume and gives tests two views of each file:
 * through the filter (Open, Write, Close, Store, Load) and raw from the lower volume
 * (StoredContent, StoredPacked, TemporaryFiles, LogText). Arm and Disarm set and clear the lower
 * volume's faults and read and write limits. DecodePackedImage is the test side's own check of a
 * packed image. It reads the header's magic and stated length, inflates the rest with zlib, and
 * accepts the image only if it decodes to exactly that length with no bytes left over.
 */
#include "tests/filter/filter_fixture.h"

#include <zlib.h>

#include <algorithm>

#include "filter/packed/packed_format.h"
#include "tests/filter/program_cycle.h"
#include "tests/support/settings_seed.h"

bool DecodePackedImage(const std::vector<BYTE>& image, std::vector<BYTE>* content) {
    content->clear();
    // Shorter than a header, or not starting with the magic, is not a packed image; content is
    // left empty.
    if (image.size() < kPackedHeaderSize || !IsPackedMagic(image.data(), 2)) {
        return false;
    }
    DWORD stated = DecodeUnpackedLength(image.data() + 2);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        return false;
    }
    stream.next_in = const_cast<BYTE*>(image.data() + kPackedHeaderSize);
    stream.avail_in = static_cast<uInt>(image.size() - kPackedHeaderSize);
    // The output grows with what the stream yields, to one byte past the
    // stated length at most: a plain file that only begins with the magic
    // states any length up to 4 GiB, more than a 32-bit process can hold.
    constexpr ULONGLONG kPiece = 1 << 20;
    // One byte past the stated length lets an over-long stream show itself. Stated 5 with a stream
    // of 8 bytes: the output stops at 6, and the size check below rejects it.
    const ULONGLONG limit = ULONGLONG{stated} + 1;
    int result = Z_OK;
    // Stops at the stream's end, at any zlib error, or once the output reaches the limit.
    while (result == Z_OK && content->size() < limit) {
        const size_t before = content->size();
        const size_t piece = static_cast<size_t>(std::min(kPiece, limit - before));
        content->resize(before + piece);
        stream.next_out = content->data() + before;
        stream.avail_out = static_cast<uInt>(piece);
        result = inflate(&stream, Z_NO_FLUSH);
        // Trims the piece to what inflate actually produced, so content holds only decoded bytes.
        content->resize(before + piece - stream.avail_out);
    }
    // Whole only if the stream ended, consumed every input byte (nothing trails it) and yielded
    // exactly the stated length.
    bool whole = result == Z_STREAM_END && stream.avail_in == 0 && content->size() == stated;
    inflateEnd(&stream);
    return whole;
}

FilterTest::FilterTest() : FilterTest(VolumeGeometry{}) {}

// Seeds enable 1, level 9 before hooking, so a test that seeds nothing runs with compression on at
// level 9.
FilterTest::FilterTest(VolumeGeometry geometry) : lower_(geometry) {
    SeedSettings(1, 9);
    filter_ = MRV_HookVolume(reinterpret_cast<HANDLE>(static_cast<DWORD_PTR>(0xD15C)), lower_.Hooks());
}

FilterTest::~FilterTest() { MRV_UnhookVolume(filter_); }

void FilterTest::Arm(const LowerFailure& failure) {
    // A countdown of zero injects no fault; the read and write limits are applied either way.
    if (failure.fault.countdown != 0) {
        lower_.Inject(failure.fault);
    }
    lower_.LimitReads(failure.limitReads);
    lower_.LimitWrites(failure.limitWrites);
}

void FilterTest::Disarm() {
    lower_.ClearFaults();
    lower_.LimitReads(0);
    lower_.LimitWrites(0);
}

HANDLE FilterTest::Open(const WString& name, DWORD access, DWORD share, DWORD creation) {
    return MRV_CreateFileW(filter_, process_, name.c_str(), access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
}

std::vector<BYTE> FilterTest::ReadRest(HANDLE file) { return ::ReadRest(Word(file)); }

void FilterTest::Write(HANDLE file, const std::vector<BYTE>& content) {
    DWORD done = 0;
    ASSERT_TRUE(MRV_WriteFile(Word(file), content.data(), static_cast<DWORD>(content.size()), &done, nullptr));
    ASSERT_EQ(done, content.size());
}

BOOL FilterTest::Close(HANDLE file) { return MRV_CloseFile(Word(file)); }

// Any failed assertion here ends only this helper, so callers that must stop wrap it in
// ASSERT_NO_FATAL_FAILURE, as this does with Write.
void FilterTest::Store(const WString& name, const std::vector<BYTE>& content) {
    HANDLE file = Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_NO_FATAL_FAILURE(Write(file, content));
    ASSERT_TRUE(Close(file));
}

// Returns nullopt only when the open fails; the close's result is not checked.
std::optional<std::vector<BYTE>> FilterTest::Load(const WString& name) {
    HANDLE file = Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::vector<BYTE> content = ReadRest(file);
    Close(file);
    return content;
}

// Falls back to the raw bytes when the file is not packed or does not decode, and to empty when it
// does not exist.
std::vector<BYTE> FilterTest::StoredContent(const WString& name) {
    std::vector<BYTE> stored = lower_.Content(name).value_or(std::vector<BYTE>{});
    std::vector<BYTE> content;
    if (StoredPacked(name) && DecodePackedImage(stored, &content)) {
        return content;
    }
    return stored;
}

bool FilterTest::StoredPacked(const WString& name) {
    std::vector<BYTE> stored = lower_.Content(name).value_or(std::vector<BYTE>{});
    // The same header-size and magic test DecodePackedImage applies first.
    return stored.size() >= kPackedHeaderSize && IsPackedMagic(stored.data(), 2);
}

std::vector<WString> FilterTest::TemporaryFiles() const {
    std::vector<WString> found;
    for (const WString& name : lower_.Files()) {
        // A case-sensitive match on the first four characters, including the leading backslash.
        if (name.compare(0, 4, WIDE("\\TMP")) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

std::vector<std::string> FilterTest::LogText() const {
    std::vector<std::string> lines;
    for (const LoggedCall& call : lower_.Log()) {
        lines.push_back(call.Text());
    }
    return lines;
}
