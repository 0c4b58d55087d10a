// The mesh cooker. Rules (see README.md): units are type-1 triangles with
// edge codes and a one-byte surface id, in kd-tree leaf order; an edge's code
// is the largest whose cosine is not above the true dihedral cosine, so the
// cones of neighbouring faces overlap instead of leaving a gap; an edge is
// convex when the neighbour's far corner lies below the face's plane;
// boundary and non-manifold edges take code 0 and are convex; a corner is
// disabled when no edge at its vertex is convex.
#include "qkmeshlib.h"

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

namespace qkmesh {

using qk::collision::AABBox;
using qk::collision::ClusteredMesh;
using qk::collision::ClusteredMeshCluster;
using qk::collision::KDTree;

// Scans codes 0 to 27 and keeps the last one that passes, so a cosine below all of them gives code
// 0.
u8 EdgeCodeFor(float cosine) {
    u8 best = 0;
    for (u8 c = 0; c < 28; ++c)
        if (qk::collision::EdgeCodeCosine(c) <= cosine) best = c;
    return best;
}

// Appends to out and handles only v, usemtl and f lines; other keys are ignored. Faces copy their
// corner positions, so a face can only refer to vertices listed above it. On failure out keeps the
// triangles read so far.
bool ParseObj(const std::string& text, Soup& out, std::string& error) {
    std::vector<Vector3> verts;
    std::istringstream in(text);
    std::string line;
    u8 surface = 0;
    u32 lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream ls(line);
        std::string key;
        if (!(ls >> key) || key[0] == '#') continue;
        if (key == "v") {
            float x, y, z;
            if (!(ls >> x >> y >> z) || !std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
                error = "line " + std::to_string(lineNo) + ": bad vertex";
                return false;
            }
            verts.emplace_back(x, y, z);
        } else if (key == "usemtl") {
            std::string name;
            ls >> name;
            char* end = nullptr;
            const long v = std::strtol(name.c_str(), &end, 10);
            // The whole name has to be a number from 0 to 255: "12" selects surface 12, while
            // "12a", "256" or a missing name keeps the current surface. The surface holds until
            // the next usable usemtl.
            if (!name.empty() && end && *end == 0 && v >= 0 && v <= 255) surface = u8(v);
        } else if (key == "f") {
            std::vector<u32> idx;
            std::string tok;
            while (ls >> tok) {
                // strtol stops at the first slash, so 7/2/5 is read as vertex 7. Positive indices
                // count from 1 and negative ones back from the latest vertex: with 4 vertices,
                // both 4 and -1 give r = 3. Zero is refused.
                const long i = std::strtol(tok.c_str(), nullptr, 10);
                const long n = long(verts.size());
                const long r = i < 0 ? n + i : i - 1;
                if (i == 0 || r < 0 || r >= n) {
                    error = "line " + std::to_string(lineNo) + ": vertex index out of range";
                    return false;
                }
                idx.push_back(u32(r));
            }
            if (idx.size() < 3) {
                error = "line " + std::to_string(lineNo) + ": face with fewer than three corners";
                return false;
            }
            // Splits the polygon into a fan around its first corner: corners 0 1 2 3 give (0,1,2)
            // and (0,2,3), which keeps the winding.
            for (size_t k = 1; k + 1 < idx.size(); ++k)
                out.push_back({{verts[idx[0]], verts[idx[k]], verts[idx[k + 1]]}, surface});
        }
    }
    return true;
}

namespace {

// tris runs parallel to the soup, degenerate triangles included, so one index serves soup, tris,
// normals and edge codes alike.
struct Indexed {
    std::vector<Vector3> verts;
    std::vector<std::array<u32, 3>> tris;
};

// Merges corners whose coordinates compare equal, with no tolerance. Vertices that differ in the
// last bit stay apart, and the edge between their faces then counts as a boundary. Ids follow
// first appearance, so the result depends only on the soup's order. Coordinates must not be NaN,
// which would break the map's ordering.
Indexed Weld(const Soup& soup) {
    Indexed m;
    std::map<std::tuple<float, float, float>, u32> ids;
    for (const Triangle& t : soup) {
        std::array<u32, 3> idx;
        for (int k = 0; k < 3; ++k) {
            const auto key = std::make_tuple(t.v[k].x, t.v[k].y, t.v[k].z);
            auto it = ids.find(key);
            if (it == ids.end()) {
                it = ids.emplace(key, u32(m.verts.size())).first;
                m.verts.push_back(t.v[k]);
            }
            idx[k] = it->second;
        }
        m.tris.push_back(idx);
    }
    return m;
}

// Edge vectors and normals are worked out in double to limit rounding before they are compared
// with the small thresholds below.
struct D3 {
    double x, y, z;
};
D3 Sub(const Vector3& a, const Vector3& b) {
    return {double(a.x) - b.x, double(a.y) - b.y, double(a.z) - b.z};
}
D3 CrossD(const D3& a, const D3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double DotD(const D3& a, const D3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// A zero vector stays zero instead of dividing by zero. A degenerate triangle so gets a zero
// normal, whose dot product with any neighbour is 0, too low for quad pairing.
D3 UnitD(const D3& a) {
    const double l = std::sqrt(DotD(a, a));
    return l > 0 ? D3{a.x / l, a.y / l, a.z / l} : D3{0, 0, 0};
}

using EdgeUsers = std::map<std::pair<u32, u32>, std::vector<std::pair<u32, u32>>>;

std::vector<D3> Normals(const Indexed& m) {
    std::vector<D3> normal(m.tris.size());
    for (size_t t = 0; t < m.tris.size(); ++t) {
        const auto& i = m.tris[t];
        normal[t] = UnitD(CrossD(Sub(m.verts[i[1]], m.verts[i[0]]), Sub(m.verts[i[2]], m.verts[i[0]])));
    }
    return normal;
}

// The (triangle, edge) users of every undirected edge.
EdgeUsers Edges(const Indexed& m) {
    EdgeUsers edges;
    for (size_t t = 0; t < m.tris.size(); ++t)
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = m.tris[t][k], b = m.tris[t][(k + 1) % 3];
            // Sorting the two ids puts both directions of an edge under one key. Slot k is the
            // edge from corner k to corner k + 1, and users are listed in triangle order.
            edges[{std::min(a, b), std::max(a, b)}].push_back({u32(t), k});
        }
    return edges;
}

// Edge codes (angle code, convex, corner disabled) of every triangle edge.
std::vector<std::array<u8, 3>> EdgeCodes(const Indexed& m, const std::vector<D3>& normal, EdgeUsers& edges) {
    const size_t n = m.tris.size();
    std::vector<std::array<u8, 3>> codes(n);
    // Convexity is collected per vertex over all triangles first. The corner flags need a second
    // pass, because a later triangle may still bring a convex edge to a vertex already visited.
    std::vector<bool> convexAt(m.verts.size(), false);
    for (size_t t = 0; t < n; ++t)
        for (u32 k = 0; k < 3; ++k) {
            const u32 a = m.tris[t][k], b = m.tris[t][(k + 1) % 3];
            const auto& users = edges[{std::min(a, b), std::max(a, b)}];
            u8 code = 0;
            bool convex = true;
            // Exactly two users make a manifold edge; with one, or three and more, the defaults
            // above stay.
            if (users.size() == 2) {
                const auto& other = users[0].first == t ? users[1] : users[0];
                // The neighbour's edge runs from its corner j to j + 1, so j + 2 is the corner off
                // the shared edge.
                const u32 far = m.tris[other.first][(other.second + 2) % 3];
                const double c = DotD(normal[t], normal[other.first]);
                // Clamped because rounding can carry the dot product of two unit vectors slightly
                // past 1.
                code = EdgeCodeFor(float(std::min(1.0, std::max(-1.0, c))));
                // Signed distance of the far corner from this face's plane, in mesh units. The
                // small margin makes coplanar neighbours non-convex, so in a flat grid the
                // interior edges are not convex and the interior corners end up disabled.
                convex = DotD(normal[t], Sub(m.verts[far], m.verts[a])) < -1e-7;
            }
            codes[t][k] = u8(code | (convex ? qk::collision::EDGE_CONVEX : 0));
            if (convex) convexAt[a] = convexAt[b] = true;
        }
    for (size_t t = 0; t < n; ++t)
        for (u32 k = 0; k < 3; ++k)
            if (!convexAt[m.tris[t][k]]) codes[t][k] |= qk::collision::EDGE_CORNER_DISABLED;
    return codes;
}

// One unit: a triangle, or a quad of two triangles sharing the diagonal
// P1-P2 (A = P0 P1 P2, B = P3 P2 P1; codes for the outline edges leaving
// P0, P1, P2, P3).
struct Unit {
    u32 numTriangles;
    std::array<u32, 4> verts;
    // codes[3] and verts[3] are zero padding when numTriangles is 1, as is source[1]; read only
    // the first numTriangles + 2 corners.
    std::array<u8, 4> codes;
    u8 surface;
    std::array<u32, 2> source; // soup triangles, in decode order
};

// Quads: a triangle pairs with the first unpaired neighbour, longest edge
// first, across a
// manifold edge that it meets in the opposite direction (same facing), with
// the same surface id and normals within one degree. Codes of the shared
// edge are dropped: the runtime computes the diagonal from the vertices.
constexpr double kQuadMinCosine = 0.99984769515639127; // cos(1 degree)

// Walks the triangles in soup order and puts each into exactly one unit, with used marking those
// already taken as a partner. When quads is false, unit t is simply triangle t.
std::vector<Unit> MakeUnits(const Indexed& m, const Soup& soup, const std::vector<std::array<u8, 3>>& codes,
                            const std::vector<D3>& normal, EdgeUsers& edges, bool quads) {
    const u32 n = u32(m.tris.size());
    std::vector<Unit> units;
    std::vector<bool> used(n, false);
    for (u32 t = 0; t < n; ++t) {
        if (used[t]) continue;
        used[t] = true;
        const auto& ti = m.tris[t];
        bool paired = false;
        // Longest edge first: a grid cell's two halves meet on the diagonal.
        std::array<u32, 3> order = {0, 1, 2};
        // Compares squared lengths, which sort the same way as lengths. The stable sort keeps
        // edges of equal length in corner order, so the pairing is repeatable.
        std::stable_sort(order.begin(), order.end(), [&](u32 x, u32 y) {
            const D3 ex = Sub(m.verts[ti[(x + 1) % 3]], m.verts[ti[x]]);
            const D3 ey = Sub(m.verts[ti[(y + 1) % 3]], m.verts[ti[y]]);
            return DotD(ex, ex) > DotD(ey, ey);
        });
        for (u32 step = 0; quads && step < 3 && !paired; ++step) {
            const u32 k = order[step];
            const u32 a = ti[k], b = ti[(k + 1) % 3];
            const auto& users = edges[{std::min(a, b), std::max(a, b)}];
            if (users.size() != 2) continue;
            const auto& other = users[0].first == t ? users[1] : users[0];
            const u32 o = other.first, j = other.second;
            const auto& oi = m.tris[o];
            // The neighbour must run the edge b -> a, and its far corner must
            // be a fourth vertex.
            if (used[o] || oi[j] != b || oi[(j + 1) % 3] != a || oi[(j + 2) % 3] == ti[(k + 2) % 3]) continue;
            if (soup[o].surface != soup[t].surface) continue;
            const double c = DotD(normal[t], normal[o]);
            if (!(c >= kQuadMinCosine)) continue;
            used[o] = true;
            paired = true;
            Unit u;
            u.numTriangles = 2;
            // Starts at this triangle's corner off the diagonal and ends at the neighbour's. For
            // (a,b,c) and (b,d,c) meeting on b-c, k is 1 and j is 2, giving a, b, c, d.
            u.verts = {ti[(k + 2) % 3], a, b, oi[(j + 2) % 3]};
            // In order, the codes of edges P0-P1, P1-P3, P2-P0 and P3-P2. Each is taken from the
            // triangle that owns the edge and starts at the corner it is stored with, so its
            // corner flag still belongs to that vertex.
            u.codes = {codes[t][(k + 2) % 3], codes[o][(j + 1) % 3], codes[t][(k + 1) % 3],
                       codes[o][(j + 2) % 3]};
            u.surface = soup[t].surface;
            u.source = {t, o};
            units.push_back(u);
        }
        if (!paired)
            units.push_back({1,
                             {ti[0], ti[1], ti[2], 0},
                             {codes[t][0], codes[t][1], codes[t][2], 0},
                             soup[t].surface,
                             {t, 0}});
    }
    return units;
}

// Build permutes order in place, so every subtree covers one contiguous range of it and the final
// order is the leaf order. box is indexed by unit id, not by position in order.
struct TreeBuild {
    const Indexed& m;
    u32 leafSize;
    std::vector<u32> order;
    std::vector<AABBox> box;
    std::vector<KDTree::BranchNode> nodes;
    std::vector<std::pair<u32, u32>> leaves; // node ref slots to fix: (node, side) or root
    u32 maxDepth = 0;

    // Leaves hold their first triangle's position in order; entries are
    // encoded once the units are placed.
    KDTree::NodeRef Build(u32 begin, u32 end, u32 depth) {
        // A leaf reference is the unit count followed by the first position in order. The depth
        // limit wins over the leaf size, so a leaf at that depth can hold more than leafSize
        // units.
        if (end - begin <= leafSize || depth >= KDTree::kMaxDepth) return {end - begin, begin};
        // Bounds of the box centres, not of the boxes, choose the split axis: the one where the
        // centres spread most, with ties going to x, then y.
        Vector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        for (u32 i = begin; i < end; ++i) {
            const Vector3 c = (box[order[i]].m_min + box[order[i]].m_max) * 0.5f;
            lo = Min(lo, c);
            hi = Max(hi, c);
        }
        const Vector3 e = hi - lo;
        const u32 axis = e.x >= e.y && e.x >= e.z ? 0 : (e.y >= e.z ? 1 : 2);
        // All centres coincide, so no axis separates them and the range becomes one leaf whatever
        // its size.
        if (!(e[axis] > 0.0f)) return {end - begin, begin};
        const u32 mid = begin + (end - begin) / 2;
        // Moves the lower half of the centres before mid without sorting fully. Min plus max is
        // twice the centre, which orders the same. For begin 4 and end 9, mid is 6: two units go
        // left and three right.
        std::nth_element(order.begin() + begin, order.begin() + mid, order.begin() + end, [&](u32 a, u32 b) {
            return box[a].m_min[axis] + box[a].m_max[axis] < box[b].m_min[axis] + box[b].m_max[axis];
        });
        // The slot is taken before recursing so that a parent precedes its children and the root
        // is node 0.
        const u32 index = u32(nodes.size());
        nodes.push_back({});
        maxDepth = std::max(maxDepth, depth + 1);
        const KDTree::NodeRef left = Build(begin, mid, depth + 1);
        const KDTree::NodeRef right = Build(mid, end, depth + 1);
        // The children are split by count, so their boxes may overlap on the axis. Storing the
        // left side's maximum and the right side's minimum describes the overlap or the gap
        // exactly.
        float leftMax = -1e30f, rightMin = 1e30f;
        for (u32 i = begin; i < mid; ++i)
            leftMax = std::max(leftMax, box[order[i]].m_max[axis]);
        for (u32 i = mid; i < end; ++i)
            rightMin = std::min(rightMin, box[order[i]].m_min[axis]);
        // Taken only after both recursive calls, as their push_back can reallocate nodes and would
        // leave an earlier reference dangling.
        KDTree::BranchNode& n = nodes[index];
        n.m_parent = 0;
        n.m_axis = axis;
        n.m_childRefs[0] = left;
        n.m_childRefs[1] = right;
        n.m_extents[0] = leftMax;
        n.m_extents[1] = rightMin;
        // Children were built before their parent's links were filled in, so the parent index is
        // written here. The root keeps 0.
        for (const KDTree::NodeRef& c : n.m_childRefs)
            if (c.m_content == KDTree::BRANCH_NODE) nodes[c.m_index].m_parent = index;
        return {KDTree::BRANCH_NODE, index};
    }
};

// local maps a global vertex id to its one-byte index in verts. qlo and qhi bound the quantised
// vertices; they mean nothing while verts is empty and stay zero in vertex mode 0.
struct ClusterBuild {
    std::vector<u32> verts; // global indices
    std::map<u32, u8> local;
    std::vector<u8> units;
    u16 unitCount = 0;
    std::array<s64, 3> qlo{}, qhi{};
};

bool Quantise(const Vector3& v, float g, std::array<s64, 3>& q) {
    for (int k = 0; k < 3; ++k) {
        const double x = std::llround(double(v[k]) / double(g));
        if (!(std::fabs(x) < 2147483647.0)) return false;
        q[k] = s64(x);
    }
    return true;
}

// Lays out a 16-byte header, the vertices, padding, then the unit bytes. The result's own length
// is not padded; Cook rounds it up when placing clusters.
std::vector<u8> ClusterBytes(const ClusterBuild& c, const Indexed& m, const CookOptions& o) {
    const u32 vc = u32(c.verts.size());
    const u32 vsize = ClusteredMeshCluster::VertexDataSize(o.vertexMode, vc);
    // Units begin on a 16-byte boundary because the header stores their start in 16-byte steps
    // after itself. With 36 bytes of vertex data, 52 rounds up to 64 and unitDataStart becomes 3.
    const u32 unitStart = (16 + vsize + 15) & ~15u;
    std::vector<u8> b(unitStart + c.units.size(), 0);
    ClusteredMeshCluster h{};
    h.unitCount = c.unitCount;
    h.unitDataSize = u16(c.units.size());
    h.unitDataStart = u16((unitStart - 16) / 16);
    h.normalStart = h.unitDataStart;
    h.totalSize = u16(b.size());
    h.vertexCount = u8(vc);
    h.normalCount = 0;
    h.compressionMode = u8(o.vertexMode);
    std::memcpy(b.data(), &h, 16);
    u8* d = b.data() + 16;
    std::array<s64, 3> q;
    if (o.vertexMode == 1) {
        // Mode 1 stores the cluster's minimum once as three s32 values, followed by 16-bit offsets
        // from it for each vertex.
        const s32 base[3] = {s32(c.qlo[0]), s32(c.qlo[1]), s32(c.qlo[2])};
        std::memcpy(d, base, 12);
    }
    for (u32 i = 0; i < vc; ++i) {
        const Vector3& v = m.verts[c.verts[i]];
        if (o.vertexMode == 0) {
            const float f[3] = {v.x, v.y, v.z};
            std::memcpy(d + 12 * i, f, 12);
            continue;
        }
        // The result needs no check: Cook has already quantised each of these vertices at the same
        // granularity and stopped if one did not fit.
        Quantise(v, o.granularity, q);
        if (o.vertexMode == 1) {
            const u16 off[3] = {u16(q[0] - c.qlo[0]), u16(q[1] - c.qlo[1]), u16(q[2] - c.qlo[2])};
            std::memcpy(d + 12 + 6 * i, off, 6);
        } else {
            const s32 iv[3] = {s32(q[0]), s32(q[1]), s32(q[2])};
            std::memcpy(d + 12 * i, iv, 12);
        }
    }
    std::memcpy(b.data() + unitStart, c.units.data(), c.units.size());
    return b;
}

// Replaces a leaf's position in order with the packed cluster and offset of that unit. Apply it
// once per reference, since afterwards m_index is no longer a position. Branch references are left
// alone and an empty leaf gets 0.
void FixLeaves(KDTree::NodeRef& r, const std::vector<u32>& entryOf) {
    if (r.m_content != KDTree::BRANCH_NODE) r.m_index = r.m_content ? entryOf[r.m_index] : 0;
}

} // namespace

// Welds the soup, derives edge codes, forms units, builds the tree over them, packs them into
// clusters in leaf order and copies the result into one block. out.mesh points into out.storage,
// so that storage must not be resized while the mesh is in use. When this returns false, do not
// use out.
bool Cook(const Soup& soup, const CookOptions& o, CookedMesh& out, std::string& error) {
    if (soup.empty()) {
        error = "no triangles";
        return false;
    }
    if (o.vertexMode > 2 || (o.vertexMode != 0 && !(o.granularity > 0.0f))) {
        error = "bad vertex mode or granularity";
        return false;
    }
    const Indexed m = Weld(soup);
    const std::vector<D3> normal = Normals(m);
    EdgeUsers edges = Edges(m);
    const auto codes = EdgeCodes(m, normal, edges);
    const std::vector<Unit> units = MakeUnits(m, soup, codes, normal, edges, o.quads);
    TreeBuild tb{m, std::max(1u, o.leafSize), {}, {}, {}, {}, 0};
    const u32 n = u32(units.size());
    tb.order.resize(n);
    tb.box.resize(n);
    Vector3 lo = m.verts[0], hi = m.verts[0];
    for (u32 t = 0; t < n; ++t) {
        tb.order[t] = t;
        const Unit& un = units[t];
        Vector3 blo = m.verts[un.verts[0]], bhi = blo;
        // A unit has numTriangles + 2 corners: 3 for a triangle, 4 for a quad.
        for (u32 k = 1; k < un.numTriangles + 2; ++k) {
            blo = Min(blo, m.verts[un.verts[k]]);
            bhi = Max(bhi, m.verts[un.verts[k]]);
        }
        tb.box[t] = AABBox(blo, bhi);
        lo = Min(lo, tb.box[t].m_min);
        hi = Max(hi, tb.box[t].m_max);
    }
    KDTree::NodeRef root = tb.Build(0, n, 0);

    // Units in leaf order, packed into clusters.
    std::vector<ClusterBuild> clusters(1);
    std::vector<u32> entryOf(n);
    out.decodedToTriangle.clear();
    // A leaf names only its first unit and a count, so the units have to be written in leaf order
    // for the rest to follow on.
    for (u32 u = 0; u < n; ++u) {
        const Unit& un = units[tb.order[u]];
        const int corners = int(un.numTriangles) + 2;
        const u32 unitSize = 4 + 2 * u32(corners);
        const auto& idx = un.verts;
        std::array<std::array<s64, 3>, 4> q{};
        if (o.vertexMode != 0)
            for (int k = 0; k < corners; ++k)
                if (!Quantise(m.verts[idx[k]], o.granularity, q[k])) {
                    error = "a vertex does not fit 32 bits at this granularity";
                    return false;
                }
        // Works on copies of the bounds and changes nothing, so a unit that is refused leaves the
        // cluster as it was.
        auto fits = [&](const ClusterBuild& c) {
            u32 fresh = 0;
            std::array<s64, 3> qlo = c.qlo, qhi = c.qhi;
            bool first = c.verts.empty();
            for (int k = 0; k < corners; ++k) {
                if (!c.local.count(idx[k])) ++fresh;
                for (int a = 0; a < 3; ++a) {
                    qlo[a] = first ? q[k][a] : std::min(qlo[a], q[k][a]);
                    qhi[a] = first ? q[k][a] : std::max(qhi[a], q[k][a]);
                }
                first = false;
            }
            // Vertex indices and vertexCount are single bytes, and totalSize is 16 bits. At 12
            // bytes per vertex the worst case is 16 + 3060, rounded to 3088, plus 60000, which is
            // 63088 and still fits.
            if (c.verts.size() + fresh > 255 || c.units.size() + unitSize > 60000) return false;
            // Keeps every offset from the cluster's minimum within the u16 that mode 1 writes.
            if (o.vertexMode == 1)
                for (int a = 0; a < 3; ++a)
                    if (qhi[a] - qlo[a] > 65535) return false;
            return true;
        };
        // Only the latest cluster is tried. Going back to fill an earlier one would break the leaf
        // order.
        if (!fits(clusters.back())) clusters.emplace_back();
        if (clusters.size() > 65536) {
            error = "more than 65536 clusters";
            return false;
        }
        ClusterBuild& c = clusters.back();
        // Cluster index in the high 16 bits, byte offset of the unit in the low 16: cluster 2 at
        // offset 24 is 0x20018. This is why the cluster count is limited to 65536 and the unit
        // bytes must stay below 65536.
        entryOf[u] = u32(clusters.size() - 1) << 16 | u32(c.units.size());
        std::array<u8, 4> li{};
        for (int k = 0; k < corners; ++k) {
            auto it = c.local.find(idx[k]);
            if (it == c.local.end()) {
                it = c.local.emplace(idx[k], u8(c.verts.size())).first;
                c.verts.push_back(idx[k]);
            }
            li[k] = it->second;
            for (int a = 0; a < 3; ++a) {
                // The cluster's first vertex sets the bounds outright; otherwise the initial zeros
                // would be drawn in as if they were a vertex.
                const bool first = c.verts.size() == 1 && k == 0;
                c.qlo[a] = first ? q[k][a] : std::min(c.qlo[a], q[k][a]);
                c.qhi[a] = first ? q[k][a] : std::max(c.qhi[a], q[k][a]);
            }
        }
        // Unit byte (type, edge codes, surface id), indices, codes, surface id.
        c.units.push_back(u8(0xA0 | (un.numTriangles == 2 ? 2 : 1)));
        for (int k = 0; k < corners; ++k)
            c.units.push_back(li[k]);
        for (int k = 0; k < corners; ++k)
            c.units.push_back(un.codes[k]);
        c.units.push_back(un.surface);
        ++c.unitCount;
        // Filled in the order the units are written, so entry i names the soup triangle behind the
        // i-th triangle that Decode returns.
        for (u32 k = 0; k < un.numTriangles; ++k)
            out.decodedToTriangle.push_back(un.source[k]);
    }
    // Leaves name their first unit by cluster and offset.
    FixLeaves(root, entryOf);
    for (KDTree::BranchNode& node : tb.nodes)
        for (KDTree::NodeRef& r : node.m_childRefs)
            FixLeaves(r, entryOf);

    std::vector<std::vector<u8>> bytes;
    u32 dataSize = 0;
    for (const ClusterBuild& c : clusters) {
        bytes.push_back(ClusterBytes(c, m, o));
        // Each cluster takes a multiple of 16 bytes; the copy loop below has to advance by the
        // same rounding.
        dataSize += (u32(bytes.back().size()) + 15) & ~15u;
    }
    const AABBox bbox(lo, hi);
    const u32 numNodes = u32(tb.nodes.size());
    const u32 numClusters = u32(clusters.size());
    // The descriptor and Initialize get identical arguments, so the size reserved here matches the
    // layout built there.
    const qk::ResourceDescriptor d = ClusteredMesh::GetResourceDescriptor(
        numClusters, dataSize, numNodes, n, bbox, o.granularity, sizeof(ClusteredMesh));
    out.blockSize = d.m_baseResourceDescriptors[0].m_size;
    // The 16 spare bytes leave room to move the block up to a 16-byte boundary: storage at an
    // address ending in 8 moves by 8, one ending in 0 not at all.
    out.storage.assign(out.blockSize + 16, 0);
    u8* block = out.storage.data() + ((16 - (reinterpret_cast<uptr>(out.storage.data()) & 15)) & 15);
    ClusteredMesh* mesh = ClusteredMesh::Initialize(qk::Resource(block), numClusters, dataSize, numNodes, n,
                                                    bbox, o.granularity, sizeof(ClusteredMesh));
    // Initialize has put the first cluster's offset in slot 0. Offsets count from the start of the
    // block.
    u32 at = mesh->mCluster[0];
    for (u32 i = 0; i < numClusters; ++i) {
        mesh->mCluster[i] = at;
        std::memcpy(block + at, bytes[i].data(), bytes[i].size());
        at += (u32(bytes[i].size()) + 15) & ~15u;
    }
    mesh->mNumClusters = numClusters;
    mesh->mNumUnits = n;
    mesh->mClusterParams.mFlags = o.twoSided ? 0 : qk::collision::ClusterParams::FLAG_ONE_SIDED;
    // A mesh small enough for a single leaf has no branch nodes, so there is nothing to copy.
    if (numNodes) {
        std::copy(tb.nodes.begin(), tb.nodes.end(), mesh->mKDTree->m_branchNodes);
    }
    // Comes after clusters, counts, flags and tree are all in place, and before the line tree is
    // built from them.
    if (!qk::collision::ClusteredMeshIsValid(*mesh, out.blockSize)) {
        error = "the cooked mesh does not validate";
        return false;
    }
    qk::collision::ClusteredMeshBuildLineTree(*mesh);
    out.mesh = mesh;
    out.treeDepth = tb.maxDepth;
    return true;
}

// Writes the file header, one clustered mesh record and the end. Version and object version come
// from o, so pass the options the mesh was cooked with. cooked.mesh must be set.
std::vector<u8> WriteArchive(const CookedMesh& cooked, const CookOptions& o) {
    qkarchive::Writer w(o.fileVersion);
    w.FileHeader();
    qkarchive::WriteClusteredMesh(w, *cooked.mesh, 1, o.objectVersion);
    w.End();
    return w.Data();
}

namespace {

// Hands out one block, kept by the cooked mesh that asked.
class StorageAllocator : public qk::IResourceAllocator {
  public:
    explicit StorageAllocator(std::vector<u8>& storage) : m_storage(storage) {}
    // Each call replaces the storage with zeroed bytes, so a second allocation invalidates the
    // first. The 16 extra bytes allow for alignment, as in Cook.
    qk::Resource DoAllocate(const qk::ResourceDescriptor& d, const char*) override {
        const u32 size = d.m_baseResourceDescriptors[0].m_size;
        m_storage.assign(size + 16, 0);
        return qk::Resource(m_storage.data() + ((16 - (reinterpret_cast<uptr>(m_storage.data()) & 15)) & 15));
    }
    void DoFree(const qk::Resource&) override { m_storage.clear(); }

  private:
    std::vector<u8>& m_storage;
};

} // namespace

// Passes over skip records and takes the first other record, which must be a clustered mesh;
// whatever follows it is not read. The mesh lives in out.storage. decodedToTriangle and treeDepth
// are not filled in, as only Cook sets them.
bool ReadArchive(const std::vector<u8>& bytes, CookedMesh& out, std::string& error) {
    if (bytes.size() > 0xFFFFFFF0u) {
        error = "file too large";
        return false;
    }
    Zo::Serialization::basic_binary_stream_iarchive ar(bytes.data(), u32(bytes.size()));
    if (!ar.Good()) {
        error = "not a physics archive (magic, version or byte order)";
        return false;
    }
    for (;;) {
        Zo::Physics::ObjectHeader h;
        if (!Zo::Physics::ReadObjectHeader(ar, h)) {
            error = "truncated record header";
            return false;
        }
        if (h.m_type == Zo::Physics::OBJECTTYPE_SKIP) continue;
        if (h.m_type != qk::collision::QKCOBJECTTYPE_CLUSTEREDMESH) {
            error = "no clustered mesh record";
            return false;
        }
        StorageAllocator alloc(out.storage);
        Zo::Physics::ClusteredMeshRecord rec;
        if (!Zo::Physics::ReadClusteredMesh(ar, alloc, rec)) {
            error = "clustered mesh record refused (truncated, inconsistent or out of bounds)";
            return false;
        }
        out.mesh = rec.mesh;
        out.blockSize = rec.blockSize;
        return true;
    }
}

// Steps through each cluster's unit bytes by the size GetUnitVolumes returns, since triangles and
// quads differ in length. Triangles come out in leaf order, not in the order of the original soup,
// with the positions the mesh stores, which the quantised modes have rounded.
Soup Decode(const CookedMesh& cooked) {
    Soup s;
    const ClusteredMesh& m = *cooked.mesh;
    for (u32 c = 0; c < m.mNumClusters; ++c) {
        const ClusteredMeshCluster& cl = m.GetCluster(c);
        for (u32 off = 0; off < cl.unitDataSize;) {
            qk::collision::Volume v[2];
            u32 count = 0;
            const u32 size = m.GetUnitVolumes(c, off, v, count);
            for (u32 k = 0; k < count && k < 2; ++k)
                s.push_back(
                    {{v[k].transform.xAxis, v[k].transform.yAxis, v[k].transform.zAxis}, u8(v[k].surfaceID)});
            off += size;
        }
    }
    return s;
}

// Seeded soups.

namespace {

void Quad(Soup& s, const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, u8 surface) {
    // a b / c d, both triangles facing (b - a) x (c - a).
    s.push_back({{a, b, c}, surface});
    // Runs the shared edge as c to b against b to c in the first triangle, the opposite direction
    // that MakeUnits asks for when pairing.
    s.push_back({{b, d, c}, surface});
}

// Makes n by n cells, so 2n² triangles, with h giving the height at grid corner (x index, z
// index). On flat ground the faces point up +y. With rng one draw per cell picks surface 0 to 7;
// without it the surface is (i + j) % 4.
Soup HeightGrid(u32 n, float cell, const std::function<float(u32, u32)>& h, std::mt19937* rng) {
    Soup s;
    for (u32 i = 0; i < n; ++i)
        for (u32 j = 0; j < n; ++j) {
            const u8 surface = rng ? u8((*rng)() % 8) : u8((i + j) % 4);
            auto P = [&](u32 a, u32 b) { return Vector3(float(a) * cell, h(a, b), float(b) * cell); };
            Quad(s, P(i, j), P(i, j + 1), P(i + 1, j), P(i + 1, j + 1), surface);
        }
    return s;
}

} // namespace

Soup GridSoup(u32 n, float cell, u32 seed) {
    std::mt19937 rng(seed);
    return HeightGrid(
        n, cell, [](u32, u32) { return 0.0f; }, &rng);
}

// A ridge along z whose sides slope at angle degrees. For n = 4, cell 1 and 45 degrees the heights
// across x are about 0, 1, 2, 1, 0.
Soup CrestSoup(u32 n, float cell, float angle) {
    const float t = std::tan(angle * 3.14159265f / 180.0f);
    const u32 mid = n / 2;
    return HeightGrid(
        n, cell, [=](u32 a, u32) { return (a <= mid ? float(a) : float(2 * mid - a)) * cell * t; }, nullptr);
}

// The crest turned over: the same n = 4 example gives heights of about 2, 1, 0, 1, 2, so the fold
// at the middle is concave.
Soup ValleySoup(u32 n, float cell, float angle) {
    const float t = std::tan(angle * 3.14159265f / 180.0f);
    const u32 mid = n / 2;
    return HeightGrid(
        n, cell, [=](u32 a, u32) { return (a <= mid ? float(mid - a) : float(a - mid)) * cell * t; },
        nullptr);
}

// A closed ring with noisy road quads and a wall on each side, 2 * across + 4 triangles per
// segment: 8 segments with across 2 give 64.
Soup OvalSoup(u32 segments, u32 across, u32 seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.05f, 0.05f);
    Soup s;
    const float rx = 400.0f, rz = 250.0f, width = 20.0f, wall = 2.0f;
    auto at = [&](u32 seg, float lateral, float up) {
        // The modulo makes the last segment end on exactly the first one's coordinates, which Weld
        // needs to close the ring.
        const float a = 2.0f * 3.14159265f * float(seg % segments) / float(segments);
        const float c = std::cos(a), sn = std::sin(a);
        const float bank = 0.15f * lateral; // banked: the outside is higher
        return Vector3((rx + lateral) * c, up + bank, (rz + lateral) * sn);
    };
    // One height per road vertex, in rows of across + 1. Neighbouring quads read the same entry,
    // so their corners match bit for bit and weld.
    std::vector<float> noise(segments * (across + 1));
    for (float& v : noise)
        v = jitter(rng);
    for (u32 seg = 0; seg < segments; ++seg) {
        // Splits the ring into four surfaces: with 8 segments the ids run 0 0 1 1 2 2 3 3. The
        // walls use 9.
        const u8 surface = u8(seg * 4 / segments);
        for (u32 k = 0; k < across; ++k) {
            const float l0 = -width / 2 + width * float(k) / float(across);
            const float l1 = -width / 2 + width * float(k + 1) / float(across);
            const float h00 = noise[seg * (across + 1) + k], h01 = noise[seg * (across + 1) + k + 1];
            const float h10 = noise[((seg + 1) % segments) * (across + 1) + k];
            const float h11 = noise[((seg + 1) % segments) * (across + 1) + k + 1];
            // Facing up: outward lateral x forward tangent.
            Quad(s, at(seg, l0, h00), at(seg + 1, l0, h10), at(seg, l1, h01), at(seg + 1, l1, h11), surface);
        }
        // Walls facing the track on both sides.
        Quad(s, at(seg, -width / 2, wall), at(seg + 1, -width / 2, wall), at(seg, -width / 2, 0),
             at(seg + 1, -width / 2, 0), 9);
        // The bottom row comes first here and the top row first on the inner wall; that swap is
        // what turns this wall's faces inward.
        Quad(s, at(seg, width / 2, 0), at(seg + 1, width / 2, 0), at(seg, width / 2, wall),
             at(seg + 1, width / 2, wall), 9);
    }
    return s;
}

} // namespace qkmesh
