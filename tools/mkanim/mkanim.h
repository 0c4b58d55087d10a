// mkanim: writer and reader of animation files, their big-file containers
// and skeletons, from the text descriptions in README.md.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace mkanim {

using Bytes = std::vector<u8>;

struct StAnim {
    u16 anim = 0;
    Bytes plugin; // whole block, header included; empty: none
};
struct Trans {
    u16 toFileState = 0, toAnim = 0, fromAnim = 0, start = 0, end = 0;
    Bytes plugin;
};
struct State {
    u16 number = 0;
    Bytes plugin;
    std::vector<StAnim> anims;
    std::vector<Trans> trans;
};
struct Seq {
    u8 frameTime = 16;
    u8 flags = 0;
    std::vector<u16> ops;
};
struct Frame {
    s32 group = -1;
    s16 hip = 0;
    s16 root[3] = {0, 0, 0};
    u8 ext = 0;
    std::vector<s16> angles; // joints x 3
};
struct File {
    u16 model = 0;
    u16 fileNum = 0;
    u16 flags = 0; // extra FileFormat bits
    bool compressed = false;
    u32 bits = 12;
    bool perState = false;
    bool table = false;
    u32 joints = 0;
    std::vector<u8> mirror; // mirror joint of each joint; empty: itself
    std::vector<State> states;
    std::vector<Seq> seqs;
    std::vector<Frame> frames;
};

bool Parse(const std::string& text, File* out, std::string* why);
bool Build(const File& f, Bytes* out, std::string* why);
// A text listing of an animation file (relocated on a copy first).
bool Dump(const Bytes& in, std::string* out, std::string* why);

// Containers: the old one (ModelID, Size, file...) or the new one (entries
// of two headers, each file in its entry's first header); camBlock > 0 puts
// a camera block of that many bytes in front (new format only).
bool BuildBig(bool newFormat, const std::vector<Bytes>& files, u32 camBlock, Bytes* out, std::string* why);

struct Joint {
    std::string name;
    s32 parent = -1;
    f32 pos[3] = {0, 0, 0};
    s16 ref[3] = {0, 0, 0};
};
struct Skel {
    u32 id = 0;
    std::vector<Joint> joints;
};
bool ParseSkel(const std::string& text, Skel* out, std::string* why);
bool BuildSkel(const Skel& s, Bytes* out, std::string* why);

// Quantisation the writer uses: the inverse of value = avg + ((field x range) >> 15).
void NormFor(s16 lo, s16 hi, s16* avg, s16* rng);
u16 Quantise(s16 value, s16 avg, s16 rng, u32 bits);

} // namespace mkanim
