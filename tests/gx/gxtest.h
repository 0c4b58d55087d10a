// Shared by the graphics-processor tests: a small screen with a pixel-space
// orthographic projection and one-call triangles.
#pragma once

#include "gx.h"

#include <gtest/gtest.h>

#include <vector>

constexpr u32 kW = 32, kH = 32;

struct TestVtx {
    f32 x, y, z; // pixels, z from -1 (near) to 0 (far)
    GXColor c;
};

// GXInit, RGBA6_Z24, a kW x kH viewport and scissor, projection x, y in
// pixels (y down), vertex colour through channel 0, culling off.
class GXTest : public ::testing::Test {
  protected:
    void SetUp() override;
    static void Tri(const TestVtx& a, const TestVtx& b, const TestVtx& c);
    // Two triangles covering [x0, x1) x [y0, y1) at depth z.
    static void Rect(f32 x0, f32 y0, f32 x1, f32 y1, f32 z, GXColor c);
    static GXColor Peek(u32 x, u32 y);
    static u32 PeekZ(u32 x, u32 y);
    // Pixels of the screen whose colour differs from what was cleared.
    static u32 CountNot(GXColor c);
    std::vector<u8> fifo;
};

inline bool operator==(const GXColor& a, const GXColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
inline std::ostream& operator<<(std::ostream& o, const GXColor& c) {
    return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// 6-bit storage of an 8-bit channel, as RGBA6 keeps it.
inline u8 Q6(u8 v) {
    return u8((v & 0xFC) | (v >> 6));
}
