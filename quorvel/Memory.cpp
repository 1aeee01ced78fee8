// Tagged memory: zero-filled blocks, each recorded with its size and the caller's source
// tag, so tests can tell what a call left behind and which frees were wrong.
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "quorvel/Internal.h"
#include "quorvel/PointerTable.h"
#include "quorvel/Quorvel.h"

namespace quorvel {
namespace {

struct BlockRecord {
    const void* key;
    uint32_t size;
    int32_t line;
    uint32_t serial;  // allocation order, for listing
    char16_t file[32];
};

struct MemoryState {
    std::mutex lock;
    PointerTable<BlockRecord> blocks;
    uint32_t nextSerial = 0;
    int32_t badFrees = 0;
    uint64_t liveBytes = 0;
    uint64_t peakBytes = 0;  // the most liveBytes has been since the last reset
};

MemoryState memory;

void copyTag(char16_t (&out)[32], const char16_t* tag) {
    size_t n = 0;
    for (; tag != nullptr && n + 1 < 32 && tag[n] != 0; ++n) out[n] = tag[n];
    out[n] = 0;
}

// Records a new block; false when the table cannot grow.
bool recordBlock(const void* block, uint32_t size, int32_t line, const char16_t* file) {
    std::lock_guard<std::mutex> guard(memory.lock);
    BlockRecord* record = tableInsert(memory.blocks, block);
    if (record == nullptr) return false;
    record->size = size;
    record->line = line;
    record->serial = memory.nextSerial++;
    copyTag(record->file, file);
    memory.liveBytes += size;
    memory.peakBytes = std::max(memory.peakBytes, memory.liveBytes);
    return true;
}

// Forgets a live block; false (and a bad free counted) when `block` is not one.
bool forgetBlock(const void* block) {
    std::lock_guard<std::mutex> guard(memory.lock);
    BlockRecord* record = tableFind(memory.blocks, block);
    if (record == nullptr) {
        ++memory.badFrees;
        return false;
    }
    memory.liveBytes -= record->size;
    tableErase(memory.blocks, record);
    return true;
}

void describeBlock(const BlockRecord& record, QvBlockInfo* info) {
    info->block = record.key;
    info->size = record.size;
    info->line = record.line;
    std::copy(std::begin(record.file), std::end(record.file), info->file);
}

// The oldest `capacity` live blocks in the order they were made; in table order when there
// is no memory to sort them.
void listBlocks(const PointerTable<BlockRecord>& blocks, QvBlockInfo* out, uint32_t capacity) {
    if (blocks.count == 0) return;
    auto* live = static_cast<const BlockRecord**>(std::calloc(blocks.count, sizeof(BlockRecord*)));
    uint32_t n = 0;
    for (uint32_t i = 0; i < blocks.capacity; ++i) {
        if (blocks.slots[i].key == nullptr) continue;
        if (live != nullptr) {
            live[n++] = &blocks.slots[i];
        } else if (n < capacity) {
            describeBlock(blocks.slots[i], &out[n++]);
        }
    }
    if (live != nullptr) {
        std::sort(live, live + n, [](const BlockRecord* a, const BlockRecord* b) {
            return a->serial < b->serial;
        });
        for (uint32_t k = 0; k < n && k < capacity; ++k) describeBlock(*live[k], &out[k]);
    }
    std::free(live);
}

}  // namespace
}  // namespace quorvel

using quorvel::memory;

extern "C" {

void* HOSTAPI hostAlloc(uint32_t count, uint32_t size, int32_t line, const char16_t* file) {
    if (quorvel::allocationFails()) return nullptr;
    const uint64_t bytes = uint64_t(count) * size;
    if (bytes > 0xFFFFFFFFu || bytes > quorvel::kLargestBlock) return nullptr;
    // An empty block still takes a byte, so that it is a unique, freeable pointer.
    void* block = std::calloc(bytes == 0 ? 1 : size_t(bytes), 1);
    if (block == nullptr) return nullptr;
    if (!quorvel::recordBlock(block, uint32_t(bytes), line, file)) {
        std::free(block);
        return nullptr;
    }
    return block;
}

// A pointer that is not live is counted and left alone: never freed twice, never a crash.
int32_t HOSTAPI hostFree(void* block, int32_t, const char16_t*) {
    if (!quorvel::forgetBlock(block)) return 0;
    std::free(block);
    return 1;
}

int32_t HOSTAPI qvLiveBlockCount(void) {
    std::lock_guard<std::mutex> guard(memory.lock);
    return int32_t(memory.blocks.count);
}

int32_t HOSTAPI qvLiveBlocks(QvBlockInfo* out, int32_t capacity) {
    std::lock_guard<std::mutex> guard(memory.lock);
    if (out != nullptr && capacity > 0) quorvel::listBlocks(memory.blocks, out, uint32_t(capacity));
    return int32_t(memory.blocks.count);
}

uint64_t HOSTAPI qvPeakLiveBytes(void) {
    std::lock_guard<std::mutex> guard(memory.lock);
    return memory.peakBytes;
}

void HOSTAPI qvResetPeakLiveBytes(void) {
    std::lock_guard<std::mutex> guard(memory.lock);
    memory.peakBytes = memory.liveBytes;
}

int32_t HOSTAPI qvBadFreeCount(void) {
    std::lock_guard<std::mutex> guard(memory.lock);
    return memory.badFrees;
}

void HOSTAPI qvResetBadFrees(void) {
    std::lock_guard<std::mutex> guard(memory.lock);
    memory.badFrees = 0;
}
}
