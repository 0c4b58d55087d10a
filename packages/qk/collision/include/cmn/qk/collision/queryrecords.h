// Records the queries share: the pair record the volume-volume query writes
// and the narrow phase reads.
#pragma once

#include <cstddef>

#include "qk/collision/volumelinesegintersectresult.h"

namespace qk {
namespace collision {

// One primitive against N: variable length, 3 + N pointer-sized words, the
// next record right after the last of the N references. The two counts each
// take a whole word so that a record stays 3 + N words on the host.
struct VolRef1xN {
    VolRef* vRef1;
    u32 vRefsNCount; // N, at least 1
    u32 pad0;
    u32 volumesSwapped; // 0: vRef1 from the input volume, the N from the query volume; 1: reverse
    u32 pad1;
    VolRef* vRefsN[1]; // the first of N

    static constexpr size_t kWordSize = sizeof(uptr);
    static constexpr size_t NumWords(u32 n) { return 3 + size_t(n); }

    VolRef* const* RefsN() const {
        return reinterpret_cast<VolRef* const*>(reinterpret_cast<const char*>(this) +
                                                offsetof(VolRef1xN, vRefsN));
    }
    VolRef** RefsN() {
        return reinterpret_cast<VolRef**>(reinterpret_cast<char*>(this) + offsetof(VolRef1xN, vRefsN));
    }
    const VolRef1xN* Next() const {
        return reinterpret_cast<const VolRef1xN*>(reinterpret_cast<const char*>(this) +
                                                  NumWords(vRefsNCount) * kWordSize);
    }
};
static_assert(offsetof(VolRef1xN, vRefsNCount) == 1 * sizeof(uptr), "one word per field");
static_assert(offsetof(VolRef1xN, volumesSwapped) == 2 * sizeof(uptr), "one word per field");
static_assert(offsetof(VolRef1xN, vRefsN) == 3 * sizeof(uptr), "references follow three words");

// The declared element type of the volume-volume query's record buffer.
struct VolRefPair {
    VolRef* vRef1;
    VolRef* vRef2;
};

} // namespace collision
} // namespace qk
