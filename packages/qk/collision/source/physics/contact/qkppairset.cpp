// The pair set: links in one block after the header, then the list heads.
#include <new>

#include "LLAssert.h"
#include "qk/physics/pairset.h"

namespace qk {
namespace physics {

namespace {

// Rounded up so that the links behind the header are aligned.
constexpr u32 HeaderSize() {
    return AlignOffset(u32(sizeof(PairSet)), alignof(PairSet::Link));
}

} // namespace

ResourceDescriptor PairSet::GetResourceDescriptor(u32 maxParts, u32 maxPairs) {
    // Each pair owns two links, one for each part, and each part has one list head.
    const u64 size = u64(HeaderSize()) + 2 * u64(maxPairs) * sizeof(Link) + u64(maxParts) * sizeof(u32);
    // A set whose block would need more than 32 bits gets none.
    if (size > 0xFFFFFFF0u) return ResourceDescriptor();
    return ResourceDescriptor(u32(size), 4 > alignof(PairSet) ? 4 : u32(alignof(PairSet)));
}

PairSet* PairSet::Initialize(const Resource& resource, u32 maxParts, u32 maxPairs) {
    u8* block = static_cast<u8*>(resource.m_baseResources[0]);
    if (!block) return nullptr;
    PairSet* set = new (block) PairSet;
    set->m_links = reinterpret_cast<Link*>(block + HeaderSize());
    set->m_linkLists = reinterpret_cast<u32*>(set->m_links + 2 * u64(maxPairs));
    set->m_maxPairs = maxPairs;
    set->m_maxParts = maxParts;
    // Needs the pointers and both limits set above.
    set->ClearAll();
    return set;
}

// Chains the free pairs through the next field of their first link. There it holds a pair index,
// while in a part's list it holds a link index.
void PairSet::ClearAll() {
    if (m_maxPairs > 0) {
        m_freePair = 0;
        for (u32 p = 0; p < m_maxPairs; ++p) {
            m_links[2 * p].partIndex = kNone;
            m_links[2 * p].next = p + 1;
        }
        m_links[2 * (m_maxPairs - 1)].next = kNone;
    } else {
        m_freePair = kNone;
    }
    for (u32 i = 0; i < m_maxParts; ++i)
        m_linkLists[i] = kNone;
}

// Puts a free pair at the head of both parts' lists and returns its index, or kNone with nothing
// changed when the set is full. Pair 3 owns links 6 and 7, so a link's pair is its index divided
// by 2.
u32 PairSet::LinkParts(u32 partA, u32 partB, u32 flags) {
    const u32 p = m_freePair;
    if (p == kNone) return kNone;
    LL_ASSERT(p < m_maxPairs && m_links[2 * p].partIndex == kNone); // the free list holds unlinked pairs
    LL_ASSERT(partA < m_maxParts && partB < m_maxParts);
    m_freePair = m_links[2 * p].next;
    const u32 parts[2] = {partA, partB};
    for (u32 side = 0; side < 2; ++side) {
        const u32 k = 2 * p + side;
        const u32 part = parts[side];
        Link& link = m_links[k];
        link.partIndex = part;
        link.flags = 0;
        link.prev = kNone;
        link.next = m_linkLists[part];
        if (link.next != kNone) m_links[link.next].prev = k;
        m_linkLists[part] = k;
    }
    // Only the pair's first link carries the flags; the loop cleared both.
    m_links[2 * p].flags = flags;
    return p;
}

// Takes link k out of its part's list.
void PairSet::Unlink(u32 k) {
    Link& link = m_links[k];
    LL_ASSERT(link.prev != kNone ? m_links[link.prev].next == k : m_linkLists[link.partIndex] == k);
    LL_ASSERT(link.next == kNone || m_links[link.next].prev == k);
    if (link.prev != kNone)
        m_links[link.prev].next = link.next;
    else
        m_linkLists[link.partIndex] = link.next;
    if (link.next != kNone) m_links[link.next].prev = link.prev;
}

// Frees each pair the part belongs to and returns how many there were. The other parts lose their
// side of these pairs too.
u32 PairSet::UnlinkPart(u32 part) {
    LL_ASSERT(part < m_maxParts);
    u32 count = 0;
    while (m_linkLists[part] != kNone) {
        const u32 p = m_linkLists[part] / 2;
        // Both links must leave their lists before the first one's next is reused for the free
        // list.
        Unlink(2 * p);
        Unlink(2 * p + 1);
        m_links[2 * p].next = m_freePair;
        // Marks the pair as free, which LinkParts asserts before reusing it. The pair freed last
        // is handed out first.
        m_links[2 * p].partIndex = kNone;
        m_freePair = p;
        ++count;
    }
    return count;
}

} // namespace physics
} // namespace qk
