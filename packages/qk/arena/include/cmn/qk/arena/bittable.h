// A rows-by-columns bit matrix in one block: the culling table of group pairs.
#pragma once

#include "qk/core/resource/resource.h"

namespace qk {

class BitTable {
  public:
    // How archives store a bit table.
    struct ObjectDescriptor {
        u32 m_numRows;
        u32 m_numCols;
    };

    // Block 0 = {(3 + words) * 4, 4}, words = (rows * columns + 31) / 32.
    static ResourceDescriptor GetResourceDescriptor(u32 numRows, u32 numCols);
    static ResourceDescriptor GetResourceDescriptor(const ObjectDescriptor& descriptor) {
        return GetResourceDescriptor(descriptor.m_numRows, descriptor.m_numCols);
    }
    // Null, touching nothing, for a null block; otherwise every bit clear.
    static BitTable* Initialize(const Resource& resource, u32 numRows, u32 numCols);
    static BitTable* Initialize(const Resource& resource, const ObjectDescriptor& descriptor) {
        return Initialize(resource, descriptor.m_numRows, descriptor.m_numCols);
    }
    void Release() {}

    // Bit (row, column) is bit i % 32 of word i / 32, i = column + row * columns.
    // Non-zero (the bit's mask) when set; a bit outside the table reads 0.
    u32 GetBit(u32 row, u32 column) const;

    u32 m_rows;
    u32 m_columns;
    u32 m_arraySize; // number of words in m_array
    u32 m_array[];   // the block continues with the words
};

} // namespace qk
