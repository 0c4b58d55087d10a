// Host graphics processor: the state model and its setters, start-up,
// texture, palette and light records, FIFO and synchronisation. Setters only
// record; the vertex, raster and copy files read the record.
#include "gxint.h"
#include "texel.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace gxhost {
// The one record the setters write. GXInit replaces it whole, so callbacks, arrays and matrices
// set before GXInit do not survive it.
GXHostState g_State;
// Null until EfbMake runs, which GXInit does first.
Efb* g_Efb = nullptr;
// Kept outside g_State, so a later GXInit leaves the choice made through GXHostSetDrawPixels
// alone.
bool g_DrawPixels = true;

// Allocates once and keeps the block for later calls, so a second GXInit reuses the same memory.
// Failure aborts, so callers need not test g_Efb afterwards.
void EfbMake() {
    if (!g_Efb) g_Efb = static_cast<Efb*>(std::calloc(1, sizeof(Efb)));
    if (!g_Efb) std::abort();
}
} // namespace gxhost

using namespace gxhost;

namespace {
// Describes memory the caller passes to GXInit. GXGetCPUFifo and GXGetGPFifo both hand out this
// same object.
GXFifoObj s_Fifo;
// How many more calls of GXReadDrawSync will report the previous token.
u32 s_HoldPolls = 0;
// Calls of GXReadDrawSync since the last GXInit or GXHostHoldDrawSync.
u32 s_SyncPolls = 0;
void* s_WriteGather = nullptr;

// The size is spelled out because m is a pointer here and sizeof m would not give the matrix size.
// The fourth column stays zero, so there is no translation.
void Identity34(f32 m[3][4]) {
    std::memset(m, 0, sizeof(f32) * 12);
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

// Which channel records a channel id names: COLOR0 -> 0, ALPHA0 -> 2, ...
void ChanIndexes(GXChannelID chan, s32* first, s32* second) {
    *first = *second = -1;
    // Records 0 and 1 are the colour halves and 2 and 3 the alpha halves. A combined id fills both
    // outputs; an id not listed leaves both at -1, which callers take as nothing to write.
    switch (chan) {
    case GX_COLOR0:
        *first = 0;
        break;
    case GX_COLOR1:
        *first = 1;
        break;
    case GX_ALPHA0:
        *first = 2;
        break;
    case GX_ALPHA1:
        *first = 3;
        break;
    case GX_COLOR0A0:
        *first = 0, *second = 2;
        break;
    case GX_COLOR1A1:
        *first = 1, *second = 3;
        break;
    default:
        break;
    }
}
} // namespace

// GXInit takes its default viewport, scissor, copy sizes and sample pattern from this mode, so
// changing it also changes the start-up state.
GXRenderModeObj GXNtsc480IntDf = {
    VI_TVMODE_NTSC_INT,
    640,
    480,
    480,
    40,
    0,
    640,
    480,
    VI_XFBMODE_DF,
    0,
    0,
    {{6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {6, 6}},
    {8, 8, 10, 12, 10, 8, 8},
};

// Trims hor and ver from each side, so sizes shrink by twice the amount and origins move by it
// once: with hor 16, width 640 becomes 608 and x origin 40 becomes 56. Working on a copy lets rmin
// and rmout be the same object. The margins must fit twice into each size, as the results are cut
// to 16 bits.
void GXAdjustForOverscan(const GXRenderModeObj* rmin, GXRenderModeObj* rmout, u16 hor, u16 ver) {
    GXRenderModeObj r = *rmin;
    r.fbWidth = u16(r.fbWidth - 2 * hor);
    r.efbHeight = u16(r.efbHeight - 2 * ver);
    r.xfbHeight = u16(r.xfbHeight - 2 * ver);
    r.viXOrigin = u16(r.viXOrigin + hor);
    r.viYOrigin = u16(r.viYOrigin + ver);
    r.viWidth = u16(r.viWidth - 2 * hor);
    r.viHeight = u16(r.viHeight - 2 * ver);
    *rmout = r;
}

// ---------------------------------------------------------------- start-up
GXFifoObj* GXInit(void* base, u32 size) {
    // Must come before the clearing loop below, which writes through g_Efb.
    EfbMake();
    GXHostState& s = g_State;
    // Drops the old state, so any field not assigned below returns to its initial value.
    s = GXHostState{};
    // Ten slots of each matrix kind. The load functions address them by row id, three ids to a
    // slot, so slot 9 is id 27.
    for (u32 i = 0; i < 10; i++) {
        Identity34(s.posMtx[i]);
        std::memset(s.nrmMtx[i], 0, sizeof s.nrmMtx[i]);
        s.nrmMtx[i][0][0] = s.nrmMtx[i][1][1] = s.nrmMtx[i][2][2] = 1.0f;
        Identity34(s.texMtx[i]);
        s.texMtxType[i] = GX_MTX2x4;
    }
    s.projType = GX_ORTHOGRAPHIC;
    // Entries 0, 2 and 4 are the x, y and z scales; the offsets between them stay zero, which
    // makes this an identity orthographic projection.
    s.proj[0] = 1.0f, s.proj[2] = 1.0f, s.proj[4] = 1.0f;
    const GXRenderModeObj& rm = GXNtsc480IntDf;
    f32 vp[6] = {0, 0, f32(rm.fbWidth), f32(rm.efbHeight), 0, 1};
    std::memcpy(s.viewport, vp, sizeof vp);
    s.scissor[2] = rm.fbWidth, s.scissor[3] = rm.efbHeight;
    s.clipMode = GX_CLIP_ENABLE;
    s.cullMode = GX_CULL_BACK;
    // Lighting off, colours taken from the registers and no lights selected, in all four records
    // that ChanIndexes can name.
    for (GXHostChanCtrl& c : s.chanCtrl)
        c = {0, GX_SRC_REG, GX_SRC_REG, GX_DF_NONE, GX_AF_NONE, 0};
    for (u32 i = 0; i < 2; i++)
        s.chanAmb[i] = {0, 0, 0, 0}, s.chanMat[i] = {255, 255, 255, 255};
    s.numTexGens = 1;
    // Coordinate i is set to come from texture input i through the identity matrix, but numTexGens
    // of 1 makes only the first active until a caller raises it.
    for (u32 i = 0; i < GX_MAX_TEXCOORD; i++)
        s.texGen[i] = {GX_TG_MTX2x4, u8(GX_TG_TEX0 + i), 0, GX_IDENTITY, GX_PTIDENTITY};
    s.numTevStages = 1;
    for (u32 i = 0; i < GX_MAX_TEVSTAGE; i++) {
        GXHostTevStage& t = s.tev[i];
        // There are eight coordinates and eight maps but more stages, so stages from 8 up start
        // with none.
        t.texCoord = u8(i < 8 ? i : u32(GX_TEXCOORD_NULL));
        t.texMap = u8(i < 8 ? i : u32(GX_TEXMAP_NULL));
        t.channel = GX_COLOR0A0;
        // Fills the inputs and operations of both combiners. It writes to g_State, the same object
        // as s, so it has to follow the reset above.
        GXSetTevOp(GXTevStageID(i), GX_PASSCLR);
        t.kcolorSel = GX_TEV_KCSEL_1;
        t.kalphaSel = GX_TEV_KASEL_1;
    }
    // Each table starts as the straight mapping, so swapping has no effect until a table is
    // changed.
    for (u32 i = 0; i < 4; i++)
        for (u32 c = 0; c < 4; c++)
            s.swapTable[i][c] = u8(c);
    // Both tests pass and are joined by AND, so no pixel is dropped by alpha.
    s.alphaComp[0] = s.alphaComp[1] = GX_ALWAYS;
    s.alphaOp = GX_AOP_AND;
    s.zCompare = 1, s.zFunc = GX_LEQUAL, s.zUpdate = 1, s.zCompBeforeTex = 1;
    s.blendMode = GX_BM_NONE, s.blendSrc = GX_BL_SRCALPHA, s.blendDst = GX_BL_INVSRCALPHA,
    s.logicOp = GX_LO_COPY;
    s.colorUpdate = 1, s.alphaUpdate = 1, s.dither = 1;
    s.pixelFmt = GX_PF_RGB8_Z24, s.zFmt = GX_ZC_LINEAR;
    s.fieldMask[0] = s.fieldMask[1] = 1;
    s.dispCopySrc[2] = rm.fbWidth, s.dispCopySrc[3] = rm.efbHeight;
    s.dispCopyDst[0] = rm.fbWidth, s.dispCopyDst[1] = rm.xfbHeight;
    s.dispCopyYScale = 1.0f;
    s.copyClearColor = {0, 0, 0, 255};
    s.copyClearZ = 0xFFFFFF;
    std::memcpy(s.samplePattern, rm.sample_pattern, sizeof s.samplePattern);
    // The weights sum to 64, as do those of the render mode (8+8+10+12+10+8+8). They lie on the
    // middle three taps; the mode's own wider filter is not the default.
    static const u8 kNoFilter[7] = {0, 0, 21, 22, 21, 0, 0};
    std::memcpy(s.vfilter, kNoFilter, 7);
    s.gamma = GX_GM_1_0;
    // Depth starts at the largest 24-bit value so that first draws pass the LEQUAL test; the zeros
    // from allocation would reject anything farther than zero. Running this on each GXInit also
    // wipes what an earlier run drew.
    for (u32 i = 0; i < GX_EFB_MAX_WIDTH * GX_EFB_MAX_HEIGHT; i++) {
        g_Efb->color[i] = PackColor(0, 0, 0, 255);
        g_Efb->depth[i] = 0xFFFFFF;
    }
    DepthTouched();
    // The FIFO memory stays the caller's and must outlive its use here. Equal read and write
    // pointers mean an empty FIFO; a null base or zero size makes FifoAdvance do nothing.
    s_Fifo.base = static_cast<u8*>(base);
    s_Fifo.size = size;
    s_Fifo.readPtr = s_Fifo.writePtr = s_Fifo.base;
    // These counters live outside g_State, so the reset above does not reach them.
    s_HoldPolls = 0;
    s_SyncPolls = 0;
    return &s_Fifo;
}

// Returns the live record and not a snapshot: later setter calls show through the same pointer.
const GXHostState* GXHostGetState(void) {
    return &g_State;
}

// ---------------------------------------------------------------- transform
void GXSetProjection(const Mtx44 m, GXProjectionType type) {
    // Only six matrix entries are kept, in the packed order x scale, x offset, y scale, y offset,
    // z scale, z offset. The rest of the matrix is dropped, so the type must be right for it to be
    // rebuilt.
    GXHostState& s = g_State;
    s.projType = type;
    s.proj[0] = m[0][0];
    s.proj[2] = m[1][1];
    s.proj[4] = m[2][2];
    s.proj[5] = m[2][3];
    // A perspective matrix holds its x and y offsets in the column multiplied by z, an
    // orthographic one in the translation column.
    if (type == GX_PERSPECTIVE) {
        s.proj[1] = m[0][2];
        s.proj[3] = m[1][2];
    } else {
        s.proj[1] = m[0][3];
        s.proj[3] = m[1][3];
    }
}
// Takes seven floats: the type, where zero means perspective, then the six packed entries in the
// order GXSetProjection stores them.
void GXSetProjectionv(const f32* p) {
    g_State.projType = p[0] == 0.0f ? GX_PERSPECTIVE : GX_ORTHOGRAPHIC;
    std::memcpy(g_State.proj, p + 1, sizeof g_State.proj);
}
// Writes the layout GXSetProjectionv reads, so a saved projection can be put back unchanged. The
// caller supplies room for seven floats.
void GXGetProjectionv(f32* p) {
    p[0] = f32(g_State.projType);
    std::memcpy(p + 1, g_State.proj, sizeof g_State.proj);
}

// The id counts matrix rows, so valid ids are 0, 3, 6 up to 27 and id 6 is slot 2. Other ids are
// ignored.
void GXLoadPosMtxImm(const Mtx m, u32 id) {
    if (id / 3 < 10 && id % 3 == 0) std::memcpy(g_State.posMtx[id / 3], m, sizeof(Mtx));
}
// Keeps the left 3x3 part and drops the translation column. It copies element by element because
// source rows have four floats and stored rows three.
void GXLoadNrmMtxImm(const Mtx m, u32 id) {
    if (id / 3 >= 10 || id % 3 != 0) return;
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 3; c++)
            g_State.nrmMtx[id / 3][r][c] = m[r][c];
}
void GXLoadNrmMtxImm3x3(const f32 m[3][3], u32 id) {
    if (id / 3 < 10 && id % 3 == 0) std::memcpy(g_State.nrmMtx[id / 3], m, sizeof(f32) * 9);
}
// Reads the matrix at once from the array set by GXSetArray, so later changes to that memory need
// another load. Without a base, or with a bad id, the old matrix stays.
void GXLoadPosMtxIndx(u16 index, u32 id) {
    const GXHostArray& a = g_State.arrays[GX_POS_MTX_ARRAY];
    if (!a.base || id / 3 >= 10 || id % 3 != 0) return;
    const u8* p = a.base + u32(index) * a.stride;
    // The source is twelve packed big-endian floats, row by row: row 1, column 2 lies at byte 4 *
    // (4 + 2) = 24.
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 4; c++)
            g_State.posMtx[id / 3][r][c] = BeF32(p + 4 * (r * 4 + c));
}
void GXLoadNrmMtxIndx3x3(u16 index, u32 id) {
    const GXHostArray& a = g_State.arrays[GX_NRM_MTX_ARRAY];
    if (!a.base || id / 3 >= 10 || id % 3 != 0) return;
    const u8* p = a.base + u32(index) * a.stride;
    // Rows are 16 bytes apart although three floats are used, so the source is a 3x4 matrix whose
    // fourth column is skipped: row 1 starts at byte 16.
    for (u32 r = 0; r < 3; r++)
        for (u32 c = 0; c < 3; c++)
            g_State.nrmMtx[id / 3][r][c] = BeF32(p + 16 * r + 4 * c);
}
void GXLoadTexMtxImm(const Mtx m, u32 id, GXTexMtxType type) {
    // Ids must fall on the first row of a slot; others are ignored.
    if (id < GX_TEXMTX0 || id > GX_TEXMTX9 || (id - GX_TEXMTX0) % 3 != 0) return;
    u32 slot = (id - GX_TEXMTX0) / 3;
    // A 2x4 load copies only two rows. Setting identity first gives the third row 0, 0, 1, 0
    // instead of leaving one from an earlier 3x4 load.
    Identity34(g_State.texMtx[slot]);
    std::memcpy(g_State.texMtx[slot], m, sizeof(f32) * (type == GX_MTX2x4 ? 8 : 12));
    g_State.texMtxType[slot] = type;
}
// Stored unchecked, unlike the ids given to the load functions.
void GXSetCurrentMtx(u32 id) {
    g_State.currentMtx = id;
}
void GXSetViewport(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz) {
    f32 vp[6] = {left, top, wd, ht, nearz, farz};
    std::memcpy(g_State.viewport, vp, sizeof vp);
}
// Goes through GXSetViewport, so GXGetViewportv then returns the shifted value: top 0 with field 0
// reads back as -0.5.
void GXSetViewportJitter(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz, u32 field) {
    // The odd field samples half a line lower.
    GXSetViewport(left, field == 0 ? top - 0.5f : top, wd, ht, nearz, farz);
}
void GXGetViewportv(f32* vp) {
    std::memcpy(vp, g_State.viewport, sizeof g_State.viewport);
}
void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht) {
    u32 sc[4] = {left, top, wd, ht};
    std::memcpy(g_State.scissor, sc, sizeof sc);
}
void GXGetScissor(u32* left, u32* top, u32* wd, u32* ht) {
    *left = g_State.scissor[0], *top = g_State.scissor[1], *wd = g_State.scissor[2], *ht = g_State.scissor[3];
}
void GXSetScissorBoxOffset(s32 xoffset, s32 yoffset) {
    g_State.scissorOffset[0] = xoffset, g_State.scissorOffset[1] = yoffset;
}
void GXSetClipMode(GXClipMode mode) {
    g_State.clipMode = mode;
}
void GXSetCullMode(GXCullMode mode) {
    g_State.cullMode = mode;
}

// ---------------------------------------------------------------- vertex set-up
void GXClearVtxDesc(void) {
    // Zero is GX_NONE, so every attribute becomes absent until GXSetVtxDesc names it again.
    std::memset(g_State.vtxDesc, 0, sizeof g_State.vtxDesc);
}
void GXSetVtxDesc(GXAttr attr, GXAttrType type) {
    if (attr < GX_VA_MAX_ATTR) g_State.vtxDesc[attr] = type;
}
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac) {
    if (fmt < GX_MAX_VTXFMT && attr < GX_VA_MAX_ATTR) g_State.vtxFmt[fmt][attr] = {cnt, type, frac};
}
// Keeps the pointer and not the data, so the array must stay valid while it is in use. The indexed
// matrix loads also find their source through these entries.
void GXSetArray(u32 attr, const void* base, u8 stride) {
    if (attr < 25) g_State.arrays[attr] = {static_cast<const u8*>(base), stride};
}
void GXInvalidateVtxCache(void) {}

// ---------------------------------------------------------------- lighting
void GXSetNumChans(u8 nChans) {
    g_State.numChans = nChans;
}
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc ambSrc, GXColorSrc matSrc, u32 lightMask,
                   GXDiffuseFn diffFn, GXAttnFn attnFn) {
    // A combined id writes the same control to both halves: GX_COLOR1A1 sets records 1 and 3.
    s32 a, b;
    ChanIndexes(chan, &a, &b);
    GXHostChanCtrl c = {enable, ambSrc, matSrc, diffFn, attnFn, lightMask};
    if (a >= 0) g_State.chanCtrl[a] = c;
    if (b >= 0) g_State.chanCtrl[b] = c;
}
void GXSetChanAmbColor(GXChannelID chan, GXColor color) {
    // Colour and alpha share one GXColor per channel, so there are two records here and not the
    // four of chanCtrl.
    GXColor& c = g_State.chanAmb[chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1 ? 1 : 0];
    // An alpha id changes only a and a colour id only r, g and b, so the two halves can be set
    // separately in either order.
    if (chan == GX_ALPHA0 || chan == GX_ALPHA1)
        c.a = color.a;
    else if (chan == GX_COLOR0 || chan == GX_COLOR1)
        c.r = color.r, c.g = color.g, c.b = color.b;
    else
        c = color;
}
void GXSetChanMatColor(GXChannelID chan, GXColor color) {
    // Same split as in GXSetChanAmbColor: setting one half must leave the other half of the
    // material colour alone.
    GXColor& c = g_State.chanMat[chan == GX_COLOR1 || chan == GX_ALPHA1 || chan == GX_COLOR1A1 ? 1 : 0];
    if (chan == GX_ALPHA0 || chan == GX_ALPHA1)
        c.a = color.a;
    else if (chan == GX_COLOR0 || chan == GX_COLOR1)
        c.r = color.r, c.g = color.g, c.b = color.b;
    else
        c = color;
}
// Like the other light initialisers, this edits only the caller's object. Nothing reaches g_State
// until GXLoadLightObjImm.
void GXInitLightColor(GXLightObj* lt, GXColor color) {
    lt->color = color;
}
void GXInitLightPos(GXLightObj* lt, f32 x, f32 y, f32 z) {
    lt->pos[0] = x, lt->pos[1] = y, lt->pos[2] = z;
}
// The direction is stored reversed: (1, 2, 3) is held as (-1, -2, -3).
void GXInitLightDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz) {
    lt->dir[0] = -nx, lt->dir[1] = -ny, lt->dir[2] = -nz;
}
void GXInitLightAttn(GXLightObj* lt, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2) {
    GXInitLightAttnA(lt, a0, a1, a2);
    GXInitLightAttnK(lt, k0, k1, k2);
}
void GXInitLightAttnA(GXLightObj* lt, f32 a0, f32 a1, f32 a2) {
    lt->a[0] = a0, lt->a[1] = a1, lt->a[2] = a2;
}
void GXInitLightAttnK(GXLightObj* lt, f32 k0, f32 k1, f32 k2) {
    lt->k[0] = k0, lt->k[1] = k1, lt->k[2] = k2;
}
// Angle attenuation a0 + a1 cos + a2 cos^2 for the spot shapes.
void GXInitLightSpot(GXLightObj* lt, f32 cutoff, GXSpotFn spotFn) {
    // These defaults give a constant 1, so the angle has no effect. They stand when the spot is
    // off, the shape is unknown or the cutoff is outside 0 to 90 degrees.
    f32 a0 = 1, a1 = 0, a2 = 0;
    if (cutoff > 0 && cutoff <= 90 && spotFn != GX_SP_OFF) {
        // Cosine of the cutoff angle. Each shape below is a polynomial in the cosine of the light
        // angle; the examples use 60 degrees, where cr is 0.5.
        f32 cr = std::cos(cutoff * 3.14159265f / 180.0f);
        switch (spotFn) {
        case GX_SP_FLAT:
            // 1000 * (cos - cr): zero at the edge and already 1 once the cosine is 0.001 past it,
            // so the edge is nearly hard.
            a0 = -1000.0f * cr, a1 = 1000.0f, a2 = 0;
            break;
        case GX_SP_COS:
            // (cos - cr) / (1 - cr): zero at the edge, 1 on the axis. At 60 degrees a0 is -1 and
            // a1 is 2.
            a0 = -cr / (1 - cr), a1 = 1 / (1 - cr), a2 = 0;
            break;
        case GX_SP_COS2:
            // The GX_SP_COS curve multiplied by cos once more, so it falls off faster but still
            // runs from 1 on the axis to 0 at the edge.
            a0 = 0, a1 = -cr / (1 - cr), a2 = 1 / (1 - cr);
            break;
        case GX_SP_SHARP: {
            f32 d = (1 - cr) * (1 - cr);
            // Equals 1 - ((1 - cos) / (1 - cr))^2, flat near the axis and zero at the edge. At 60
            // degrees the terms are -3, 8 and -4.
            a0 = cr * (cr - 2) / d, a1 = 2 / d, a2 = -1 / d;
            break;
        }
        case GX_SP_RING1: {
            f32 d = (1 - cr) * (1 - cr);
            // Equals 4 * (cos - cr) * (1 - cos) / d: zero on the axis and at the edge, 1 midway.
            // At 60 degrees the terms are -8, 24 and -16, which give 1 at cos 0.75.
            a0 = -4 * cr / d, a1 = 4 * (1 + cr) / d, a2 = -4 / d;
            break;
        }
        case GX_SP_RING2: {
            f32 d = (1 - cr) * (1 - cr);
            // Equals 1 - 2 * (cos - cr)^2 / d, which is 1 at the cutoff angle and -1 on the axis.
            a0 = 1 - 2 * cr * cr / d, a1 = 4 * cr / d, a2 = -2 / d;
            break;
        }
        default:
            break;
        }
    }
    // Replaces only the angle terms; distance terms set earlier are kept.
    GXInitLightAttnA(lt, a0, a1, a2);
}
void GXInitLightDistAttn(GXLightObj* lt, f32 refDistance, f32 refBrightness, GXDistAttnFn distFn) {
    // Brightness is 1 / (k0 + k1 * d + k2 * d^2), so these defaults mean no falloff. They stand
    // for an unknown function, a distance not above zero or a brightness outside 0 to 1, both ends
    // excluded.
    f32 k0 = 1, k1 = 0, k2 = 0;
    if (refDistance > 0 && refBrightness > 0 && refBrightness < 1) {
        f32 d = refDistance, b = refBrightness;
        // Each case solves for brightness b at distance d. With b 0.5 and d 10, gentle gives k1
        // 0.1, medium k1 0.05 and k2 0.005, and steep k2 0.01; all make the divisor 2.
        switch (distFn) {
        case GX_DA_GENTLE:
            k1 = (1 - b) / (b * d);
            break;
        case GX_DA_MEDIUM:
            k1 = 0.5f * (1 - b) / (b * d), k2 = 0.5f * (1 - b) / (b * d * d);
            break;
        case GX_DA_STEEP:
            k2 = (1 - b) / (b * d * d);
            break;
        default:
            break;
        }
    }
    GXInitLightAttnK(lt, k0, k1, k2);
}
// Specular lights keep the half-angle direction in dir and a far position.
void GXInitSpecularDir(GXLightObj* lt, f32 nx, f32 ny, f32 nz) {
    // Adds the reversed light direction to the view direction (0, 0, 1); normalised, the sum is
    // the half-angle vector.
    f32 hx = -nx, hy = -ny, hz = -nz + 1.0f;
    f32 len = std::sqrt(hx * hx + hy * hy + hz * hz);
    // The input (0, 0, 1) makes the sum zero; it is then left as zero and not divided by its
    // length.
    if (len > 0) hx /= len, hy /= len, hz /= len;
    lt->dir[0] = hx, lt->dir[1] = hy, lt->dir[2] = hz;
    // So far back along the light direction that the direction to it hardly changes between points
    // near the origin. This overwrites pos as well as dir, so a GXInitLightPos call made earlier
    // is lost.
    lt->pos[0] = -nx * 1048576.0f, lt->pos[1] = -ny * 1048576.0f, lt->pos[2] = -nz * 1048576.0f;
}
void GXLoadLightObjImm(const GXLightObj* lt, GXLightID light) {
    // A light id is a single bit: value 8 selects slot 3. An id with several bits set, or none,
    // matches no slot. The object is copied, so later edits to it need another load.
    for (u32 i = 0; i < 8; i++)
        if (u32(light) == (1u << i)) g_State.lights[i] = *lt;
}

// ---------------------------------------------------------------- texture coordinates
void GXSetNumTexGens(u8 nTexGens) {
    g_State.numTexGens = nTexGens;
}
// The short form: no normalising, and the identity as second matrix.
void GXSetTexCoordGen(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx) {
    GXSetTexCoordGen2(dst, func, src, mtx, GX_FALSE, GX_PTIDENTITY);
}
void GXSetTexCoordGen2(GXTexCoordID dst, GXTexGenType func, GXTexGenSrc src, u32 mtx, GXBool normalize,
                       u32 postMtx) {
    if (dst < GX_MAX_TEXCOORD) g_State.texGen[dst] = {func, src, normalize, mtx, postMtx};
}
void GXSetTexCoordScaleManually(GXTexCoordID coord, GXBool enable, u16 ss, u16 ts) {
    if (coord >= GX_MAX_TEXCOORD) return;
    // The sizes below are stored even when enable is false, so readers must look at this flag
    // first.
    g_State.texScaleManual[coord] = enable ? 1 : 0;
    g_State.texScale[coord][0] = ss;
    g_State.texScale[coord][1] = ts;
}

// ---------------------------------------------------------------- textures
void GXInitTexObj(GXTexObj* obj, const void* image, u16 width, u16 height, u32 format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, GXBool mipmap) {
    *obj = GXTexObj{};
    // Only the pointer is kept, so the image must outlive the texture object and any copy made by
    // GXLoadTexObj.
    obj->image = image;
    obj->width = width, obj->height = height;
    obj->format = format;
    obj->wrapS = wrapS, obj->wrapT = wrapT;
    obj->mipmap = mipmap;
    // With mipmaps the default blends both within and between levels. GXInitTexObjLOD can replace
    // this afterwards, but not before, as this function clears the object.
    obj->minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
    obj->magFilter = GX_LINEAR;
    // Ten halvings take a side of 1024 down to 1, so the limit does not cut off smaller chains.
    obj->maxLod = mipmap ? 10.0f : 0.0f;
}
void GXInitTexObjCI(GXTexObj* obj, const void* image, u16 width, u16 height, u32 format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, GXBool mipmap, u32 tlut) {
    // Clears the whole object, so the palette fields must be set after it.
    GXInitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap);
    obj->isIndexed = 1;
    obj->tlut = tlut;
}
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilt, GXTexFilter magFilt, f32 minLod, f32 maxLod,
                     f32 lodBias, GXBool biasClamp, GXBool edgeLod, GXAnisotropy maxAniso) {
    obj->minFilter = minFilt, obj->magFilter = magFilt;
    obj->minLod = minLod, obj->maxLod = maxLod, obj->lodBias = lodBias;
    obj->biasClamp = biasClamp, obj->edgeLod = edgeLod, obj->maxAniso = maxAniso;
}
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode s, GXTexWrapMode t) {
    obj->wrapS = s, obj->wrapT = t;
}
// Changes only the palette number; it does not turn a direct-colour object into an indexed one.
void GXInitTexObjTlut(GXTexObj* obj, u32 tlut) {
    obj->tlut = tlut;
}
const void* GXGetTexObjData(const GXTexObj* obj) {
    return obj->image;
}
u16 GXGetTexObjWidth(const GXTexObj* obj) {
    return obj->width;
}
u16 GXGetTexObjHeight(const GXTexObj* obj) {
    return obj->height;
}
u32 GXGetTexObjFmt(const GXTexObj* obj) {
    return obj->format;
}
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id) {
    // Copies the description, so later changes to obj need another load. The image itself is still
    // read through the pointer.
    if (id < GX_MAX_TEXMAP) g_State.texMaps[id] = *obj;
}
void GXInitTlutObj(GXTlutObj* obj, const void* data, GXTlutFmt format, u16 numEntries) {
    obj->data = data, obj->format = format, obj->numEntries = numEntries;
}
void GXLoadTlut(const GXTlutObj* obj, u32 tlut) {
    // Copies the description only; the palette entries stay where obj->data points.
    if (tlut < GX_MAX_TLUT) g_State.tluts[tlut] = *obj;
}

// Levels follow one another, each padded to whole tiles (texel.h); maxLod
// counts the levels stored (0 stores one).
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 maxLod) {
    u32 levels = mipmap ? (maxLod ? maxLod : 1) : 1;
    u32 total = 0;
    for (u32 l = 0; l < levels; l++) {
        u32 w, h;
        TexelLevelDims(width, height, l, &w, &h);
        total += TexelLevelSize(format, w, h);
        // The chain ends at 1x1, so a larger maxLod adds nothing: an 8x8 texture has levels 8, 4,
        // 2 and 1, and maxLod 10 still counts four.
        if (w == 1 && h == 1) break;
    }
    return total;
}
void GXInvalidateTexAll(void) {}
void GXSetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
    u16 r[4] = {left, top, wd, ht};
    std::memcpy(g_State.texCopySrc, r, sizeof r);
}
void GXSetTexCopyDst(u16 wd, u16 ht, u32 format, GXBool mipmap) {
    g_State.texCopyDst[0] = wd, g_State.texCopyDst[1] = ht;
    g_State.texCopyFmt = format, g_State.texCopyMipmap = mipmap;
}

// ---------------------------------------------------------------- combiner
void GXSetNumTevStages(u8 nStages) {
    g_State.numTevStages = nStages;
}
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, u32 map, GXChannelID color) {
    if (stage >= GX_MAX_TEVSTAGE) return;
    GXHostTevStage& t = g_State.tev[stage];
    // Only the low eight bits of map are kept, the same cut GXInit makes, so flags above them are
    // lost.
    t.texCoord = coord, t.texMap = u8(map), t.channel = color;
}
// The five preset operations, written as the inputs they stand for.
void GXSetTevOp(GXTevStageID stage, GXTevMode mode) {
    if (stage >= GX_MAX_TEVSTAGE) return;
    // Stage 0 has no stage before it, so the rasterised colour takes the place of the previous
    // result.
    GXTevColorArg cprev = stage == 0 ? GX_CC_RASC : GX_CC_CPREV;
    GXTevAlphaArg aprev = stage == 0 ? GX_CA_RASA : GX_CA_APREV;
    // A stage yields d + (1 - c) * a + c * b, with the inputs passed in the order a, b, c, d.
    switch (mode) {
    case GX_MODULATE:
        // With a and d zero this leaves texture times previous: 0.5 and 0.5 give 0.25.
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_TEXC, cprev, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aprev, GX_CA_ZERO);
        break;
    case GX_DECAL:
        // Mixes from the previous colour to the texture colour by texture alpha, and passes the
        // previous alpha through unchanged.
        GXSetTevColorIn(stage, cprev, GX_CC_TEXC, GX_CC_TEXA, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aprev);
        break;
    case GX_BLEND:
        // Moves the previous colour towards white by the texture colour, channel by channel; alpha
        // is multiplied.
        GXSetTevColorIn(stage, cprev, GX_CC_ONE, GX_CC_TEXC, GX_CC_ZERO);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_TEXA, aprev, GX_CA_ZERO);
        break;
    case GX_REPLACE:
        // Only d is used, so the texture replaces whatever came before.
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA);
        break;
    default: // GX_PASSCLR
        GXSetTevColorIn(stage, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, cprev);
        GXSetTevAlphaIn(stage, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, aprev);
        break;
    }
    // The result goes to the register the next stage reads as its previous value, which is what
    // lets preset stages chain.
    GXSetTevColorOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(stage, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
}
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c, GXTevColorArg d) {
    if (stage >= GX_MAX_TEVSTAGE) return;
    u8* in = g_State.tev[stage].colorIn;
    in[0] = a, in[1] = b, in[2] = c, in[3] = d;
}
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c, GXTevAlphaArg d) {
    if (stage >= GX_MAX_TEVSTAGE) return;
    u8* in = g_State.tev[stage].alphaIn;
    in[0] = a, in[1] = b, in[2] = c, in[3] = d;
}
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out) {
    if (stage >= GX_MAX_TEVSTAGE) return;
    GXHostTevStage& t = g_State.tev[stage];
    t.colorOp = op, t.colorBias = bias, t.colorScale = scale, t.colorClamp = clamp, t.colorOut = out;
}
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale, GXBool clamp,
                     GXTevRegID out) {
    if (stage >= GX_MAX_TEVSTAGE) return;
    GXHostTevStage& t = g_State.tev[stage];
    t.alphaOp = op, t.alphaBias = bias, t.alphaScale = scale, t.alphaClamp = clamp, t.alphaOut = out;
}
void GXSetTevColor(GXTevRegID id, GXColor color) {
    // The registers are signed and wider than eight bits. This form can set only 0 to 255;
    // GXSetTevColorS10 reaches the values beyond.
    if (id < 4) g_State.tevReg[id] = {color.r, color.g, color.b, color.a};
}
void GXSetTevColorS10(GXTevRegID id, GXColorS10 color) {
    if (id < 4) g_State.tevReg[id] = color;
}
void GXSetTevKColor(GXTevKColorID id, GXColor color) {
    if (id < 4) g_State.tevKColor[id] = color;
}
void GXSetTevKColorSel(GXTevStageID stage, u8 sel) {
    if (stage < GX_MAX_TEVSTAGE) g_State.tev[stage].kcolorSel = sel;
}
void GXSetTevKAlphaSel(GXTevStageID stage, u8 sel) {
    if (stage < GX_MAX_TEVSTAGE) g_State.tev[stage].kalphaSel = sel;
}
void GXSetTevSwapMode(GXTevStageID stage, GXTevSwapSel ras, GXTevSwapSel tex) {
    if (stage < GX_MAX_TEVSTAGE) g_State.tev[stage].rasSwap = ras, g_State.tev[stage].texSwap = tex;
}
void GXSetTevSwapModeTable(GXTevSwapSel table, GXTevColorChan r, GXTevColorChan g, GXTevColorChan b,
                           GXTevColorChan a) {
    if (table >= 4) return;
    // Entry i names the source channel that feeds output channel i: alpha in all four entries
    // spreads alpha over the whole colour.
    u8* t = g_State.swapTable[table];
    t[0] = r, t[1] = g, t[2] = b, t[3] = a;
}
void GXSetNumIndStages(u8 nStages) {
    g_State.numIndStages = nStages;
}
void GXSetIndTexOrder(GXIndTexStageID stage, GXTexCoordID coord, u32 map) {
    if (stage < GX_MAX_INDTEXSTAGE) g_State.indTexCoord[stage] = coord, g_State.indTexMap[stage] = u8(map);
}
void GXSetIndTexMtx(u32 mtxId, const f32 offset[2][3], s8 scaleExp) {
    // Matrix ids start at GX_ITM_0 and not at zero, hence the subtraction below. Ids outside the
    // three static matrices are ignored.
    if (mtxId < GX_ITM_0 || mtxId > GX_ITM_2) return;
    std::memcpy(g_State.indMtx[mtxId - GX_ITM_0], offset, sizeof(f32) * 6);
    // The exponent is kept beside the matrix and not multiplied in, so readers must apply it.
    g_State.indMtxScale[mtxId - GX_ITM_0] = scaleExp;
}
void GXSetIndTexCoordScale(GXIndTexStageID stage, GXIndTexScale scaleS, GXIndTexScale scaleT) {
    if (stage < GX_MAX_INDTEXSTAGE)
        g_State.indTexScale[stage][0] = scaleS, g_State.indTexScale[stage][1] = scaleT;
}
// Turns indirect lookup off for a stage. Matrix selection 0 lies below GX_ITM_0 and so names none
// of the stored matrices.
void GXSetTevDirect(GXTevStageID stage) {
    GXSetTevIndirect(stage, GX_INDTEXSTAGE0, 0, 0, 0, 0, 0, GX_FALSE, GX_FALSE, 0);
}
void GXSetTevIndirect(GXTevStageID stage, GXIndTexStageID indStage, u8 format, u8 biasSel, u8 mtxSel,
                      u8 wrapS, u8 wrapT, GXBool addPrev, GXBool utcLod, u8 alphaSel) {
    if (stage >= GX_MAX_TEVSTAGE) return;
    GXHostTevStage& t = g_State.tev[stage];
    t.indStage = indStage, t.indFormat = format, t.indBias = biasSel, t.indMtx = mtxSel;
    t.indWrapS = wrapS, t.indWrapT = wrapT, t.indAddPrev = addPrev, t.indUtcLod = utcLod,
    t.indAlpha = alphaSel;
}

// ---------------------------------------------------------------- pixel engine
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1) {
    GXHostState& s = g_State;
    s.alphaComp[0] = comp0, s.alphaRef[0] = ref0, s.alphaOp = op, s.alphaComp[1] = comp1,
    s.alphaRef[1] = ref1;
}
void GXSetZMode(GXBool compareEnable, GXCompare func, GXBool updateEnable) {
    g_State.zCompare = compareEnable, g_State.zFunc = func, g_State.zUpdate = updateEnable;
}
void GXSetZCompLoc(GXBool beforeTex) {
    g_State.zCompBeforeTex = beforeTex;
}
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src, GXBlendFactor dst, GXLogicOp op) {
    GXHostState& s = g_State;
    s.blendMode = type, s.blendSrc = src, s.blendDst = dst, s.logicOp = op;
}
void GXSetColorUpdate(GXBool update) {
    g_State.colorUpdate = update;
}
void GXSetAlphaUpdate(GXBool update) {
    g_State.alphaUpdate = update;
}
void GXSetDither(GXBool dither) {
    g_State.dither = dither;
}
void GXSetDstAlpha(GXBool enable, u8 alpha) {
    g_State.dstAlphaEnable = enable, g_State.dstAlpha = alpha;
}
void GXSetPixelFmt(GXPixelFmt pixFmt, GXZFmt16 zFmt) {
    // Changes the recorded format only; pixels already in the frame buffer are not converted here.
    g_State.pixelFmt = pixFmt, g_State.zFmt = zFmt;
}
void GXSetFieldMask(GXBool oddMask, GXBool evenMask) {
    g_State.fieldMask[0] = oddMask, g_State.fieldMask[1] = evenMask;
}
void GXSetFieldMode(GXBool fieldMode, GXBool halfAspectRatio) {
    g_State.fieldMode = fieldMode, g_State.halfAspect = halfAspectRatio;
}
void GXSetFog(GXFogType type, f32 startz, f32 endz, f32 nearz, f32 farz, GXColor color) {
    GXHostState& s = g_State;
    s.fogType = type, s.fogStartZ = startz, s.fogEndZ = endz, s.fogNearZ = nearz, s.fogFarZ = farz;
    s.fogColor = color;
}
// Range adjustment for ten points across half the screen width: the factor
// by which the distance to a point off the centre exceeds its depth.
void GXInitFogAdjTable(GXFogAdjTable* table, u16 width, const Mtx44 projmtx) {
    f32 xi;
    if (projmtx[3][3] == 0.0f)
        xi = projmtx[0][0] != 0.0f ? 1.0f / projmtx[0][0] : 1.0f;
    else
        xi = projmtx[0][0] != 0.0f ? 1.0f / projmtx[0][0] : 1.0f;
    for (u32 i = 0; i < 10; i++) {
        // Point i lies 32 * (i + 1) pixels from the centre. Dividing by half the width and scaling
        // by xi gives its sideways distance per unit of depth: at width 640 and xi 1, the tenth
        // point gives 320 / 320 = 1.
        f32 xn = (f32(i + 1) * 32.0f) / (f32(width) * 0.5f) * xi;
        // Length of the line to that point at depth 1: an xn of 1 gives about 1.414.
        f32 r = std::sqrt(1.0f + xn * xn);
        u32 v = u32(256.0f / r);
        table->r[i] = u16(v > 4095 ? 4095 : v);
    }
}
void GXSetFogRangeAdj(GXBool enable, u16 center, const GXFogAdjTable* table) {
    g_State.fogRangeAdj = enable, g_State.fogRangeCenter = center;
    // A null table keeps the one loaded before, so the adjustment can be switched without
    // supplying it again.
    if (table) g_State.fogAdjTable = *table;
}

// ---------------------------------------------------------------- display copy settings
void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht) {
    u16 r[4] = {left, top, wd, ht};
    std::memcpy(g_State.dispCopySrc, r, sizeof r);
}
void GXSetDispCopyDst(u16 wd, u16 ht) {
    g_State.dispCopyDst[0] = wd, g_State.dispCopyDst[1] = ht;
}
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight) {
    // A source height of zero gives 1 instead of a division by zero.
    return efbHeight ? f32(xfbHeight) / f32(efbHeight) : 1.0f;
}
u32 GXSetDispCopyYScale(f32 vscale) {
    g_State.dispCopyYScale = vscale;
    // Returns the resulting line count, rounded down, from the source height recorded now: 240
    // lines at 2.0 give 480. GXSetDispCopySrc must therefore be called first.
    return u32(f32(g_State.dispCopySrc[3]) * vscale);
}
void GXSetCopyClear(GXColor color, u32 z) {
    // Depth has 24 bits, so higher bits of z are dropped.
    g_State.copyClearColor = color, g_State.copyClearZ = z & 0xFFFFFF;
}
void GXSetCopyFilter(GXBool aa, const u8 samplePattern[12][2], GXBool vf, const u8 vfilter[7]) {
    g_State.copyAA = aa;
    // A null pattern leaves the earlier one in place.
    if (samplePattern) std::memcpy(g_State.samplePattern, samplePattern, sizeof g_State.samplePattern);
    g_State.copyVf = vf;
    // The weights change only when the filter is on; switching it off leaves the last ones in the
    // record beside a cleared copyVf.
    if (vf && vfilter) std::memcpy(g_State.vfilter, vfilter, 7);
}
void GXSetDispCopyGamma(GXGamma gamma) {
    g_State.gamma = gamma;
}

// ---------------------------------------------------------------- sync
void GXFlush(void) {}
// Does not wait for anything: it counts and calls back before returning, just as GXSetDrawDone
// does.
void GXDrawDone(void) {
    GXSetDrawDone();
}
void GXSetDrawDone(void) {
    // Counted before the callback, which therefore sees the new total. The callback runs inside
    // this call, on the caller's thread.
    g_State.drawDoneCount++;
    if (g_State.drawDoneCallback) g_State.drawDoneCallback();
}
void GXSetDrawSync(u16 token) {
    // Stored before the callback runs, so a callback that reads the state finds the new token.
    g_State.drawSyncToken = token;
    if (g_State.drawSyncCallback) g_State.drawSyncCallback(token);
}
u16 GXReadDrawSync(void) {
    s_SyncPolls++;
    // While held, each read uses up one poll and reports the token before the current one: with a
    // hold of 2 and token 5 the reads give 4, 4, 5. Token 0 wraps to 65535. Held reads are counted
    // too.
    if (s_HoldPolls > 0) {
        s_HoldPolls--;
        return u16(g_State.drawSyncToken - 1);
    }
    return g_State.drawSyncToken;
}
// Returns the earlier callback so that the caller can restore it; null switches the call off.
GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback cb) {
    GXDrawDoneCallback old = g_State.drawDoneCallback;
    g_State.drawDoneCallback = cb;
    return old;
}
GXDrawSyncCallback GXSetDrawSyncCallback(GXDrawSyncCallback cb) {
    GXDrawSyncCallback old = g_State.drawSyncCallback;
    g_State.drawSyncCallback = cb;
    return old;
}
void GXPixModeSync(void) {}
GXFifoObj* GXGetCPUFifo(void) {
    return &s_Fifo;
}
GXFifoObj* GXGetGPFifo(void) {
    return &s_Fifo;
}
void GXGetFifoPtrs(const GXFifoObj* fifo, void** readPtr, void** writePtr) {
    // Either output may be null to skip it, and a null fifo yields null pointers.
    if (readPtr) *readPtr = fifo ? fifo->readPtr : nullptr;
    if (writePtr) *writePtr = fifo ? fifo->writePtr : nullptr;
}
void GXEnableBreakPt(void* breakPt) {
    g_State.breakPtEnabled = 1, g_State.breakPt = breakPt;
}
void GXDisableBreakPt(void) {
    g_State.breakPtEnabled = 0, g_State.breakPt = nullptr;
}
// Hands the caller's own pointer back, so what is written through it goes straight to that memory.
void* GXRedirectWriteGatherPipe(void* ptr) {
    s_WriteGather = ptr;
    return ptr;
}
void GXRestoreWriteGatherPipe(void) {
    s_WriteGather = nullptr;
}

void GXHostHoldDrawSync(u32 polls) {
    // Takes effect from the next GXReadDrawSync, and restarting the count makes
    // GXHostGetDrawSyncPolls report reads since this call. Zero ends a hold early.
    s_HoldPolls = polls;
    s_SyncPolls = 0;
}
u32 GXHostGetDrawSyncPolls(void) {
    return s_SyncPolls;
}
void GXHostSetDrawPixels(bool on) {
    gxhost::g_DrawPixels = on;
}

namespace gxhost {
// Moves the FIFO write pointer on by what a command took, wrapping inside
// the FIFO, so break points and pointer reads see progress.
void FifoAdvance(u32 bytes) {
    // Before GXInit, or with an empty FIFO, there is nothing to move, and the modulo below would
    // divide by zero.
    if (!s_Fifo.base || s_Fifo.size == 0) return;
    u32 off = u32(s_Fifo.writePtr - s_Fifo.base);
    // Added in 64 bits so the sum cannot overflow before the wrap: with size 256, offset 240 plus
    // 32 bytes gives 16.
    off = u32((u64(off) + bytes) % s_Fifo.size);
    // The read pointer moves along with the write pointer, so the FIFO looks empty after each
    // command, as if it had been consumed at once.
    s_Fifo.writePtr = s_Fifo.readPtr = s_Fifo.base + off;
}
} // namespace gxhost
