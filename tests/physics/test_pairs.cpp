// The pair set's lists and free pairs, the padding from the bodies' motion,
// a part's frame, and the general resource allocator's block and heap.
#include <vector>

#include "qk/core/resource/qkgeneralresourceallocator.h"
#include "qk/physics/pair.h"
#include "qk/physics/pairset.h"
#include "solver_fixtures.h"
#include "volume_fixtures.h"

using namespace solvertest;
using namespace qk::physics;

namespace {

constexpr u32 kNone = PairSet::kNone;

struct SetFixture {
    SetFixture(u32 parts, u32 pairs) : block(AllocBlock(PairSet::GetResourceDescriptor(parts, pairs))) {
        // The set is built in place inside the block. The block member owns the memory and set
        // merely points into it, so the pointer is good only while the fixture lives.
        set = PairSet::Initialize(qk::Resource(block.get()), parts, pairs);
    }
    // The pairs in a part's list, head first.
    std::vector<u32> PairsOf(u32 part) const {
        std::vector<u32> out;
        // Pair p owns links 2p and 2p + 1, one for each of its parts, so halving a link index
        // gives the pair. Link 5, for example, belongs to pair 2. The walk ends at kNone.
        for (u32 k = set->m_linkLists[part]; k != kNone; k = set->m_links[k].next)
            out.push_back(k / 2);
        return out;
    }
    Block block;
    PairSet* set;
};

TEST(PairSet, EmptySetRefusesEveryLink) {
    // With room for no pairs, the free list starts at its end marker. LinkParts must refuse
    // without touching the part's list head, and unlinking a part that has no pairs reports 0.
    SetFixture f(4, 0);
    EXPECT_EQ(f.set->m_freePair, kNone);
    EXPECT_EQ(f.set->LinkParts(0, 1, 0), kNone);
    EXPECT_EQ(f.set->m_linkLists[0], kNone);
    EXPECT_EQ(f.set->UnlinkPart(0), 0u);
}

TEST(PairSet, LinkPartsHeadsBothListsAndKeepsTheFlags) {
    SetFixture f(8, 3);
    // Pair 0 takes link 0 for part 3 and link 1 for part 5, and each link becomes the head of its
    // part's list. The flags are stored on the first link alone; the second stays 0.
    EXPECT_EQ(f.set->LinkParts(3, 5, 0x81), 0u);
    EXPECT_EQ(f.set->m_linkLists[3], 0u);
    EXPECT_EQ(f.set->m_linkLists[5], 1u);
    EXPECT_EQ(f.set->m_links[0].partIndex, 3u);
    EXPECT_EQ(f.set->m_links[1].partIndex, 5u);
    EXPECT_EQ(f.set->m_links[0].flags, 0x81u);
    EXPECT_EQ(f.set->m_links[1].flags, 0u);
    EXPECT_EQ(f.set->m_freePair, 1u);

    // New pairs go in at the head, so a part's list reads newest first. Part order is kept as
    // given: pair 1 has 5 as its A side and 3 as its B side, the reverse of pair 0.
    EXPECT_EQ(f.set->LinkParts(5, 3, 0), 1u);
    EXPECT_EQ(f.set->LinkParts(5, 6, 0), 2u);
    EXPECT_EQ(f.set->LinkParts(1, 2, 0), kNone); // full
    EXPECT_EQ(f.PairsOf(5), (std::vector<u32>{2, 1, 0}));
    EXPECT_EQ(f.PairsOf(3), (std::vector<u32>{1, 0}));
    EXPECT_EQ(f.set->GetPairPartA(1), 5u);
    EXPECT_EQ(f.set->GetPairPartB(1), 3u);
}

// Unlinking takes the part's pairs out of both lists and hands them out
// again last-freed first.
TEST(PairSet, UnlinkPartCountsAndReusesLastFreedFirst) {
    SetFixture f(8, 4);
    EXPECT_EQ(f.set->UnlinkPart(2), 0u);
    f.set->LinkParts(1, 2, 0); // 0
    f.set->LinkParts(3, 4, 0); // 1
    f.set->LinkParts(2, 3, 0); // 2
    // Part 2 is in pairs 2 and 0, in that list order. Each must also leave the other part's list:
    // part 1 ends up empty, and part 3 loses its head but keeps pair 1.
    EXPECT_EQ(f.set->UnlinkPart(2), 2u);
    EXPECT_TRUE(f.PairsOf(2).empty());
    EXPECT_TRUE(f.PairsOf(1).empty());
    EXPECT_EQ(f.PairsOf(3), (std::vector<u32>{1}));
    // Link 4 is pair 2's first link. Its part index goes back to kNone, which marks the pair as
    // free.
    EXPECT_EQ(f.set->m_links[2 * 2].partIndex, kNone);
    // Pair 0 was freed after pair 2 (list order: 2 then 0).
    EXPECT_EQ(f.set->m_freePair, 0u);
    // The free list now runs 0, 2, 3, so the next three links return those numbers. The fourth is
    // refused because pair 1 is still in use.
    EXPECT_EQ(f.set->LinkParts(6, 7, 0), 0u);
    EXPECT_EQ(f.set->LinkParts(6, 5, 0), 2u);
    EXPECT_EQ(f.set->LinkParts(6, 4, 0), 3u);
    EXPECT_EQ(f.set->LinkParts(6, 3, 0), kNone);
    EXPECT_EQ(f.set->UnlinkPart(6), 3u);
    // Pair 3 was at the head of part 4's list, so removing it must bring the older pair 1 back to
    // the front.
    EXPECT_EQ(f.PairsOf(4), (std::vector<u32>{1}));
    f.set->ClearAll();
    EXPECT_EQ(f.set->m_freePair, 0u);
    EXPECT_TRUE(f.PairsOf(3).empty());
}

// The sizes are compared as differences, so the test need not know the header's size. Three more
// pairs add six links, and two more parts add two list heads.
TEST(PairSet, DescriptorHoldsHeaderLinksAndHeads) {
    const u32 a = PairSet::GetResourceDescriptor(10, 0).m_baseResourceDescriptors[0].m_size;
    const u32 b = PairSet::GetResourceDescriptor(10, 3).m_baseResourceDescriptors[0].m_size;
    const u32 c = PairSet::GetResourceDescriptor(12, 3).m_baseResourceDescriptors[0].m_size;
    EXPECT_EQ(b - a, 6 * sizeof(PairSet::Link));
    EXPECT_EQ(c - b, 2 * sizeof(u32));
    // Counts this large would overflow a 32-bit size. The descriptor must give 0 instead of a
    // small wrapped size that a caller might allocate.
    EXPECT_EQ(PairSet::GetResourceDescriptor(0xFFFFFFFF, 0xFFFFFFFF).m_baseResourceDescriptors[0].m_size, 0u);
}

// A body in the padding tests: a unit box volume, any motion.
struct PadBody {
    PadBody() : inertia(UnitInertia()) {
        std::memset(&body, 0, sizeof body);
        body.mState = ACTIVE_BODY;
        // This points into the same object, so a copied PadBody would still refer to the
        // original's inertia. Create each one where it is used.
        body.mInertia = &inertia;
    }
    Inertia inertia;
    RigidBody body;
};

TEST(Padding, MotionTermsAndFloor) {
    const qk::collision::Volume box = fixtures::Box(fixtures::Identity(), Vector3(1, 1, 1), 0); // diag 2,2,2
    const float minPad = 0.05f;
    struct Case {
        const char* name;
        Vector3 vel, force, omega;
        u32 state;
        bool inertia;
        float dt, expect;
    };
    // The linear term adds absolute components: (3 + 4) * 0.1 = 0.7, where the vector's length
    // would give 0.5. Force counts as the speed it adds over the step, 40 * 0.1 * 0.1 = 0.4 at
    // unit mass. A body that is frozen, static or without inertia adds nothing, which leaves the
    // floor. In the last row 30 * 0.1 = 3 is cut to 1, giving 0.5 * 6 = 3.
    const Case cases[] = {
        {"resting", {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, ACTIVE_BODY, true, 0.1f, minPad},
        {"sum of absolute components", {3, -4, 0}, {0, 0, 0}, {0, 0, 0}, ACTIVE_BODY, true, 0.1f, 0.7f},
        {"force over the step", {0, 0, 0}, {0, -40, 0}, {0, 0, 0}, ACTIVE_BODY, true, 0.1f, 0.4f},
        {"frozen", {3, -4, 0}, {0, 0, 0}, {0, 0, 0}, FROZEN_BODY, true, 0.1f, minPad},
        {"static", {3, -4, 0}, {0, 0, 0}, {0, 0, 0}, STATIC_BODY, true, 0.1f, minPad},
        {"no inertia", {3, -4, 0}, {0, 0, 0}, {0, 0, 0}, ACTIVE_BODY, false, 0.1f, minPad},
        // 0.5 * (2 + 2 + 2) * min(0.3, 1)
        {"rotation", {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, ACTIVE_BODY, true, 0.1f, 0.9f},
        {"rotation capped at one", {0, 0, 0}, {0, 0, 0}, {30, 0, 0}, ACTIVE_BODY, true, 0.1f, 3.0f},
    };
    for (const Case& c : cases) {
        PadBody a;
        a.body.mVel = c.vel;
        a.body.mForce = c.force;
        a.body.mOmega = c.omega;
        a.body.mState = c.state;
        if (!c.inertia) a.body.mInertia = nullptr;
        EXPECT_NEAR(ComputePadding(&a.body, nullptr, &box, &box, minPad, c.dt), c.expect, 1e-5f) << c.name;
        Part part{};
        // The cast drops const from an object that really is const, so the padding code may read
        // the volume but must not write to it.
        part.m_volume = const_cast<qk::collision::Volume*>(&box);
        part.m_body = &a.body;
        // A part on its own must get the same padding as its body paired with no second body.
        EXPECT_NEAR(ComputePaddingForPart(part, minPad, c.dt), c.expect, 1e-5f) << c.name;
    }
    // Two bodies: linear terms add, the larger of the two sums wins.
    PadBody a, b;
    // The first body contributes 1 * 0.1 and the second 2 * 0.1, which makes 0.3.
    a.body.mVel = Vector3(1, 0, 0);
    b.body.mVel = Vector3(0, 0, -2);
    EXPECT_NEAR(ComputePadding(&a.body, &b.body, &box, &box, minPad, 0.1f), 0.3f, 1e-6f);
    // The speed limit caps the linear term.
    a.inertia.mMaxVelocity = 0.5f;
    // The speed of 1 is cut to 0.5, so the term falls from 0.1 to 0.05, which is also the floor.
    EXPECT_NEAR(ComputePadding(&a.body, nullptr, &box, &box, minPad, 0.1f), 0.05f, 1e-6f);
    EXPECT_EQ(ComputePadding(nullptr, nullptr, &box, &box, minPad, 0.1f), minPad);
}

// The order matters because the body frame both turns and moves. Adding the offset after the
// body's transform would put the origin at (11, 0, 0) instead of (10, 1, 0). A null offset gives
// the body's own frame.
TEST(PartTM, OffsetFirstThenBody) {
    const Matrix44Affine body = fixtures::RotationZ(90, Vector3(10, 0, 0));
    const Matrix44Affine offset = At(1, 0, 0);
    const Matrix44Affine m = GetPartTM(body, &offset);
    ExpectVec(m.wAxis, 10, 1, 0); // (1, 0, 0) turned to (0, 1, 0), then moved
    ExpectVec(m.xAxis, body.xAxis.x, body.xAxis.y, body.xAxis.z);
    const Matrix44Affine same = GetPartTM(body, nullptr);
    ExpectVec(same.wAxis, 10, 0, 0);
    ExpectVec(same.yAxis, body.yAxis.x, body.yAxis.y, body.yAxis.z);
}

// ---------------------------------------------------------------- general resource allocator
using qk::core::GeneralResourceAllocator;
using Zo::Allocator::GeneralAllocator;

// Entries of size 0 get alignment 1, so an unused entry asks for neither space nor alignment.
qk::ResourceDescriptor Desc(u32 s0, u32 s1 = 0, u32 s2 = 0, u32 s3 = 0, u32 align = 16) {
    qk::ResourceDescriptor d;
    const u32 s[4] = {s0, s1, s2, s3};
    for (u32 i = 0; i < 4; ++i)
        d.m_baseResourceDescriptors[i] = qk::BaseResourceDescriptor(s[i], s[i] ? align : 1);
    return d;
}

struct HeapFixture {
    // Members are initialised in the order they are declared, so capacity is ready before block
    // reads it. The parameter has the same name, and this-> selects the descriptor instead of the
    // plain number.
    explicit HeapFixture(u32 capacity)
        : capacity(Desc(capacity)),
          block(AllocBlock(GeneralResourceAllocator::GetResourceDescriptor(this->capacity))) {
        alloc = GeneralResourceAllocator::Initialize(qk::Resource(block.get()), this->capacity);
    }
    // The destructor body runs before the members are destroyed, so the allocator is released
    // while its block still exists.
    ~HeapFixture() { alloc->Release(); }
    struct Free {
        u32 total = 0, largest = 0;
    };
    Free FreeSpace() const {
        Free f;
        alloc->pAllocator.WalkChunks(
            [](const GeneralAllocator::ChunkInfo& c, void* ctx) {
                Free& f = *static_cast<Free*>(ctx);
                // Chunks in a fast bin and the top chunk count as free space whatever their in-use
                // mark says. Leaving them out would make the total change after an allocate and
                // free that gave everything back.
                if (!c.mbInUse || c.mbFastBin || c.mbTop) {
                    f.total += c.mnSize;
                    if (c.mnSize > f.largest) f.largest = c.mnSize;
                }
                return true;
            },
            &f);
        return f;
    }
    // The range starts just past the allocator object at the front of the block and allows 16
    // bytes for rounding that object up. Only the start of an allocation is checked, not its end.
    bool Inside(const void* p) const {
        const u8* b = static_cast<const u8*>(block.get());
        const u8* q = static_cast<const u8*>(p);
        return q >= b + sizeof(GeneralResourceAllocator) &&
               q < b + capacity.m_baseResourceDescriptors[0].m_size + sizeof(GeneralResourceAllocator) + 16;
    }
    qk::ResourceDescriptor capacity;
    Block block;
    GeneralResourceAllocator* alloc;
};

TEST(GeneralResourceAllocator, DescriptorAddsTheObjectToTheFirstEntry) {
    const u32 s = qk::AlignOffset(u32(sizeof(GeneralResourceAllocator)), 16);
    qk::ResourceDescriptor req = Desc(1000, 40, 0, 8);
    req.m_baseResourceDescriptors[1].m_alignment = 4;
    const qk::ResourceDescriptor d = GeneralResourceAllocator::GetResourceDescriptor(req);
    // The 1000 bytes round up to 1008 at alignment 16, and the object's own rounded size is added.
    // The other entries keep their size and alignment as requested.
    EXPECT_EQ(d.m_baseResourceDescriptors[0].m_size, 1008 + s);
    EXPECT_EQ(d.m_baseResourceDescriptors[0].m_alignment, 16u);
    EXPECT_EQ(d.m_baseResourceDescriptors[1].m_size, 40u);
    EXPECT_EQ(d.m_baseResourceDescriptors[1].m_alignment, 4u);
    EXPECT_EQ(d.m_baseResourceDescriptors[2].m_size, 0u);
    EXPECT_EQ(d.m_baseResourceDescriptors[3].m_size, 8u);
    // Alignment 64: the object rounds to 64 as well.
    qk::ResourceDescriptor wide = Desc(100, 0, 0, 0, 64);
    const qk::ResourceDescriptor w = GeneralResourceAllocator::GetResourceDescriptor(wide);
    EXPECT_EQ(w.m_baseResourceDescriptors[0].m_size,
              128 + qk::AlignOffset(u32(sizeof(GeneralResourceAllocator)), 64));
    EXPECT_EQ(w.m_baseResourceDescriptors[0].m_alignment, 64u);
    EXPECT_EQ(GeneralResourceAllocator::Initialize(qk::Resource(), req), nullptr);
}

TEST(GeneralResourceAllocator, AllocatesInsideItsBlockAllOrNothing) {
    HeapFixture f(16384);
    const HeapFixture::Free before = f.FreeSpace();
    ASSERT_GT(before.total, 8192u);

    const qk::Resource none = f.alloc->DoAllocate(Desc(0), "empty");
    for (void* p : none.m_baseResources)
        EXPECT_EQ(p, nullptr);
    EXPECT_EQ(f.FreeSpace().total, before.total);

    // The entries have different sizes and one needs alignment 64, so returned pointers that were
    // mixed up or misaligned would show.
    qk::ResourceDescriptor four = Desc(300, 200, 400, 100);
    four.m_baseResourceDescriptors[2].m_alignment = 64;
    const qk::Resource r = f.alloc->DoAllocate(four, nullptr);
    for (u32 i = 0; i < 4; ++i) {
        ASSERT_NE(r.m_baseResources[i], nullptr) << i;
        EXPECT_TRUE(f.Inside(r.m_baseResources[i])) << i;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r.m_baseResources[2]) % 64, 0u);
    // The disposable entries come from the high end.
    EXPECT_GT(r.m_baseResources[1], r.m_baseResources[2]);
    EXPECT_GT(r.m_baseResources[3], r.m_baseResources[2]);
    f.alloc->DoFree(r);
    EXPECT_EQ(f.alloc->pAllocator.CheckHeap(), nullptr);
    EXPECT_EQ(f.FreeSpace().total, before.total);

    // A third entry too large for what is left: the first two go back.
    const qk::Resource big = f.alloc->DoAllocate(Desc(1000, 1000, 64000), nullptr);
    for (void* p : big.m_baseResources)
        EXPECT_EQ(p, nullptr);
    const HeapFixture::Free after = f.FreeSpace();
    EXPECT_EQ(after.total, before.total);
    // The total alone could match while the space stayed split. An equal largest chunk shows that
    // the returned pieces were merged again.
    EXPECT_EQ(after.largest, before.largest);
    EXPECT_EQ(f.alloc->pAllocator.CheckHeap(), nullptr);
}

} // namespace
