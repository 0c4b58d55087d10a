// Model resources: the chunk-type table, relocation with every offset, count,
// length and cross-chunk index checked against the block, vertex-format
// numbering, binding to a TMModel_T and the look-ups over chunk records.
//
// Relocation walks one chunk at a time. A chunk's routine reads its stored
// offsets (file offsets, or self-relative distances once relocated), checks
// each target range, and declares the regions it reads: "records" hold
// offsets, counts or fields the loader writes and may overlap nothing;
// "data" (texts, arrays, display lists) may be shared between readers but
// never overlaps a record. Only a chunk that passes is rewritten.
#include "TMModel.h"
#include "TMRender.h"
#include "gx.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// Offsets and lengths are bytes from the start of the block. A chunk's lists may hold these in any
// order and with overlaps; RangeSet keeps its own list ordered and apart.
struct Region {
    u32 off, len;
};

// Sorted, disjoint ranges.
class RangeSet {
  public:
    // The ranges are sorted and disjoint, so their ends rise too and a binary search on the ends
    // works. The first range ending past `off` is the only one to test. With {0,32} and {64,16}
    // held, a query of 32 bytes at 32 finds {64,16}, and 64 < 64 fails: touching is not
    // overlapping.
    bool Overlaps(u32 off, u32 len) const {
        if (len == 0) return false;
        auto it = std::upper_bound(m_R.begin(), m_R.end(), off,
                                   [](u32 o, const Region& r) { return o < r.off + r.len; });
        return it != m_R.end() && it->off < off + len;
    }
    // Adds a range, merging it with those it touches.
    void Merge(u32 off, u32 len) {
        if (len == 0) return;
        u32 lo = off, hi = off + len;
        // The search stops at the first range whose end reaches `lo`, so one that merely touches
        // is absorbed as well. Adding 16 bytes at 32 to {0,32} gives {0,48}. Without this the list
        // would still be correct but would grow with every neighbouring chunk.
        auto first = std::lower_bound(m_R.begin(), m_R.end(), lo,
                                      [](const Region& r, u32 o) { return r.off + r.len < o; });
        auto last = first;
        while (last != m_R.end() && last->off <= hi) {
            lo = std::min(lo, last->off);
            hi = std::max(hi, last->off + last->len);
            ++last;
        }
        first = m_R.erase(first, last);
        m_R.insert(first, {lo, hi - lo});
    }
    void Clear() { m_R.clear(); }

  private:
    std::vector<Region> m_R;
};

// A queued rewrite of one offset field. It stays in memory until the whole chunk has passed, so a
// refused chunk leaves its stored offsets as they were.
struct Fix {
    u32 field;
    u32 target; // 0 with null set: none
    bool null;
};

} // namespace

// The relocation context a chunk routine works through.
struct TMModelResReloc_t {
    u8* base = nullptr;
    // The size the file claims, which may be less than the loaded bytes; every range check is made
    // against it.
    u32 size = 0;
    bool relative = false; // stored offsets are already self-relative
    std::vector<Fix> fixes;
    std::vector<Region> records, data;
    // Queued 8-bit and 32-bit stores, as pairs of block offset and value. Like the fixes they are
    // applied only when an unrelocated chunk is accepted.
    std::vector<std::pair<u32, u8>> writes8;
    std::vector<std::pair<u32, u32>> writes32;

    // Called once per chunk. It empties the lists but leaves `base` and `size`, which hold for the
    // whole block.
    void Reset(bool rel) {
        relative = rel;
        fixes.clear();
        records.clear();
        data.clear();
        writes8.clear();
        writes32.clear();
    }
    // Subtracting from `size` instead of adding to `off` keeps the test from wrapping on a huge
    // length. An empty range at exactly `size` passes; one byte there does not.
    bool In(u32 off, u64 len) const { return off <= size && len <= u64(size - off); }
    u32 R32(u32 off) const { return BEGet32(base + off); }
    u16 R16(u32 off) const { return BEGet16(base + off); }
    u8 R8(u32 off) const { return base[off]; }
    // An empty range passes but is not stored, so a null target of 0 with no elements never counts
    // as overlapping the header.
    bool Record(u32 off, u64 len) {
        if (!In(off, len)) return false;
        if (len) records.push_back({off, u32(len)});
        return true;
    }
    bool Data(u32 off, u64 len) {
        if (!In(off, len)) return false;
        if (len) data.push_back({off, u32(len)});
        return true;
    }
    // Reads the offset stored at `field` (inside a record already declared),
    // checks [target, target + len) lies in the block and queues its rewrite.
    // In the file the offset counts from `origin` (the header, or a record).
    bool Ptr(u32 field, u64 len, u32* target, bool mayBeNull, u32 origin = 0) {
        // The field itself is read without a check, which is why callers must declare or
        // range-check the bytes around it first.
        const u32 raw = R32(field);
        if (raw == 0) {
            *target = 0;
            if (!mayBeNull) return false;
            fixes.push_back({field, 0, true});
            return true;
        }
        // Once relocated, the value is a signed distance from the field. A field at 100 storing
        // 400 in the file resolves to 400 and is rewritten as 300; a second pass computes 100 +
        // 300 and reaches the same target. 64-bit arithmetic keeps large values from wrapping
        // before the range test.
        const s64 t = relative ? s64(field) + s64(s32(raw)) : s64(origin) + s64(raw);
        if (t <= 0 || t > s64(size) || !In(u32(t), len)) return false;
        // A field pointing at itself would read as "none" once relocated.
        if (u32(t) == field) return false;
        *target = u32(t);
        fixes.push_back({field, u32(t), false});
        return true;
    }
    // A zero-terminated text at `off`, as data.
    bool Text(u32 off) {
        if (off >= size) return false;
        // The search is bounded by the end of the block, so a text whose terminator is missing is
        // refused instead of being read past the end.
        const void* end = std::memchr(base + off, 0, size - off);
        if (!end) return false;
        return Data(off, u64(static_cast<const u8*>(end) - (base + off)) + 1);
    }
    bool TextPtr(u32 field, bool mayBeNull) {
        u32 t;
        // Asking for one byte makes sure the target is inside the block before Text scans it. A
        // target of 0 can only come back when null is allowed.
        if (!Ptr(field, 1, &t, mayBeNull)) return false;
        return t == 0 || Text(t);
    }
    void Write8(u32 off, u8 v) { writes8.push_back({off, v}); }
    void Write32(u32 off, u32 v) { writes32.push_back({off, v}); }
};

namespace {

const u32 kInfo = TMChunkId("Info"), kLite = TMChunkId("Lite"), kMatl = TMChunkId("Matl"),
          kText = TMChunkId("Text"), kSkel = TMChunkId("Skel"), kGeom = TMChunkId("Geom"),
          kExtn = TMChunkId("Extn"), kSwap = TMChunkId("Swap"), kClst = TMChunkId("Clst"),
          kTxfm = TMChunkId("Txfm"), kInst = TMChunkId("Inst"), kRint = TMChunkId("Rint"),
          kFade = TMChunkId("Fade"), kDInf = TMChunkId("DInf"), kMAnm = TMChunkId("MAnm"),
          kTinf = TMChunkId("Tinf");

// The table is owned here: TMModelResInit allocates it and TMModelResShutdown frees it. Relocation
// needs it filled, since a chunk whose type is not listed loses its data offset.
TMModelResChunkDefT* s_pChunkDefs;
s32 s_MaxChunkDefs, s_nChunkDefs;
// Borrowed from the caller of TMTexXformSelect and never freed here. It must stay valid for as
// long as TMTexXformFind may be called.
TMTexXFormList_t* s_pTexXformList;

const TMModelResChunkDefT* FindType(u32 id) {
    // When an id was added twice, the entry added first is the one found.
    for (s32 i = 0; i < s_nChunkDefs; i++)
        if (s_pChunkDefs[i].ChunkID == id) return &s_pChunkDefs[i];
    return nullptr;
}

// ---------------------------------------------------------------- vertex layouts

// Bytes one element of a channel takes, as the graphics processor reads it.
u32 ElementSize(u32 attr, u8 cnt, u8 type) {
    // The size comes from a layout with this one attribute sent directly, so the vertex size is
    // the element size. An attribute out of range gives 0, which also keeps the array writes below
    // in bounds.
    if (attr >= GX_VA_MAX_ATTR) return 0;
    GXHostVtxLayout l{};
    l.desc[attr] = GX_DIRECT;
    l.fmt[attr] = {cnt, type, 0};
    return GXHostLayoutVertexSize(l);
}

// The vertex description of one batch, as the renderer sends it: channels in
// order (a later channel of the same attribute wins), plus a direct matrix
// index for skinned batches. nVec: the array length behind each attribute.
void BatchLayout(const TMChannel_T* chans, const TMGeom_T* g, GXHostVtxLayout* l, u32* nVec) {
    *l = GXHostVtxLayout{};
    for (u32 a = 0; a < GX_VA_MAX_ATTR; a++)
        nVec[a] = 0;
    for (u32 k = 0; k < g->nChannels; k++) {
        // TMGeomRelocateChunk has already checked that iChannel + nChannels stays within the
        // channel array and that Attr is at most GX_VA_TEX7. These indices rely on that.
        const TMChannel_T& c = chans[u32(g->iChannel) + k];
        l->desc[c.Attr] = c.Descriptor & 15;
        l->fmt[c.Attr] = {c.Cnt, c.Type, c.Frac};
        nVec[c.Attr] = c.nVectors;
    }
    if (g->Flags & TMGEOM_FLAG_SKINNED) l->desc[GX_VA_PNMTXIDX] = GX_DIRECT;
}

// What the display-list callbacks compare against: the array length behind each attribute and the
// number of cluster matrices. `nVec` is borrowed from the caller's stack and must outlive the
// walk.
struct DlCheck {
    const u32* nVec;
    u32 nClusters;
};
bool DlCommand(void* ctx, const GXHostDlRecord& r) {
    const auto* c = static_cast<const DlCheck*>(ctx);
    // Skinned lists index the cluster matrices: 48-byte position matrices,
    // and normal matrices read as three 16-byte rows from index x 16.
    if (r.command == GX_HOST_DL_LOAD_POS_MTX) return r.count < c->nClusters;
    // With 10 clusters the highest index allowed is 27: its three rows cover bytes 432 to 480,
    // exactly the end of ten 48-byte matrices. Testing nClusters first avoids the unsigned wrap of
    // 0 - 1, which would let every index through.
    if (r.command == GX_HOST_DL_LOAD_NRM_MTX) return c->nClusters && r.count <= 3 * (c->nClusters - 1);
    return true;
}
bool DlValue(void* ctx, u32 attr, u32 value) {
    const auto* c = static_cast<const DlCheck*>(ctx);
    // Attributes before GX_VA_POS are matrix indices and have no vertex array to check. For the
    // others the value has to be below the array length; an attribute with no channel has length
    // 0, so any index into it fails.
    return attr < GX_VA_POS || value < c->nVec[attr];
}

// Channels are compared by position, so the same set in another order counts as a different
// format. Stride, vector count and array address are left out because they do not change the
// vertex description. The skinned flag matters because it adds a matrix index to each vertex.
bool SameFormat(const TMGeom_T& a, const TMGeom_T& b, const TMChannel_T* chans) {
    if (a.nChannels != b.nChannels || ((a.Flags ^ b.Flags) & TMGEOM_FLAG_SKINNED)) return false;
    for (u32 k = 0; k < a.nChannels; k++) {
        const TMChannel_T& x = chans[u32(a.iChannel) + k];
        const TMChannel_T& y = chans[u32(b.iChannel) + k];
        if (x.Attr != y.Attr || x.Cnt != y.Cnt || x.Type != y.Type || x.Frac != y.Frac ||
            (x.Descriptor & 15) != (y.Descriptor & 15))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- relocation helpers

bool Disjoint(std::vector<Region> v) {
    // The vector is taken by value, so sorting does not disturb the caller's list. Once sorted by
    // start, comparing neighbours is enough to find any overlap.
    std::sort(v.begin(), v.end(), [](const Region& a, const Region& b) { return a.off < b.off; });
    for (size_t i = 1; i < v.size(); i++)
        if (v[i - 1].off + v[i - 1].len > v[i].off) return false;
    return true;
}

// The chunk's regions against each other and against the chunks already
// accepted.
bool RegionsFit(const TMModelResReloc_t& c, const RangeSet& records, const RangeSet& data) {
    // Two offsets inside one chunk that lead to the same record fail here. Otherwise the same
    // fields would be rewritten twice.
    if (!Disjoint(c.records)) return false;
    std::vector<u32> fields;
    for (const Fix& f : c.fixes)
        fields.push_back(f.field);
    std::sort(fields.begin(), fields.end());
    // Each field takes 4 bytes, so sorted fields must be at least 4 apart. A field queued twice
    // gives a difference of 0 and is refused.
    for (size_t i = 1; i < fields.size(); i++)
        if (fields[i] - fields[i - 1] < 4) return false;
    RangeSet mine;
    for (const Region& r : c.records) {
        // A new record is tested against earlier data as well as earlier records, and new data
        // against earlier records below. The result therefore does not depend on which of two
        // clashing chunks came with the record. Data against data is not tested, as sharing is
        // allowed.
        if (records.Overlaps(r.off, r.len) || data.Overlaps(r.off, r.len)) return false;
        mine.Merge(r.off, r.len);
    }
    for (const Region& d : c.data)
        if (records.Overlaps(d.off, d.len) || mine.Overlaps(d.off, d.len)) return false;
    return true;
}

// Chunks without a routine: their bytes are data, except an embedded
// texture resource, which its library rewrites later.
bool PlainChunk(TMModelResReloc_t* c, u32 id, u32 rec, u32 length) {
    if (id == kText) return c->Record(rec, length);
    // An Info chunk must contain a zero byte within its own length, so a reader treating it as
    // text stops inside it.
    if (id == kInfo && !std::memchr(c->base + rec, 0, std::min<u64>(length, c->size - rec))) return false;
    return c->Data(rec, length);
}

bool SkeletonAt(TMModelResReloc_t* c, u32 rec) {
    if (!c->Record(rec, sizeof(TMSkeleton_t))) return false;
    // The count is widened to 64 bits before it is multiplied. In 32 bits, 0x10000001 bones times
    // 16 would wrap to 16 and pass the range check.
    const u64 n = c->R32(rec);
    u32 names, bones, angles, scale;
    // The order in each pair matters: Ptr sets the target that Data then declares. An empty
    // skeleton gives target 0 with length 0, which passes. The last array may be absent even when
    // there are bones, so its length depends on whether a target was found.
    return c->Ptr(rec + 4, n * 16, &names, n == 0) && c->Data(names, n * 16) &&
           c->Ptr(rec + 8, n * 16, &bones, n == 0) && c->Data(bones, n * 16) &&
           c->Ptr(rec + 12, n * 6, &angles, n == 0) && c->Data(angles, n * 6) &&
           c->Ptr(rec + 16, n * 12, &scale, true) && c->Data(scale, scale ? n * 12 : 0);
}

// First chunk of an id with a non-zero length.
TMModelResChunkHdr_t* FirstChunk(TMHeader_t* hdr, u32 id) {
    auto* chunks =
        reinterpret_cast<TMModelResChunkHdr_t*>(reinterpret_cast<u8*>(hdr) + u32(hdr->ChunkListOffset));
    // Drop clears only the data offset and leaves Length, so a refused chunk is still the one
    // found here. A later chunk with the same id does not take its place.
    for (u32 i = 0; i < hdr->NumChunks; i++)
        if (chunks[i].ChunkID == id && chunks[i].Length != 0) return &chunks[i];
    return nullptr;
}

// ---------------------------------------------------------------- checks across chunks

bool GeometryFits(const TMGeometry_t* g, const TMClusterList_t* clusters, const TMExtentsDefList_t* extents) {
    const TMGeom_T* geoms = g->pGeom.Get<TMGeom_T>();
    const TMChannel_T* chans = g->pChannels.Get<TMChannel_T>();
    // Without a cluster list the count is 0, and DlCommand then refuses any display list that
    // loads a matrix.
    const u32 nClusters = clusters ? u32(clusters->nClusters) : 0;
    for (u32 i = 0; i < g->nGeom; i++) {
        const TMGeom_T& b = geoms[i];
        // An extent of -1 is accepted because TMExtentsDefGetExtentAABB reads it as the last
        // definition. Without an extents chunk the index goes unchecked, as the look-up returns
        // null when there is no list.
        if (extents && (b.iExtent < -1 || b.iExtent >= s64(u32(extents->nExtentDefs)))) return false;
        GXHostVtxLayout layout;
        u32 nVec[GX_VA_MAX_ATTR];
        BatchLayout(chans, &b, &layout, nVec);
        DlCheck check{nVec, nClusters};
        const GXHostDlVisitor v{&check, DlCommand, DlValue};
        u32 stop;
        // dlSize counts units of 32 bytes. `check`, and the `nVec` it points to, are rebuilt for
        // each batch because every batch can use other channels.
        GXHostWalkDisplayList(b.pDisplayList.Get(), u32(b.dlSize) * 32, layout, v, &stop);
        if (stop == 3) return false;
    }
    return true;
}

bool SwapFits(const TMSGHeader_t* sg, const TMGeometry_t* g) {
    if (!g) return true;
    const TMSGNode_t* nodes = sg->pSGNodes.Get<TMSGNode_t>();
    const TMSGState_t* states = sg->pSGStates.Get<TMSGState_t>();
    const BEU16* refs = sg->pSGGeomRefs.Get<BEU16>();
    for (u32 n = 0; n < sg->numSGNodes; n++)
        for (u32 s = 0; s < nodes[n].nStates; s++) {
            // The state and reference indices need no test here: TMSwapRelocateChunk sized both
            // arrays from the largest index the nodes and states use. Only the batch numbers
            // stored in the references depend on another chunk.
            const TMSGState_t& st = states[u32(nodes[n].iState) + s];
            for (u32 k = 0; k < st.nGeomRefs; k++)
                if (refs[u32(st.iGeomRef) + k] >= g->nGeom) return false;
        }
    return true;
}

bool ClustersFit(const TMClusterList_t* cl, const TMSkeleton_t* skel) {
    const TMClusterDef_t* defs = cl->pClusters.Get<TMClusterDef_t>();
    for (u32 i = 0; i < cl->nClusters; i++) {
        // Cluster nodes are tested only when there is a skeleton to test them against.
        if (skel && defs[i].iNode >= skel->NumBones) return false;
        // Each cluster's parent matrix is one computed before it.
        if (i > 0 && defs[i].iRotNode >= i) return false;
    }
    return true;
}

template <class T> T* Data(TMHeader_t* hdr, u32 id) {
    TMModelResChunkHdr_t* c = FirstChunk(hdr, id);
    return c ? c->pChunkData.Get<T>() : nullptr;
}

void Drop(TMModelResChunkHdr_t* c, bool* ok) {
    // A zero offset marks the chunk as having no data. The other chunks stay usable and only the
    // overall result becomes false.
    c->pChunkData.SetRaw(0);
    *ok = false;
}

void CheckAcrossChunks(TMHeader_t* hdr, bool* ok) {
    auto* chunks =
        reinterpret_cast<TMModelResChunkHdr_t*>(reinterpret_cast<u8*>(hdr) + u32(hdr->ChunkListOffset));
    const u32 n = hdr->NumChunks;
    // Runs a check on each chunk of one id that still has data, and drops those that fail. All
    // chunks of the id are checked, not just the first one that the look-ups return.
    auto forEach = [&](u32 id, auto fn) {
        for (u32 i = 0; i < n; i++)
            if (chunks[i].ChunkID == id && chunks[i].Length != 0 && chunks[i].pChunkData.Raw() != 0)
                if (!fn(chunks[i].pChunkData.Get())) Drop(&chunks[i], ok);
    };
    const TMSkeleton_t* skel = Data<TMSkeleton_t>(hdr, kSkel);
    forEach(kClst, [&](u8* p) { return ClustersFit(reinterpret_cast<TMClusterList_t*>(p), skel); });
    // Fetched after the cluster check, so a refused list is already dropped. The order is
    // clusters, then geometry, then swaps, because each check reads the result of the one before.
    // Fetching earlier would test display lists against a cluster count from a list no longer in
    // use.
    const TMClusterList_t* clusters = Data<TMClusterList_t>(hdr, kClst);
    const TMExtentsDefList_t* extents = Data<TMExtentsDefList_t>(hdr, kExtn);
    forEach(kGeom,
            [&](u8* p) { return GeometryFits(reinterpret_cast<TMGeometry_t*>(p), clusters, extents); });
    const TMGeometry_t* geometry = Data<TMGeometry_t>(hdr, kGeom);
    forEach(kSwap, [&](u8* p) { return SwapFits(reinterpret_cast<TMSGHeader_t*>(p), geometry); });
    // Fades are read one per batch.
    for (u32 i = 0; i < n; i++)
        if (geometry && chunks[i].ChunkID == kFade && chunks[i].pChunkData.Raw() != 0 &&
            u64(u32(chunks[i].Length)) < u64(geometry->nGeom) * sizeof(TMFadeInfo_t))
            Drop(&chunks[i], ok);
}

} // namespace

// ---------------------------------------------------------------- chunk-type table

void TMModelResInit(s32 count) {
    // Frees any earlier table first, so calling init twice does not leak.
    TMModelResShutdown();
    s_pChunkDefs =
        static_cast<TMModelResChunkDefT*>(TMMemAllocArray(count, s32(sizeof(TMModelResChunkDefT))));
    // If the allocation fails the capacity is 0, so TMModelResAddChunkType returns false and never
    // writes through the null pointer.
    s_MaxChunkDefs = s_pChunkDefs ? count : 0;
    s_nChunkDefs = 0;
}

void TMModelResShutdown(void) {
    TMMemFreeArray(s_pChunkDefs);
    // Clearing the pointer and counts keeps a repeated shutdown from freeing the table twice and
    // leaves FindType with nothing to search.
    s_pChunkDefs = nullptr;
    s_MaxChunkDefs = s_nChunkDefs = 0;
}

bool TMModelResAddChunkType(u32 id, TMModelResRelocateFunc relocate, u32 version) {
    if (s_nChunkDefs >= s_MaxChunkDefs) return false;
    s_pChunkDefs[s_nChunkDefs++] = {id, version, relocate};
    return true;
}

void TMModelInit(s32 count) {
    // The sixteen calls below ignore their results, so `count` must be at least 16. With less room
    // the last types stay unregistered and their chunks lose their data offsets at relocation.
    TMModelResInit(count);
    // A null routine sends the chunk through PlainChunk. The last argument must equal the version
    // in the chunk header exactly; a chunk with any other version is left without data, though
    // this does not make relocation fail.
    TMModelResAddChunkType(kInfo, nullptr, 1);
    TMModelResAddChunkType(kLite, TMLightDefRelocateChunk, 0);
    TMModelResAddChunkType(kMatl, TMMaterialDefRelocateChunk, 1);
    TMModelResAddChunkType(kText, nullptr, 0);
    TMModelResAddChunkType(kSkel, TMSkelRelocateChunk, 1);
    TMModelResAddChunkType(kGeom, TMGeomRelocateChunk, 2);
    TMModelResAddChunkType(kExtn, TMExtentsDefRelocateChunk, 0);
    TMModelResAddChunkType(kSwap, TMSwapRelocateChunk, 0);
    TMModelResAddChunkType(kClst, TMClusterDefRelocateChunk, 0);
    TMModelResAddChunkType(kTxfm, TMTexXformRelocateChunk, 1);
    TMModelResAddChunkType(kInst, TMInstanceDefRelocateChunk, 1);
    TMModelResAddChunkType(kRint, TMInstanceRegionDefRelocateChunk, 1);
    TMModelResAddChunkType(kFade, nullptr, 0);
    TMModelResAddChunkType(kDInf, TMDebugInfoRelocateChunk, 1);
    TMModelResAddChunkType(kMAnm, TMMorphAnimRelocate, 1);
    TMModelResAddChunkType(kTinf, TMTexInfoRelocateChunk, 1);
}

void TMModelShutdown(void) {
    TMModelResShutdown();
}

// ---------------------------------------------------------------- relocation

void* TMModelResRelocatePtr(void* p, void* oldBase, void* newBase) {
    if (!p) return nullptr;
    // Keeps the distance from the base: 0x1040 in a block at 0x1000 becomes 0x5040 in a block at
    // 0x5000.
    return reinterpret_cast<void*>(uptr(newBase) + (uptr(p) - uptr(oldBase)));
}

bool TMModelResRelocate(TMHeader_t* hdr, u32 size) {
    // The header has to fit before its fields can be read. In this case nothing is written to the
    // block.
    if (!hdr || size < sizeof(TMHeader_t)) return false;
    u8* base = reinterpret_cast<u8*>(hdr);
    const u32 fileSize = hdr->FileSize;
    const u32 nChunks = hdr->NumChunks, list = hdr->ChunkListOffset;
    // Nothing past the loaded bytes, and nothing past what the file claims.
    if (fileSize < sizeof(TMHeader_t) || fileSize > size || (nChunks && list < sizeof(TMHeader_t)) ||
        u64(list) + u64(nChunks) * sizeof(TMModelResChunkHdr_t) > fileSize) {
        // With no chunks and the flag set, every later look-up on this header finds nothing and
        // never follows an unchecked offset.
        hdr->NumChunks = 0;
        hdr->bRelocated = 1;
        return false;
    }
    RangeSet records, data;
    // The header and chunk list are entered as records first, so no chunk can declare them as its
    // own and have them rewritten.
    records.Merge(0, sizeof(TMHeader_t));
    records.Merge(list, nChunks * u32(sizeof(TMModelResChunkHdr_t)));
    TMModelResReloc_t ctx;
    ctx.base = base;
    ctx.size = fileSize;
    bool ok = true;
    for (u32 i = 0; i < nChunks; i++) {
        // The position of pChunkData inside its 16-byte chunk header. Distances count from this
        // field, not from the start of the header.
        const u32 field = list + i * 16 + 4;
        auto* ch = reinterpret_cast<TMModelResChunkHdr_t*>(base + list + i * 16);
        // The flag is read before it is set, as it tells how the stored offsets are to be
        // understood. It is kept per chunk, so a block that went through this before is checked
        // again without being rewritten.
        const bool relative = ch->bRelocated != 0;
        ch->bRelocated = 1;
        const TMModelResChunkDefT* def = FindType(ch->ChunkID);
        const u32 raw = ch->pChunkData.Raw(), length = ch->Length;
        // Unknown types, mismatched versions and empty chunks keep no offset:
        // no reader can reach them.
        if (!def || def->Version != ch->Version || length == 0 || raw == 0) {
            ch->pChunkData.SetRaw(0);
            continue;
        }
        const s64 rec = relative ? s64(field) + s64(s32(raw)) : s64(raw);
        ctx.Reset(relative);
        // The tests run left to right: the 64-bit position must be known to lie in the block
        // before it is narrowed to u32. A chunk placed on its own offset field would have distance
        // 0, which means no data.
        bool good = rec > 0 && rec <= s64(fileSize) && ctx.In(u32(rec), length) && u32(rec) != field;
        if (good)
            good = def->pRelocateFunc ? def->pRelocateFunc(&ctx, u32(rec), length)
                                      : PlainChunk(&ctx, ch->ChunkID, u32(rec), length);
        good = good && RegionsFit(ctx, records, data);
        if (!good) {
            Drop(ch, &ok);
            continue;
        }
        // A chunk already relocated only goes through the checks. Writing its fixes again would
        // give the same distances, and its routine has to refuse stored values that differ where
        // this matters.
        if (!relative) {
            // The distance is stored as a signed value, so a target may lie before its field:
            // field 400 with target 100 stores -300, or 0xFFFFFED4.
            for (const Fix& f : ctx.fixes)
                BEPut32(base + f.field, f.null ? 0 : u32(s32(f.target) - s32(f.field)));
            for (const auto& w : ctx.writes32)
                BEPut32(base + w.first, w.second);
            for (const auto& w : ctx.writes8)
                base[w.first] = w.second;
            ch->pChunkData.SetRaw(u32(s32(rec) - s32(field)));
        }
        // Only accepted chunks claim their ranges, so a refused chunk cannot cause a later good
        // one to be dropped.
        for (const Region& r : ctx.records)
            records.Merge(r.off, r.len);
        for (const Region& d : ctx.data)
            data.Merge(d.off, d.len);
    }
    // These checks follow relocated offsets between chunks, so they can run only after each chunk
    // has been rewritten or dropped.
    CheckAcrossChunks(hdr, &ok);
    hdr->bRelocated = 1;
    return ok;
}

// ---------------------------------------------------------------- relocation routines

bool TMLightDefRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < sizeof(TMLightChunk_t) || !c->Record(rec, sizeof(TMLightChunk_t))) return false;
    const u64 nOptic = c->R32(rec), nLight = c->R32(rec + 8);
    u32 optic, light;
    return c->Ptr(rec + 4, nOptic * 24, &optic, nOptic == 0) && c->Data(optic, nOptic * 24) &&
           c->Ptr(rec + 12, nLight * 104, &light, nLight == 0) && c->Data(light, nLight * 104);
}

bool TMMaterialDefRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < sizeof(TMMaterialDefList_T) || !c->Record(rec, sizeof(TMMaterialDefList_T))) return false;
    const u64 n = c->R32(rec);
    u32 defs;
    // The definitions hold offsets that get rewritten, so they are declared as records and no
    // other reader may share them. The texts and constants they lead to are data and may be
    // shared.
    if (!c->Ptr(rec + 4, n * 48, &defs, n == 0) || !c->Record(defs, n * 48)) return false;
    for (u32 i = 0; i < n; i++) {
        const u32 d = defs + i * 48;
        // The counts are read as signed and negatives are refused, since a negative value turned
        // unsigned would give a huge length.
        const s16 nTex = s16(c->R16(d + 8)), nConst = s16(c->R16(d + 10));
        if (nTex < 0 || nTex > s16(TM_MATDEF_MAX_TEXTURES) || nConst < 0) return false;
        if (!c->TextPtr(d, false) || !c->TextPtr(d + 4, true)) return false;
        // Texture names are looked up by material set-up: each one is a text.
        for (s32 k = 0; k < nTex; k++)
            if (!c->TextPtr(d + 12 + 4 * u32(k), false)) return false;
        // Names past the count are never read: they hold no offset.
        for (s32 k = nTex; k < s32(TM_MATDEF_MAX_TEXTURES); k++)
            c->Write32(d + 12 + 4 * u32(k), 0);
        u32 consts;
        if (!c->Ptr(d + 44, u64(nConst) * 4, &consts, nConst == 0) || !c->Data(consts, u64(nConst) * 4))
            return false;
    }
    return true;
}

bool TMSkelRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    // The chunk length has to cover only the fixed part. The arrays are checked against the whole
    // block, so they may lie outside the chunk's own length.
    return length >= sizeof(TMSkeleton_t) && SkeletonAt(c, rec);
}

bool TMGeomRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < sizeof(TMGeometry_t) || !c->Record(rec, sizeof(TMGeometry_t))) return false;
    const u64 nGeom = c->R32(rec + 4), nChan = c->R32(rec + 12);
    u32 geoms, chans, patches;
    if (!c->Ptr(rec, nGeom * 24, &geoms, nGeom == 0) || !c->Record(geoms, nGeom * 24) ||
        !c->Ptr(rec + 8, nChan * 12, &chans, nChan == 0) || !c->Record(chans, nChan * 12))
        return false;
    // Reading through the records while offsets are being collected is sound because nothing is
    // written until the chunk passes.
    const auto* chanRecs = reinterpret_cast<const TMChannel_T*>(c->base + chans);
    for (u32 i = 0; i < nChan; i++) {
        const TMChannel_T& ch = chanRecs[i];
        // Attributes past the texture coordinates would re-point the matrix
        // arrays; descriptors past INDEX16 mean nothing.
        if (ch.Attr > GX_VA_TEX7 || (ch.Descriptor & 15) > GX_INDEX16) return false;
        const u64 n = ch.nVectors;
        const u32 elem = ElementSize(ch.Attr, ch.Cnt, ch.Type);
        // The last element starts at (n - 1) * Stride and may reach further than one stride. Ten
        // 6-byte elements with stride 2 need 9 * 2 + 6 = 24 bytes; with stride 32 and 12-byte
        // elements the result is 9 * 32 + 32 = 320.
        const u64 bytes = n ? (n - 1) * ch.Stride + std::max<u32>(ch.Stride, elem) : 0;
        u32 arr;
        if (!c->Ptr(chans + i * 12, bytes, &arr, n == 0) || !c->Data(arr, bytes)) return false;
    }
    const auto* batches = reinterpret_cast<const TMGeom_T*>(c->base + geoms);
    for (u32 i = 0; i < nGeom; i++) {
        const TMGeom_T& g = batches[i];
        // SameFormat and BatchLayout index channels without a check of their own, so this test
        // must come before the numbering below.
        if (u32(g.iChannel) + g.nChannels > nChan) return false;
        const u64 dl = u64(g.dlSize) * 32;
        u32 list;
        if (!c->Ptr(geoms + i * 24, dl, &list, dl == 0) || !c->Data(list, dl)) return false;
    }
    // The patch list is optional. Ptr asks for 4 bytes so that the count can be read, and the next
    // line then checks the 12-byte entries behind it.
    if (!c->Ptr(rec + 20, 4, &patches, true)) return false;
    if (patches && !c->Record(patches, 4 + u64(c->R32(patches)) * 12)) return false;

    // Vertex-format numbering: equal descriptions share a number, so the
    // renderer sends a description only when the number changes. A block
    // already relocated must carry the numbers this gives.
    std::vector<u32> reps;
    // `reps` holds the first batch of each distinct format, and a batch's number is its place
    // there plus one. Batches with formats A, B, A get 1, 2, 1. Once TM_MAX_VTX_FORMATS formats
    // are known, a batch with a further one gets 0, meaning it has no number.
    for (u32 i = 0; i < nGeom; i++) {
        u32 fmt = 0;
        for (u32 k = 0; k < reps.size() && !fmt; k++)
            if (SameFormat(batches[i], batches[reps[k]], chanRecs)) fmt = k + 1;
        if (!fmt && reps.size() < TM_MAX_VTX_FORMATS) {
            reps.push_back(i);
            fmt = u32(reps.size());
        }
        // Queued writes are not applied to a relocated chunk, so a stored number that differs
        // would stay in use. The renderer would then skip sending a description it needs.
        if (c->relative && batches[i].FmtAttribute != fmt) return false;
        c->Write8(geoms + i * 24 + 18, u8(fmt));
    }
    // The other flag bits are kept. The value is read now but stored only if the chunk is
    // accepted.
    c->Write32(rec + 16, c->R32(rec + 16) | TMGEOMETRY_FLAG_FORMATS_NUMBERED);
    return true;
}

bool TMExtentsDefRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < sizeof(TMExtentsDefList_t) || !c->Record(rec, sizeof(TMExtentsDefList_t))) return false;
    const u64 n = c->R32(rec);
    u32 defs;
    return c->Ptr(rec + 4, n * 52, &defs, n == 0) && c->Data(defs, n * 52);
}

bool TMSwapRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < sizeof(TMSGHeader_t) || !c->Record(rec, sizeof(TMSGHeader_t))) return false;
    const u64 nNodes = c->R32(rec);
    u32 nodes, states, refs;
    if (!c->Ptr(rec + 4, nNodes * 20, &nodes, nNodes == 0) || !c->Record(nodes, nNodes * 20)) return false;
    // The state and reference arrays are as long as the nodes and states use.
    const auto* nodeRecs = reinterpret_cast<const TMSGNode_t*>(c->base + nodes);
    // No count is stored for the states, so it is taken from the furthest node range. Nodes using
    // states 0 to 1 and 2 to 4 give 5. The nodes must therefore be checked and declared before the
    // states, and the states before the references.
    u32 nStates = 0;
    for (u32 i = 0; i < nNodes; i++)
        nStates = std::max<u32>(nStates, u32(nodeRecs[i].iState) + nodeRecs[i].nStates);
    if (!c->Ptr(rec + 8, u64(nStates) * 20, &states, nStates == 0) || !c->Record(states, u64(nStates) * 20))
        return false;
    const auto* stateRecs = reinterpret_cast<const TMSGState_t*>(c->base + states);
    u32 nRefs = 0;
    for (u32 i = 0; i < nStates; i++)
        nRefs = std::max<u32>(nRefs, u32(stateRecs[i].iGeomRef) + stateRecs[i].nGeomRefs);
    if (!c->Ptr(rec + 12, u64(nRefs) * 2, &refs, nRefs == 0) || !c->Data(refs, u64(nRefs) * 2)) return false;
    for (u32 i = 0; i < nNodes; i++)
        for (u32 s = 0; s < nodeRecs[i].nStates; s++) {
            const u32 st = states + (u32(nodeRecs[i].iState) + s) * 20;
            // Copies the halfword at 18 of a state into its word at 12. The two do not overlap, so
            // a state shared by several nodes gets the same value each time.
            c->Write32(st + 12, c->R16(st + 18));
        }
    return true;
}

bool TMClusterDefRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    // Here the offset comes first and the count second, unlike most of the other lists. Node and
    // parent indices are left to ClustersFit, which needs the skeleton.
    if (length < sizeof(TMClusterList_t) || !c->Record(rec, sizeof(TMClusterList_t))) return false;
    const u64 n = c->R32(rec + 4);
    u32 defs;
    return c->Ptr(rec, n * 4, &defs, n == 0) && c->Data(defs, n * 4);
}

bool TMTexXformRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < 4 || !c->In(rec, 4)) return false;
    // The entries follow the count directly, so they must fit the chunk's length and not just the
    // block: three entries need 4 + 3 * 24 = 76 bytes.
    const u64 n = c->R32(rec), bytes = 4 + n * 24;
    if (bytes > length || !c->Record(rec, bytes)) return false;
    for (u32 i = 0; i < n; i++)
        if (!c->TextPtr(rec + 4 + i * 24, false)) return false;
    return true;
}

bool TMInstanceDefRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < sizeof(TMInstanceDefHeader_t) || !c->Record(rec, sizeof(TMInstanceDefHeader_t)))
        return false;
    const s32 nGeoms = s32(c->R32(rec));
    if (nGeoms < 0) return false;
    u32 nodes, defs, ids, refs, skel;
    if (!c->Ptr(rec + 4, u64(nGeoms) * 4, &nodes, nGeoms == 0) || !c->Data(nodes, u64(nGeoms) * 4))
        return false;
    // The definitions are as many as the nodes' ranges reach.
    u32 nDefs = 0;
    for (s32 i = 0; i < nGeoms; i++) {
        // Each node stores a 16-bit begin and an exclusive end. Ranges 0 to 4 and 4 to 9 need 9
        // definitions, so the largest end is the array length.
        const u16 begin = c->R16(nodes + 4 * u32(i)), end = c->R16(nodes + 4 * u32(i) + 2);
        if (begin > end) return false;
        nDefs = std::max<u32>(nDefs, end);
    }
    if (!c->Ptr(rec + 8, u64(nDefs) * 16, &defs, nDefs == 0) || !c->Data(defs, u64(nDefs) * 16)) return false;
    if (!c->Ptr(rec + 12, 8, &ids, true)) return false;
    if (ids) {
        const s32 nIds = s32(c->R32(ids));
        // The 8-byte id record is declared before its own offset is followed. The length test and
        // declaration run in this order because `refs` is set only by Ptr.
        if (nIds < 0 || !c->Record(ids, 8) || !c->Ptr(ids + 4, u64(nIds) * 2, &refs, nIds == 0) ||
            !c->Data(refs, u64(nIds) * 2))
            return false;
    }
    // The instances may carry a skeleton of their own. It has the same layout as a skeleton chunk
    // and goes through the same checks.
    if (!c->Ptr(rec + 16, sizeof(TMSkeleton_t), &skel, true)) return false;
    return skel == 0 || SkeletonAt(c, skel);
}

bool TMInstanceRegionDefRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < 12 || !c->In(rec, 12)) return false;
    const s32 nLods = s32(c->R32(rec)), nRegions = s32(c->R32(rec + 8));
    if (nLods < 0 || nRegions < 0) return false;
    const u64 bytes = 12 + u64(nRegions) * 4;
    // The region offsets follow the 12-byte header inside the chunk, so the length has to cover
    // them all: five regions need 32 bytes.
    if (bytes > length || !c->Record(rec, bytes)) return false;
    u32 lods;
    if (!c->Ptr(rec + 4, u64(nLods) * 84, &lods, nLods == 0) || !c->Record(lods, u64(nLods) * 84))
        return false;
    for (s32 i = 0; i < nLods; i++)
        for (u32 l = 0; l < TM_INSTANCE_LODS; l++) {
            const u32 lod = lods + 84 * u32(i);
            const s32 nRefs = s32(c->R32(lod + 52 + 4 * l));
            if (nRefs < 0) return false;
            u32 refs;
            if (nRefs == 0) {
                c->Write32(lod + 68 + 4 * l, 0); // never read
                continue;
            }
            if (!c->Ptr(lod + 68 + 4 * l, u64(nRefs) * 4, &refs, false) || !c->Data(refs, u64(nRefs) * 4))
                return false;
        }
    for (s32 i = 0; i < nRegions; i++) {
        u32 region;
        // The 56 fixed bytes are checked first because the reference count is read at 52. The
        // region is then declared with its references as data, so several offsets may lead to the
        // same region.
        if (!c->Ptr(rec + 12 + 4 * u32(i), 56, &region, false)) return false;
        const s32 nRefs = s32(c->R32(region + 52));
        if (nRefs < 0 || !c->Data(region, 56 + u64(nRefs) * 4)) return false;
    }
    return true;
}

bool TMDebugInfoRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < sizeof(TMDebugInfoHeader_t) || !c->Record(rec, sizeof(TMDebugInfoHeader_t))) return false;
    // Both lists count from this record in the file.
    static const u32 kSizes[2] = {sizeof(TMGeomInfo_t), sizeof(TMFadeGroup_t)};
    for (u32 k = 0; k < 2; k++) {
        const u32 field = rec + 8 * k;
        const u32 raw = c->R32(field), count = c->R32(field + 4);
        if (raw && count) {
            u32 list;
            // Passing `rec` as origin makes a stored 0x10 in a record at 0x200 resolve to 0x210.
            // Once relocated the origin is ignored, as the distance counts from the field.
            if (!c->Ptr(field, u64(count) * kSizes[k], &list, false, rec) ||
                !c->Data(list, u64(count) * kSizes[k]))
                return false;
        } else if (c->relative && (raw || count)) {
            // The first pass clears both values when either is zero, so a relocated chunk holding
            // just one of them was not produced by it.
            return false;
        } else {
            // Both are cleared together; an offset left without a count would remain in file form
            // and look like a distance.
            c->Write32(field, 0);
            c->Write32(field + 4, 0);
        }
    }
    return true;
}

bool TMMorphAnimRelocate(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < 4 || !c->In(rec, 4)) return false;
    const u64 nAnims = c->R32(rec);
    if (4 + nAnims * 4 > length || !c->Record(rec, 4 + nAnims * 4)) return false;
    for (u32 a = 0; a < nAnims; a++) {
        u32 anim;
        if (!c->Ptr(rec + 4 + 4 * a, 4, &anim, false)) return false;
        // Chunk, animations and frames form three levels, and at each one the 4-byte count is
        // checked before it is read. Animations are records because they hold offsets, so two
        // entries cannot lead to the same one. Frames are data and may be shared.
        const u64 nFrames = c->R32(anim);
        if (!c->Record(anim, 4 + nFrames * 4)) return false;
        for (u32 f = 0; f < nFrames; f++) {
            u32 frame;
            if (!c->Ptr(anim + 4 + 4 * f, 4, &frame, false) || !c->Data(frame, 4 + u64(c->R32(frame)) * 4))
                return false;
        }
    }
    return true;
}

bool TMTexInfoRelocateChunk(TMModelResReloc_t* c, u32 rec, u32 length) {
    if (length < 4 || !c->In(rec, 4)) return false;
    const u64 n = c->R32(rec), bytes = 4 + n * 8;
    // Works like the Txfm list, with 8-byte entries that each start with a required text offset.
    if (bytes > length || !c->Record(rec, bytes)) return false;
    for (u32 i = 0; i < n; i++)
        if (!c->TextPtr(rec + 4 + i * 8, false)) return false;
    return true;
}

// ---------------------------------------------------------------- binding

void* TMModelResGetChunk(TMHeader_t* hdr, u32 id, TMModelResChunkHdr_t** chunk) {
    // Cleared first, so every failure leaves the caller with null. When a chunk is found its
    // header is handed back even if its data was dropped, so callers should test the returned
    // pointer.
    if (chunk) *chunk = nullptr;
    // Unrelocated offsets are not distances from their fields.
    if (!hdr || !hdr->bRelocated) return nullptr;
    TMModelResChunkHdr_t* c = FirstChunk(hdr, id);
    if (!c) return nullptr;
    if (chunk) *chunk = c;
    return c->pChunkData.Get();
}

void TMModelReset(TMModel_T* m) {
    // pInfo is the only binding that survives a reset.
    TMInfo_t* info = m->pInfo;
    *m = TMModel_T{};
    m->pInfo = info;
}

bool TMModelBindModelChunk(TMModel_T* m, TMHeader_t* hdr, u32 id) {
    void* p = TMModelResGetChunk(hdr, id, nullptr);
    // A missing chunk leaves the model's field as it was. A chunk that exists but has no field
    // here, such as Lite or Text, returns true without binding anything.
    if (!p) return false;
    if (id == kInfo)
        m->pInfo = static_cast<TMInfo_t*>(p);
    else if (id == kExtn)
        m->pExtentsDefList = static_cast<TMExtentsDefList_t*>(p);
    else if (id == kGeom)
        m->pGeometry = static_cast<TMGeometry_t*>(p);
    else if (id == kClst)
        m->pClusterList = static_cast<TMClusterList_t*>(p);
    else if (id == kSkel)
        m->pSkeleton = static_cast<TMSkeleton_t*>(p);
    else if (id == kSwap)
        m->pSGHeader = static_cast<TMSGHeader_t*>(p);
    else if (id == kMatl)
        m->pMatDefList = static_cast<TMMaterialDefList_T*>(p);
    else if (id == kTxfm)
        m->pTexXFormDefList = static_cast<TMTexXFormList_t*>(p);
    else if (id == kInst)
        m->pInstances = static_cast<TMInstanceDefHeader_t*>(p);
    else if (id == kRint)
        m->pInstanceRegionHeader = static_cast<TMInstanceRegionHeader_t*>(p);
    else if (id == kFade)
        m->pFadeInfoList = static_cast<TMFadeInfo_t*>(p);
    else if (id == kDInf)
        m->pDebugInfo = static_cast<TMDebugInfoHeader_t*>(p);
    return true;
}

bool TMModelBindModelRes(TMModel_T* m, TMHeader_t* hdr) {
    // These two are cleared because a failed bind would keep the old pointer, and fades are read
    // one per batch of the geometry they came with. The other fields keep an earlier binding when
    // this resource lacks their chunk.
    m->pDebugInfo = nullptr;
    m->pFadeInfoList = nullptr;
    static const u32 kOrder[] = {kInfo, kExtn, kGeom, kClst, kSwap, kSkel,
                                 kMatl, kTxfm, kInst, kRint, kFade, kDInf};
    bool result = false;
    for (u32 id : kOrder)
        result = TMModelBindModelChunk(m, hdr, id);
    return result;
}

// ---------------------------------------------------------------- look-ups

TMClipBBox_t* TMExtentsDefGetExtentAABB(TMExtentsDefList_t* list, s32 i) {
    if (!list) return nullptr;
    const u32 n = list->nExtentDefs;
    // An index of -1 picks the last definition: with 5 of them it gives 4. For an empty list the
    // subtraction wraps, and the n == 0 test on the next line catches that.
    const u32 k = i == -1 ? n - 1 : u32(i);
    if (n == 0 || i < -1 || k >= n) return nullptr;
    return &list->pExtentDefs.Get<TMClipBVolume_t>()[k].AABB;
}

TMClipBSphere_t* TMExtentsDefGetExtentSphere(TMExtentsDefList_t* list, s32 i) {
    TMClipBBox_t* box = TMExtentsDefGetExtentAABB(list, i);
    // The cast from the box back to its volume requires AABB to stay the first member of
    // TMClipBVolume_t.
    return box ? &reinterpret_cast<TMClipBVolume_t*>(box)->Sphere : nullptr;
}

u16 TMSkelFindJointByName(const TMSkeleton_t* skel, const char* name) {
    if (!skel || !name) return TM_JOINT_NONE;
    // Names sit in fixed slots of TM_JOINT_NAME bytes and may fill a slot without a terminator,
    // hence the bounded compare. Relocation checks 16 bytes per bone, so the slot size must not
    // exceed that.
    const char* names = skel->pNames.Get<const char>();
    // Capping the count keeps a real joint index from ever equalling TM_JOINT_NONE.
    const u32 n = std::min<u32>(skel->NumBones, TM_JOINT_NONE);
    for (u32 i = 0; i < n; i++)
        if (std::strncmp(names + i * TM_JOINT_NAME, name, TM_JOINT_NAME) == 0) return u16(i);
    return TM_JOINT_NONE;
}

TMSGState_t* TMSwapGetState(TMSGHeader_t* sg, s32 node, s32 state) {
    // The signs are tested before the conversion to unsigned, and both indices come from the
    // caller, so a bad one yields null.
    if (!sg || node < 0 || state < 0 || u32(node) >= sg->numSGNodes) return nullptr;
    const TMSGNode_t& n = sg->pSGNodes.Get<TMSGNode_t>()[node];
    if (u32(state) >= n.nStates) return nullptr;
    return sg->pSGStates.Get<TMSGState_t>() + (u32(n.iState) + u32(state));
}

void TMTexXformSelect(TMTexXFormList_t* list) {
    s_pTexXformList = list;
}

s32 TMTexXformFind(const char* name) {
    if (!s_pTexXformList || !name) return -1;
    // The search runs from the end, so among entries with the same name the last one wins. Case is
    // ignored.
    for (s32 i = s32(u32(s_pTexXformList->nTextureXformsDefs)) - 1; i >= 0; i--) {
        const char* n = (s_pTexXformList->pTextureXformsDefs + i)->Name.Get<const char>();
        if (n && strcasecmp(n, name) == 0) return i;
    }
    return -1;
}

s32 TMMaterialDefGetIndexByCallback(TMMaterialDefList_T* list, const char* name,
                                    TMMaterialDefCompareFunc compare) {
    // The list is searched from the front and the first match wins. `name` is handed to the
    // callback unchecked, so `compare` has to cope with whatever the caller passes, null included.
    if (!list || !compare) return -1;
    const TMMaterialDef_T* defs = list->pMaterialDefs.Get<TMMaterialDef_T>();
    for (u32 i = 0; i < list->nMaterialDefs; i++)
        if (compare(name, defs[i].pName.Get<const char>())) return s32(i);
    return -1;
}
