// The engine started over the host graphics processor for the 2D layer's
// drawing tests: video, graphics, the model renderer, the font module with
// the system font lent as every table font, and the matrix stacks.
#pragma once

#include "TMRender.h"
#include "gx.h"
#include "types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

inline bool operator==(const GXColor& a, const GXColor& b) {
    return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}
inline std::ostream& operator<<(std::ostream& o, const GXColor& c) {
    return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

// A colour as the screen's 6-bit channels keep it.
inline GXColor Q(GXColor c) {
    auto q = [](u8 v) { return u8((v & 0xFC) | (v >> 6)); };
    return {q(c.r), q(c.g), q(c.b), c.a};
}

class Screen : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Every test: doubles reset, a frame begun, the 608 x 456 screen filled
    // with the colour.
    void SetUp() override;
    static void Fill(GXColor c);
    static GXColor Peek(u32 x, u32 y);
    // The 608 x 456 screen, 3 bytes a pixel.
    static std::vector<u8> Rgb();
    static void Golden(const std::string& name);
};

// An RGBA8 texture of w x h texels, each given by the function of (x, y).
struct TestTexture {
    TestTexture(u32 w, u32 h, u32 (*texel)(u32 x, u32 y));
    std::vector<u8> texels;
    TMTexture_t texture = {};
    TMTexture_t* tex = &texture;
};
