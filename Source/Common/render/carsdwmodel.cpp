// The car shadow model reader. The file is outside input: every value is
// checked before anything is allocated.
#include "render/carsdwmodel.h"

#include "Mem.h"

#include <cmath>
#include <cstring>

// The order is fixed: aTmpl is filled by these indexes, and CARSDW_TEMPLATE_BOT (5) must keep
// landing on "carSdwBot".
const char* const _CarSdw_strTemplateNames[CARSDW_NUM_TEMPLATES] = {
    "carSdwRF",  "carSdwLF",    "carSdwLR",       "carSdwRR",      "carSdwFadeF",
    "carSdwBot", "carSdwFadeB", "carSdwBotFlipL", "carSdwBotFlipR"};

namespace {

// Widening each byte to u32 before the shift keeps p[0] << 24 out of an int's sign bit; bytes 00
// 00 01 2C give 300.
u32 Be32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}
u16 Be16(const u8* p) {
    return u16(p[0] << 8 | p[1]);
}
f32 BeF32(const u8* p) {
    const u32 v = Be32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Keeps only the pointer, so text must outlive the call; the constant false lets callers refuse in
// one return statement.
bool Refuse(const char** why, const char* text) {
    if (why) *why = text;
    return false;
}

// A whole array of n elements of `stride` bytes at `off` lies in the file.
bool Within(u32 size, u32 off, u64 n, u32 stride) {
    // off <= size comes first so that size - off cannot wrap, and the 64-bit n keeps the product
    // from wrapping. Offset 0 is refused even for an empty array.
    return off != 0 && off <= size && n * stride <= u64(size - off);
}

} // namespace

// Works in two passes: the first only reads and refuses, the second allocates and copies using the
// ranges already proved. The opening memset drops any pointers *out still holds, so free a loaded
// model before decoding into it again.
bool CarSdwModelDecode(const void* data, u32 size, CarSdwModel_t* out, const char** why) {
    std::memset(out, 0, sizeof *out);
    const u8* b = static_cast<const u8*>(data);
    if (!b || size < CARSDW_HEADER_SIZE) return Refuse(why, "shorter than its header");
    if (std::memcmp(b, "MSDW", 4) != 0) return Refuse(why, "not an \"MSDW\" shadow model");
    const u32 nTmpl = Be16(b + 4), nPos = Be16(b + 6);
    const u32 pos = Be32(b + 8), uv = Be32(b + 12), tmap = Be32(b + 16), pmap = Be32(b + 20);
    const u32 custom = Be32(b + 24), tmpls = Be32(b + 28);
    if (nPos == 0 || !Within(size, pos, nPos, 12)) return Refuse(why, "positions outside the file");
    if (!Within(size, tmpls, nTmpl, CARSDW_TEMPLATE_SIZE)) return Refuse(why, "templates outside the file");
    if (uv == 0 || uv > size) return Refuse(why, "texture coordinates outside the file");
    if (pmap == 0 || pmap > size) return Refuse(why, "position map outside the file");
    if (tmap > size || custom > size) return Refuse(why, "an offset past the end of the file");
    // The file's own counts don't cover these two arrays, so each is taken to reach the end of the
    // file: with size 1000 and uv 900, 100 / 8 gives 12 whole pairs.
    const u32 nUV = (size - uv) / 8, nPMap = size - pmap;
    for (u32 i = 0; i < nPos * 3; i++)
        if (!std::isfinite(BeF32(b + pos + 4 * i))) return Refuse(why, "a position is not finite");
    // Each name's first template; the ranges of those it uses.
    s32 found[CARSDW_NUM_TEMPLATES];
    for (s32& f : found)
        f = -1;
    for (u32 t = 0; t < nTmpl; t++) {
        const u8* r = b + tmpls + CARSDW_TEMPLATE_SIZE * t;
        // The found[n] < 0 test keeps the first of duplicate names. Comparing at most 16 bytes
        // stays inside the record's name field.
        for (u32 n = 0; n < CARSDW_NUM_TEMPLATES; n++)
            if (found[n] < 0 &&
                std::strncmp(reinterpret_cast<const char*>(r), _CarSdw_strTemplateNames[n], 16) == 0)
                found[n] = s32(t);
    }
    for (u32 n = 0; n < CARSDW_NUM_TEMPLATES; n++) {
        if (found[n] < 0) return Refuse(why, "a named template is missing");
        const u8* r = b + tmpls + CARSDW_TEMPLATE_SIZE * u32(found[n]);
        // These are single bytes widened to u32, so a start plus a count is at most 510 and cannot
        // wrap.
        const u32 verts = r[16], uvAt = r[17], pmAt = r[19];
        if (uvAt + verts > nUV) return Refuse(why, "a template's texture coordinates run past the array");
        if (pmAt + verts > nPMap) return Refuse(why, "a template's position map runs past the array");
        for (u32 j = 0; j < verts; j++) {
            // The map byte is signed: 0xFF means no position, 0x80 to 0xFE are refused, and 127 is
            // the highest index a template can reach.
            const s8 p = s8(b[pmap + pmAt + j]);
            if (p != -1 && (p < 0 || u32(p) >= nPos))
                return Refuse(why, "a position index outside the positions");
            if (!std::isfinite(BeF32(b + uv + 8 * (uvAt + j))) ||
                !std::isfinite(BeF32(b + uv + 8 * (uvAt + j) + 4)))
                return Refuse(why, "a texture coordinate is not finite");
        }
    }
    // Checked: decode.
    out->uNumPos = nPos;
    out->pPos = static_cast<Vec3_t*>(MemAllocMem(nPos * sizeof(Vec3_t), 0, 0));
    bool ok = out->pPos != nullptr;
    for (u32 n = 0; ok && n < CARSDW_NUM_TEMPLATES; n++) {
        const u8* r = b + tmpls + CARSDW_TEMPLATE_SIZE * u32(found[n]);
        CarSdwTmpl_t& t = out->aTmpl[n];
        std::memcpy(t.strName, r, 16);
        t.strName[15] = 0;
        t.uNumVerts = r[16];
        // An empty template keeps the null arrays left by the memset, which CarSdwModelFree skips.
        if (t.uNumVerts == 0) continue;
        t.pUV = static_cast<Vec2_t*>(MemAllocMem(t.uNumVerts * sizeof(Vec2_t), 0, 0));
        t.pPosIdx = static_cast<s32*>(MemAllocMem(t.uNumVerts * sizeof(s32), 0, 0));
        // One of the two may have succeeded; it is already stored in t, so the cleanup below
        // releases it.
        if (!t.pUV || !t.pPosIdx) {
            ok = false;
            break;
        }
        for (u32 j = 0; j < t.uNumVerts; j++) {
            t.pUV[j].vx = BeF32(b + uv + 8 * (r[17] + j));
            t.pUV[j].vy = BeF32(b + uv + 8 * (r[17] + j) + 4);
            t.pPosIdx[j] = s8(b[pmap + r[19] + j]);
        }
    }
    if (!ok) {
        CarSdwModelFree(out);
        return Refuse(why, "out of memory");
    }
    for (u32 i = 0; i < nPos; i++) {
        out->pPos[i].vx = BeF32(b + pos + 12 * i);
        out->pPos[i].vy = BeF32(b + pos + 12 * i + 4);
        out->pPos[i].vz = BeF32(b + pos + 12 * i + 8);
    }
    return true;
}

// Also takes a partly built model, since null pointers are skipped. The final memset leaves
// nothing for a second call to free.
void CarSdwModelFree(CarSdwModel_t* m) {
    for (CarSdwTmpl_t& t : m->aTmpl) {
        if (t.pUV) MemFree(t.pUV);
        if (t.pPosIdx) MemFree(t.pPosIdx);
    }
    if (m->pPos) MemFree(m->pPos);
    std::memset(m, 0, sizeof *m);
}
