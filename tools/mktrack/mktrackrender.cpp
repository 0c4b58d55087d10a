// mktrack render: the track's render model ("tk_rend.dat" entry) from the
// physical track. Model space is Y-up feet: a game point (x, y, z) is stored
// as (x, z, -y), so the renderer's quarter turn about X lands each vertex on
// its world point. Physics metres divided by 0.3048 are exactly that space.
#include "mktracklib.h"
#include "mktrackrender.h"

#include "terflib.h"
#include "texel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace mktrack {

namespace {

constexpr f32 kFeetPerMetre = 1.0f / 0.3048f;
constexpr u32 kSectors = 8;
constexpr u32 kFlyTicks = 360;

enum Group : u32 {
    GROUP_ROAD = 0,
    GROUP_MARKS = 1,
    GROUP_WALLS = 2,
    GROUP_POLES = 3,
    GROUP_GLASS = 4,
    GROUP_PITS = 5,
    GROUP_FENCE = 6,
    GROUP_PIT_SIGNS = 7,
    GROUP_BILLBOARDS = 8,
    GROUP_COUNT = 9
};

// Materials, in the order of their textures (transform i and texture
// information i belong to texture i).
struct Mat {
    const char* material;
    const char* texture;
    u32 colour; // RGBA
};
const Mat kMats[] = {
    {"road_MAT", "road_TEX", 0x505458ff},
    {"apron_MAT", "apron_TEX", 0x6e6a60ff},
    {"boost_MAT", "boost_TEX", 0xffb020ff},
    {"lines_MAT", "lines_TEX", 0xf0f0f0ff},
    {"wall_MAT", "wall_TEX", 0xb8b8c0ff},
    {"pole_MAT", "pole_TEX", 0x404048ff},
    {"glass_MAT", "glass_TEX", 0x8cc8ff80},
    {"pit_MAT", "pit_TEX", 0xc03030ff},
    {"fence_MAT", "fence_TEX", 0xa0a0a0c0},
    {"PRIMARY_OWNER_BILLBOARD_MAT", "Billboard1_TEX", 0xffffffff},
    {"SECONDARY_OWNER_BILLBOARD_MAT", "Billboard2_TEX", 0xffffffff},
};
enum : s16 { M_ROAD, M_APRON, M_BOOST, M_LINES, M_WALL, M_POLE, M_GLASS, M_PIT, M_FENCE, M_BB1, M_BB2 };

struct V {
    f32 p[3]; // model space, feet
    f32 uv[2];
};
struct Piece {
    u32 group;
    s16 material;
    s32 sector; // -1: not part of a sector region
    std::vector<V> tris;
};

// A game point (feet, Z-up) in model space.
V ModelPoint(f32 x, f32 y, f32 z, f32 u, f32 v) {
    return V{{x, z, -y}, {u, v}};
}

void Quad(Piece* p, const V& a, const V& b, const V& c, const V& d) {
    for (const V* v : {&a, &b, &c, &a, &c, &d})
        p->tris.push_back(*v);
}

// An upright quad between two ground points from z0 to z1.
void Upright(Piece* p, f32 x0, f32 y0, f32 x1, f32 y1, f32 z0, f32 z1) {
    const f32 len = std::hypot(x1 - x0, y1 - y0) / 10.0f;
    Quad(p, ModelPoint(x0, y0, z0, 0, 0), ModelPoint(x1, y1, z0, len, 0), ModelPoint(x1, y1, z1, len, 1),
         ModelPoint(x0, y0, z1, 0, 1));
}

void Put32(mkmodel::Bytes* b, u32 v) {
    for (int s = 24; s >= 0; s -= 8)
        b->push_back(u8(v >> s));
}
void PutF(mkmodel::Bytes* b, f32 f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}

mkmodel::Volume Bounds(const std::vector<V>& vs) {
    f32 lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const V& v : vs)
        for (u32 k = 0; k < 3; k++) {
            lo[k] = std::min(lo[k], v.p[k]);
            hi[k] = std::max(hi[k], v.p[k]);
        }
    mkmodel::Volume out;
    f32 r2 = 0;
    for (u32 k = 0; k < 3; k++) {
        out.v[k] = lo[k];
        out.v[4 + k] = hi[k];
        out.v[8 + k] = (lo[k] + hi[k]) / 2.0f;
        r2 += (hi[k] - lo[k]) * (hi[k] - lo[k]) / 4.0f;
    }
    out.v[3] = out.v[7] = out.v[11] = 1.0f;
    out.v[12] = std::sqrt(r2);
    return out;
}

// The reference line's control points, sampled at a fraction of the lap
// along its polyline (feet, Z-up).
struct Line {
    std::vector<Vec3_t> pts;
    std::vector<f32> cum;
    Vec3_t At(f32 f) const {
        const f32 s = std::fmod(f, 1.0f) * cum.back();
        size_t i = size_t(std::upper_bound(cum.begin(), cum.end(), s) - cum.begin());
        i = std::clamp<size_t>(i, 1, pts.size() - 1);
        const f32 seg = cum[i] - cum[i - 1], t = seg > 0 ? (s - cum[i - 1]) / seg : 0.0f;
        const Vec3_t& a = pts[i - 1];
        const Vec3_t& b = pts[i];
        return Vec3_t{a.vx + t * (b.vx - a.vx), a.vy + t * (b.vy - a.vy), a.vz + t * (b.vz - a.vz)};
    }
};

mkmodel::CurveBlock FlyCurve(const Line& line, f32 ahead, f32 up) {
    mkmodel::CurveBlock b;
    b.joint = "camera";
    std::vector<Vec3_t> pts;
    for (u32 i = 0; i < kFlyTicks; i++) {
        Vec3_t p = line.At(f32(i) / f32(kFlyTicks) + ahead);
        p.vz += up;
        pts.push_back(p);
    }
    for (u32 axis = 0; axis < 3; axis++) {
        mkmodel::CurveChannel c;
        c.name = std::string("t") + char('x' + axis);
        c.start = 0.0f;
        c.end = (f32(kFlyTicks) - 0.5f) / 60.0f;
        for (u32 i = 0; i < kFlyTicks; i++) {
            // Metres in the Y-up frame.
            const Vec3_t& p = pts[i];
            const f32 model[3] = {p.vx, p.vz, -p.vy};
            mkmodel::CurveSeg g;
            g.step = 1;
            g.value = model[axis] * 0.3048f;
            g.time[0] = i == 0 ? 0.0f : (f32(i) - 0.5f) / 60.0f;
            c.segs.push_back(g);
        }
        b.channels.push_back(c);
    }
    return b;
}

mkmodel::Light Lamp(u32 type, const char* name, const f32 colour[3], const f32 dirGame[3]) {
    mkmodel::Light l;
    l.type = type;
    l.name = name;
    for (u32 k = 0; k < 3; k++)
        l.v[k] = colour[k];
    l.v[3] = 1.0f;
    // The game's direction (x, y, z) as the chunk stores it: (x, z, -y).
    l.v[12] = dirGame[0];
    l.v[13] = dirGame[2];
    l.v[14] = -dirGame[1];
    l.v[18] = 1.0f;
    return l;
}

} // namespace

bool BuildRender(const Options& o, const Track& t, mkmodel::Model* out, std::string* why) {
    Decoded d;
    if (!Decode(t.entry, false, &d, why)) return false;
    const ptrack_AI_table_t& ref = d.hdr->pAIBezierArray[0];
    Line line;
    // The picture follows the road, below the lines: the end points down
    // on it, each middle halfway between its ends.
    for (u32 i = 0; i < u32(ref.NumCVs); i++)
        line.pts.push_back(Vec3_t{ref.pCVs[i].vx, ref.pCVs[i].vy, ref.pCVs[i].vz - f32(kLineLift)});
    for (size_t i = 1; i + 1 < line.pts.size(); i += 2)
        line.pts[i].vz = 0.5f * (line.pts[i - 1].vz + line.pts[i + 1].vz);
    line.cum.push_back(0.0f);
    for (size_t i = 1; i < line.pts.size(); i++) {
        const Vec3_t& a = line.pts[i - 1];
        const Vec3_t& b = line.pts[i];
        line.cum.push_back(line.cum.back() +
                           std::sqrt((b.vx - a.vx) * (b.vx - a.vx) + (b.vy - a.vy) * (b.vy - a.vy) +
                                     (b.vz - a.vz) * (b.vz - a.vz)));
    }
    if (line.pts.size() < 3 || !(line.cum.back() > 0.0f)) {
        *why = "the reference line is too short for a render model";
        return false;
    }
    const bool ccw = SignedArea(&ref) > 0.0;

    // Soup surfaces by sector: the reference control point nearest each
    // triangle's centre decides its sector.
    std::vector<Piece> pieces;
    auto piece = [&](u32 group, s16 material, s32 sector) -> Piece& {
        for (Piece& p : pieces)
            if (p.group == group && p.material == material && p.sector == sector) return p;
        pieces.push_back(Piece{group, material, sector, {}});
        return pieces.back();
    };
    for (const Triangle& tri : t.soup) {
        s16 mat;
        u32 group = GROUP_ROAD;
        if (tri.surface == 0)
            mat = M_ROAD;
        else if (tri.surface == 7)
            mat = M_APRON;
        else if (tri.surface == 3)
            mat = M_BOOST;
        else if (tri.surface == 9)
            mat = M_WALL, group = GROUP_WALLS;
        else
            continue; // the death plane is not drawn
        V v[3];
        f32 c[3] = {};
        for (u32 k = 0; k < 3; k++) {
            const f32 metres[3] = {tri.v[k].vx, tri.v[k].vy, tri.v[k].vz};
            for (u32 a = 0; a < 3; a++) {
                v[k].p[a] = metres[a] * kFeetPerMetre;
                c[a] += v[k].p[a] / 3.0f;
            }
            // Planar texture coordinates in the ground plane, walls by height.
            v[k].uv[0] = v[k].p[0] / 20.0f + (group == GROUP_WALLS ? v[k].p[2] / 20.0f : 0.0f);
            v[k].uv[1] = group == GROUP_WALLS ? v[k].p[1] / 15.0f : v[k].p[2] / 20.0f;
        }
        // Nearest control point (game x = model x, game y = -model z).
        size_t best = 0;
        f32 bestD = 1e30f;
        for (size_t i = 0; i < line.pts.size(); i++) {
            const f32 dx = line.pts[i].vx - c[0], dy = line.pts[i].vy + c[2];
            if (dx * dx + dy * dy < bestD) bestD = dx * dx + dy * dy, best = i;
        }
        const s32 sector = s32(best * kSectors / line.pts.size());
        for (const V& x : v)
            piece(group, mat, sector).tris.push_back(x);
    }

    // The start/finish line and lane marks across the road at control point 0.
    const Vec3_t s0 = line.pts[0], s1 = line.pts[1];
    f32 fx = s1.vx - s0.vx, fy = s1.vy - s0.vy;
    const f32 fl = std::hypot(fx, fy);
    fx /= fl, fy /= fl;
    const f32 rx = fy, ry = -fx; // right of travel
    const f32 half = o.width / 2.0f;
    {
        Piece& p = piece(GROUP_MARKS, M_LINES, -1);
        const f32 z = s0.vz + 0.1f;
        auto at = [&](f32 along, f32 across) {
            return ModelPoint(s0.vx + fx * along + rx * across, s0.vy + fy * along + ry * across, z,
                              across / 10.0f, along / 10.0f);
        };
        Quad(&p, at(-1.5f, -half), at(-1.5f, half), at(1.5f, half), at(1.5f, -half));
        for (f32 lane : {-half / 3.0f, half / 3.0f})
            for (f32 along = 20.0f; along < 200.0f; along += 40.0f)
                Quad(&p, at(along, lane - 0.5f), at(along, lane + 0.5f), at(along + 20.0f, lane + 0.5f),
                     at(along + 20.0f, lane - 0.5f));
    }
    // Outside the outer edge: the fence above the wall, the press box's
    // glass, the owners' billboards and, with lights, the poles. Inside: the
    // pit objects.
    const f32 side = ccw ? 1.0f : -1.0f; // the outside of a left-turning course is right of travel
    for (size_t i = 0; i + 2 < line.pts.size(); i += 2) {
        const Vec3_t& a = line.pts[i];
        const Vec3_t& b = line.pts[i + 2];
        f32 dx = b.vx - a.vx, dy = b.vy - a.vy;
        const f32 l = std::hypot(dx, dy);
        if (l <= 0.0f) continue;
        dx /= l, dy /= l;
        const f32 ox = dy * side, oy = -dx * side, e = half + 0.5f;
        const s32 sector = s32(i * kSectors / line.pts.size());
        Upright(&piece(GROUP_FENCE, M_FENCE, sector), a.vx + ox * e, a.vy + oy * e, b.vx + ox * e,
                b.vy + oy * e, a.vz + 15.0f, a.vz + 30.0f);
        if (o.lights && i % 8 == 0) {
            const f32 px = a.vx + ox * (e + 12.0f), py = a.vy + oy * (e + 12.0f);
            Piece& p = piece(GROUP_POLES, M_POLE, sector);
            Upright(&p, px - 1, py, px + 1, py, a.vz, a.vz + 60.0f);
            Upright(&p, px, py - 1, px, py + 1, a.vz, a.vz + 60.0f);
        }
    }
    {
        const f32 e = half + 40.0f;
        const f32 ox = rx * side, oy = ry * side;
        Upright(&piece(GROUP_GLASS, M_GLASS, -1), s0.vx + ox * e - fx * 30, s0.vy + oy * e - fy * 30,
                s0.vx + ox * e + fx * 30, s0.vy + oy * e + fy * 30, s0.vz + 35.0f, s0.vz + 45.0f);
        Upright(&piece(GROUP_BILLBOARDS, M_BB1, -1), s0.vx + ox * e + fx * 60, s0.vy + oy * e + fy * 60,
                s0.vx + ox * e + fx * 100, s0.vy + oy * e + fy * 100, s0.vz + 20.0f, s0.vz + 35.0f);
        Upright(&piece(GROUP_BILLBOARDS, M_BB2, -1), s0.vx + ox * e - fx * 100, s0.vy + oy * e - fy * 100,
                s0.vx + ox * e - fx * 60, s0.vy + oy * e - fy * 60, s0.vz + 20.0f, s0.vz + 35.0f);
        const f32 ix = -ox * (half + 8.0f), iy = -oy * (half + 8.0f);
        for (u32 g : {GROUP_PITS, GROUP_PIT_SIGNS})
            Upright(&piece(g, M_PIT, -1), s0.vx + ix + fx * 20, s0.vy + iy + fy * 20, s0.vx + ix + fx * 60,
                    s0.vy + iy + fy * 60, s0.vz, s0.vz + (g == GROUP_PITS ? 4.0f : 10.0f));
    }
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.group != b.group ? a.group < b.group : a.sector < b.sector;
    });

    mkmodel::Model& m = *out;
    m = mkmodel::Model{};
    m.fileId = 0x544D646C; // "TMdl"
    m.chunks.reserve(16);  // the references below stay valid
    auto chunk = [&](const char* id) -> mkmodel::Chunk& {
        m.chunks.emplace_back();
        m.chunks.back().id = id;
        const u8 v = mkmodel::DefaultVersion(id);
        m.chunks.back().version = v == 0xFF ? 0 : v; // curve chunks are version 0
        return m.chunks.back();
    };
    chunk("Info").info = "track";

    // Textures, their transforms and wraps.
    mkmodel::Chunk& text = chunk("Text");
    for (const Mat& k : kMats) {
        mktex::Material tm;
        tm.name = k.texture;
        mktex::FormatByName("RGBA8", &tm.format);
        tm.width = tm.height = 4;
        // Stored in the storage type's tile order (RGBA8: AR then GB pairs).
        if (!mktex::EncodeTexels(tm.format,
                                 std::vector<u32>(16, TexelPack(k.colour >> 24, (k.colour >> 16) & 255,
                                                                (k.colour >> 8) & 255, k.colour & 255)),
                                 4, 4, 1, &tm.texels, why))
            return false;
        text.text.materials.push_back(tm);
    }
    mkmodel::Chunk& txfm = chunk("Txfm");
    mkmodel::Chunk& tinf = chunk("Tinf");
    for (const Mat& k : kMats) {
        mkmodel::Xform x;
        x.name = k.texture;
        txfm.xforms.push_back(x);
        tinf.texInfos.push_back(mkmodel::TexInfo{k.texture, 1, 1});
    }
    mkmodel::Chunk& matl = chunk("Matl");
    for (const Mat& k : kMats)
        matl.materials.push_back(mkmodel::MaterialDef{k.material, "common/ComOnePassNL", {k.texture}, {}});

    // One batch per piece: its own position and texture-coordinate arrays.
    mkmodel::Chunk& geom = chunk("Geom");
    mkmodel::Chunk& extn = chunk("Extn");
    for (size_t b = 0; b < pieces.size(); b++) {
        const Piece& p = pieces[b];
        if (p.tris.size() > 0xFFFF) {
            *why = "a render batch holds more than 65535 vertices";
            return false;
        }
        mkmodel::Channel pos, uv;
        pos.attr = 9, pos.stride = 12, pos.cnt = 1, pos.type = 4, pos.desc = 3;
        uv.attr = 13, uv.stride = 8, uv.cnt = 1, uv.type = 4, uv.desc = 3;
        for (const V& v : p.tris) {
            for (f32 f : v.p)
                PutF(&pos.data, f);
            for (f32 f : v.uv)
                PutF(&uv.data, f);
        }
        pos.vectors = uv.vectors = u16(p.tris.size());
        geom.geometry.channels.push_back(pos);
        geom.geometry.channels.push_back(uv);
        mkmodel::Batch batch;
        batch.material = p.material;
        batch.extent = s16(b);
        batch.channel = u16(2 * b);
        batch.nChannels = 2;
        std::string tris = "tris";
        for (size_t i = 0; i < p.tris.size(); i++)
            tris += " " + std::to_string(i);
        if (!mkmodel::EncodeDisplayList(geom.geometry, &batch, {tris}, why)) return false;
        geom.geometry.batches.push_back(batch);
        extn.extents.push_back(Bounds(p.tris));
    }
    std::vector<V> all;
    for (const Piece& p : pieces)
        all.insert(all.end(), p.tris.begin(), p.tris.end());
    extn.extents.push_back(Bounds(all));

    // Render groups: swap node g draws its group's batches.
    mkmodel::Chunk& swap = chunk("Swap");
    for (u32 g = 0; g < GROUP_COUNT; g++) {
        mkmodel::SwapNode n;
        n.name = "group" + std::to_string(g);
        mkmodel::SwapState s;
        s.name = "on";
        for (size_t b = 0; b < pieces.size(); b++)
            if (pieces[b].group == g) s.refs.push_back(u16(b));
        s.orig = u32(s.refs.size());
        n.states.push_back(s);
        swap.swap.push_back(n);
    }

    // One instance per batch, in a region tree by sector: the root holds the
    // sector regions and the batches of no sector.
    mkmodel::Chunk& inst = chunk("Inst");
    mkmodel::Chunk& rint = chunk("Rint");
    rint.regions.emplace_back();
    rint.regions[0].volume = Bounds(all);
    for (u32 s = 0; s < kSectors; s++) {
        std::vector<V> vs;
        for (const Piece& p : pieces)
            if (p.sector == s32(s)) vs.insert(vs.end(), p.tris.begin(), p.tris.end());
        if (vs.empty()) continue;
        const u16 r = u16(rint.regions.size());
        rint.regions.emplace_back();
        rint.regions.back().volume = Bounds(vs);
        rint.regions[0].junctions.push_back({r, 0xFFFF});
        for (size_t b = 0; b < pieces.size(); b++)
            if (pieces[b].sector == s32(s)) rint.regions[r].junctions.push_back({0, u16(b)});
    }
    for (size_t b = 0; b < pieces.size(); b++) {
        inst.instances.nodes.push_back({u16(b), u16(b + 1)});
        mkmodel::InstDef def;
        def.refGeom = s16(b);
        inst.instances.defs.push_back(def);
        mkmodel::Lod lod;
        lod.volume = extn.extents[b];
        lod.refs[0].push_back({u16(b), 0});
        rint.lods.push_back(lod);
        if (pieces[b].sector < 0) rint.regions[0].junctions.push_back({0, u16(b)});
    }

    // Lights: ambient, sun and fill; dimmer at night (the tracks with lights).
    mkmodel::Chunk& lite = chunk("Lite");
    const f32 k = o.lights ? 0.45f : 1.0f;
    const f32 amb[3] = {0.35f * k, 0.35f * k, 0.4f * k}, sun[3] = {1.0f * k, 0.95f * k, 0.85f * k},
              fill[3] = {0.3f * k, 0.3f * k, 0.35f * k};
    const f32 sunDir[3] = {-0.3f, 0.2f, -0.93f}, fillDir[3] = {0.5f, -0.4f, -0.77f}, none[3] = {0, 0, 0};
    lite.lights = {Lamp(0, "ambient", amb, none), Lamp(1, "sun", sun, sunDir),
                   Lamp(2, "fill", fill, fillDir)};

    // The fly-over: look-at (block 0) a tenth of a lap ahead of the position
    // (block 1), which flies 80 ft above the reference line.
    mkmodel::Chunk& acam = chunk("Acam");
    acam.curves = {FlyCurve(line, 0.1f, 5.0f), FlyCurve(line, 0.0f, 80.0f)};
    // Locators of the track's placed objects are added here, by the objects list.
    return true;
}

bool WriteRender(const std::string& dir, const mkmodel::Model& m, std::string* why) {
    mkmodel::Bytes bytes;
    if (!mkmodel::Build(m, &bytes, why)) return false;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    terf::Entry e;
    if (!terf::MakeEntry("track", bytes, 0, &e, why)) return false;
    terf::Bytes file;
    if (!terf::Build({e}, terf::PackOptions{}, &file, why)) return false;
    if (!terf::WriteFile(dir + "/tk_rend.dat", file)) {
        *why = "cannot write " + dir + "/tk_rend.dat";
        return false;
    }
    return true;
}

} // namespace mktrack
