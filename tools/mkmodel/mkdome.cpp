// mkmodel dome: a sky dome, a sphere whose texture runs from the horizon's
// colour to the zenith's above the horizon and is the land's below it (the
// sample tracks have no ground beyond them: a camera looking down past the
// track sees land, not the frames before), in four quadrant batches placed
// as instances under one region.
#include "mkmodel.h"

#include <cmath>
#include <cstring>

namespace mkmodel {

namespace {

constexpr f32 kRadius = 100000.0f; // inside the sky's far plane
constexpr u32 kRings = 8, kSegments = 8, kGradient = 16;

void PutF(Bytes* b, f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    for (int s = 24; s >= 0; s -= 8)
        b->push_back(u8(v >> s));
}

// An RRGGBBAA colour as the texel encoder takes it (red in the low byte).
u32 Texel(u32 rrggbbaa) {
    return rrggbbaa >> 24 | ((rrggbbaa >> 16) & 255) << 8 | ((rrggbbaa >> 8) & 255) << 16 |
           (rrggbbaa & 255) << 24;
}

u32 Mix(u32 a, u32 b, f32 t) {
    u32 out = 0;
    for (int s = 24; s >= 0; s -= 8) {
        const f32 x = f32((a >> s) & 255) * (1.0f - t) + f32((b >> s) & 255) * t;
        out |= u32(x + 0.5f) << s;
    }
    return out;
}

} // namespace

bool BuildDome(bool night, Model* out, std::string* why) {
    Model& m = *out;
    m = Model{};
    m.fileId = 0x544D646C; // "TMdl"
    m.chunks.resize(9);
    const char* ids[] = {"Info", "Text", "Txfm", "Matl", "Geom", "Extn", "Swap", "Inst", "Rint"};
    for (u32 i = 0; i < 9; i++) {
        m.chunks[i].id = ids[i];
        m.chunks[i].version = DefaultVersion(ids[i]);
    }
    Chunk &info = m.chunks[0], &text = m.chunks[1], &txfm = m.chunks[2], &matl = m.chunks[3],
          &geom = m.chunks[4], &extn = m.chunks[5], &swap = m.chunks[6], &inst = m.chunks[7],
          &rint = m.chunks[8];
    info.info = night ? "skydome_night" : "skydome";

    // The gradient: row 0 the land below the horizon, row 1 the horizon, the
    // last row the zenith.
    const u32 horizon = night ? 0x1a2040ffu : 0xc8dcf0ffu, zenith = night ? 0x02040cffu : 0x2a5ab4ffu;
    const u32 land = night ? 0x080a0cffu : 0x7a8a6cffu;
    mktex::Material tm;
    tm.name = "sky_TEX";
    if (!mktex::FormatByName("RGBA8", &tm.format)) {
        *why = "no RGBA8 texel format";
        return false;
    }
    tm.width = 4;
    tm.height = kGradient;
    std::vector<u32> pixels;
    for (u32 y = 0; y < kGradient; y++)
        for (u32 x = 0; x < 4; x++)
            pixels.push_back(Texel(y == 0 ? land : Mix(horizon, zenith, f32(y - 1) / f32(kGradient - 2))));
    if (!mktex::EncodeTexels(tm.format, pixels, tm.width, tm.height, 1, &tm.texels, why)) return false;
    text.text.materials.push_back(tm);
    Xform x;
    x.name = "sky_TEX";
    txfm.xforms.push_back(x);
    matl.materials.push_back(MaterialDef{"skydome_MAT", "common/ComOnePassNL", {"sky_TEX"}, {}});

    // Four quadrants of rings from the nadir up; v follows the elevation
    // above the horizon and stays on the land's row below it.
    SwapNode node;
    node.name = "sky";
    SwapState state;
    state.name = "on";
    InstRegion root;
    for (u32 q = 0; q < 4; q++) {
        Channel pos, uv;
        pos.attr = 9, pos.stride = 12, pos.cnt = 1, pos.type = 4, pos.desc = 3;
        uv.attr = 13, uv.stride = 8, uv.cnt = 1, uv.type = 4, uv.desc = 3;
        f32 lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (u32 r = 0; r <= 2 * kRings; r++) {
            const f32 el = 1.5707963f * (f32(r) / f32(kRings) - 1.0f);
            const f32 row = r < kRings ? 0.0f : 1.0f + f32(r - kRings) * (kGradient - 2) / f32(kRings);
            for (u32 s = 0; s <= kSegments; s++) {
                const f32 az = 1.5707963f * (f32(q) + f32(s) / f32(kSegments));
                // Y-up: y is the height.
                const f32 p[3] = {kRadius * std::cos(el) * std::cos(az), kRadius * std::sin(el),
                                  kRadius * std::cos(el) * std::sin(az)};
                for (u32 k = 0; k < 3; k++) {
                    PutF(&pos.data, p[k]);
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
                PutF(&uv.data, f32(s) / f32(kSegments));
                PutF(&uv.data, (0.5f + row) / f32(kGradient));
            }
        }
        pos.vectors = uv.vectors = u16((2 * kRings + 1) * (kSegments + 1));
        geom.geometry.channels.push_back(pos);
        geom.geometry.channels.push_back(uv);
        Batch b;
        b.material = 0;
        b.extent = s16(q);
        b.channel = u16(2 * q);
        b.nChannels = 2;
        // Faces wound to be seen from inside.
        std::string quads = "quads";
        for (u32 r = 0; r < 2 * kRings; r++)
            for (u32 s = 0; s < kSegments; s++) {
                const u32 a = r * (kSegments + 1) + s, c = a + kSegments + 1;
                quads += " " + std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(c + 1) +
                         " " + std::to_string(a + 1);
            }
        if (!EncodeDisplayList(geom.geometry, &b, {quads}, why)) return false;
        geom.geometry.batches.push_back(b);
        Volume v;
        for (u32 k = 0; k < 3; k++) {
            v.v[k] = lo[k];
            v.v[4 + k] = hi[k];
            v.v[8 + k] = (lo[k] + hi[k]) / 2.0f;
        }
        v.v[3] = v.v[7] = v.v[11] = 1.0f;
        v.v[12] = std::sqrt((hi[0] - lo[0]) * (hi[0] - lo[0]) + (hi[1] - lo[1]) * (hi[1] - lo[1]) +
                            (hi[2] - lo[2]) * (hi[2] - lo[2])) /
                  2.0f;
        extn.extents.push_back(v);
        state.refs.push_back(u16(q));
        inst.instances.nodes.push_back({u16(q), u16(q + 1)});
        InstDef def;
        def.refGeom = s16(q);
        inst.instances.defs.push_back(def);
        Lod lod;
        lod.volume = v;
        lod.refs[0].push_back({u16(q), 0});
        rint.lods.push_back(lod);
        root.junctions.push_back({0, u16(q)});
    }
    Volume all;
    const f32 whole[13] = {-kRadius, -kRadius, -kRadius, 1, kRadius, kRadius, kRadius,
                           1,        0,        0,        0, 1,       kRadius};
    std::memcpy(all.v, whole, sizeof(whole));
    extn.extents.push_back(all);
    root.volume = all;
    rint.regions.push_back(root);
    state.orig = u32(state.refs.size());
    node.states.push_back(state);
    swap.swap.push_back(node);
    return true;
}

} // namespace mkmodel
