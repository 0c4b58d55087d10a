// Render units: parsing of the stored form (big-endian, unaligned, every
// count checked against the data), texture binding with texture-coordinate
// synthesis, the mask sequence and the matrix and colour arithmetic every
// host drawing path shares.
#include <cstdio>
#include <cstring>

#include "Adapt/AdaptControls.h"
#include "Adapt/AdaptRenderUnit.h"
#include "BigEndian.h"
#include "Matrix.h"
#include "Mem.h"
#include "Viewport.h"

// Both flags are shared by all render units, as a mask spans several draws. s_bMaskOn is set while
// a mask is being built, s_bMaskDrawn while a drawn one waits to be cleared.
bool AdaptRenderUnit::s_bMaskOn = false;
bool AdaptRenderUnit::s_bMaskDrawn = false;

namespace {

f32 GetF(const u8* p) {
    const u32 u = BEGet32(p);
    f32 f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Null can mean no elements or no memory, so callers also look at the count. The zero fill
// matters: Free can then walk a half-parsed unit and find zero counts and null pointers where
// parsing stopped.
template <typename T> T* AllocArray(u32 n) {
    if (!n) return nullptr;
    void* p = MemAllocMem(n * u32(sizeof(T)), 0, 0);
    if (p) std::memset(p, 0, n * sizeof(T));
    return static_cast<T*>(p);
}

// 0..255, NaN as 0, truncated.
u8 Clamp255(f32 v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return u8(v);
}

} // namespace

AdaptRenderUnit::AdaptRenderUnit(s32 iID, const void* pData, u32 uSize)
    : AdaptAsset(ASSET_TYPE_RENDER_UNIT, iID) {
    const u8* p = static_cast<const u8*>(pData);
    u32 at = 0;
    // Tells whether n more bytes lie inside the data, with a 64-bit sum so that a large n cannot
    // wrap. Null data fails every request.
    auto need = [&](u64 n) { return p && u64(at) + n <= uSize; };
    bool ok = need(2);
    if (ok) {
        m_uNumChunks = BEGet16(p);
        at = 2;
        m_pChunks = AllocArray<Chunk>(m_uNumChunks);
        ok = m_uNumChunks == 0 || m_pChunks;
    }
    for (u32 c = 0; ok && c < m_uNumChunks; ++c) {
        Chunk& ch = m_pChunks[c];
        if (!(ok = need(2))) break;
        const u16 nStyles = BEGet16(p + at);
        at += 2;
        ch.m_pStyles = AllocArray<Style>(nStyles);
        if (!(ok = nStyles == 0 || ch.m_pStyles)) break;
        // Stored only after the array exists, so Free does not walk styles that were not
        // allocated.
        ch.m_uNumStyles = nStyles;
        for (u32 s = 0; ok && s < nStyles; ++s) {
            if (!(ok = need(kAdaptStyleHeaderSize))) break;
            const u8* h = p + at;
            Style& st = ch.m_pStyles[s];
            const u16 nTris = BEGet16(h);
            st.m_eType = StyleType(BEGet32(h + 4));
            if (!(ok = st.m_eType <= STYLE_TYPE_LINE)) break;
            st.m_fLineWidth = GetF(h + 8);
            // The bytes lie in the order red, green, blue, alpha and are packed with alpha on top:
            // 10 20 30 FF becomes 0xFF102030.
            st.Color = u32(h[15]) << 24 | u32(h[12]) << 16 | u32(h[13]) << 8 | h[14];
            st.m_iTexID = s32(BEGet32(h + 16));
            st.m_pTexture = nullptr;
            st.m_fTexA = GetF(h + 20);
            st.m_fTexB = GetF(h + 24);
            st.m_fTexC = GetF(h + 28);
            st.m_fTexD = GetF(h + 32);
            st.m_fTexX = GetF(h + 36);
            st.m_fTexY = GetF(h + 40);
            at += kAdaptStyleHeaderSize;
            // The triangle data must be present before memory is taken for it, so a damaged count
            // alone does not cause an allocation.
            if (!(ok = need(u64(nTris) * kAdaptTriangleSize))) break;
            st.m_pTris = AllocArray<Triangle>(nTris);
            if (!(ok = nTris == 0 || st.m_pTris)) break;
            st.m_uNumTris = nTris;
            for (u32 t = 0; t < nTris; ++t, at += kAdaptTriangleSize)
                for (u32 k = 0; k < 3; ++k)
                    st.m_pTris[t].m_aPoints[k].m_Pos = {GetF(p + at + k * 8), GetF(p + at + k * 8 + 4)};
        }
    }
    if (!ok) {
        std::printf("Adapt: render unit %d is damaged; it draws nothing\n", int(iID));
        // Frees what was parsed before the damage and resets the chunk count, so the loops in the
        // other methods find nothing.
        Free();
        m_bValid = false;
        return;
    }
    // The first point seeds all four edges, so the box does not stretch to include the origin. A
    // unit without points keeps the bounds it had.
    bool first = true;
    for (u32 c = 0; c < m_uNumChunks; ++c)
        for (u32 s = 0; s < m_pChunks[c].m_uNumStyles; ++s) {
            const Style& st = m_pChunks[c].m_pStyles[s];
            for (u32 t = 0; t < st.m_uNumTris; ++t)
                for (const TriPoint& pt : st.m_pTris[t].m_aPoints) {
                    const f32 x = pt.m_Pos.vx, y = pt.m_Pos.vy;
                    if (first) {
                        m_LocalBounds = {x, y, x, y};
                        first = false;
                    }
                    if (x < m_LocalBounds.m_fLeft) m_LocalBounds.m_fLeft = x;
                    if (x > m_LocalBounds.m_fRight) m_LocalBounds.m_fRight = x;
                    if (y < m_LocalBounds.m_fTop) m_LocalBounds.m_fTop = y;
                    if (y > m_LocalBounds.m_fBottom) m_LocalBounds.m_fBottom = y;
                }
        }
}

// Frees from the triangles outward, because each level is reached through the one above. Clearing
// the pointer and count lets the destructor call this again after a failed parse.
void AdaptRenderUnit::Free() {
    for (u32 c = 0; m_pChunks && c < m_uNumChunks; ++c) {
        for (u32 s = 0; s < m_pChunks[c].m_uNumStyles; ++s)
            MemFree(m_pChunks[c].m_pStyles[s].m_pTris);
        MemFree(m_pChunks[c].m_pStyles);
    }
    MemFree(m_pChunks);
    m_pChunks = nullptr;
    m_uNumChunks = 0;
}

AdaptRenderUnit::~AdaptRenderUnit() {
    Free();
}

// Applies the style's texture matrix to each position and divides by the image size. With A and D
// at 1, the other terms at 0 and a 128 by 64 image, point (64, 16) gets (0.5, 0.25).
void AdaptRenderUnit::SynthesizeTexCoord(Style* pStyle) {
    const f32 W = pStyle->m_pTexture ? f32(pStyle->m_pTexture->Width()) : 0.0f;
    const f32 H = pStyle->m_pTexture ? f32(pStyle->m_pTexture->Height()) : 0.0f;
    for (u32 t = 0; t < pStyle->m_uNumTris; ++t)
        for (TriPoint& pt : pStyle->m_pTris[t].m_aPoints) {
            const f32 x = pt.m_Pos.vx, y = pt.m_Pos.vy;
            // No image: every point at (0, 0).
            pt.m_Uv.vx = W > 0.0f ? (pStyle->m_fTexX + pStyle->m_fTexA * x - pStyle->m_fTexB * y) / W : 0.0f;
            pt.m_Uv.vy = H > 0.0f ? (pStyle->m_fTexY + pStyle->m_fTexD * y - pStyle->m_fTexC * x) / H : 0.0f;
        }
}

void AdaptRenderUnit::BindTexture(AdaptTexture* pTexture, s32 iTexID) {
    for (u32 c = 0; c < m_uNumChunks; ++c)
        for (u32 s = 0; s < m_pChunks[c].m_uNumStyles; ++s) {
            Style& st = m_pChunks[c].m_pStyles[s];
            if (st.m_iTexID != iTexID) continue;
            // The coordinates depend on the image size, so they are worked out again at each bind.
            // A null texture sets them all to 0.
            st.m_pTexture = pTexture;
            SynthesizeTexCoord(&st);
        }
}

bool AdaptRenderUnit::GetStyleColor(u16 uChunk, u16 uStyle, AdaptRenderUnitColor* pOut) const {
    if (uChunk >= m_uNumChunks || uStyle >= m_pChunks[uChunk].m_uNumStyles) return false;
    const u32 c = m_pChunks[uChunk].m_pStyles[uStyle].Color;
    *pOut = {u8(c >> 16), u8(c >> 8), u8(c), u8(c >> 24)};
    return true;
}

// Builds a flat transform from Pos44, whose indices are swapped on the way: P[3][0] goes to m[3].
// The third row and column stay as in the unit matrix. A null transform leaves the loaded matrix
// as it is.
void AdaptRenderUnit::LoadScreenMatrix(const ClipTransform_t* pTransform) {
    if (!pTransform) return;
    const f32(*P)[4] = pTransform->Pos44;
    Mat_t cam, aff, out;
    MatGetSlot(VPT_SLOT_CAMERA, &cam);
    MatMakeUnitMatrix(&aff);
    aff.m[0] = P[0][0];
    aff.m[1] = P[1][0];
    aff.m[3] = P[3][0];
    aff.m[4] = P[0][1];
    aff.m[5] = P[1][1];
    aff.m[7] = P[3][1];
    MatMulMatrices4x4(&out, &cam, &aff);
    MatLoad(&out);
}

// mul and add run alpha, red, green, blue, while out runs red, green, blue, alpha.
void AdaptRenderUnit::TransformColor(u32 uColor, const f32 mul[4], const f32 add[4], u8 out[4]) {
    const f32 R = f32((uColor >> 16) & 255), G = f32((uColor >> 8) & 255), B = f32(uColor & 255),
              A = f32(uColor >> 24);
    out[0] = Clamp255(R * mul[1] + 255.0f * add[1]);
    out[1] = Clamp255(G * mul[2] + 255.0f * add[2]);
    out[2] = Clamp255(B * mul[3] + 255.0f * add[3]);
    f32 a = A * mul[0];
    // The alpha offset is stored one too high, and 0 means none. An add of 1 changes nothing; 0.5
    // on an alpha of 255 with mul 1 gives 127.5, cut to 127.
    if (add[0] != 0.0f) a = a + 255.0f * (add[0] - 1.0f);
    out[3] = Clamp255(a);
}

void AdaptRenderUnit::Draw(const KytCXForm&, KytMaskRenderOperation eOp, ClipTransform_t* pTransform) {
    if (eOp == KytMaskRender_None) {
        LoadScreenMatrix(pTransform);
        OnDraw(pTransform, false);
        return;
    }
    if (eOp == KytMaskRender_Add) {
        // Clears the previous finished mask before a new one starts. While a mask is open this
        // does nothing, and the test below then skips the draw.
        FlushMask();
        if (s_bMaskOn) return;
        s_bMaskOn = true;
        LoadScreenMatrix(pTransform);
        OnDraw(pTransform, true);
        s_bMaskDrawn = true;
        return;
    }
    // Any other operation ends the mask but leaves it drawn; FlushMask clears it later.
    s_bMaskOn = false;
}

void AdaptRenderUnit::FlushMask() {
    if (s_bMaskOn || !s_bMaskDrawn) return;
    OnClearMask();
    s_bMaskDrawn = false;
}

// ---------------------------------------------------------------------------

void AdaptRenderChainC::ChainCreate(u32 uSize) {
    // The buffer is allocated once. A later call ignores uSize and just rewinds the writer and
    // reader to its start, while a call after a failed allocation tries again.
    if (!m_pChainMaster) {
        m_uiChainSize = uSize;
        m_pChainMaster = uSize ? static_cast<u8*>(MemAllocMem(uSize, 0, 0)) : nullptr;
    }
    m_pChainWriter = m_pChainReader = m_pChainMaster;
    m_pOpenHdr = nullptr;
}

void AdaptRenderChainC::ChainDelete() {
    MemFree(m_pChainMaster);
    // With the master null, the next ChainCreate allocates afresh and may use another size.
    m_pChainMaster = m_pChainWriter = m_pChainReader = nullptr;
    m_pOpenHdr = nullptr;
    m_uiChainSize = 0;
}
