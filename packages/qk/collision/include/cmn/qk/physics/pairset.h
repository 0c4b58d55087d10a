// A fixed-capacity set of part pairs kept as one doubly linked list per
// part: pair p owns links 2p (in its first part's list, holding the pair's
// flags) and 2p + 1 (in its second part's list). Nothing allocates.
#pragma once

#include "qk/core/resource/resource.h"

namespace qk {
namespace physics {

class PairSet {
  public:
    static constexpr u32 kNone = 0xFFFFFFFFu;

    struct Link {
        u32 partIndex; // kNone in link 2p: pair p is free
        u32 flags;
        u32 next;
        u32 prev;
    };

    // Parts first, pairs second.
    static ResourceDescriptor GetResourceDescriptor(u32 maxParts, u32 maxPairs);
    static PairSet* Initialize(const Resource& resource, u32 maxParts, u32 maxPairs);
    void Release() {}

    void ClearAll();
    // The new pair's index, or kNone when every pair is in use. Duplicates
    // and a part paired with itself are not refused.
    u32 LinkParts(u32 partA, u32 partB, u32 flags);
    // Removes every pair holding the part; returns how many.
    u32 UnlinkPart(u32 part);

    u32 GetPairPartA(u32 pair) const { return m_links[2 * pair].partIndex; }
    u32 GetPairPartB(u32 pair) const { return m_links[2 * pair + 1].partIndex; }
    u32 GetPairFlags(u32 pair) const { return m_links[2 * pair].flags; }

    Link* m_links;
    u32* m_linkLists;
    u32 m_maxPairs;
    u32 m_maxParts;
    u32 m_freePair;

  private:
    void Unlink(u32 k);
};

} // namespace physics
} // namespace qk
