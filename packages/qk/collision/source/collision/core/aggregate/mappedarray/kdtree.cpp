// The kd-tree: its block, the check of a tree from outside, and the box and
// segment traversals (fixed stacks of 32, never pushed past).
#include <emmintrin.h>
#include <new>

#include "qk/collision/kdtree.h"

namespace qk {
namespace collision {

namespace {
// Finds which runs of entries a box or a segment may touch, without looking at the entries
// themselves. A query object holds its own stack and one pending leaf range: Fill pops branches
// until that range is non-empty, then GetNext or GetNextRange hands it out. A tree with no
// branches counts as one leaf holding all its entries. The line query walks the plain branches or
// the line tree, whichever m_lineTree selects. The walks follow child indexes without checking
// them, so a tree from outside has to pass KDTreeIsValid first.
constexpr float kLargestFloat = 3.4028235e38f;
} // namespace

// The nodes start at the next multiple of 16 after the header, the same sum Initialize uses to
// find them. Entries take no room here.
ResourceDescriptor KDTree::GetResourceDescriptor(u32 numBranchNodes, u32, const AABBox&) {
    return ResourceDescriptor(AlignOffset(u32(sizeof(KDTree)), 16) + numBranchNodes * u32(sizeof(BranchNode)),
                              16);
}

// The branch nodes are left unset: the caller fills them before the first query, with node 0 as
// the root.
KDTree* KDTree::Initialize(void* block, u32 numBranchNodes, u32 numEntries, const AABBox& bbox) {
    KDTree* t = new (block) KDTree;
    t->m_numBranchNodes = numBranchNodes;
    t->m_numEntries = numEntries;
    t->m_bbox = bbox;
    t->m_lineTree = nullptr;
    t->m_branchNodes =
        numBranchNodes
            ? reinterpret_cast<BranchNode*>(static_cast<u8*>(block) + AlignOffset(u32(sizeof(KDTree)), 16))
            : nullptr;
    return t;
}

namespace {

struct TreeCheck {
    const KDTree& tree;
    bool checkRanges;
    u32 visits;

    // The sum is taken in 64 bits: an index of 0xFFFFFFFF with a count of 2 would wrap to 1 in 32
    // bits and pass.
    bool Leaf(const KDTree::NodeRef& r) const {
        return !checkRanges || u64(r.m_index) + r.m_content <= tree.m_numEntries;
    }
    // Visits are bounded by the node count, so a node shared by two parents
    // cannot make the walk (or a traversal) run away.
    bool Branch(u32 index, u32 depth) {
        // The root has depth 1. A sound tree reaches each node once, so more visits than nodes
        // proves a repeat.
        if (depth > KDTree::kMaxDepth || index >= tree.m_numBranchNodes || ++visits > tree.m_numBranchNodes)
            return false;
        const KDTree::BranchNode& n = tree.m_branchNodes[index];
        if (n.m_axis > 2) return false;
        const KDTree::NodeRef& l = n.m_childRefs[0];
        const KDTree::NodeRef& r = n.m_childRefs[1];
        // Sibling leaves are merged into one range from the left's start.
        if (checkRanges && l.m_content != KDTree::BRANCH_NODE && r.m_content != KDTree::BRANCH_NODE &&
            u64(l.m_index) + l.m_content != r.m_index)
            return false;
        for (const KDTree::NodeRef& c : n.m_childRefs) {
            if (c.m_content == KDTree::BRANCH_NODE ? !Branch(c.m_index, depth + 1) : !Leaf(c)) return false;
        }
        return true;
    }
};

} // namespace

// With checkRanges the leaves must number entries directly. A clustered mesh's leaves pack a
// cluster and an offset (see ClusteredMesh::SplitEntry), which cannot be compared with the entry
// count.
bool KDTreeIsValid(const KDTree& tree, bool checkRanges) {
    if (tree.m_numBranchNodes == 0) return true;
    if (!tree.m_branchNodes) return false;
    TreeCheck check{tree, checkRanges, 0};
    return check.Branch(0, 1);
}

// Box traversal.

KDTreeBBoxQuery::KDTreeBBoxQuery(const KDTree* kdtree, const AABBox& bbox)
    : m_kdtree(kdtree), m_bbox(bbox), m_top(0), m_resultCount(0), m_nextEntry(0), m_overflow(0) {
    if (kdtree->m_numBranchNodes == 0) {
        m_resultCount = kdtree->m_numEntries;
    } else {
        m_stack[0] = 0;
        m_top = 1;
    }
}

// An empty leaf leaves the count at 0, so the loop simply goes on. False means that range and
// stack are both used up, and later calls stay false.
bool KDTreeBBoxQuery::Fill() {
    while (m_resultCount == 0) {
        if (m_top == 0) return false;
        const KDTree::BranchNode& n = m_kdtree->m_branchNodes[m_stack[--m_top]];
        const u32 a = n.m_axis;
        bool rightLeaf = false;
        for (u32 side = 2; side-- > 0;) {
            // The right child first, so that the left is processed first.
            const bool visit = side ? m_bbox.m_max[a] >= n.m_extents[1] : m_bbox.m_min[a] <= n.m_extents[0];
            // m_extents[0] is the left child's upper bound and m_extents[1] the right's lower
            // bound; touching counts. With bounds 4 and 6, a box from 4 to 5 visits the left child
            // only.
            if (!visit) continue;
            const KDTree::NodeRef& c = n.m_childRefs[side];
            if (c.m_content == KDTree::BRANCH_NODE) {
                if (m_top < KDTree::kStackSize)
                    m_stack[m_top++] = c.m_index;
                else
                    ++m_overflow;
            } else if (side == 0 && rightLeaf) {
                // Both siblings are leaves and the right one is already pending. Right (14, count
                // 3) and left (10, count 4) become one range of 7 from 10, which holds only
                // because the left ends where the right starts.
                m_resultCount += c.m_content;
                m_nextEntry = c.m_index;
            } else {
                m_resultCount = c.m_content;
                m_nextEntry = c.m_index;
                rightLeaf = side == 1;
            }
        }
    }
    return true;
}

u32 KDTreeBBoxQuery::GetNext(u32& entry) {
    if (!Fill()) return 0;
    entry = m_nextEntry++;
    --m_resultCount;
    return 1;
}

// Hands over whatever is left of the pending range, so it can follow calls of GetNext.
u32 KDTreeBBoxQuery::GetNextRange(u32& first, u32& count) {
    if (!Fill()) return 0;
    first = m_nextEntry;
    count = m_resultCount;
    m_nextEntry += m_resultCount;
    m_resultCount = 0;
    return 1;
}

// Segment traversal.

KDTreeLineQuery::KDTreeLineQuery(const KDTree* kdtree, const Vector3& start, const Vector3& end,
                                 float fatness)
    : m_kdtree(kdtree), m_lineClipper(start, end, Vector3(fatness, fatness, fatness), kdtree->m_bbox),
      m_top(0), m_leafCount(0), m_nextEntry(0), m_overflow(0) {
    // Folds base, padding and origin into one scale and offset per axis, so a stored step q gives
    // its line parameter as q * scale + offset. With base 10, step 0.5, padding 1, origin 0 and
    // recip 0.1, a lower bound of 20 steps lies at 19 and gives 20 * 0.05 + 0.9 = 1.9.
    if (const KDTree::LineTree* lt = kdtree->m_lineTree) {
        const AALineClipper& c = m_lineClipper;
        for (int i = 0; i < 3; ++i) {
            m_boxScale[i] = lt->m_step[i] * c.m_recip[i];
            m_boxLow[i] = (lt->m_base[i] - c.m_padding[i] - c.m_origin[i]) * c.m_recip[i];
            m_boxHigh[i] = (lt->m_base[i] + c.m_padding[i] - c.m_origin[i]) * c.m_recip[i];
        }
        // Scale 0 cancels whatever the fourth lane loads, and the huge bounds make it neutral when
        // NarrowToChild reduces the four lanes to one.
        m_boxScale[3] = 0.0f;
        m_boxLow[3] = -kLargestFloat;
        m_boxHigh[3] = kLargestFloat;
    }
    float pa = 0.0f, pb = 1.0f;
    // On a miss the stack and the pending range are both empty, so the first Fill ends the query.
    if (!m_lineClipper.ClipToAABBox(pa, pb, kdtree->m_bbox)) return;
    if (kdtree->m_numBranchNodes) {
        // Index 0 is the root in both the plain branches and the line tree, so one start serves
        // either walk.
        m_stack[0] = {{KDTree::BRANCH_NODE, 0}, pa, pb};
        m_top = 1;
    } else {
        m_leafCount = kdtree->m_numEntries;
    }
}

namespace {

// Where the line crosses a branch's two split planes (each grown by the
// clipper's padding), and which child it meets first.
struct Split {
    // The near child holds the line up to tNear and the far child from tFar on. With tFar below
    // tNear the children overlap and both get the part between; otherwise that part belongs to
    // neither.
    float tNear, tFar;
    u32 nearSide, farSide;
};

// With recip 0.1, origin 0, no padding and extents 4 and 6, the line meets the left child first,
// leaves it at 0.4 and enters the right at 0.6. A negative recip swaps the roles.
inline Split SplitAt(const AALineClipper& c, u32 a, const float extents[2]) {
    const float recip = c.m_recip[a];
    const float t0 = recip * (extents[0] + c.m_padding[a] - c.m_origin[a]);
    const float t1 = recip * (extents[1] - c.m_padding[a] - c.m_origin[a]);
    const u32 nearSide = recip > 0.0f ? 0 : 1;
    return {nearSide ? t1 : t0, nearSide ? t0 : t1, nearSide, 1 - nearSide};
}

} // namespace

void KDTreeLineQuery::Push(const KDTree::NodeRef& ref, float pa, float pb) {
    if (m_top < KDTree::kStackSize)
        m_stack[m_top++] = {ref, pa, pb};
    else
        ++m_overflow;
}

bool KDTreeLineQuery::Fill() {
    while (m_leafCount == 0) {
        if (m_top == 0) return false;
        const StackElement e = m_stack[--m_top];
        if (e.m_nodeRef.m_content != KDTree::BRANCH_NODE) {
            m_leafCount = e.m_nodeRef.m_content;
            m_nextEntry = e.m_nodeRef.m_index;
            continue;
        }
        const KDTree::BranchNode& n = m_kdtree->m_branchNodes[e.m_nodeRef.m_index];
        const Split s = SplitAt(m_lineClipper, n.m_axis, n.m_extents);
        // The far child goes on the stack first so that the near one is popped first, which yields
        // leaves along the line. An interval of 0 to 1 with tFar 0.4 and tNear 0.6 becomes 0.4 to
        // 1 for far and 0 to 0.6 for near.
        if (e.m_pb > s.tFar) Push(n.m_childRefs[s.farSide], e.m_pa > s.tFar ? e.m_pa : s.tFar, e.m_pb);
        if (e.m_pa < s.tNear) Push(n.m_childRefs[s.nearSide], e.m_pa, e.m_pb < s.tNear ? e.m_pb : s.tNear);
    }
    return true;
}

// The walk above over the line tree: the same split tests in the same
// order, each child's interval then narrowed to its box. A box holds every
// triangle of its child and is grown by the same padding as the split
// planes, so nothing the splits let through that can be hit is dropped.
bool KDTreeLineQuery::FillLineTree() {
    const KDTree::LineBranch* branches = m_kdtree->m_lineTree->m_branches;
    while (m_leafCount == 0) {
        if (m_top == 0) return false;
        const StackElement e = m_stack[--m_top];
        if (e.m_nodeRef.m_content != KDTree::BRANCH_NODE) {
            m_leafCount = e.m_nodeRef.m_content;
            m_nextEntry = e.m_nodeRef.m_index;
            continue;
        }
        const KDTree::LineBranch& n = branches[e.m_nodeRef.m_index];
        // m_axis also carries the empty-child bits, so it must be masked before it indexes an
        // axis.
        const Split s = SplitAt(m_lineClipper, n.m_axis & KDTree::LineBranch::AXIS_MASK, n.m_extents);
        const u32 nearSide = s.nearSide, farSide = s.farSide;
        const float tFar = s.tFar, tNear = s.tNear;
        // Each child gets its own copy of the interval, because NarrowToChild changes its
        // arguments even when it rejects the child.
        float farA = e.m_pa > tFar ? e.m_pa : tFar, farB = e.m_pb;
        float nearA = e.m_pa, nearB = e.m_pb < tNear ? e.m_pb : tNear;
        if (e.m_pb > tFar && NarrowToChild(farA, farB, n, farSide)) {
            const KDTree::NodeRef& c = n.m_childRefs[farSide];
            if (c.m_content == KDTree::BRANCH_NODE) __builtin_prefetch(&branches[c.m_index]);
            Push(c, farA, farB);
        }
        if (e.m_pa < tNear && NarrowToChild(nearA, nearB, n, nearSide)) {
            const KDTree::NodeRef& c = n.m_childRefs[nearSide];
            if (c.m_content == KDTree::BRANCH_NODE) __builtin_prefetch(&branches[c.m_index]);
            Push(c, nearA, nearB);
        }
    }
    return true;
}

bool KDTreeLineQuery::NarrowToChild(float& pa, float& pb, const KDTree::LineBranch& n, u32 side) const {
    if (n.m_axis & (KDTree::LineBranch::CHILD0_EMPTY << side)) return false;
    // Three axes at once; the fourth lane reads the next field and spans
    // everything.
    const __m128i zero = _mm_setzero_si128();
    const __m128 lo = _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n.m_min[side])), zero));
    const __m128 hi = _mm_cvtepi32_ps(
        _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(n.m_max[side])), zero));
    const __m128 scale = _mm_loadu_ps(m_boxScale);
    const __m128 t0 = _mm_add_ps(_mm_mul_ps(lo, scale), _mm_loadu_ps(m_boxLow));
    const __m128 t1 = _mm_add_ps(_mm_mul_ps(hi, scale), _mm_loadu_ps(m_boxHigh));
    // A negative recip makes the upper bound the earlier crossing, so the smaller of the two is
    // the entry and the larger the exit.
    __m128 entry = _mm_min_ps(t0, t1), exit = _mm_max_ps(t0, t1);
    // Swapping halves and then neighbours leaves the latest entry of all lanes in lane 0; the
    // exits are reduced to the earliest in the same way.
    entry = _mm_max_ps(entry, _mm_shuffle_ps(entry, entry, _MM_SHUFFLE(1, 0, 3, 2)));
    entry = _mm_max_ps(entry, _mm_shuffle_ps(entry, entry, _MM_SHUFFLE(2, 3, 0, 1)));
    exit = _mm_min_ps(exit, _mm_shuffle_ps(exit, exit, _MM_SHUFFLE(1, 0, 3, 2)));
    exit = _mm_min_ps(exit, _mm_shuffle_ps(exit, exit, _MM_SHUFFLE(2, 3, 0, 1)));
    const float a = _mm_cvtss_f32(entry), b = _mm_cvtss_f32(exit);
    if (a > pa) pa = a;
    if (b < pb) pb = b;
    // A touch is kept.
    return pa <= pb;
}

u32 KDTreeLineQuery::GetNext(u32& entry) {
    // The stack holds indexes into whichever tree is walked, so m_lineTree must not change between
    // the construction of a query and its last call.
    if (!(m_kdtree->m_lineTree ? FillLineTree() : Fill())) return 0;
    entry = m_nextEntry++;
    --m_leafCount;
    return 1;
}

u32 KDTreeLineQuery::GetNextRange(u32& first, u32& count) {
    if (!(m_kdtree->m_lineTree ? FillLineTree() : Fill())) return 0;
    first = m_nextEntry;
    count = m_leafCount;
    m_nextEntry += m_leafCount;
    m_leafCount = 0;
    return 1;
}

// Drops the stacked intervals that start beyond end and shortens the rest, keeping their order.
// With end 0.5, an interval of 0.6 to 1 goes and 0.2 to 0.6 becomes 0.2 to 0.5. A leaf range
// already pending is not affected.
void KDTreeLineQuery::ClipEnd(float end) {
    u32 kept = 0;
    for (u32 i = 0; i < m_top; ++i) {
        if (!(m_stack[i].m_pa <= end)) continue;
        StackElement s = m_stack[i];
        if (end < s.m_pb) s.m_pb = end;
        m_stack[kept++] = s;
    }
    m_top = kept;
}

} // namespace collision
} // namespace qk
