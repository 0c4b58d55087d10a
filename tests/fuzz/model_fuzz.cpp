// Model resources: relocation (twice, and of a copy), binding, every look-up,
// the embedded texture library, and each batch drawn by the host graphics
// processor with the vertex description and cluster matrices the renderer
// would give it. Everything reads from a block of exactly the input's size,
// so any read past it is a finding.
#include "Mem.h"
#include "TMRender.h"
#include "gcmphost.h"
#include "gx.h"

#include <cstring>
#include <vector>

namespace {

// Runs once; the caller keeps the result in a static, and a false result makes every input return
// at once.
bool Ready() {
    if (!GCmpHostInit()) return false;
    TMModelInit(19);
    TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
    TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
    // Static because the graphics library goes on using this buffer after the function returns.
    static std::vector<u8> fifo(256 * 1024);
    GXInit(fifo.data(), u32(fifo.size()));
    GXSetScissor(0, 0, 8, 8); // keeps rasterising cheap
    return true;
}

// Turns down every pair, so a search that ends on a match is not cut short.
bool Any(const char*, const char*) {
    return false;
}

void Draw(const TMModel_T& m) {
    if (!m.pGeometry) return;
    const u32 nClusters = m.pClusterList ? u32(m.pClusterList->nClusters) : 0;
    // A position matrix is 3 by 4 floats, 48 bytes, so 3 clusters take 144. The normal array
    // shares the block with a stride of 16 and so stays inside it for the same indices.
    std::vector<u8> matrices(size_t(nClusters) * 48, 0); // exactly the clusters' matrices
    GXSetArray(GX_POS_MTX_ARRAY, nClusters ? matrices.data() : nullptr, 48);
    GXSetArray(GX_NRM_MTX_ARRAY, nClusters ? matrices.data() : nullptr, 16);
    const TMGeom_T* geoms = m.pGeometry->pGeom.Get<TMGeom_T>();
    const TMChannel_T* chans = m.pGeometry->pChannels.Get<TMChannel_T>();
    for (u32 i = 0; i < m.pGeometry->nGeom && i < 64; i++) {
        const TMGeom_T& g = geoms[i];
        // Without this, attributes enabled for the previous batch would still be expected in this
        // one's vertices.
        GXClearVtxDesc();
        for (u32 k = 0; k < g.nChannels; k++) {
            // A batch owns a run of the shared channel table: iChannel 5 with nChannels 3 uses
            // entries 5, 6 and 7.
            const TMChannel_T& c = chans[u32(g.iChannel) + k];
            GXSetVtxDesc(GXAttr(c.Attr), GXAttrType(c.Descriptor & 15));
            GXSetVtxAttrFmt(GX_VTXFMT0, GXAttr(c.Attr), GXCompCnt(c.Cnt), GXCompType(c.Type), c.Frac);
            GXSetArray(c.Attr, c.pData.Get(), c.Stride);
        }
        if (g.Flags & TMGEOM_FLAG_SKINNED) GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
        // dlSize counts units of 32 bytes, so 3 means a 96-byte list.
        GXCallDisplayList(g.pDisplayList.Get(), u32(g.dlSize) * 32);
        GXSetCurrentMtx(0);
    }
    // The matrices die on return and the model's block soon after, so slots 0 to 24 are cleared to
    // leave no pointer to them for the next input.
    for (u32 a = 0; a < 25; a++)
        GXSetArray(a, nullptr, 0);
}

// The results are thrown away: what matters is that each table, string and index is really read.
// Lists the model lacks are null, and the loops written out here test for that first.
void LookUps(TMHeader_t* hdr, const TMModel_T& m) {
    TMExtentsDefGetExtentAABB(m.pExtentsDefList, -1);
    TMExtentsDefGetExtentSphere(m.pExtentsDefList, 0);
    TMSkelFindJointByName(m.pSkeleton, "root");
    if (m.pSGHeader)
        for (u32 n = 0; n < m.pSGHeader->numSGNodes && n < 16; n++)
            for (s32 s = 0; s < 4; s++)
                if (TMSGState_t* st = TMSwapGetState(m.pSGHeader, s32(n), s))
                    for (u32 k = 0; k < st->nGeomRefs; k++)
                        (void)u16(m.pSGHeader->pSGGeomRefs.Get<BEU16>()[u32(st->iGeomRef) + k]);
    // TMTexXformFind takes no list, so the list is selected before it and deselected after, before
    // this input's block is freed.
    TMTexXformSelect(m.pTexXFormDefList);
    TMTexXformFind("body");
    TMTexXformSelect(nullptr);
    TMMaterialDefGetIndexByCallback(m.pMatDefList, "body", Any);
    if (m.pMatDefList) {
        const TMMaterialDef_T* defs = m.pMatDefList->pMaterialDefs.Get<TMMaterialDef_T>();
        for (u32 i = 0; i < m.pMatDefList->nMaterialDefs; i++) {
            const char* shader = defs[i].pShaderName.Get<const char>();
            // strlen reads up to the terminator, so a string that does not end inside the block
            // shows up as a read past it.
            if (shader) (void)std::strlen(shader);
            for (s32 k = 0; k < defs[i].nTextureNames; k++)
                (void)std::strlen(defs[i].pTextureNames[k].Get<const char>());
            for (s32 k = 0; k < defs[i].nConstantInputs; k++)
                (void)u32(defs[i].pConstants.Get<BEU32>()[k]);
        }
    }
    if (m.pDebugInfo) {
        for (u32 i = 0; i < m.pDebugInfo->uGeomInfoCount; i++)
            (void)u32(m.pDebugInfo->pGeomInfoList.Get<TMGeomInfo_t>()[i].uFadeGroup);
    }
    // The fade list carries no count of its own here; it is walked with the geometry's, so both
    // must be present.
    if (m.pFadeInfoList && m.pGeometry)
        for (u32 i = 0; i < m.pGeometry->nGeom; i++)
            (void)u16(m.pFadeInfoList[i].uFadeFar);
    TMModelResChunkHdr_t* text = nullptr;
    // text is filled by the look-up and is used for the length just when a chunk was found.
    if (auto* res = static_cast<TexMatTypeHdr_t*>(TMModelResGetChunk(hdr, TMChunkId("Text"), &text))) {
        TMTexLib_t lib;
        TMTexLibLoad(&lib, res, text->Length);
        TMTexLibUnload(&lib);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = Ready();
    if (!s_bReady || size > (1u << 16)) return 0;
    std::vector<u8> block(data, data + size);
    auto* hdr = reinterpret_cast<TMHeader_t*>(block.data());
    // Too short to hold a header, so the block goes to relocation alone; binding and look-ups
    // would need the header's fields.
    if (size < sizeof(TMHeader_t)) {
        TMModelResRelocate(hdr, u32(size));
        return 0;
    }
    TMModelResRelocate(hdr, u32(size));
    // This call meets a block that is already relocated. The copy below then carries that state to
    // a different address and is relocated there, and it is the copy that gets bound, searched and
    // drawn.
    TMModelResRelocate(hdr, u32(size));
    std::vector<u8> copy(block);
    auto* dup = reinterpret_cast<TMHeader_t*>(copy.data());
    TMModelResRelocate(dup, u32(size));
    TMModel_T m{};
    TMModelBindModelRes(&m, dup);
    LookUps(dup, m);
    Draw(m);
    return 0;
}
