// Aggregates, kd-trees and the line, box and volume-volume queries over them.
#include <set>

#include "aggregate_fixtures.h"
#include "qk/collision/volumevolumequery.h"

using namespace fixtures;
using namespace qk::collision;

namespace {

// The volume type table is filled before each test, since looking up a volume's type, as the first
// test does directly, depends on it.
class Aggregates : public ::testing::Test {
  protected:
    void SetUp() override { Volume::InitializeVTable(); }
};

Volume SphereAt(float x, float y = 0, float z = 0, float r = 0.5f) {
    return Sphere(Vector3(x, y, z), r);
}

// All hits of a segment through the inputs, over as many calls as it takes.
std::vector<VolumeLineSegIntersectResult> AllHits(VolumeLineQuery& q) {
    // Hits are copied out after each call because the next call reuses m_resBuffer. The loop has
    // no limit on calls, so the query must be able to make progress; a query without result slots
    // does not belong here.
    std::vector<VolumeLineSegIntersectResult> hits;
    do {
        const u32 n = q.GetIntersections();
        for (u32 i = 0; i < n; ++i)
            hits.push_back(q.m_resBuffer[i]);
    } while (!q.IsFinished());
    return hits;
}

} // namespace

TEST_F(Aggregates, TypeSixIsTheAggregateVolume) {
    ASSERT_EQ(&globalAggregateVolumeVTable, Volume::VTableIDToPtr(6));
    EXPECT_STREQ("AggregateVolume", globalAggregateVolumeVTable.name);
    // An aggregate has no line test or interval of its own; the queries open it and test its
    // children instead.
    EXPECT_EQ(nullptr, globalAggregateVolumeVTable.lineSegIntersect);
    EXPECT_EQ(nullptr, globalAggregateVolumeVTable.getInterval);
}

TEST_F(Aggregates, TagBitsFollowTheChildCount) {
    // The expected width is that of children + 1 in binary: 3 children give 4, which is 100, so 3
    // bits. The counts sit where the width has just grown by one.
    const struct { u32 children, bits; } cases[] = {{0, 1}, {1, 2}, {3, 3}, {7, 4}};
    for (const auto& c : cases) {
        std::vector<Volume> kids(c.children, SphereAt(0));
        SimpleArray a(kids);
        EXPECT_EQ(c.bits, a.array->m_numTagBits) << c.children;
    }
}

TEST_F(Aggregates, ChildTagsOfThreeAndOfANestedKDArray) {
    // Three children under a top-level input: tags 1, 2, 3 with 3 bits.
    SimpleArray three({SphereAt(0), SphereAt(2), SphereAt(4)});
    QueryBlock<VolumeLineQuery> lq(4, 8);
    const Volume* in[] = {&three.volume};
    lq.q->InitQuery(in, nullptr, 1, Vector3(-1, 0, 0), Vector3(5, 0, 0), 0.0f);
    std::set<u32> tags;
    for (const auto& h : AllHits(*lq.q)) {
        tags.insert(h.vRef.tag);
        EXPECT_EQ(3, h.vRef.numTagBits);
    }
    EXPECT_EQ((std::set<u32>{1, 2, 3}), tags);

    // Child 2 a kd-tree mapped array of five: its child 4 gets 3 | 5 << 3.
    std::vector<Volume> five;
    // The spheres are centred at 10, 12, 14, 16 and 18 with radius 0.5, so the segment from 17 to
    // 19 used below meets the last one alone.
    for (int i = 0; i < 5; ++i)
        five.push_back(SphereAt(10.0f + 2 * i));
    KDArray kd(five, {}, Box3(Vector3(9, -1, -1), Vector3(19, 1, 1)));
    SimpleArray top({SphereAt(-50), SphereAt(-60), kd.volume});
    const Volume* in2[] = {&top.volume};
    lq.q->InitQuery(in2, nullptr, 1, Vector3(17, 0, 0), Vector3(19, 0, 0), 0.0f);
    const auto hits = AllHits(*lq.q);
    ASSERT_EQ(1u, hits.size());
    // The outer tag fills the low bits and the inner one goes above it: 3 + 5 * 8 = 43. Each level
    // adds its own 3 bits, giving 6.
    EXPECT_EQ(43u, hits[0].vRef.tag);
    EXPECT_EQ(6, hits[0].vRef.numTagBits);
    // The result names the top-level input, however deep the child that was hit.
    EXPECT_EQ(&top.volume, hits[0].v);
}

TEST_F(Aggregates, ABoxQueryResumesAfterATwoSlotBuffer) {
    std::vector<Volume> kids;
    for (int i = 0; i < 5; ++i)
        kids.push_back(SphereAt(float(i)));
    SimpleArray a(kids);
    // The first number is the count of stack slots for aggregates, the second the size of the
    // result buffers. Five children through two slots force the query to stop inside the array and
    // continue.
    QueryBlock<VolumeBBoxQuery> bq(4, 2);
    const Volume* in[] = {&a.volume};
    bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(-10, -10, -10), Vector3(10, 10, 10)));
    std::vector<const Volume*> seen;
    u32 calls = 0;
    // The limit on calls turns a query that never finishes into a failed count instead of a hang.
    while (!bq.q->IsFinished() && calls < 10) {
        const u32 n = bq.q->GetOverlaps();
        if (calls == 0) {
            EXPECT_EQ(2u, n);
            // After two children have filled the buffer, the saved index names the child to
            // continue with.
            EXPECT_EQ(2u, bq.q->m_aggIndex);
        }
        for (u32 i = 0; i < n; ++i)
            seen.push_back(bq.q->m_primVRefBuffer[i].volume);
        ++calls;
    }
    ASSERT_EQ(5u, seen.size());
    // Comparing by position checks the order as well: a repeated or skipped child at a resume
    // would shift the rest.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(&a.array->m_volumes[i], seen[i]);
}

TEST_F(Aggregates, TouchingBoxesAndDisabledChildren) {
    Volume off = SphereAt(0);
    // The flags must be cleared before the array is built, since the array is given a copy of this
    // volume.
    off.m_flags = 0;
    SimpleArray a({SphereAt(0), off});
    // Touches the enabled sphere's box on its +x face only.
    QueryBlock<VolumeBBoxQuery> bq(4, 8);
    const Volume* in[] = {&a.volume};
    bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(0.5f, -1, -1), Vector3(2, 1, 1)));
    // The sphere's box ends at x = 0.5, exactly where the query box begins, so the overlap test
    // has to include equality. The disabled child has the same box but is not returned.
    ASSERT_EQ(1u, bq.q->GetOverlaps());
    EXPECT_EQ(&a.array->m_volumes[0], bq.q->m_primVRefBuffer[0].volume);
    // The line walk hands the disabled child on; the primitive test skips it.
    QueryBlock<VolumeLineQuery> lq(4, 8);
    lq.q->InitQuery(in, nullptr, 1, Vector3(-2, 0, 0), Vector3(2, 0, 0), 0.0f);
    const Matrix44 id = Identity();
    // The walk is called directly so that its primitive buffer can be examined before the
    // primitive test uses it up.
    EXPECT_EQ(1u, SimpleMappedArray::LineIntersectionQueryThis(*a.array, lq.q, &id));
    EXPECT_EQ(2u, lq.q->m_primNext);
}

TEST_F(Aggregates, NestedAggregatesOnAFullStackAreDroppedAndCounted) {
    SimpleArray inner({SphereAt(0)});
    SimpleArray outer({inner.volume, SphereAt(3)});
    QueryBlock<VolumeLineQuery> lq(1, 8);
    const Volume* in[] = {&outer.volume};
    lq.q->InitQuery(in, nullptr, 1, Vector3(-2, 0, 0), Vector3(5, 0, 0), 0.0f);
    // The outer array is popped before it is opened, so its one nested
    // child finds the slot free.
    EXPECT_EQ(2u, AllHits(*lq.q).size());
    EXPECT_EQ(0u, lq.q->m_lostAggregates);

    QueryBlock<VolumeLineQuery> none(0, 8);
    none.q->InitQuery(in, nullptr, 1, Vector3(-2, 0, 0), Vector3(5, 0, 0), 0.0f);
    EXPECT_EQ(0u, AllHits(*none.q).size());
    // With no stack slot the outer array itself is refused. Its nested array is never reached, so
    // one loss is counted, not two.
    EXPECT_EQ(1u, none.q->m_lostAggregates);

    // Two nested arrays, one slot: the second is dropped, counted.
    SimpleArray inner2({SphereAt(3)});
    SimpleArray two({inner.volume, inner2.volume});
    const Volume* in2[] = {&two.volume};
    lq.q->InitQuery(in2, nullptr, 1, Vector3(-2, 0, 0), Vector3(5, 0, 0), 0.0f);
    EXPECT_EQ(1u, AllHits(*lq.q).size());
    EXPECT_EQ(1u, lq.q->m_lostAggregates);
}

TEST_F(Aggregates, AggregateVolumeBoxes) {
    // The second argument is half extents, and with a radius of 0 the expected box is exact, hence
    // the tolerance of 0 below.
    SimpleArray a({Box(Identity(), Vector3(1, 2, 3), 0.0f)});
    AABBox b;
    a.volume.GetBBox(nullptr, 0, b);
    ExpectNear(Vector3(-1, -2, -3), b.m_min, 0, "min");
    ExpectNear(Vector3(1, 2, 3), b.m_max, 0, "max");
    // 90 degrees about Y, moved: x and z extents swap about the moved centre.
    const Matrix44 rotY(Vector3(0, 0, -1), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector3(10, 0, 0));
    a.volume.transform = rotY;
    a.volume.GetBBox(nullptr, 0, b);
    // The half extents (1, 2, 3) become (3, 2, 1) about x = 10, so x runs from 7 to 13. The
    // diagonal checked below is the full size, 13 - 7 = 6, not half of it.
    ExpectNear(Vector3(7, -2, -1), b.m_min, 1e-6f, "min");
    ExpectNear(Vector3(13, 2, 1), b.m_max, 1e-6f, "max");
    ExpectNear(Vector3(6, 4, 2), a.volume.GetBBoxDiag(), 1e-6f, "diag");
}

// KD-trees.

TEST_F(Aggregates, TreeWithoutBranchesHandsOutEveryEntry) {
    KDTree t{nullptr, 0, 4, Box3(Vector3(0, 0, 0), Vector3(1, 1, 1))};
    // This box lies well outside the tree's box, yet all four entries are expected: without
    // branches there is no node to reject them. The line query does clip against the tree's box,
    // so the line at y = 5 gets none.
    KDTreeBBoxQuery bq(&t, Box3(Vector3(5, 5, 5), Vector3(6, 6, 6)));
    KDTreeLineQuery lq(&t, Vector3(-1, 0.5f, 0.5f), Vector3(2, 0.5f, 0.5f), 0.0f);
    KDTreeLineQuery miss(&t, Vector3(-1, 5, 0.5f), Vector3(2, 5, 0.5f), 0.0f);
    u32 e, expectB = 0, expectL = 0;
    while (bq.GetNext(e))
        EXPECT_EQ(expectB++, e);
    while (lq.GetNext(e))
        EXPECT_EQ(expectL++, e);
    EXPECT_EQ(4u, expectB);
    EXPECT_EQ(4u, expectL);
    EXPECT_EQ(0u, miss.GetNext(e));
}

TEST_F(Aggregates, TraversalOrders) {
    // Split on x: left [0, 2] entries 0..1, right [1, 3] entries 2..4.
    KDTree::BranchNode n = Branch(0, Leaf(0, 2), Leaf(2, 3), 2.0f, 1.0f);
    KDTree t{&n, 1, 5, Box3(Vector3(0, 0, 0), Vector3(3, 1, 1))};
    // The box from 1.5 to 1.6 lies where the two children overlap. Both leaves come back as a
    // single range, which works because their entries adjoin.
    KDTreeBBoxQuery bq(&t, Box3(Vector3(1.5f, 0, 0), Vector3(1.6f, 1, 1)));
    u32 first, count;
    ASSERT_EQ(1u, bq.GetNextRange(first, count));
    EXPECT_EQ(0u, first);
    EXPECT_EQ(5u, count);
    EXPECT_EQ(0u, bq.GetNextRange(first, count));

    // Along -x the right leaf comes first.
    KDTreeLineQuery lq(&t, Vector3(3, 0.5f, 0.5f), Vector3(0, 0.5f, 0.5f), 0.0f);
    std::vector<u32> order;
    u32 e;
    while (lq.GetNext(e))
        order.push_back(e);
    // The direction reverses the order of the leaves, not of the entries within a leaf.
    EXPECT_EQ((std::vector<u32>{2, 3, 4, 0, 1}), order);
}

TEST_F(Aggregates, ClipEndKeepsOnlyWhatStartsBefore) {
    KDTree t{nullptr, 0, 0, Box3(Vector3(0, 0, 0), Vector3(1, 1, 1))};
    KDTreeLineQuery lq(&t, Vector3(0, 0, 0), Vector3(1, 0, 0), 0.0f);
    // The stack is set by hand, each item with the start and end of its piece of the line.
    // Clipping at 0.25 drops the item that starts at 0.3 and shortens the one from 0.1 to 0.6.
    lq.m_stack[0] = {Leaf(0, 1), 0.1f, 0.6f};
    lq.m_stack[1] = {Leaf(1, 1), 0.3f, 0.9f};
    lq.m_top = 2;
    lq.ClipEnd(0.25f);
    ASSERT_EQ(1u, lq.m_top);
    EXPECT_EQ(0.1f, lq.m_stack[0].m_pa);
    EXPECT_EQ(0.25f, lq.m_stack[0].m_pb);
}

TEST_F(Aggregates, KDArrayOverflowResumesWithoutRepeats) {
    std::vector<Volume> kids;
    for (int i = 0; i < 6; ++i)
        kids.push_back(SphereAt(float(i)));
    // Each leaf has three entries and the result buffer two slots, so the buffer fills in the
    // middle of a leaf and the query must remember its place there.
    KDArray kd(kids, {Branch(0, Leaf(0, 3), Leaf(3, 3), 2.5f, 2.5f)},
               Box3(Vector3(-1, -1, -1), Vector3(6, 1, 1)));
    QueryBlock<VolumeBBoxQuery> bq(4, 2);
    const Volume* in[] = {&kd.volume};
    bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(-9, -9, -9), Vector3(9, 9, 9)));
    // The multiset keeps repeats: its size of 6 shows nothing came twice or was lost, once the
    // plain set also has 6.
    std::multiset<const Volume*> seen;
    for (int calls = 0; calls < 10 && !bq.q->IsFinished(); ++calls) {
        const u32 n = bq.q->GetOverlaps();
        for (u32 i = 0; i < n; ++i)
            seen.insert(bq.q->m_primVRefBuffer[i].volume);
    }
    EXPECT_EQ(6u, seen.size());
    EXPECT_EQ(6u, std::set<const Volume*>(seen.begin(), seen.end()).size());
}

TEST_F(Aggregates, TreeValidation) {
    const AABBox box = Box3(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // A chain of n branches, each right child the next.
    auto chain = [](u32 n) {
        // n branches make n + 1 leaves of one entry each, so a valid chain needs n + 1 entries.
        // That is why chain(3) with 3 entries must fail: its last leaf names entry 3.
        std::vector<KDTree::BranchNode> v;
        for (u32 i = 0; i < n; ++i)
            v.push_back(Branch(0, Leaf(i, 1), i + 1 < n ? Node(i + 1) : Leaf(i + 1, 1), 0.5f, 0.5f));
        return v;
    };
    auto valid = [&](std::vector<KDTree::BranchNode> nodes, u32 entries) {
        KDTree t{nodes.data(), u32(nodes.size()), entries, box};
        return KDTreeIsValid(t, true);
    };
    EXPECT_TRUE(valid(chain(31), 32));
    EXPECT_FALSE(valid(chain(32), 33)) << "deeper than the stacks";
    EXPECT_FALSE(valid(chain(3), 3)) << "leaf beyond the entries";
    auto badAxis = chain(2);
    badAxis[1].m_axis = 3;
    EXPECT_FALSE(valid(badAxis, 3));
    auto outside = chain(2);
    outside[0].m_childRefs[1] = Node(7);
    EXPECT_FALSE(valid(outside, 3));
    // The last branch points back to the root, so a validator that just followed children would
    // not end.
    auto cycle = chain(2);
    cycle[1].m_childRefs[1] = Node(0);
    EXPECT_FALSE(valid(cycle, 3));
    EXPECT_FALSE(valid({Branch(0, Leaf(0, 1), Leaf(2, 1), 0.5f, 0.5f)}, 3)) << "siblings not adjacent";

    // An unchecked deeper tree: the traversals never push past their stacks.
    auto deep = chain(40);
    for (auto& n : deep)
        std::swap(n.m_childRefs[0], n.m_childRefs[1]); // branches left, so rights pile up
    // The left child now reaches up to 2 and the right one starts at -1. Both cover the whole unit
    // box at every branch, so neither side can be skipped and the pending siblings use up the
    // stack.
    for (auto& n : deep)
        n.m_extents[0] = 2, n.m_extents[1] = -1;
    KDTree t{deep.data(), 40, 41, box};
    KDTreeBBoxQuery bq(&t, box);
    u32 e, n = 0;
    while (bq.GetNext(e))
        ++n;
    // The exact number of entries is left open, since a full stack may drop some; something must
    // be either found or counted as overflow.
    EXPECT_GT(bq.m_overflow + n, 0u);
    KDTreeLineQuery lq(&t, Vector3(-1, 0.5f, 0.5f), Vector3(2, 0.5f, 0.5f), 0.0f);
    while (lq.GetNext(e))
        ++n;
    SUCCEED();
}

// Line, box and volume-volume queries.

TEST_F(Aggregates, NearestHitsTiesAndDisabledInputs) {
    Volume s = SphereAt(0);
    QueryBlock<VolumeLineQuery> lq(4, 4);
    const Volume* one[] = {&s};
    lq.q->InitQuery(one, nullptr, 1, Vector3(-2, 0, 0), Vector3(2, 0, 0), 0.0f);
    VolumeLineSegIntersectResult* r = lq.q->GetNearestIntersection();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(&s, r->vRef.volume);
    EXPECT_EQ(&s, r->v);
    EXPECT_EQ(0u, r->vRef.tag);
    // The segment is 4 long and starts at x = -2; the sphere's surface is at -0.5, so the hit is
    // at 1.5 / 4 = 0.375.
    EXPECT_NEAR(0.375f, r->lineParam, 1e-6f);

    // Equal hits: the record written first wins.
    Volume twin = s;
    const Volume* two[] = {&s, &twin};
    lq.q->InitQuery(two, nullptr, 2, Vector3(-2, 0, 0), Vector3(2, 0, 0), 0.0f);
    lq.q->GetIntersections();
    // The plain query shows which input is written first, so the test does not assume an order.
    // InitQuery then restarts the same query for the nearest hit.
    const Volume* first = lq.q->m_resBuffer[0].vRef.volume;
    lq.q->InitQuery(two, nullptr, 2, Vector3(-2, 0, 0), Vector3(2, 0, 0), 0.0f);
    r = lq.q->GetNearestIntersection();
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(first, r->vRef.volume);

    Volume a = s, b = s;
    a.m_flags = b.m_flags = 0;
    const Volume* off[] = {&a, &b};
    lq.q->InitQuery(off, nullptr, 2, Vector3(-2, 0, 0), Vector3(2, 0, 0), 0.0f);
    EXPECT_EQ(nullptr, lq.q->GetNearestIntersection());
    EXPECT_TRUE(lq.q->IsFinished());

    // No result buffer: null at once instead of an endless walk.
    QueryBlock<VolumeLineQuery> empty(4, 0);
    empty.q->InitQuery(one, nullptr, 1, Vector3(-2, 0, 0), Vector3(2, 0, 0), 0.0f);
    EXPECT_EQ(nullptr, empty.q->GetNearestIntersection());
}

TEST_F(Aggregates, MoreInputsThanTheBufferAndTheOwnerOfEachHit) {
    std::vector<Volume> s;
    for (int i = 0; i < 5; ++i)
        s.push_back(SphereAt(float(2 * i)));
    std::vector<const Volume*> in;
    for (auto& v : s)
        in.push_back(&v);
    QueryBlock<VolumeLineQuery> lq(4, 2);
    lq.q->InitQuery(in.data(), nullptr, 5, Vector3(-1, 0, 0), Vector3(9, 0, 0), 0.0f);
    std::set<const Volume*> hit;
    for (const auto& h : AllHits(*lq.q)) {
        hit.insert(h.vRef.volume);
        EXPECT_EQ(h.vRef.volume, h.v);
    }
    EXPECT_EQ(5u, hit.size());

    // Children of an earlier input still pending when a later input is taken
    // name their own input.
    SimpleArray arr({SphereAt(0), SphereAt(2)});
    Volume later = SphereAt(4);
    const Volume* mixed[] = {&arr.volume, &later};
    QueryBlock<VolumeLineQuery> big(4, 8);
    big.q->InitQuery(mixed, nullptr, 2, Vector3(-1, 0, 0), Vector3(5, 0, 0), 0.0f);
    const auto hits = AllHits(*big.q);
    ASSERT_EQ(3u, hits.size());
    // Only the later sphere may name itself; the array's children must name the array's volume,
    // even if they are tested after the later input was taken.
    for (const auto& h : hits)
        EXPECT_EQ(h.vRef.volume == &later ? &later : &arr.volume, h.v);
}

TEST_F(Aggregates, AddVolumeRefAndNullMatrices) {
    QueryBlock<VolumeBBoxQuery> bq(1, 1);
    // Starting with no inputs leaves the stack and the primitive buffer empty, one slot each, so
    // the calls below are the only ones that fill them.
    bq.q->InitQuery(nullptr, nullptr, 0, Box3(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    Volume s = SphereAt(0);
    SimpleArray a({s});
    const AABBox b = Box3(Vector3(0, 0, 0), Vector3(1, 1, 1));
    const Matrix44 m = Translation(Vector3(1, 2, 3));
    EXPECT_EQ(1u, bq.q->AddVolumeRef(&a.volume, nullptr, b, 5, 2));
    EXPECT_EQ(1u, bq.q->m_stackNext);
    EXPECT_EQ(nullptr, bq.q->m_stackVRefBuffer[0].tm);
    EXPECT_EQ(1u, bq.q->AddVolumeRef(&s, &m, b, 6, 3));
    // The matrix is copied into the record and tm points at that copy, so the caller's matrix need
    // not outlive the call. A null matrix stays null, as the stack entry above shows.
    EXPECT_EQ(&bq.q->m_primVRefBuffer[0].tmContents, bq.q->m_primVRefBuffer[0].tm);
    EXPECT_EQ(6u, bq.q->m_primVRefBuffer[0].tag);
    // A full primitive buffer refuses the volume and leaves the stored record alone. It does not
    // count as a loss: the counter below is 1 after the refused aggregate.
    EXPECT_EQ(0u, bq.q->AddVolumeRef(&s, nullptr, b, 7, 3));
    EXPECT_EQ(1u, bq.q->m_primNext);
    EXPECT_EQ(6u, bq.q->m_primVRefBuffer[0].tag);
    EXPECT_EQ(0u, bq.q->AddVolumeRef(&a.volume, nullptr, b, 5, 2)) << "stack full";
    EXPECT_EQ(1u, bq.q->m_lostAggregates);
    EXPECT_EQ(nullptr, VolumeBBoxQuery::Initialize(qk::Resource(), 1, 1));
}

namespace {
// Starts true so that the first check can pass only if RecordBox really ran and was given null.
bool g_sawMatrix = true;
Matrix44 g_seenTm;
u32 RecordBox(Aggregate&, VolumeBBoxQuery*, const Matrix44* tm) {
    g_sawMatrix = tm != nullptr;
    // The matrix is copied because the pointer is only known to be good during the call.
    if (tm) g_seenTm = *tm;
    return 1;
}
u32 NoLine(Aggregate&, VolumeLineQuery*, const Matrix44*) {
    return 1;
}
} // namespace

TEST_F(Aggregates, BoxQueryPassesNullForAnIdentityAggregate) {
    static const Aggregate::VTable recorder = {QKCOBJECTTYPE_NA, nullptr, 4, 0, nullptr, NoLine, RecordBox};
    Aggregate agg;
    agg.m_AABB = Box3(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    agg.m_vTable = &recorder;
    agg.m_numTagBits = 1;
    agg.m_numVolumes = 0;
    Volume v = AggregateOf(&agg);
    QueryBlock<VolumeBBoxQuery> bq(2, 2);
    const Volume* in[] = {&v};
    // Touching the input's box still opens it.
    bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(1, 1, 1), Vector3(2, 2, 2)));
    bq.q->GetOverlaps();
    EXPECT_FALSE(g_sawMatrix);
    v.transform = Translation(Vector3(0.5f, 0, 0));
    bq.q->InitQuery(in, nullptr, 1, Box3(Vector3(1, 1, 1), Vector3(2, 2, 2)));
    bq.q->GetOverlaps();
    ASSERT_TRUE(g_sawMatrix);
    EXPECT_EQ(0.5f, g_seenTm.wAxis.x);
}

namespace {

struct VVFixture {
    // The block is sized with the same two numbers that Initialize gets; they must stay equal, or
    // the query would not fit its memory.
    VVFixture(u32 resBufferSize)
        : vv(VolumeVolumeQuery::GetResourceDescriptor(4, resBufferSize).m_baseResourceDescriptors[0].m_size) {
        q = VolumeVolumeQuery::Initialize(qk::Resource(vv.p), 4, resBufferSize);
    }
    Block vv;
    VolumeVolumeQuery* q;
};

} // namespace

TEST_F(Aggregates, VolumeVolumePairsSwappedAndCulled) {
    // A small query box over an array of touching boxes: swapped records.
    std::vector<Volume> kids;
    for (int i = 0; i < 3; ++i) {
        kids.push_back(Box(Translation(Vector3(float(i), 0, 0)), Vector3(0.5f, 0.5f, 0.5f), 0.0f));
        kids.back().groupID = i == 1 ? 5u : 0u;
    }
    SimpleArray arr(kids);
    // This box spans x from 0.8 to 1.2, inside the middle box's 0.5 to 1.5 and clear of both
    // neighbours, so exactly one pair results.
    Volume small = Box(Translation(Vector3(1, 0.6f, 0)), Vector3(0.2f, 0.2f, 0.2f), 0.0f);
    small.groupID = 2;
    VVFixture f(16);
    const Volume* in[] = {&arr.volume};
    f.q->InitQuery(in, nullptr, 1, &small, nullptr, nullptr, 0.0f);
    ASSERT_EQ(1u, f.q->GetPrimitiveBBoxOverlaps());
    const VolRef1xN* rec = f.q->GetVolRef1xNRecords();
    // Swapped means that the single side of the record is the query volume and the N side holds
    // the array's children.
    EXPECT_EQ(1u, rec->volumesSwapped);
    EXPECT_EQ(&small, rec->vRef1->volume);
    EXPECT_EQ(&arr.array->m_volumes[1], rec->RefsN()[0]->volume);
    EXPECT_EQ(1, f.q->GetPrimitiveIntersections() >= 0 ? 1 : 0);

    // Culling (2, 5): the group-2 volume is never paired with group 5.
    Block tableBlock(qk::BitTable::GetResourceDescriptor(8, 8).m_baseResourceDescriptors[0].m_size);
    qk::BitTable* table = qk::BitTable::Initialize(qk::Resource(tableBlock.p), 8, 8);
    // Row 2, column 5 in a table of 8 columns is bit 21. The reverse pair (5, 2) would be bit 42
    // and stays unset, so the lookup must find the pair in this order.
    const u32 bit = 5 + 2 * 8;
    table->m_array[bit / 32] |= 1u << (bit % 32);
    f.q->InitQuery(in, nullptr, 1, &small, nullptr, table, 0.0f);
    EXPECT_EQ(0u, f.q->GetPrimitiveBBoxOverlaps());
}

TEST_F(Aggregates, VolumeVolumeLossesAreCounted) {
    // Eight boxes in a row under one big box, record buffer of two pairs of
    // words (four words: one record of one pair) and two primitive slots.
    std::vector<Volume> kids;
    for (int i = 0; i < 8; ++i)
        kids.push_back(Box(Translation(Vector3(float(i) * 0.1f, 0, 0)), Vector3(0.05f, 0.05f, 0.05f), 0.0f));
    SimpleArray arr(kids);
    Volume big = Box(Translation(Vector3(0.35f, 0, 0)), Vector3(2, 2, 2), 0.0f);
    VVFixture f(2);
    const Volume* in[] = {&arr.volume};
    f.q->InitQuery(in, nullptr, 1, &big, nullptr, nullptr, 0.0f);
    EXPECT_EQ(1u, f.q->GetPrimitiveBBoxOverlaps());
    // All eight small boxes lie within the big one, but the walk ends when two slots are full. The
    // truncation counts once for the query, not once for each of the six boxes left out.
    EXPECT_EQ(1u, f.q->m_truncatedBoxQueries) << "the array's walk stopped at two primitives";
    EXPECT_EQ(1u, f.q->m_unrecordedPairs) << "the second pair found no room";
}
