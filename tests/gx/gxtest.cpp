/*
 * Puts the graphics state into a known start for each test, sends coloured triangles and
 * rectangles, and reads pixels back from the frame buffer. The drawing helpers send a position and
 * then a colour per vertex, matching the layout set here, so a test that adds attributes must send
 * its own vertices. Set-up can be called again within a test to return to a cleared screen.
 */
#include "gxtest.h"

void GXTest::SetUp() {
    fifo.assign(64 * 1024, 0);
    GXInit(fifo.data(), u32(fifo.size()));
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetViewport(0, 0, kW, kH, 0, 1);
    GXSetScissor(0, 0, kW, kH);
    GXSetCullMode(GX_CULL_NONE);
    Mtx44 p = {};
    // Maps x 0..32 to -1..1 and y 0..32 to 1..-1: pixel (16, 8) becomes (0, 0.5).
    p[0][0] = 2.0f / kW, p[0][3] = -1.0f;
    p[1][1] = -2.0f / kH, p[1][3] = 1.0f;
    p[2][2] = 1.0f; // clip z = eye z: -1 near, 0 far
    p[3][3] = 1.0f;
    GXSetProjection(p, GX_ORTHOGRAPHIC);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    // Set before the copy that applies them: zero colour and alpha, and the farthest depth.
    GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, kW, kH);
    GXSetDispCopyDst(0, 0);
    GXCopyDisp(nullptr, GX_TRUE); // clear only
}

void GXTest::Tri(const TestVtx& a, const TestVtx& b, const TestVtx& c) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
    for (const TestVtx* v : {&a, &b, &c}) {
        GXPosition3f32(v->x, v->y, v->z);
        GXColor4u8(v->c.r, v->c.g, v->c.b, v->c.a);
    }
    GXEnd();
}

void GXTest::Rect(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, GXColor c) {
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    f32 pts[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (auto& p : pts) {
        GXPosition3f32(p[0], p[1], z);
        GXColor4u8(c.r, c.g, c.b, c.a);
    }
    GXEnd();
}

GXColor GXTest::Peek(u32 x, u32 y) {
    // Zeroed first, so a failed read is reported and still returns a defined colour.
    GXColor c{};
    EXPECT_TRUE(GXHostPeekColor(x, y, &c));
    return c;
}

u32 GXTest::PeekZ(u32 x, u32 y) {
    u32 z = 0;
    EXPECT_TRUE(GXHostPeekZ(x, y, &z));
    return z;
}

u32 GXTest::CountNot(GXColor c) {
    u32 n = 0;
    for (u32 y = 0; y < kH; y++)
        for (u32 x = 0; x < kW; x++)
            if (!(Peek(x, y) == c)) n++;
    return n;
}
