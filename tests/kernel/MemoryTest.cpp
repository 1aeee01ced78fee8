/*
 * Checks the host's allocator together with the records it keeps of live blocks and of bad frees.
 * The tests allocate, look a block up in the list of live blocks, free it, and expect the count to
 * return to where it started. Counts are compared with a value taken at the start of the test
 * rather than with zero, because the records are shared by the whole process and may already hold
 * blocks. The bad-free count is a separate record, and resetting it leaves the blocks alone.
 */
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorvel/Quorvel.h"

namespace {

// Reads up to the terminating zero, so a tag that was cut must still end in one.
std::u16string tagOf(const QvBlockInfo& info) { return std::u16string(info.file); }

// The live block at `block`, found through the bookkeeping; false when it is not listed.
bool findBlock(const void* block, QvBlockInfo* found) {
    // The spare entries also keep the vector from being empty when no block is live.
    std::vector<QvBlockInfo> blocks(size_t(qvLiveBlockCount()) + 8);
    const int32_t n = qvLiveBlocks(blocks.data(), int32_t(blocks.size()));
    // The call returns how many blocks are live, not how many it wrote, so the loop is bounded by
    // the room in the vector as well.
    for (int32_t i = 0; i < n && i < int32_t(blocks.size()); ++i) {
        if (blocks[size_t(i)].block == block) {
            *found = blocks[size_t(i)];
            return true;
        }
    }
    return false;
}

TEST(Memory, BlockIsZeroFilledAndRecordedWithItsTag) {
    const int32_t before = qvLiveBlockCount();
    auto* block = static_cast<uint8_t*>(hostAlloc(3, 100, 42, u"Common\\Clp"));
    ASSERT_NE(block, nullptr);
    // 3 elements of 100 bytes must give 300 zero bytes; the record below holds this product, not
    // the two factors.
    EXPECT_EQ(std::vector<uint8_t>(block, block + 300), std::vector<uint8_t>(300, 0));
    EXPECT_EQ(qvLiveBlockCount(), before + 1);

    QvBlockInfo info{};
    ASSERT_TRUE(findBlock(block, &info));
    EXPECT_EQ(info.size, 300u);
    EXPECT_EQ(info.line, 42);
    EXPECT_EQ(tagOf(info), u"Common\\Clp");

    EXPECT_EQ(hostFree(block, 43, u"Common\\Clp"), 1);
    EXPECT_EQ(qvLiveBlockCount(), before);
    EXPECT_FALSE(findBlock(block, &info));
}

TEST(Memory, LongTagIsCutAndMissingTagIsEmpty) {
    const std::u16string longTag(40, u'x');
    void* tagged = hostAlloc(1, 1, 1, longTag.c_str());
    void* untagged = hostAlloc(1, 1, 2, nullptr);
    QvBlockInfo info{};
    ASSERT_TRUE(findBlock(tagged, &info));
    // Of the 40 characters the first 31 are kept.
    EXPECT_EQ(tagOf(info), std::u16string(31, u'x'));
    ASSERT_TRUE(findBlock(untagged, &info));
    EXPECT_EQ(tagOf(info), u"");
    hostFree(tagged, 3, nullptr);
    hostFree(untagged, 4, nullptr);
}

TEST(Memory, EmptyBlocksAreUniqueAndFreeable) {
    const int32_t before = qvLiveBlockCount();
    std::set<void*> blocks;
    // Gives the pairs 0 x 0, 1 x 0, 0 x 16 and 1 x 16, so either factor alone can make the block
    // empty. The set would merge equal addresses, which is why a size of 5 proves all of them
    // different.
    for (int i = 0; i < 4; ++i) blocks.insert(hostAlloc(i % 2, i / 2 == 0 ? 0u : 16u, 1, u"t"));
    blocks.insert(hostAlloc(0, 0, 1, u"t"));
    EXPECT_EQ(blocks.count(nullptr), 0u);
    EXPECT_EQ(blocks.size(), 5u);
    for (void* block : blocks) EXPECT_EQ(hostFree(block, 1, u"t"), 1);
    EXPECT_EQ(qvLiveBlockCount(), before);
}

struct TooBig {
    uint32_t count;
    uint32_t size;
};

// The test library finds this overload through the type's namespace and uses it to show the
// parameter as numbers.
void PrintTo(const TooBig& t, std::ostream* out) { *out << t.count << " x " << t.size; }

class MemoryTooBig : public ::testing::TestWithParam<TooBig> {};

// The product has to be judged in more than 32 bits. 0x10000 x 0x10000 wraps to 0, which would
// pass for an empty block, and those are granted; 2 x 0x80000001 wraps to 2 and would give a block
// far smaller than asked for.
TEST_P(MemoryTooBig, RefusedWithoutRecordingABlock) {
    const int32_t before = qvLiveBlockCount();
    EXPECT_EQ(hostAlloc(GetParam().count, GetParam().size, 1, u"t"), nullptr);
    EXPECT_EQ(qvLiveBlockCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Overflow, MemoryTooBig,
                         ::testing::Values(TooBig{0x10000, 0x10000},     // exactly 2^32
                                           TooBig{0xFFFFFFFF, 2},        // wraps to 2^32 - 2
                                           TooBig{2, 0x80000001},        // wraps to 2
                                           TooBig{0xFFFFFFFF, 0xFFFFFFFF},
                                           TooBig{1, 0xFFFFFFF0}));      // fits 32 bits, not memory

TEST(Memory, BadFreesAreCountedAndIgnored) {
    qvResetBadFrees();
    int onStack = 0;
    void* block = hostAlloc(1, 8, 1, u"t");
    // Stays allocated through the bad frees, so the pointer one byte into it lies inside a live
    // block.
    void* neighbour = hostAlloc(1, 8, 1, u"t");
    const int32_t live = qvLiveBlockCount();

    EXPECT_EQ(hostFree(&onStack, 1, u"t"), 0);                      // never allocated
    EXPECT_EQ(hostFree(static_cast<char*>(neighbour) + 1, 1, u"t"), 0);  // inside a block
    EXPECT_EQ(hostFree(nullptr, 1, u"t"), 0);
    EXPECT_EQ(qvBadFreeCount(), 3);
    EXPECT_EQ(qvLiveBlockCount(), live);

    EXPECT_EQ(hostFree(block, 1, u"t"), 1);
    // Nothing is allocated since the first free, so the address cannot belong to a new block by
    // now.
    EXPECT_EQ(hostFree(block, 1, u"t"), 0);  // double free
    EXPECT_EQ(qvBadFreeCount(), 4);
    EXPECT_EQ(qvLiveBlockCount(), live - 1);

    qvResetBadFrees();
    EXPECT_EQ(qvBadFreeCount(), 0);
    EXPECT_EQ(qvLiveBlockCount(), live - 1);  // resetting forgets frees, not blocks
    hostFree(neighbour, 1, u"t");
}

TEST(Memory, LiveBlocksAreListedOldestFirstUpToCapacity) {
    const int32_t before = qvLiveBlockCount();
    std::vector<void*> made;
    for (int32_t i = 0; i < 5; ++i) made.push_back(hostAlloc(1, uint32_t(i + 1), 100 + i, u"t"));

    std::vector<QvBlockInfo> all(size_t(before) + 5);
    ASSERT_EQ(qvLiveBlocks(all.data(), int32_t(all.size())), before + 5);
    for (int32_t i = 0; i < 5; ++i) {
        // Blocks that were live before the test are older and come first, so the new ones start at
        // index before. Line and size differ for each block, which shows any mix-up of records.
        const QvBlockInfo& info = all[size_t(before + i)];
        EXPECT_EQ(info.block, made[size_t(i)]);
        EXPECT_EQ(info.line, 100 + i);
        EXPECT_EQ(info.size, uint32_t(i + 1));
    }
    QvBlockInfo few[2] = {};
    EXPECT_EQ(qvLiveBlocks(few, 2), before + 5);  // the count, whatever the room
    EXPECT_EQ(qvLiveBlocks(nullptr, 0), before + 5);
    for (void* block : made) hostFree(block, 1, u"t");
}

TEST(Memory, ManyBlocksSurviveTableGrowthAndRemoval) {
    // Enough blocks to grow the table several times; frees in an order unlike allocation
    // exercise removal from the middle of probe runs.
    const int32_t before = qvLiveBlockCount();
    std::vector<uint8_t*> blocks;
    for (uint32_t i = 0; i < 5000; ++i) {
        blocks.push_back(static_cast<uint8_t*>(hostAlloc(1, 4, int32_t(i), u"t")));
        ASSERT_NE(blocks.back(), nullptr);
        // Each block carries its own index, so blocks that overlapped or were moved would show in
        // the second pass.
        std::memcpy(blocks.back(), &i, 4);
    }
    // Frees 1667 of the 5000 blocks; the other 3333 must then still be found and hold their
    // values.
    for (size_t i = 0; i < blocks.size(); i += 3) ASSERT_EQ(hostFree(blocks[i], 1, u"t"), 1);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i % 3 == 0) continue;
        uint32_t stored = 0;
        std::memcpy(&stored, blocks[i], 4);
        ASSERT_EQ(stored, i);
        ASSERT_EQ(hostFree(blocks[i], 1, u"t"), 1) << i;
    }
    EXPECT_EQ(qvLiveBlockCount(), before);
}

}  // namespace
