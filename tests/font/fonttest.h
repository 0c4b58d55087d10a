// Fixtures of the font tests: fonts made by the mkfont writer, and a disc
// folder with the engine brought up over it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Font.h"
#include "mkfont.h"

// A font whose glyphs are given as (code, advance) with a 2 x 2 rectangle
// each; sheet 16 x 16.
inline mkfont::Font SmallFont(std::initializer_list<std::pair<u32, s32>> glyphs, u32 descent = 10) {
    mkfont::Font f;
    f.descent = descent;
    f.sheetWidth = f.sheetHeight = 16;
    f.pixels.assign(256, 0);
    u32 i = 0;
    for (auto [code, adv] : glyphs) {
        mkfont::Glyph g;
        g.code = code;
        g.width = g.height = 2;
        g.u = (i * 2) % 16;
        g.v = (i * 2) / 16 * 2;
        g.advance = adv;
        f.glyphs.push_back(g);
        i++;
    }
    return f;
}

inline mkfont::Bytes Encoded(const mkfont::Font& f) {
    mkfont::Bytes b;
    std::string why;
    EXPECT_TRUE(mkfont::Encode(f, &b, &why)) << why;
    return b;
}

std::string FontDiscRoot();

// Font module started as the game starts it (10 fonts, flags 1, heap 1, 640 x 480).
class FontTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};
