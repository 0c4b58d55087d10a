// Vertex pipeline: component types and colour formats from big-endian
// arrays, primitives, matrix memory, and hand-assembled display lists.
#include "gxtest.h"

#include <cstring>

namespace {

// kBlack, alpha 0 included, is the value of a pixel nothing was drawn to, so CountNot(kBlack)
// reads as the number of covered pixels.
const GXColor kRed{255, 0, 0, 255}, kBlack{0, 0, 0, 0};

class Vertex : public GXTest {};

// Appends the low bytes of v, highest first: v = 0x0102 with 2 bytes is shifted by 8 and then 0,
// giving 01 02. Higher bits are dropped, which cuts a sign-extended negative down to its s8 or s16
// form. More than 4 bytes would shift past the width of v.
void PutBe(std::vector<u8>& out, u32 v, u32 bytes) {
    for (u32 i = bytes; i-- > 0;)
        out.push_back(u8(v >> (8 * i)));
}

TEST_F(Vertex, EveryComponentTypeWithFractionBits) {
    struct Case {
        GXCompType type;
        u8 frac, size;
        GXCompCnt cnt;
    } cases[] = {
        {GX_U8, 1, 1, GX_POS_XY},   {GX_S8, 2, 1, GX_POS_XYZ},  {GX_U16, 8, 2, GX_POS_XY},
        {GX_S16, 4, 2, GX_POS_XYZ}, {GX_F32, 0, 4, GX_POS_XYZ},
    };
    // The pixel (5, 7) as a quad, in the array's own encoding; z = -0.25 when
    // given (s8 and s16 store it as negative fixed point).
    const f32 quad[4][2] = {{5, 7}, {6, 7}, {6, 8}, {5, 8}};
    for (const Case& c : cases) {
        // gtest runs SetUp once per test, so it is called again by hand to begin each case from
        // the fixture's own state.
        SetUp();
        std::vector<u8> arr;
        u32 n = c.cnt == GX_POS_XY ? 2 : 3;
        for (auto& q : quad) {
            f32 v[3] = {q[0], q[1], -0.25f};
            for (u32 i = 0; i < n; i++) {
                if (c.type == GX_F32) {
                    u32 u;
                    std::memcpy(&u, &v[i], 4);
                    PutBe(arr, u, 4);
                } else {
                    // With frac = 4, z = -0.25 becomes -4 and is stored as FF FC; x = 5 with frac
                    // = 8 becomes 1280, stored as 05 00. The values written scale to whole
                    // numbers, so the cast cuts nothing off.
                    s32 fixed = s32(v[i] * f32(1 << c.frac));
                    PutBe(arr, u32(fixed), c.size);
                }
            }
        }
        GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, c.cnt, c.type, c.frac);
        GXSetArray(GX_VA_POS, arr.data(), u8(n * c.size));
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        for (u8 i = 0; i < 4; i++)
            GXPosition1x8(i), GXColor4u8(255, 0, 0, 255);
        GXEnd();
        EXPECT_EQ(Peek(5, 7), kRed) << int(c.type);
        EXPECT_EQ(CountNot(kBlack), 1u) << int(c.type);
        // XY elements carry no z, so depth is checked just for XYZ. For z = -0.25 the expected
        // 24-bit depth is 0.75 * 16777215 + 0.5 = 12582911.75, cut to 12582911.
        if (c.cnt == GX_POS_XYZ) {
            EXPECT_EQ(PeekZ(5, 7), u32(0.75 * 0xFFFFFF + 0.5)) << int(c.type);
        }
    }
}

TEST_F(Vertex, EveryColourFormat) {
    struct Case {
        GXCompType type;
        std::vector<u8> bytes;
        // The 8-bit colour after widening, with the high bits repeated in the low ones: 5-bit 16
        // gives 128 + 4 = 132, 6-bit 32 gives 128 + 2 = 130, 4-bit 1 gives 17. Formats without
        // alpha expect 255, GX_RGBX8 among them: its fourth byte, 99, is dropped.
        GXColor expanded;
    } cases[] = {
        {GX_RGB565, {0x84, 0x10}, {132, 130, 132, 255}},   {GX_RGB8, {10, 20, 30}, {10, 20, 30, 255}},
        {GX_RGBX8, {10, 20, 30, 99}, {10, 20, 30, 255}},   {GX_RGBA4, {0x12, 0x34}, {17, 34, 51, 68}},
        {GX_RGBA6, {0xFE, 0x00, 0x50}, {255, 130, 4, 65}}, {GX_RGBA8, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SetUp();
        GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, c.type, 0);
        std::vector<u8> arr(c.bytes.size(), 0xEE); // element 0 is junk
        arr.insert(arr.end(), c.bytes.begin(), c.bytes.end());
        GXSetArray(GX_VA_CLR0, arr.data(), u8(c.bytes.size()));
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        f32 quad[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (auto& q : quad)
            GXPosition3f32(q[0], q[1], -0.5f), GXColor1x16(1);
        GXEnd();
        const GXColor& e = c.expanded;
        EXPECT_EQ(Peek(0, 0), (GXColor{Q6(e.r), Q6(e.g), Q6(e.b), Q6(e.a)})) << int(c.type);
    }
}

TEST_F(Vertex, ColourFromTheRegisterWhenTheChannelSaysSo) {
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{0, 255, 0, 255});
    Rect(0, 0, 1, 1, -0.5f, kRed);
    EXPECT_EQ(Peek(0, 0), (GXColor{0, 255, 0, 255}));
}

TEST_F(Vertex, StripsAndFansCoverTheSameRectangleAsAQuad) {
    struct Case {
        GXPrimitive prim;
        // The strip lists the lower left corner before the lower right, since its triangles are
        // points 0-1-2 and 1-2-3; the quad and the fan go round the edge.
        f32 pts[4][2];
    } cases[] = {
        {GX_QUADS, {{2, 2}, {10, 2}, {10, 8}, {2, 8}}},
        {GX_TRIANGLESTRIP, {{2, 2}, {10, 2}, {2, 8}, {10, 8}}},
        {GX_TRIANGLEFAN, {{2, 2}, {10, 2}, {10, 8}, {2, 8}}},
    };
    for (const Case& c : cases) {
        SetUp();
        GXSetCullMode(GX_CULL_BACK); // both strip triangles must face front
        GXBegin(c.prim, GX_VTXFMT0, 4);
        for (auto& p : c.pts)
            GXPosition3f32(p[0], p[1], -0.5f), GXColor4u8(255, 0, 0, 255);
        GXEnd();
        EXPECT_EQ(CountNot(kBlack), 48u) << int(c.prim);
    }
}

// Two 3x4 matrices, big-endian, 48 bytes apart: the identity and a move by
// (dx, 0, 0).
std::vector<u8> MatrixArray(f32 dx) {
    f32 m[2][12] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, {1, 0, 0, dx, 0, 1, 0, 0, 0, 0, 1, 0}};
    std::vector<u8> out;
    for (auto& mat : m)
        for (f32 f : mat) {
            u32 u;
            std::memcpy(&u, &f, 4);
            PutBe(out, u, 4);
        }
    return out;
}

// Appends one 16-byte vertex: three f32 for the position, with z fixed at -0.5, then four colour
// bytes. They must match the vertex layout in force when the list is called, as a list does not
// describe its own layout.
void PutVertex(std::vector<u8>& dl, f32 x, f32 y) {
    for (f32 f : {x, y, -0.5f}) {
        u32 u;
        std::memcpy(&u, &f, 4);
        PutBe(dl, u, 4);
    }
    PutBe(dl, 0xFF0000FFu, 4); // red
}

TEST_F(Vertex, PerVertexMatrixIndexPicksThePositionMatrix) {
    Mtx move = {{1, 0, 0, 8}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(move, GX_PNMTX2);
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    f32 quad[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (auto& q : quad)
        GXMatrixIndex1u8(GX_PNMTX2), GXPosition3f32(q[0], q[1], -0.5f), GXColor4u8(255, 0, 0, 255);
    GXEnd();
    EXPECT_EQ(Peek(8, 0), kRed);
    EXPECT_EQ(Peek(0, 0), kBlack);
}

// Lit vertices are worked in groups: a vertex's colour must not depend on
// its neighbours in the command, its place in a group, or the group's size.
// Six lit triangles drawn as one command, one command each, one command
// in reverse order and one with triangles that draw nothing between them
// give the same pixels.
TEST_F(Vertex, LitColoursDoNotDependOnTheVerticesDrawnBeside) {
    const Mtx pos[3] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -0.2f}},
                        {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0.2f}}};
    const Mtx nrm[3] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}},
                        {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}},
                        {{2, 0, 0, 0}, {0, 0, 2, 0}, {0, -2, 0, 0}}};
    for (u32 i = 0; i < 3; i++)
        GXLoadPosMtxImm(pos[i], GX_PNMTX0 + 3 * i), GXLoadNrmMtxImm(nrm[i], GX_PNMTX0 + 3 * i);
    // Zeroed first, since specular gets no position and point no direction below.
    GXLightObj spot{}, specular{}, point{};
    GXInitLightColor(&spot, GXColor{250, 120, 40, 200});
    GXInitLightPos(&spot, 16, 16, 6);
    GXInitLightDir(&spot, 0, 0, -1);
    GXInitLightAttn(&spot, 0.2f, 0.5f, 0.3f, 1, 0.02f, 0.001f);
    GXInitLightColor(&specular, GXColor{30, 200, 90, 255});
    GXInitLightDir(&specular, 0.6f, 0, 0.8f);
    GXInitLightAttn(&specular, 0, 0, 1, 1, 0, 0);
    GXInitLightColor(&point, GXColor{90, 90, 255, 160});
    GXInitLightPos(&point, 4, 28, 1);
    GXInitLightAttn(&point, 1, 0, 0, 0.5f, 0.05f, 0);
    GXLoadLightObjImm(&spot, GX_LIGHT0);
    GXLoadLightObjImm(&specular, GX_LIGHT1);
    GXLoadLightObjImm(&point, GX_LIGHT2);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{20, 30, 40, 50});
    // Colour and alpha are lit by different rules: colour by lights 0 and 2 with clamped diffuse
    // and spot attenuation, alpha by light 1 with signed diffuse and specular attenuation. The
    // vertex colour is the material of both.
    GXSetChanCtrl(GX_COLOR0, GX_TRUE, GX_SRC_REG, GX_SRC_VTX, GX_LIGHT0 | GX_LIGHT2, GX_DF_CLAMP, GX_AF_SPOT);
    GXSetChanCtrl(GX_ALPHA0, GX_TRUE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT1, GX_DF_SIGN, GX_AF_SPEC);
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    // Six triangles over a 3 x 2 grid of cells; normals of every slant,
    // one of no length, one facing away.
    struct V {
        u8 slot;
        f32 x, y, nx, ny, nz;
        u8 r, g, b, a;
    };
    std::vector<V> tris;
    for (u32 t = 0; t < 6; t++) {
        // x0 is 1, 11 or 21 and y0 is 2 or 16, and a triangle reaches at most 9 across and 12
        // down, so no two overlap. Reversing the order can therefore not change which triangle
        // ends up on top.
        const f32 x0 = f32(t % 3) * 10 + 1, y0 = f32(t / 3) * 14 + 2;
        const f32 corner[3][2] = {{x0, y0}, {x0 + 9, y0 + 1}, {x0 + 2, y0 + 12}};
        for (u32 k = 0; k < 3; k++) {
            const u32 i = 3 * t + k;
            // The remainders are unsigned, so they are cast to int before the subtraction, which
            // would otherwise wrap below zero. nx runs from -0.8 to 0.8 and ny from -0.7 to 0.7.
            const f32 nx = f32(int(i % 5) - 2) * 0.4f, ny = f32(int(i % 3) - 1) * 0.7f;
            const f32 nz = i == 7 ? 0.0f : i == 11 ? -1.0f : 1.0f;
            // i % 3 equals k, so the corners of each triangle use three different matrix slots.
            // The colours stay inside a byte up to i = 17: 255 - 153 = 102, 60 + 170 = 230, 100 +
            // 136 = 236.
            tris.push_back({u8(i % 3), corner[k][0], corner[k][1], i == 7 ? 0.0f : nx, i == 7 ? 0.0f : ny, nz,
                            u8(255 - 9 * i), u8(60 + 10 * i), u8(200), u8(100 + 8 * i)});
        }
    }
    // hidden: after each triangle, two that draw nothing (the same moved
    // out of view, and one of no area): their vertices are not lit, and
    // the others' must come out as before.
    auto draw = [&](const std::vector<u32>& order, u32 perCommand, bool hidden = false) {
        // Called for its clear flag, so that each drawing starts from an empty buffer and not from
        // the one before.
        GXCopyDisp(nullptr, GX_TRUE);
        // perCommand must divide order.size(), as 6 and 1 do here, or order[k] would be read past
        // its end.
        for (u32 first = 0; first < order.size(); first += perCommand) {
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, u16(perCommand * (hidden ? 9 : 3)));
            for (u32 k = first; k < first + perCommand; k++)
                for (u32 copy = 0; copy < (hidden ? 3u : 1u); copy++)
                    for (u32 j = 0; j < 3; j++) {
                        // copy 0 is the real triangle, copy 1 the same moved 1000 along x, and
                        // copy 2 repeats corner 0 three times.
                        const V& v = tris[3 * order[k] + (copy == 2 ? 0 : j)];
                        GXMatrixIndex1u8(u8(GX_PNMTX0 + 3 * v.slot));
                        GXPosition3f32(v.x + (copy == 1 ? 1000.0f : 0.0f), v.y, -0.5f);
                        GXNormal3f32(v.nx, v.ny, v.nz);
                        GXColor4u8(v.r, v.g, v.b, v.a);
                    }
            GXEnd();
        }
        std::vector<GXColor> img;
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++)
                img.push_back(Peek(x, y));
        return img;
    };
    const std::vector<GXColor> whole = draw({0, 1, 2, 3, 4, 5}, 6);
    const std::vector<GXColor> apart = draw({0, 1, 2, 3, 4, 5}, 1);
    const std::vector<GXColor> reversed = draw({5, 4, 3, 2, 1, 0}, 6);
    const std::vector<GXColor> between = draw({0, 1, 2, 3, 4, 5}, 6, true);
    u32 shades = 0;
    // ASSERT stops at the first pixel that differs. shades counts neighbours in reading order with
    // different colours, so that four equally blank images cannot pass.
    for (u32 i = 0; i < whole.size(); i++) {
        ASSERT_EQ(whole[i], apart[i]) << "pixel " << i % kW << ", " << i / kW;
        ASSERT_EQ(whole[i], reversed[i]) << "pixel " << i % kW << ", " << i / kW;
        ASSERT_EQ(whole[i], between[i]) << "pixel " << i % kW << ", " << i / kW;
        shades += i > 0 && !(whole[i] == whole[i - 1]);
    }
    EXPECT_GT(shades, 100u); // lit and smoothly shaded, not flat
}

TEST_F(Vertex, DisplayListWithMatrixLoadsAndPadding) {
    std::vector<u8> mats = MatrixArray(8.0f);
    GXSetArray(GX_POS_MTX_ARRAY, mats.data(), 48);
    // The same bytes serve as the normal array in steps of 16, so index 3 starts at byte 48, where
    // matrix 1 begins.
    GXSetArray(GX_NRM_MTX_ARRAY, mats.data(), 16);
    GXSetCurrentMtx(GX_PNMTX1);
    std::vector<u8> dl = {0x00, 0x00};
    dl.insert(dl.end(), {0x20, 0x00, 0x01, 0x00, 0x03}); // matrix 1 -> PNMTX1
    dl.insert(dl.end(), {0x28, 0x00, 0x03, 0x00, 0x03}); // normal 3x3 at 3 x 16 bytes -> slot 1
    dl.insert(dl.end(), {u8(GX_QUADS), 0x00, 0x04});
    PutVertex(dl, 0, 0), PutVertex(dl, 1, 0), PutVertex(dl, 1, 1), PutVertex(dl, 0, 1);
    while (dl.size() % 32)
        dl.push_back(0x00); // padded to 32-byte units
    GXCallDisplayList(dl.data(), u32(dl.size()));
    EXPECT_EQ(Peek(8, 0), kRed);
    EXPECT_EQ(Peek(0, 0), kBlack);
    // Normal index 3 with stride 16 is matrix 1's upper-left 3x3.
    const GXHostState* s = GXHostGetState();
    EXPECT_EQ(s->posMtx[1][0][3], 8.0f);
    EXPECT_EQ(s->nrmMtx[1][0][0], 1.0f);
    // This 1 is the matrix's sixth float, so rows are taken four floats apart; nine floats in a
    // row would put a 0 here.
    EXPECT_EQ(s->nrmMtx[1][1][1], 1.0f);
    EXPECT_EQ(s->nrmMtx[1][0][2], 0.0f);

    GXHostDlRecord rec[8];
    u32 stop = 9;
    u32 n = GXHostDecodeDisplayList(dl.data(), u32(dl.size()), rec, 8, &stop);
    EXPECT_EQ(stop, 0u);
    // The list grew from 79 to 96 bytes, so there are 17 + 2 = 19 single zero bytes and 22 records
    // in all. That is more than rec can hold, so the returned count includes records that were not
    // stored.
    u32 nops = u32(dl.size()) - (2 + 5 + 5 + 3 + 4 * 16) + 2;
    ASSERT_EQ(n, 3 + nops);
    EXPECT_EQ(rec[2].command, GX_HOST_DL_LOAD_POS_MTX);
    EXPECT_EQ(rec[2].count, 1u);
    EXPECT_EQ(rec[2].matrixId, 3u);
    EXPECT_EQ(rec[3].command, GX_HOST_DL_LOAD_NRM_MTX);
    EXPECT_EQ(rec[4].command, GX_QUADS);
    EXPECT_EQ(rec[4].count, 4u);
    EXPECT_EQ(rec[4].size, 3u + 4 * 16);
}

TEST_F(Vertex, DisplayListStopsAtACountPastTheEndAndAtAnUnknownCommand) {
    std::vector<u8> dl = {u8(GX_QUADS), 0x00, 0x04};
    PutVertex(dl, 0, 0), PutVertex(dl, 1, 0), PutVertex(dl, 1, 1), PutVertex(dl, 0, 1);
    std::vector<u8> truncated = dl;
    truncated[2] = 5; // claims a fifth vertex the bytes do not hold
    GXCallDisplayList(truncated.data(), u32(truncated.size()));
    EXPECT_EQ(CountNot(kBlack), 0u);
    GXHostDlRecord rec[4];
    u32 stop = 0;
    // No record is counted for the draw that does not fit, and stop = 2 tells this end from the
    // unknown command's 1 below.
    EXPECT_EQ(GXHostDecodeDisplayList(truncated.data(), u32(truncated.size()), rec, 4, &stop), 0u);
    EXPECT_EQ(stop, 2u);
    // The size given is all that is read: a list cut short draws nothing.
    GXCallDisplayList(dl.data(), u32(dl.size()) - 1);
    EXPECT_EQ(CountNot(kBlack), 0u);

    std::vector<u8> unknown = dl;
    unknown.push_back(0x55);
    for (u8 b : dl) // not insert(): g++ 12 -O2 warns of a bogus memmove bound there
        unknown.push_back(b);
    GXCallDisplayList(unknown.data(), u32(unknown.size()));
    EXPECT_EQ(CountNot(kBlack), 1u); // the first quad only
    EXPECT_EQ(GXHostDecodeDisplayList(unknown.data(), u32(unknown.size()), rec, 4, &stop), 1u);
    EXPECT_EQ(stop, 1u);
}

TEST_F(Vertex, DescriptorsPastIndex16TakeNoBytes) {
    // If this descriptor took any bytes, the list would be too short for its four vertices and
    // nothing would be drawn.
    GXSetVtxDesc(GX_VA_TEX0, GXAttrType(5));
    std::vector<u8> dl = {u8(GX_QUADS), 0x00, 0x04};
    PutVertex(dl, 0, 0), PutVertex(dl, 1, 0), PutVertex(dl, 1, 1), PutVertex(dl, 0, 1);
    GXCallDisplayList(dl.data(), u32(dl.size())); // exactly the list's bytes
    EXPECT_EQ(CountNot(kBlack), 1u);
}

TEST_F(Vertex, WalkingAListUnderAGivenLayoutReportsItsIndexes) {
    // The walk goes by this layout and not by the current descriptors: a vertex here is 1 + 2 + 1
    // = 4 bytes, with no colour.
    GXHostVtxLayout layout{};
    layout.desc[GX_VA_PNMTXIDX] = GX_DIRECT;
    layout.desc[GX_VA_POS] = GX_INDEX16;
    layout.desc[GX_VA_TEX0] = GX_INDEX8;
    // A matrix load, then a draw with vertex format 2 in its low bits and two vertices: 3, 0x0102,
    // 7 and 6, 9, 8.
    const std::vector<u8> dl = {0x20, 0,    1,    0, 3, u8(GX_TRIANGLES | 2), 0, 2, 3, 0x01, 0x02, 7,
                                6,    0x00, 0x09, 8, 0};
    struct Seen {
        std::vector<u32> commands, values;
    } seen;
    const GXHostDlVisitor v{&seen,
                            [](void* c, const GXHostDlRecord& r) {
                                static_cast<Seen*>(c)->commands.push_back(r.command);
                                return true;
                            },
                            [](void* c, u32 attr, u32 value) {
                                // The attribute goes in the high half and the value in the low. It
                                // is stored before the refusal, so the 9 is in the list but the 8
                                // after it is not.
                                static_cast<Seen*>(c)->values.push_back(attr << 16 | value);
                                return value != 9;
                            }};
    u32 stop = 0;
    // Only the matrix load counts as finished. The draw is still among the commands, since its
    // record is reported before its vertices.
    EXPECT_EQ(GXHostWalkDisplayList(dl.data(), u32(dl.size()), layout, v, &stop), 1u);
    EXPECT_EQ(stop, 3u); // the visitor refused index 9
    EXPECT_EQ(seen.commands, (std::vector<u32>{GX_HOST_DL_LOAD_POS_MTX, GX_TRIANGLES}));
    EXPECT_EQ(seen.values, (std::vector<u32>{3, 9u << 16 | 0x0102, 13u << 16 | 7, 6, 9u << 16 | 9}));
    EXPECT_EQ(GXHostLayoutVertexSize(layout), 4u);
}

TEST_F(Vertex, StateModelKeepsTextureLightAndCombinerRecords) {
    u8 texels[32] = {};
    GXTexObj tex;
    GXInitTexObj(&tex, texels, 8, 4, GX_TF_I8, GX_REPEAT, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&tex, GX_NEAR, GX_LINEAR, 0, 0, 0.5f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&tex, GX_TEXMAP3);
    GXLightObj light{};
    GXInitLightColor(&light, GXColor{1, 2, 3, 4});
    GXInitLightPos(&light, 1, 2, 3);
    GXLoadLightObjImm(&light, GX_LIGHT2);
    GXSetTevOrder(GX_TEVSTAGE15, GX_TEXCOORD1, GX_TEXMAP3, GX_COLOR1A1);
    GXSetTevKColor(GX_KCOLOR2, GXColor{9, 8, 7, 6});
    const GXHostState* s = GXHostGetState();
    EXPECT_EQ(s->texMaps[3].image, texels);
    EXPECT_EQ(s->texMaps[3].wrapS, GX_REPEAT);
    EXPECT_EQ(s->texMaps[3].lodBias, 0.5f);
    EXPECT_EQ(s->lights[2].color.b, 3);
    EXPECT_EQ(s->lights[2].pos[2], 3.0f);
    EXPECT_EQ(s->tev[15].texMap, GX_TEXMAP3);
    EXPECT_EQ(s->tevKColor[2].a, 6);
    EXPECT_EQ(GXGetTexBufferSize(8, 4, GX_TF_I8, GX_FALSE, 0), 32u);
    EXPECT_EQ(GXGetTexBufferSize(4, 4, GX_TF_RGBA8, GX_FALSE, 0), 64u);
    // Each level takes whole 32-byte blocks: 8 x 8 needs four of 4 x 4 texels, 128 bytes, and the
    // 4 x 4, 2 x 2 and 1 x 1 levels one each.
    EXPECT_EQ(GXGetTexBufferSize(8, 8, GX_TF_RGB565, GX_TRUE, 4), 128u + 32u + 32u + 32u);
}

} // namespace
