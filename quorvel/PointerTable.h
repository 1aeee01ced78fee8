// A table of records keyed by a pointer: open addressing, linear probing. It grows with
// calloc, so a table that cannot grow makes the caller's operation fail instead of
// throwing. Not locked: each user keeps it behind its own mutex.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace quorvel {

// Record: trivially copyable, its first member `const void* key`; a null key marks a free slot.
template <typename Record>
struct PointerTable {
    Record* slots = nullptr;
    uint32_t capacity = 0;  // a power of two, or 0 before the first insert
    uint32_t count = 0;
};

inline uint32_t pointerHash(const void* key) {
    return uint32_t((uintptr_t(key) >> 3) * 2654435761u);
}

template <typename Record>
Record* tableFind(PointerTable<Record>& table, const void* key) {
    if (table.capacity == 0 || key == nullptr) return nullptr;
    const uint32_t mask = table.capacity - 1;
    for (uint32_t i = pointerHash(key) & mask;; i = (i + 1) & mask) {
        if (table.slots[i].key == key) return &table.slots[i];
        if (table.slots[i].key == nullptr) return nullptr;
    }
}

template <typename Record>
Record* tablePlace(Record* slots, uint32_t capacity, const void* key) {
    const uint32_t mask = capacity - 1;
    uint32_t i = pointerHash(key) & mask;
    while (slots[i].key != nullptr) i = (i + 1) & mask;
    slots[i].key = key;
    return &slots[i];
}

// Keeps the table at most three quarters full; false when the bigger table cannot be had.
template <typename Record>
bool tableReserveOne(PointerTable<Record>& table) {
    if (uint64_t(table.count + 1) * 4 <= uint64_t(table.capacity) * 3) return true;
    const uint32_t capacity = table.capacity == 0 ? 64 : table.capacity * 2;
    if (capacity == 0 || capacity > (1u << 26)) return false;
    auto* slots = static_cast<Record*>(std::calloc(capacity, sizeof(Record)));
    if (slots == nullptr) return false;
    for (uint32_t i = 0; i < table.capacity; ++i) {
        if (table.slots[i].key != nullptr)
            *tablePlace(slots, capacity, table.slots[i].key) = table.slots[i];
    }
    std::free(table.slots);
    table.slots = slots;
    table.capacity = capacity;
    return true;
}

// A zeroed record holding `key` (which must not be in the table yet); null when out of memory.
template <typename Record>
Record* tableInsert(PointerTable<Record>& table, const void* key) {
    if (key == nullptr || !tableReserveOne(table)) return nullptr;
    Record* slot = tablePlace(table.slots, table.capacity, key);
    std::memset(static_cast<void*>(slot), 0, sizeof(Record));
    slot->key = key;
    ++table.count;
    return slot;
}

// Backward-shift deletion: later records of the same probe run move up, so no tombstones.
template <typename Record>
void tableErase(PointerTable<Record>& table, Record* slot) {
    const uint32_t mask = table.capacity - 1;
    uint32_t hole = uint32_t(slot - table.slots);
    for (uint32_t j = (hole + 1) & mask; table.slots[j].key != nullptr; j = (j + 1) & mask) {
        const uint32_t home = pointerHash(table.slots[j].key) & mask;
        const bool homeBetween = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (!homeBetween) {
            table.slots[hole] = table.slots[j];
            hole = j;
        }
    }
    std::memset(static_cast<void*>(&table.slots[hole]), 0, sizeof(Record));
    --table.count;
}

}  // namespace quorvel
