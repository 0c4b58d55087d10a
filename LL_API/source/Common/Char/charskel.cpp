// Skeleton resource: relocation of the joint hierarchy in place, checked
// against the block first, and the traversal that walks single-child chains
// without recursion.
#include "Char.h"

#include <set>
#include <vector>

namespace {

// Checks a skeleton block completely, then rewrites its offsets in place so that each is relative
// to the field holding it. SkelCheck follows the links from the header, claims each byte range it
// meets so that no two structures overlap, and queues the link rewrites in fixes.
// CharRelocateSkeleton applies them only after every check has passed, so a refused block is left
// unchanged. CharTraverseSkeleton later visits the nodes by the same rules that Walk imitates, and
// a change to one walk must be made in the other.
struct SkelCheck {
    u8* base;
    u32 size;
    bool relocated;
    u32 maxNodes;
    std::vector<u8> used;
    std::set<u32> nodes;
    std::vector<std::pair<u32, u32>> fixes;

    bool Resolve(u32 field, u32* t) {
        const u32 raw = BEGet32(base + field);
        if (!raw) return false;
        // Before relocation the word is an offset from the block's start; afterwards it is a
        // signed distance from the field. A field at 100 leading to 40 holds 40 at first and -60
        // later.
        const s64 target = relocated ? s64(field) + s64(s32(raw)) : s64(raw);
        if (target <= 0 || target >= s64(size) || target == s64(field)) return false;
        *t = u32(target);
        return true;
    }
    bool Claim(u32 at, u64 len) {
        // The sum is taken in 64 bits so it cannot wrap past the size test, and nothing is marked
        // until the whole range is known to be free.
        if (u64(at) + len > size) return false;
        for (u64 i = 0; i < len; i++)
            if (used[at + i]) return false;
        for (u64 i = 0; i < len; i++)
            used[at + i] = 1;
        return true;
    }
    u64 NodeBytes(u32 node) const {
        const u32 n = base[node];
        // A leaf still occupies one child slot: 0 or 1 children take 12 bytes, 3 take 20.
        return 8 + 4ull * (n ? n : 1);
    }
    // Walks as the traversal does; false when the hierarchy is refused.
    bool Walk(u32 node, u32 depth, s32* last) {
        *last = -1;
        if (depth > CHAR_MAX_DEPTH) return false;
        while (node) {
            if (u64(node) + 8 > size) return false;
            const u8 level = base[node + 1];
            if (!(s32(level) > *last)) break;
            // Meeting a node twice means a cycle or a shared child, and either refuses the block.
            if (nodes.count(node) || nodes.size() >= maxNodes || !Claim(node, NodeBytes(node))) return false;
            nodes.insert(node);
            u32 parent;
            if (!Resolve(node + 4, &parent)) return false;
            fixes.push_back({node + 4, parent});
            const u32 n = base[node];
            if (n == 0) {
                *last = level;
                break; // a leaf ends its chain
            }
            std::vector<u32> kids(n);
            for (u32 i = 0; i < n; i++) {
                if (!Resolve(node + 8 + 4 * i, &kids[i])) return false;
                fixes.push_back({node + 8 + 4 * i, kids[i]});
            }
            if (n >= 2) {
                for (u32 i = 0; i < n; i++)
                    if (!Walk(kids[i], depth + 1, last)) return false;
            } else {
                *last = level;
            }
            // After a branch this returns to the first child, already walked. Normally its level
            // is not above last and the loop ends; if it is, the repeat check refuses the block.
            node = kids[0];
        }
        return true;
    }
};

s32 Traverse(CharJointHierarchy_t* node, CharVisitFunc_t visit, void* ud, u32 depth) {
    s32 last = -1;
    if (depth > CHAR_MAX_DEPTH) return last;
    // Levels must rise along a chain. With a root at level 0 and two leaves at level 1, last is 1
    // after the branch, so the first leaf is not visited again.
    while (node && s32(node->Level) > last) {
        visit(node, ud);
        const u32 n = node->NumChildJoints;
        if (n == 0) return node->Level;
        if (n >= 2) {
            for (u32 i = 0; i < n; i++)
                last = Traverse(node->pChildren[i].Get<CharJointHierarchy_t>(), visit, ud, depth + 1);
        } else {
            last = node->Level;
        }
        node = node->pChildren[0].Get<CharJointHierarchy_t>();
    }
    return last;
}

} // namespace

bool CharRelocateSkeleton(CharSkel_t* pSkel, u32 size) {
    if (!pSkel || size < sizeof(CharSkel_t)) return false;
    const u32 numJoints = pSkel->NumJoints;
    if (numJoints > CHAR_MAX_JOINTS) return false;
    SkelCheck c{
        reinterpret_cast<u8*>(pSkel), size, (pSkel->Flags & CHARSKEL_RELOCATED) != 0, numJoints, {}, {}, {}};
    c.used.assign(size, 0);
    c.Claim(0, sizeof(CharSkel_t));
    u32 root, list = 0;
    if (!c.Resolve(8, &root)) return false;
    c.fixes.push_back({8, root});
    s32 last;
    if (!c.Walk(root, 0, &last)) return false;
    if (numJoints) {
        if (!c.Resolve(12, &list) || !c.Claim(list, 20ull * numJoints)) return false;
        c.fixes.push_back({12, list});
        for (u32 i = 0; i < numJoints; i++) {
            const u32 f = list + 20 * i;
            u32 node;
            // A joint record may have no node; one that names a node must name one the walk
            // reached.
            if (!BEGet32(c.base + f)) continue;
            if (!c.Resolve(f, &node) || !c.nodes.count(node)) return false;
            c.fixes.push_back({f, node});
        }
    }
    // A block relocated earlier is checked again but not rewritten, since its offsets are already
    // relative.
    if (c.relocated) return true;
    for (auto& f : c.fixes)
        BEPut32(c.base + f.first, u32(s32(f.second) - s32(f.first)));
    // The root is its own parent.
    BEPut32(c.base + root + 4, 0u - 4u);
    pSkel->Flags = u16(pSkel->Flags | CHARSKEL_RELOCATED);
    return true;
}

s32 CharTraverseSkeleton(CharJointHierarchy_t* pNode, CharVisitFunc_t visit, void* pUserData) {
    return Traverse(pNode, visit, pUserData, 0);
}
