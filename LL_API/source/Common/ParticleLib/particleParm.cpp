// The particle parameter file: one kind of system, read field by field in
// either byte order into a parameter set. Every read is checked against the
// image; texts are cut at their field's end.
#include "ParticleLib.h"

#include <cstring>

namespace {

// Once a read does not fit, ok goes false and stays so: later reads yield zeros and no longer
// advance. ParticleParmLoad can therefore run straight through its fields and test ok once at the
// end.
struct PartCursor {
    const u8* p;
    u32 left;
    bool swap; // reverse every field of two or more bytes
    bool ok;
};

// n bytes, reversed as a whole when swapping; zeros once the image ends.
void PartRead(PartCursor* c, void* out, u32 n) {
    // The length is tested before anything is copied, and the output is zeroed on failure so that
    // PartRead32 and its siblings never return an unset local.
    if (!c->ok || c->left < n) {
        c->ok = false;
        std::memset(out, 0, n);
        return;
    }
    auto* o = static_cast<u8*>(out);
    // With swap set, the bytes 00 00 01 02 are stored as 02 01 00 00, which a little-endian host
    // reads as 258.
    for (u32 i = 0; i < n; i++)
        o[i] = c->swap ? c->p[n - 1 - i] : c->p[i];
    c->p += n;
    c->left -= n;
}
u8 PartRead8(PartCursor* c) {
    u8 v;
    PartRead(c, &v, 1);
    return v;
}
u16 PartRead16(PartCursor* c) {
    u16 v;
    PartRead(c, &v, 2);
    return v;
}
u32 PartRead32(PartCursor* c) {
    u32 v;
    PartRead(c, &v, 4);
    return v;
}
f32 PartReadF32(PartCursor* c) {
    f32 v;
    PartRead(c, &v, 4);
    return v;
}
// Read one component at a time, since reversing all 12 bytes as a whole would also exchange vx and
// vz.
void PartReadVec3(PartCursor* c, Vec3_t* v) {
    v->vx = PartReadF32(c);
    v->vy = PartReadF32(c);
    v->vz = PartReadF32(c);
}
void PartReadVec4(PartCursor* c, Vec4_t* v) {
    v->vx = PartReadF32(c);
    v->vy = PartReadF32(c);
    v->vz = PartReadF32(c);
    v->vw = PartReadF32(c);
}
// A text field: never reversed, cut at the field's end.
void PartReadText(PartCursor* c, char* out, u32 n) {
    // PartRead would reverse the characters, so swapping is switched off for this one read and put
    // back for the numbers that follow.
    const bool swap = c->swap;
    c->swap = false;
    PartRead(c, out, n);
    c->swap = swap;
    out[n - 1] = '\0';
}
// A block of `size` bytes of which only the type's first `words` 32-bit
// words are kept.
void PartReadWords(PartCursor* c, u8* out, u32 words, u32 size) {
    for (u32 i = 0; i < words; i++) {
        const u32 w = PartRead32(c);
        std::memcpy(out + 4 * i, &w, 4);
    }
    // The rest of the block is stepped over so that the next field starts at the same offset
    // whatever the type. A cone keeps 16 bytes and skips the remainder. The subtraction is
    // unsigned, so size must be at least 4 * words.
    if (!c->ok || c->left < size - 4 * words) {
        c->ok = false;
        return;
    }
    c->p += size - 4 * words;
    c->left -= size - 4 * words;
}
void PartReadEmitter(PartCursor* c, PEmitterTypeT type, PEmitterDataT* out) {
    u32 words = 0;
    switch (type) {
    case PET_POINT:
        words = 3;
        break;
    case PET_DIRECTED:
        words = 6;
        break;
    case PET_CONE:
        words = 4;
        break;
    case PET_LINESEG:
        words = 18;
        break;
    // An unknown type keeps no words: its data stays at the zeros set by ParticleParmLoad, and the
    // whole block is still skipped.
    default:
        break;
    }
    PartReadWords(c, out->raw, words, PSYS_EMITTER_DATA_SIZE);
}
void PartReadCollision(PartCursor* c, PCollisionTypeT type, PCollisionDataT* out) {
    // A plane's last two words are read and not used.
    u8 words[9 * 4];
    const u32 n = type == PCOL_GROUNDPLANE ? 1 : type == PCOL_PLANE ? 9 : 0;
    PartReadWords(c, words, n, PSYS_COLLISION_DATA_SIZE);
    // A plane has 9 words read but 7 copied, 28 bytes in all; a type without a record copies
    // nothing.
    const u32 keep = type == PCOL_PLANE ? 7 : n;
    std::memcpy(out->raw, words, 4 * keep);
}

} // namespace

bool ParticleParmLoad(ParticleSysParm_t* pSysParm, const void* data, u32 size, u8 isLilEnd) {
    // Cleared up front so that null data, and the parts of the emitter and collision blocks that a
    // type does not fill, leave zeros behind.
    std::memset(static_cast<void*>(pSysParm), 0, sizeof *pSysParm);
    if (!data) return false;
    // Swapping is on when isLilEnd is 0, so the host is taken to be little-endian.
    PartCursor c = {static_cast<const u8*>(data), size, isLilEnd == 0, true};
    ParticleSysObjT& s = pSysParm->SysDef;
    // The image has no padding between fields, so the order and width of these reads are the
    // format itself. Moving or resizing one shifts everything after it.
    PartReadText(&c, s.version, sizeof s.version);
    PartReadText(&c, s.name, sizeof s.name);
    s.controllerType = PControllerTypeT(PartRead32(&c));
    s.termCond = PSelfTermTypeT(PartRead32(&c));
    s.termVal = PartReadF32(&c);
    s.motionType = PMotionTypeT(PartRead32(&c));
    s.renderType = PRenderTypeT(PartRead32(&c));
    s.blendType = PBlendTypeT(PartRead32(&c));
    s.useLocalXform = PartRead8(&c);
    PartReadVec3(&c, &s.localTrans);
    PartReadVec3(&c, &s.localRot);
    PartReadVec4(&c, &s.color);
    s.useColorRamp = PartRead8(&c);

    ColorRampParmT ramp = {};
    ramp.interpType = ColorInterpTypeT(PartRead32(&c));
    ramp.numColors = PartRead16(&c);
    // Applies to both layouts. Failing here also keeps the node loop below from running past
    // colorArray.
    if (ramp.numColors > COLOR_RAMP_MAX_NODES) c.ok = false;
    // A plain text comparison: "1.0a" and an empty version count as old, while "1.0b" and "1.1"
    // take the newer layout.
    const bool old = std::strcmp(s.version, "1.0b") < 0;
    u32 nodes = ramp.numColors;
    // Old images have two extra bytes and a 128-byte block ahead of the nodes, then the full node
    // table. Newer ones store just numColors nodes of 16 bytes, so 3 colors take 48 bytes.
    if (old) {
        ramp.pad0 = PartRead16(&c);
        u8 skipped[128];
        PartRead(&c, skipped, sizeof skipped);
        nodes = COLOR_RAMP_MAX_NODES; // all 32, whatever the count says
    }
    for (u32 i = 0; i < nodes && c.ok; i++) {
        ramp.colorArray[i].parm = PartReadF32(&c);
        PartReadVec3(&c, &ramp.colorArray[i].color);
    }

    s.mass = PartReadF32(&c);
    s.bouyancy = PartReadF32(&c);
    s.gravMul = PartReadF32(&c);
    s.useRoll = PartRead8(&c);
    s.rollStartRange = PartReadF32(&c);
    s.rollBaseSpeed = PartReadF32(&c);
    s.rollSpeedRange = PartReadF32(&c);
    s.sizeBase = PartReadF32(&c);
    s.sizeRange = PartReadF32(&c);
    s.particlesPerSec = PartReadF32(&c);
    s.useParticleLimit = PartRead8(&c);
    s.particleLimit = PartRead32(&c);
    s.speed = PartReadF32(&c);
    s.speedRange = PartReadF32(&c);
    s.useMotionBlur = PartRead8(&c);
    s.motionBlurLength = PartReadF32(&c);
    s.motionBlurSamples = PartRead16(&c);
    s.motionSampleFade = PartReadF32(&c);
    s.dPPS = PartReadF32(&c);
    s.minPPS = PartReadF32(&c);
    s.maxPPS = PartReadF32(&c);
    s.minSpeed = PartReadF32(&c);
    s.maxSpeed = PartReadF32(&c);
    s.lifespanMin = PartRead32(&c);
    s.lifespanMax = PartRead32(&c);
    s.diffusion = PartRead8(&c);
    s.diffusionGrowth = PartReadF32(&c);
    s.useFade = PartRead8(&c);
    s.fadeIn = PartReadF32(&c);
    s.fadeOut = PartReadF32(&c);
    s.emitterType = PEmitterTypeT(PartRead32(&c));
    PartReadEmitter(&c, s.emitterType, &s.emitterData);
    s.randEmitVel = PartRead8(&c);
    PartReadVec3(&c, &s.randEVVec);
    s.useSpeedComp = PartRead8(&c);
    s.speedCompCoef = PartReadF32(&c);
    s.collisionType = PCollisionTypeT(PartRead32(&c));
    PartReadCollision(&c, s.collisionType, &s.collisionData);
    s.elasticity = PartReadF32(&c);
    PartReadText(&c, s.texName, sizeof s.texName);
    s.playSpeed = PartRead16(&c);

    // One test covers every read above; a short image gives the caller a zeroed set, not a
    // half-filled one.
    if (!c.ok) {
        std::memset(static_cast<void*>(pSysParm), 0, sizeof *pSysParm);
        return false;
    }
    s.uUserFlags = 0;
    // The flags are written as '!' marks in the first two characters of the texture name: "!a"
    // sets the first flag, "a!" the second and "!!a" both. The marks stay in texName.
    if (s.texName[0] == '!') s.uUserFlags |= PSYS_FLAG_BASIS_VECTORS;
    if (s.texName[0] != '\0' && s.texName[1] == '!') s.uUserFlags |= PSYS_FLAG_EXPIRE_OLD;
    ColorRampInitParms(&pSysParm->colorRamp, &ramp);
    return true;
}
