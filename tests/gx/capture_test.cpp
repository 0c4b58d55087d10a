// Capture and host replay: a frame replayed from its capture gives the same
// pixels, whatever the vertex formats, matrices, textures rewritten in place
// and copies sampled later in the frame.
#include "gxcapture.h"
#include "gxtest.h"
#include "texel.h"

#include <cstring>

namespace {

class Capture : public GXTest {
  protected:
    // An 8 x 8 RGBA8 texture of a pattern seeded by `k`.
    void Fill(u32 k) {
        std::vector<u32> px(64);
        for (u32 i = 0; i < 64; i++)
            px[i] = TexelPack((i * 37 + k * 50) & 255, (i * 11 + k) & 255, (k * 90) & 255, 255);
        tex.resize(GXGetTexBufferSize(8, 8, GX_TF_RGBA8, GX_FALSE, 0));
        TexelEncode(GX_TF_RGBA8, px.data(), 8, 8, tex.data(), u32(tex.size()));
    }
    void Bind(const void* image, u16 size) {
        GXTexObj o;
        GXInitTexObj(&o, image, size, size, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, GX_FALSE);
        GXInitTexObjLOD(&o, GX_NEAR, GX_NEAR, 0, 0, 0, GX_FALSE, GX_FALSE, GX_ANISO_1);
        GXLoadTexObj(&o, GX_TEXMAP0);
        GXSetNumTexGens(1);
        GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    }
    // A textured quad from indexed s16 positions (4 fractional bits)
    // through position matrix slot 1, RGB565 colours given directly.
    void Quad(f32 x0, f32 y0, f32 x1, f32 y1) {
        pos = {s16(x0 * 16), s16(y0 * 16), s16(-8), s16(x1 * 16), s16(y0 * 16), s16(-8),
               s16(x1 * 16), s16(y1 * 16), s16(-8), s16(x0 * 16), s16(y1 * 16), s16(-8)};
        for (s16& v : pos)
            v = s16(u16(v) >> 8 | u16(v) << 8); // big-endian in the array
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
        GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
        GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_S16, 4);
        GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
        GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        GXSetArray(GX_VA_POS, pos.data(), 6);
        const Mtx shift = {{1, 0, 0, 1.5f}, {0, 1, 0, 0.25f}, {0, 0, 1, 0}};
        GXLoadPosMtxImm(shift, GX_PNMTX1);
        GXBegin(GX_QUADS, GX_VTXFMT2, 4);
        const f32 st[4][2] = {{0, 0}, {1.5f, 0}, {1.5f, 1.5f}, {0, 1.5f}};
        for (u8 i = 0; i < 4; i++) {
            GXMatrixIndex1u8(GX_PNMTX1);
            GXPosition1x8(i);
            GXColor1u16(u16(0xF81F - i * 0x0841));
            GXTexCoord2f32(st[i][0], st[i][1]);
        }
        GXEnd();
    }
    std::vector<u8> Screen() {
        std::vector<u8> img;
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                const GXColor c = Peek(x, y);
                img.insert(img.end(), {c.r, c.g, c.b, c.a});
            }
        return img;
    }
    std::vector<u8> tex;
    std::vector<s16> pos;
};

TEST_F(Capture, HostReplayGivesTheFramePixelForPixel) {
    GXSetCopyClear(GXColor{10, 20, 30, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, kW, kH);
    GXSetDispCopyDst(kW, kH);
    std::vector<u8> xfb(kW * kH * 2);
    std::vector<u8> copied(GXGetTexBufferSize(16, 16, GX_TF_RGBA8, GX_FALSE, 0), 0x55);
    Fill(1);

    GXHostCapture cap;
    GXHostCaptureBegin(&cap);
    GXCopyDisp(xfb.data(), GX_TRUE); // the last frame's copy clears
    Bind(tex.data(), 8);
    Quad(2, 2, 14, 14);
    Fill(2); // the same buffer rewritten between two draws
    Bind(tex.data(), 8);
    Quad(16, 2, 28, 14);
    // The top half copied out and drawn again below: the draw reads the copy.
    GXSetTexCopySrc(0, 0, 16, 16);
    GXSetTexCopyDst(16, 16, GX_TF_RGBA8, GX_FALSE);
    GXCopyTex(copied.data(), GX_FALSE);
    Bind(copied.data(), 16);
    Quad(4, 17, 28, 30);
    GXHostCaptureEnd();
    const std::vector<u8> frame = Screen();
    GXSetCopyClear(GXColor{0, 0, 0, 255}, 0); // wiped after the capture, unrecorded
    GXCopyDisp(xfb.data(), GX_TRUE);
    std::memset(copied.data(), 0, copied.size());

    ASSERT_EQ(cap.events.size(), 5u);
    const u8 kinds[5] = {GX_HOST_CAP_COPY_DISP, GX_HOST_CAP_DRAW, GX_HOST_CAP_DRAW, GX_HOST_CAP_COPY_TEX,
                         GX_HOST_CAP_DRAW};
    for (u32 i = 0; i < 5; i++)
        EXPECT_EQ(cap.events[i].kind, kinds[i]) << i;
    EXPECT_NE(cap.events[1].tex[0], cap.events[2].tex[0]); // two contents, two textures
    const GXHostCapTexture& fromCopy = cap.textures[size_t(cap.events[4].tex[0])];
    EXPECT_EQ(fromCopy.target, cap.events[3].target);
    ASSERT_EQ(cap.verts.size(), 12u);
    EXPECT_EQ(cap.verts[0].mtxSlot, 1);
    EXPECT_FLOAT_EQ(cap.verts[1].pos[0], 14.0f); // s16 with 4 fractional bits, before the matrix

    GXHostReplay replay;
    GXHostReplayPrepare(cap, &replay);
    GXHostReplayRun(replay);
    EXPECT_EQ(Screen(), frame);
    EXPECT_EQ(GXHostGetState()->vtxDesc[GX_VA_POS], GX_DIRECT); // the replay's own layout
}

} // namespace
