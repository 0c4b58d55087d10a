// mkpsys: particle parameter files from a text description, and dumps of
// them. Both layouts (the old one with its fixed 32-node colour ramp for
// versions below "1.0b", the current one) in both byte orders; the game's
// files are little-endian. The text format is described in README.md.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace mkpsys {

using Bytes = std::vector<u8>;

struct Node {
    f32 pos = 0, r = 0, g = 0, b = 0;
};

// One parameter set as stored, field by field.
struct Desc {
    std::string version = "1.0b", name;
    u32 controllerType = 0, termCond = 0;
    f32 termVal = 0;
    u32 motionType = 0, renderType = 0, blendType = 0;
    u32 useLocalXform = 0;
    f32 localTrans[3] = {}, localRot[3] = {}, color[4] = {};
    u32 useColorRamp = 0, interpType = 0, numColors = 0, rampPad = 0;
    std::vector<Node> nodes; // current layout: numColors nodes; old: up to 32, the rest zeros
    f32 mass = 0, bouyancy = 0, gravMul = 0;
    u32 useRoll = 0;
    f32 rollStartRange = 0, rollBaseSpeed = 0, rollSpeedRange = 0, sizeBase = 0, sizeRange = 0,
        particlesPerSec = 0;
    u32 useParticleLimit = 0, particleLimit = 0;
    f32 speed = 0, speedRange = 0;
    u32 useMotionBlur = 0;
    f32 motionBlurLength = 0;
    u32 motionBlurSamples = 0;
    f32 motionSampleFade = 0, dPPS = 0, minPPS = 0, maxPPS = 0, minSpeed = 0, maxSpeed = 0;
    u32 lifespanMin = 0, lifespanMax = 0;
    u32 diffusion = 0;
    f32 diffusionGrowth = 0;
    u32 useFade = 0;
    f32 fadeIn = 0, fadeOut = 0;
    u32 emitterType = 0;
    u32 emitter[64] = {}; // the 256-byte block as 32-bit words
    u32 randEmitVel = 0;
    f32 randEVVec[3] = {};
    u32 useSpeedComp = 0;
    f32 speedCompCoef = 0;
    u32 collisionType = 0;
    u32 collider[32] = {}; // the 128-byte block
    f32 elasticity = 0;
    std::string texName;
    u32 playSpeed = 0;
};

// Whether a version text selects the old layout (below "1.0b").
bool IsOld(const std::string& version);

bool Parse(const std::string& text, Desc* out, std::string* why);
std::string Describe(const Desc& d);
bool Build(const Desc& d, bool bigEndian, Bytes* out, std::string* why);
// Every field read and checked; trailing bytes are refused.
bool Read(const Bytes& file, bool bigEndian, Desc* out, std::string* why);

// The float of a word and back.
u32 Bits(f32 v);
f32 Float(u32 bits);

} // namespace mkpsys
