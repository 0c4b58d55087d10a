// Sound stream files: chunks {four-character type, 32-bit little-endian size
// of the whole chunk}, "SCHl" headers in the patch tag language ("PT" or
// "GSTR" form), "SCDl" data blocks {frames (u32 BE), one u32 BE offset per
// channel, the channels' data}, "SCEl" ends.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace sndstream {

// One section as the writer encodes it: the channels' samples, the codec and
// how they are cut into blocks.
struct Section {
    bool generic = false; // "GSTR" form, else "PT"
    u32 rate = 32000;
    s32 codec = 7;    // 7 PCM16, 10 XA, 4 or 22 MT
    s32 unpack = 3;   // the data layout of XA and MT blocks
    u32 block = 1008; // frames a block
    std::vector<std::vector<s16>> channels;
};

// Appends a section's "SCHl" and "SCDl" chunks.
void AppendSection(const Section& s, std::vector<u8>* out);
void AppendChunk(const char type[4], const std::vector<u8>& payload, std::vector<u8>* out);

// Builds a stream file from its description (format in README.md); false
// with a reason naming the line. baseDir resolves sample files.
bool Build(const std::string& text, const std::string& baseDir, std::vector<u8>* out, std::string* err);
// Text that builds the same bytes: every chunk as it stands, with a comment
// describing headers and data blocks. False for a file that is not chunks.
bool Dump(const std::vector<u8>& file, std::string* text, std::string* err);

} // namespace sndstream
