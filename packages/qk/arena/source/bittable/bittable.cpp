/*
 * Sizes, lays out and reads a bit matrix in a caller-supplied block; Initialize needs the
 * dimensions the block was sized with, as it cannot check its length.
 */
#include "qk/arena/bittable.h"

namespace qk {

namespace {
u32 WordCount(u32 numRows, u32 numCols) {
    return (numRows * numCols + 31) / 32;
}
} // namespace

static_assert(sizeof(BitTable) == 3 * sizeof(u32), "the words follow the three header fields");

ResourceDescriptor BitTable::GetResourceDescriptor(u32 numRows, u32 numCols) {
    // 3 rows of 20 columns: 60 bits round up to 2 words, so (3 + 2) * 4 = 20 bytes.
    return ResourceDescriptor((3 + WordCount(numRows, numCols)) * 4, 4);
}

BitTable* BitTable::Initialize(const Resource& resource, u32 numRows, u32 numCols) {
    void* block = resource.m_baseResources[0];
    if (!block) return nullptr;
    BitTable* table = static_cast<BitTable*>(block);
    table->m_rows = numRows;
    table->m_columns = numCols;
    table->m_arraySize = WordCount(numRows, numCols);
    for (u32 i = 0; i < table->m_arraySize; ++i)
        table->m_array[i] = 0;
    return table;
}

u32 BitTable::GetBit(u32 row, u32 column) const {
    // Groups come from stored volumes: refuse bits the table does not hold.
    if (row >= m_rows || column >= m_columns) return 0;
    // With 20 columns, row 2, column 5 is bit 45: word 1, mask 1 << 13.
    const u64 i = u64(column) + u64(row) * m_columns;
    if (i / 32 >= m_arraySize) return 0;
    return m_array[i / 32] & (1u << (i % 32));
}

} // namespace qk
