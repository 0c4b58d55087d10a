// mktex: texture-material resources ("MMAP", "CMMP") from a text
// description, raw images ("RAW1") from PNG frames, and dumps of both.
// The text format is described in README.md beside this file.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace mktex {

using Bytes = std::vector<u8>;

struct Palette {
    u16 format = 0; // palette storage type: 0 IA8, 1 RGB565, 2 RGB5A3, 6 32-bit
    Bytes data;     // the entries as stored
};
struct Material {
    std::string name;
    u16 format = 0; // texel storage type
    u16 width = 0, height = 0, mips = 1;
    u16 codec = 0;  // 0 none, 1 RLE1, 2 HUFF, 3 LZM1, 5 LZH1
    u32 blocks = 0; // "CMMP": > 0 stores the texels as that many strips
    Bytes texels;   // every level, uncompressed
    std::vector<Palette> palettes;
};
struct Resource {
    std::string type = "MMAP"; // or "CMMP"
    u16 version = 2;
    u8 channels[4] = {0, 1, 2, 3};
    bool hasBlind = false;
    Bytes blind;
    std::vector<Material> materials;
};

// Text description -> resource (PNG paths relative to `dir`).
bool Parse(const std::string& text, const std::string& dir, Resource* out, std::string* why);
// Resource -> file bytes. Versions other than 2 of "MMAP" use the older
// layout (each chunk record followed by its data).
bool Build(const Resource& res, Bytes* out, std::string* why);
// File bytes -> resource (every offset and length checked).
bool Read(const Bytes& file, Resource* out, std::string* why);
// Resource -> text description that builds the same bytes.
std::string Describe(const Resource& res);

// Texels of an RGBA (or, for colour-index formats, index) image; all levels
// when mips > 1 (box-filtered halves).
bool EncodeTexels(u32 format, const std::vector<u32>& pixels, u32 w, u32 h, u32 mips, Bytes* out,
                  std::string* why);
Bytes EncodePalette(u32 palFormat, const std::vector<u32>& colours, u32 entries);

// A PNG as RGBA words (r | g << 8 | b << 16 | a << 24); with a palette PNG
// and `indexed`, the pixels are indexes and *palette its colours.
bool LoadPng(const std::string& path, bool indexed, std::vector<u32>* pixels, u32* w, u32* h,
             std::vector<u32>* palette, std::string* why);

struct Frame {
    Bytes texels;
    Bytes palette; // empty without one
};
struct Raw1 {
    u16 version = 1;
    u16 width = 0, height = 0, format = 0, palFormat = 3;
    u8 channels[4] = {0, 1, 2, 3};
    std::vector<Frame> frames;
};
Bytes BuildRaw1(const Raw1& r);
bool ReadRaw1(const Bytes& file, Raw1* out, std::string* why);
std::string DescribeRaw1(const Raw1& r);

// An animated-texture description (44 bytes, big-endian) followed by its
// image, pTexture holding the image's offset from the record's start.
struct AnimTex {
    std::string name; // up to 31 characters
    u16 rows = 1, cols = 1, frames = 1;
    bool animated = false;
    Bytes image; // a "RAW1" image or another texture resource
};
bool BuildAnimTex(const AnimTex& a, Bytes* out, std::string* why);

// Storage-type names ("I4" .. "CMPR"; palettes "IA8", "RGB565", "RGB5A3", "RGBA8").
bool FormatByName(const std::string& s, u16* out);
bool PalFormatByName(const std::string& s, u16* out);
std::string FormatName(u32 f);
std::string PalFormatName(u32 f);

} // namespace mktex
