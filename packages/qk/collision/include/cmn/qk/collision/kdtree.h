// The kd-tree over an aggregate's entries, its box and segment traversals,
// and the kd-tree mapped array that indexes child volumes with one.
#pragma once

#include "qk/collision/aalineclipper.h"
#include "qk/collision/aggregate.h"

namespace qk {
namespace collision {

class KDTree {
  public:
    enum : u32 {
        BRANCH_NODE = 0xFFFFFFFF, // m_content of a child that is a branch
        kStackSize = 32,          // both traversals' stacks
        kMaxDepth = 31,           // branch nodes on any path from the root
    };

    struct NodeRef {
        u32 m_content; // BRANCH_NODE, or the leaf's number of entries
        u32 m_index;   // branch node index, or the leaf's first entry
    };

    struct BranchNode {
        u32 m_parent;
        u32 m_axis; // 0 x, 1 y, 2 z
        NodeRef m_childRefs[2];
        float m_extents[2]; // left child's upper bound, right child's lower bound
    };

    // The branches again, for the segment traversal: one cache line each,
    // depth first (a branch child's m_index names its line branch), with
    // each child's box on all three axes in 16-bit steps from the line
    // tree's corner, rounded outwards.
    struct LineBranch {
        enum : u32 {
            AXIS_MASK = 3,
            CHILD0_EMPTY = 4, // the child holds no triangle
            CHILD1_EMPTY = 8,
        };
        float m_extents[2];
        u32 m_axis; // axis and flags
        u32 m_pad0;
        NodeRef m_childRefs[2];
        u16 m_min[2][3];
        u16 m_max[2][3];
        u32 m_pad1[2];
    };
    static_assert(sizeof(LineBranch) == 64, "one cache line");

    struct LineTree {
        float m_base[3]; // a step count's coordinate: m_base + count * m_step
        float m_step[3];
        const LineBranch* m_branches; // the root first
    };

    static ResourceDescriptor GetResourceDescriptor(u32 numBranchNodes, u32 numEntries, const AABBox& bbox);
    // Lays a tree out at block (branch nodes after it, at the next 16);
    // writes no branch node.
    static KDTree* Initialize(void* block, u32 numBranchNodes, u32 numEntries, const AABBox& bbox);

    BranchNode* m_branchNodes; // root at 0; null when there is none
    u32 m_numBranchNodes;      // 0: one leaf of every entry
    u32 m_numEntries;
    AABBox m_bbox;
    // Built by the tree's owner once it is checked (null: none). The segment
    // traversal then skips a child whose box the segment misses and starts
    // it where the segment enters that box; what it visits keeps its order.
    const LineTree* m_lineTree = nullptr;
};

// What a tree from outside must keep before a traversal may walk it: axes
// 0 to 2, branch indices in range and every branch reached once, at most
// kMaxDepth branches on a path, and (when checkRanges) every leaf inside the
// entries with each subtree's range directly after its left sibling's.
bool KDTreeIsValid(const KDTree& tree, bool checkRanges);

class KDTreeBBoxQuery {
  public:
    KDTreeBBoxQuery(const KDTree* kdtree, const AABBox& bbox);
    // The next entry by leaf, ascending in tree order; 0 when over.
    u32 GetNext(u32& entry);
    // The whole pending range at once (first entry, count); 0 when over.
    u32 GetNextRange(u32& first, u32& count);

    const KDTree* m_kdtree;
    AABBox m_bbox;
    u32 m_stack[KDTree::kStackSize];
    u32 m_top;
    u32 m_resultCount;
    u32 m_nextEntry;
    u32 m_overflow; // branches not pushed on a full stack (a tree deeper than validated)

  private:
    bool Fill();
};

class KDTreeLineQuery {
  public:
    struct StackElement {
        KDTree::NodeRef m_nodeRef;
        float m_pa, m_pb;
    };

    KDTreeLineQuery(const KDTree* kdtree, const Vector3& start, const Vector3& end, float fatness);
    // The next entry, leaves front to back along the segment; 0 when over.
    u32 GetNext(u32& entry);
    u32 GetNextRange(u32& first, u32& count);
    // Drops the pending nodes that start beyond end and shortens the rest.
    void ClipEnd(float end);

    const KDTree* m_kdtree;
    AALineClipper m_lineClipper;
    StackElement m_stack[KDTree::kStackSize];
    u32 m_top;
    u32 m_leafCount;
    u32 m_nextEntry;
    u32 m_overflow;

  private:
    bool Fill();
    void Push(const KDTree::NodeRef& ref, float pa, float pb);
    bool FillLineTree();
    bool NarrowToChild(float& pa, float& pb, const KDTree::LineBranch& n, u32 side) const;

    // The line tree's steps as segment parameters: a child's box spans
    // count * m_boxScale + m_boxLow (its low side grown by the padding) to
    // count * m_boxScale + m_boxHigh on each axis; a fourth lane spans
    // everything.
    float m_boxScale[4], m_boxLow[4], m_boxHigh[4];
};

class KDTreeMappedArray : public MappedArray {
  public:
    static ResourceDescriptor GetResourceDescriptor(u32 numVolumes, u32 numBranchNodes, const AABBox& bbox,
                                                    const Aggregate::VTable* vTable, u32 classSize);
    static KDTreeMappedArray* Initialize(const Resource& resource, u32 numVolumes, u32 numBranchNodes,
                                         const AABBox& bbox, const Aggregate::VTable* vTable, u32 classSize);
    void Release() {}

    static u32 GetSizeThis(const Aggregate& agg);
    static void UpdateThis(Aggregate& agg);
    static u32 LineIntersectionQueryThis(Aggregate& agg, VolumeLineQuery* query, const Matrix44* tm);
    static u32 BBoxOverlapQueryThis(Aggregate& agg, VolumeBBoxQuery* query, const Matrix44* tm);

    static const Aggregate::VTable sm_vTable;

    KDTree* m_map;
};

} // namespace collision
} // namespace qk
