// Fixtures of the texture tests: resources made by the mktex writer.
#pragma once

#include "Tex.h"
#include "mktex.h"

#include <gtest/gtest.h>
#include <string>

inline mktex::Bytes MakeResource(const std::string& text) {
    mktex::Resource r;
    mktex::Bytes out;
    std::string why;
    EXPECT_TRUE(mktex::Parse(text, "", &r, &why)) << why;
    EXPECT_TRUE(mktex::Build(r, &out, &why)) << why;
    return out;
}

inline TexMatTypeHdr_t* Hdr(mktex::Bytes& b) {
    return reinterpret_cast<TexMatTypeHdr_t*>(b.data());
}

// Two materials: an 8 x 8 RGB5A3 texture, and a 16 x 16 C8 one with a palette.
inline const char* kTwoMaterials = "mmap\n"
                                   "version 2\n"
                                   "blind hex 00112233\n"
                                   "material small\n"
                                   "texture RGB5A3 8 8\n"
                                   "texels fill 0xff000080\n"
                                   "material indexed\n"
                                   "texture C8 16 16 mips 2\n"
                                   "texels fill 3\n"
                                   "palette RGB5A3 colours 0x000000ff 0xffffffff 0xff0000ff 0x00ff00ff\n";
