// Movie files: a chunk list written from a text description (header, key
// and inter frames from PNGs or patterns, interleaved alpha frames, any
// chunk by id and bytes) and dumped back to the same text.
//
// Codecs: "raw" frames (byte 0: 0x00 key frame then the I420 planes, 0x80
// inter frame then each byte's difference from the previous picture) for
// the host's raw decoding back end; "vp6" frames are compressed key frames
// (see Vp6Key), inter frames included.
#pragma once

#include <string>
#include <vector>

#include "types.h"

namespace mkmovie {

using Bytes = std::vector<u8>;

struct Chunk {
    char id[4];
    Bytes payload; // after the 8-byte header
};

// An I420 picture.
struct Picture {
    u32 width = 0, height = 0;
    Bytes y, u, v;
};

// Patterns: "blocks T" (colour blocks moved by T), "grey V" (Y = V, flat
// chroma; alpha frames), "bars" (vertical colour bars).
bool PatternPicture(const std::string& pattern, const std::vector<s64>& args, u32 w, u32 h, Picture* out,
                    std::string* why);
// A PNG converted to video-range Y'CbCr (BT.601), chroma averaged per 2 x 2.
bool PngPicture(const std::string& path, u32 w, u32 h, Picture* out, std::string* why);
// RGB (3 bytes a pixel) to a picture.
Picture FromRgb(const u8* rgb, u32 w, u32 h);

// Raw frame payloads.
Bytes RawKey(const Picture& p);
Bytes RawInter(const Picture& previous, const Picture& p);

// A compressed key frame: every 8 x 8 block one flat value, its mean within
// kVp6Tolerance (sizes in whole 16-pixel blocks, the picture padded by
// repeating its last row and column). Sides up to 4080; empty for a
// picture without a size, with a larger side or planes of the wrong size.
Bytes Vp6Key(const Picture& p);
constexpr s32 kVp6Tolerance = 1;
constexpr u32 kVp6MaxSide = 4080;

// The "MVhd" payload (24 bytes after the chunk header).
Bytes HeaderPayload(u32 width, u32 height, u32 rateNum, u16 rateDen, const char codecTag[4]);

// Description text (see README.md): folder resolves PNG paths.
bool Parse(const std::string& text, const std::string& folder, std::vector<Chunk>* out, std::string* why);
Bytes Write(const std::vector<Chunk>& chunks);
bool Read(const u8* data, size_t size, std::vector<Chunk>* out, std::string* why);
std::string Dump(const std::vector<Chunk>& chunks);

} // namespace mkmovie
