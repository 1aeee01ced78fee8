/*
 * Checks the host file calls against plain byte vectors that say what the file should hold. The
 * read-only tests share a fixture that opens a new 300000-byte file for each test, so each starts
 * at position 0; the others open their own files to check creation, writing, handle numbers and
 * failures. Results pass through small helpers: seekTo splits an offset for the host call,
 * readBytes shortens its result to what was delivered, and slice cuts the expected bytes the same
 * way at the end of the file. Reads and writes move a position kept per handle, so the order of
 * calls within a test matters.
 */
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/Quorvel.h"
#include "tests/support/TempFile.h"

namespace {

using clptest::TempFile;
using Bytes = std::vector<uint8_t>;

// The same seed gives the same bytes on every run, so a failure can be repeated. Each generator
// value is cut to its low 8 bits.
Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (auto& b : bytes) b = uint8_t(random());
    return bytes;
}

// The host call takes the offset as two 32-bit halves, low half first. Going through unsigned
// keeps the bit pattern: 4 GiB becomes low 0 and high 1, and -1 becomes -1 in both halves.
int32_t seekTo(int32_t h, int64_t offset, int32_t origin = 0) {
    return hostFileSeek(h, int32_t(uint32_t(uint64_t(offset))), int32_t(uint64_t(offset) >> 32), origin);
}

Bytes readBytes(int32_t h, uint32_t count) {
    Bytes out(count);
    const int32_t got = hostFileRead(h, out.data(), count);
    // A failed read (-1) and the end of the file (0) both give an empty vector, so tests that must
    // tell them apart call hostFileRead directly.
    out.resize(got > 0 ? size_t(got) : 0);
    return out;
}

Bytes slice(const Bytes& bytes, size_t from, size_t count) {
    // Both limits are clamped, so a range that runs over the end is cut just as a read would be:
    // 100 bytes from 299950 of 300000 give 50, and a start beyond the end gives none.
    from = std::min(from, bytes.size());
    count = std::min(count, bytes.size() - from);
    return Bytes(bytes.begin() + long(from), bytes.begin() + long(from + count));
}

// A file larger than several read buffers, opened read-only.
class ReadFile : public ::testing::Test {
protected:
    void SetUp() override {
        handle = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
        ASSERT_GT(handle, 0);
    }
    void TearDown() override { EXPECT_EQ(hostFileClose(handle), 0); }

    // Must stay declared before file, which is initialised from it; members are built in the order
    // of declaration.
    const Bytes bytes = randomBytes(300000, 7);
    TempFile file{bytes, "qv-read"};
    int32_t handle = -1;
};

TEST_F(ReadFile, SequentialReadsOfEverySizeMatchTheFile) {
    // Sizes that straddle the buffer's edges: small ones, one just under and over 64 KiB,
    // and reads larger than the buffer that start inside it.
    const uint32_t sizes[] = {89, 1, 4095, 65535, 7, 65536, 65537, 100000, 3};
    size_t offset = 0;
    for (size_t i = 0; offset < bytes.size(); ++i) {
        const uint32_t size = sizes[i % (sizeof sizes / sizeof sizes[0])];
        const Bytes got = readBytes(handle, size);
        // This has to be an ASSERT: an empty read would leave offset where it is and the loop
        // would never end. The first seven sizes add up to 200800, so the eighth read asks for
        // 100000 bytes and gets the last 99200.
        ASSERT_EQ(got, slice(bytes, offset, size)) << "read " << i << " at " << offset;
        offset += got.size();
    }
    EXPECT_EQ(offset, bytes.size());
    EXPECT_EQ(hostFileRead(handle, nullptr, 0), 0);
    uint8_t past[10];
    EXPECT_EQ(hostFileRead(handle, past, 10), 0);  // at the end
}

TEST_F(ReadFile, DirectoryEntrySizedReadsMatchTheFile) {
    size_t offset = 0;
    for (; offset + 89 <= bytes.size(); offset += 89)
        ASSERT_EQ(readBytes(handle, 89), slice(bytes, offset, 89)) << offset;
    // 3370 whole entries cover 299930 bytes, which leaves 70 for this read.
    EXPECT_EQ(readBytes(handle, 89), slice(bytes, offset, 89));  // the short tail
}

struct SeekCase {
    const char* name;
    int64_t offset;
    int32_t origin;
    int64_t expected;  // position afterwards
};

TEST_F(ReadFile, SeeksFromEveryOriginLandWhereExpected) {
    const int64_t size = int64_t(bytes.size());
    // The order of the cases matters. Each one also reads 100 bytes, and the relative seeks start
    // from where that read ended: 200000 + 100 + 5 = 200105, then 200105 + 100 - 1000 = 199205.
    const SeekCase cases[] = {
        {"back inside the buffer", 10, 0, 10},
        {"forward inside the buffer", 60000, 0, 60000},
        {"beyond the buffer", 200000, 0, 200000},
        {"relative forward", 5, 1, 200000 + 100 + 5},
        {"relative back", -1000, 1, 200105 + 100 - 1000},
        {"from the end", -89, 2, size - 89},
        {"to the end", 0, 2, size},
        {"back to the start", 0, 0, 0},
        {"at a buffer edge", 65536, 0, 65536},
        {"just before it", 65535, 0, 65535},
    };
    for (const SeekCase& c : cases) {
        ASSERT_EQ(seekTo(handle, c.offset, c.origin), 0) << c.name;
        EXPECT_EQ(readBytes(handle, 100), slice(bytes, size_t(c.expected), 100)) << c.name;
    }
}

TEST_F(ReadFile, BadSeeksFailAndKeepThePosition) {
    ASSERT_EQ(seekTo(handle, 1000), 0);
    EXPECT_EQ(seekTo(handle, -1), -1);
    // From position 1000 this would land at -1000. A relative seek is refused for its target, not
    // for being negative.
    EXPECT_EQ(seekTo(handle, -2000, 1), -1);
    EXPECT_EQ(seekTo(handle, 0, 3), -1);  // no such origin
    EXPECT_EQ(readBytes(handle, 10), slice(bytes, 1000, 10));
}

// Passes the halves directly instead of through seekTo, so the meaning of each argument is checked
// on its own. A seek past the end succeeds; only the read after it comes back empty.
TEST_F(ReadFile, SeekTakesTheHighHalfOfTheOffset) {
    ASSERT_EQ(hostFileSeek(handle, 0, 1, 0), 0);  // 4 GiB: past the end, nothing to read
    EXPECT_EQ(readBytes(handle, 10), Bytes());
    ASSERT_EQ(hostFileSeek(handle, -1, -1, 2), 0);  // -1 from the end, sign-extended
    EXPECT_EQ(readBytes(handle, 10), slice(bytes, bytes.size() - 1, 1));
}

TEST_F(ReadFile, WriteOnAReadOnlyHandleFails) {
    const uint8_t byte = 1;
    EXPECT_LE(hostFileWrite(handle, &byte, 1), 0);
    // The refused write must not move the position either: the first four bytes are still next.
    EXPECT_EQ(readBytes(handle, 4), slice(bytes, 0, 4));
}

TEST(Files, MissingFileDoesNotOpenForReading) {
    TempFile missing = TempFile::unused("qv-missing");
    const int32_t before = qvOpenHandleCount();
    EXPECT_EQ(hostFileOpen(missing.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE), INVALID_FILE_HANDLE);
    EXPECT_EQ(hostFileOpen(nullptr, FILE_OPEN_READ_ONLY, FILE_MODE_READABLE), INVALID_FILE_HANDLE);
    // An open that fails must not leave a handle behind in the count.
    EXPECT_EQ(qvOpenHandleCount(), before);
}

TEST(Files, ReadWriteCreatesAMissingFile) {
    TempFile file = TempFile::unused("qv-create");
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    ASSERT_GT(h, 0);
    const Bytes bytes = randomBytes(70000, 3);
    // 70000 bytes are more than 64 KiB, so the write does not fit in one buffer of that size.
    EXPECT_EQ(hostFileWrite(h, bytes.data(), uint32_t(bytes.size())), 70000);
    EXPECT_EQ(hostFileClose(h), 0);
    EXPECT_EQ(file.contents(), bytes);

    // Created writable: it opens for writing again.
    const int32_t again = hostFileOpen(file.name(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    EXPECT_GT(again, 0);
    hostFileClose(again);
}

TEST(Files, ReadWriteDoesNotTruncate) {
    const Bytes bytes = randomBytes(1000, 5);
    TempFile file(bytes, "qv-keep");
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    ASSERT_GT(h, 0);
    const uint8_t head[4] = {0xC3, 0x50, 0, 1};
    EXPECT_EQ(hostFileWrite(h, head, 4), 4);
    hostFileClose(h);
    // Only the first 4 bytes change; the other 996 must survive both the open and the write.
    Bytes expected = bytes;
    std::memcpy(expected.data(), head, 4);
    EXPECT_EQ(file.contents(), expected);
}

TEST(Files, ReadsAfterWritesSeeTheWrittenBytes) {
    Bytes bytes = randomBytes(100000, 9);
    TempFile file(bytes, "qv-rw");
    const int32_t h = hostFileOpen(file.name(), FILE_OPEN_READ_WRITE_CREATE, FILE_MODE_WRITABLE);
    ASSERT_GT(h, 0);
    ASSERT_EQ(readBytes(h, 100), slice(bytes, 0, 100));  // the buffer now holds 0..64 KiB

    const Bytes patch = randomBytes(50, 11);
    ASSERT_EQ(seekTo(h, 40), 0);
    // The patch covers bytes 40 to 89, which the read above has already brought into the buffer. A
    // buffer left as it was would give the old bytes in the read from 0 below.
    ASSERT_EQ(hostFileWrite(h, patch.data(), 50), 50);  // inside the buffered bytes
    std::memcpy(bytes.data() + 40, patch.data(), 50);
    EXPECT_EQ(readBytes(h, 10), slice(bytes, 90, 10));  // the position moved past the write
    ASSERT_EQ(seekTo(h, 0), 0);
    EXPECT_EQ(readBytes(h, 200), slice(bytes, 0, 200));

    // Writing past the end grows the file; the gap reads as zeros.
    ASSERT_EQ(seekTo(h, 0, 2), 0);
    // The seek to the end gives 100000 and this one 100010, so writing 5 bytes makes the file
    // 100015 long. Going back 15 from the new end lands on 100000, where the gap of 10 zeros
    // begins.
    ASSERT_EQ(seekTo(h, 10, 1), 0);
    ASSERT_EQ(hostFileWrite(h, patch.data(), 5), 5);
    ASSERT_EQ(seekTo(h, -15, 2), 0);
    Bytes tail(10, 0);
    tail.insert(tail.end(), patch.begin(), patch.begin() + 5);
    EXPECT_EQ(readBytes(h, 100), tail);
    hostFileClose(h);
}

TEST(Files, InvalidHandlesFailWithoutHarm) {
    TempFile file(randomBytes(10, 1), "qv-invalid");
    const int32_t closed = hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE);
    ASSERT_GT(closed, 0);
    ASSERT_EQ(hostFileClose(closed), 0);
    uint8_t buffer[4] = {};
    // Nothing is opened between the close and this loop, so the number in closed cannot have been
    // given to a new handle.
    for (const int32_t h : {0, -1, -5, 100000, closed}) {
        EXPECT_EQ(hostFileRead(h, buffer, 4), -1) << h;
        EXPECT_EQ(hostFileWrite(h, buffer, 4), -1) << h;
        EXPECT_EQ(hostFileSeek(h, 0, 0, 0), -1) << h;
        EXPECT_EQ(hostFileClose(h), -1) << h;
    }
}

TEST(Files, HandlesAreSmallPositiveAndCounted) {
    TempFile file(randomBytes(10, 1), "qv-count");
    const int32_t before = qvOpenHandleCount();
    std::vector<int32_t> handles;
    for (int i = 0; i < 20; ++i) handles.push_back(hostFileOpen(file.name(), FILE_OPEN_READ_ONLY, FILE_MODE_READABLE));
    for (int32_t h : handles) {
        EXPECT_GT(h, 0);
        EXPECT_LT(h, 4096);
    }
    EXPECT_EQ(qvOpenHandleCount(), before + 20);
    // Each handle keeps its own position.
    uint8_t a[3], b[5];
    EXPECT_EQ(hostFileRead(handles[0], a, 3), 3);
    EXPECT_EQ(hostFileRead(handles[1], b, 5), 5);
    // Handle 0 goes on at byte 3. If the position were shared, the 5 bytes read through handle 1
    // would have pushed it to 8.
    EXPECT_EQ(hostFileRead(handles[0], a, 3), 3);
    EXPECT_EQ(a[0], file.contents()[3]);
    for (int32_t h : handles) hostFileClose(h);
    EXPECT_EQ(qvOpenHandleCount(), before);
}

}  // namespace
