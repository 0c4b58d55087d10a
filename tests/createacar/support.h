// Fixtures of the create-a-car tests: the engine over a temporary disc
// holding the generated car-parts data, a small game database of custom
// cars, and in-memory textures made by the car-parts writer.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tex.h"
#include "createacar/BakeableCar.h"
#include "llcustomcar_double.h"
#include "mkcarparts.h"
#include "types.h"

// A relocated in-memory texture resource.
struct TestTex {
    std::vector<u8> bytes;
    explicit TestTex(std::vector<u8> b);
    TexMatTypeHdr_t* Hdr() { return reinterpret_cast<TexMatTypeHdr_t*>(bytes.data()); }
    // Texel i of texture 0: a 32-bit word or an 8-bit index.
    u32 Texel32(s32 i);
    u8 Texel8(s32 i);
    void SetTexel32(s32 i, u32 v);
};
TestTex Flat32(u16 w, u16 h, u32 argb);
// 8 bits: texels and up to 256 palette colours (0xAARRGGBB, stored RGB5A3).
TestTex Indexed8(u16 w, u16 h, const std::vector<u8>& texels, const std::vector<u32>& colours);

// The sample's custom car data: what mkdisc writes for the sample cars.
const mkcarparts::Sample& TestSample();
// Writes "carparts.dat", "carresFE.dat" and "cardata.dat" (entry 21) into
// the temporary disc once per program.
void WriteCarFiles();
std::string TestDiscDir();

// The engine (heaps, files, resources) over the temporary disc, and a game
// database from text. Custom car 200 belongs to player 0.
class CreateACar : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    static const char* const kDatabase;
};
