// The disc's render data of the tracks: "tk_rend.dat" (entry i the render
// model of physical track i, by mktrack render), "tk_sky.dat" (dome i for
// 'DHPT' i, a night dome where 'TINT' is set) and "driver_billboards.dat"
// (one texture library per driver id, each with its "Billboard_TEX"), with
// the rules that each 'IKRT', 'DHPT' and owner names an entry that loads.
#include "mkdisclib.h"

#include "GCmp.h"
#include "mkmodel.h"
#include "mktex.h"
#include "terflib.h"
#include "texel.h"

#include <cmath>
#include <string>
#include <vector>

namespace mkdisc {

namespace {

bool Fail(std::string* pErr, const std::string& message) {
    *pErr = message;
    return false;
}

// A model the game's checks would take: every offset and count in range
// ("TMdl", chunks that read back), with swap nodes and instances to draw.
bool ModelLoads(const Bytes& b, std::string* why) {
    mkmodel::Model m;
    if (!mkmodel::Read(b, &m, why)) return false;
    if (m.fileId != 0x544D646Cu) return Fail(why, "not a model resource (\"TMdl\")");
    bool inst = false, rint = false;
    for (const mkmodel::Chunk& c : m.chunks) {
        inst |= c.id == "Inst";
        rint |= c.id == "Rint";
    }
    if (!inst || !rint) return Fail(why, "no instances or no region tree");
    return true;
}

Bytes BillboardLibrary(u32 driver, std::string* pErr) {
    // A colour of the driver's own from the id.
    const u32 colour = 0x000000ffu | ((0x40u + 37u * driver) & 0xff) << 24 |
                       ((0x80u + 71u * driver) & 0xff) << 16 | ((0xc0u + 113u * driver) & 0xff) << 8;
    mktex::Resource r;
    mktex::Material tm;
    tm.name = "Billboard_TEX";
    Bytes out;
    if (!mktex::FormatByName("RGBA8", &tm.format)) return out;
    tm.width = tm.height = 8;
    const u32 texel = TexelPack(colour >> 24, (colour >> 16) & 255, (colour >> 8) & 255, colour & 255);
    if (!mktex::EncodeTexels(tm.format, std::vector<u32>(64, texel), 8, 8, 1, &tm.texels, pErr)) return out;
    r.materials.push_back(tm);
    mktex::Build(r, &out, pErr);
    return out;
}

// A texel of the encoder's pixel layout; alpha a from 0 to 1.
u32 Rgba(u32 r, u32 g, u32 b, f32 a) {
    const f32 c = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
    return TexelPack(r, g, b, u32(c * 255.0f + 0.5f));
}

// A lens-flare texture library: one 32 x 32 "Flare_TEX" of colour (r, g, b)
// whose alpha falls from the centre by the given shape: 0 a soft glow, 1 a
// disc with a soft rim, 2 a ring, 3 a glow with four rays.
bool FlareLibrary(u32 r, u32 g, u32 b, u32 shape, Bytes* out, std::string* pErr) {
    constexpr u32 n = 32;
    std::vector<u32> px(n * n);
    for (u32 y = 0; y < n; y++)
        for (u32 x = 0; x < n; x++) {
            const f32 dx = (f32(x) + 0.5f - 16.0f) / 16.0f, dy = (f32(y) + 0.5f - 16.0f) / 16.0f;
            const f32 d = std::sqrt(dx * dx + dy * dy);
            f32 a = 0.0f;
            if (shape == 0) a = (1.0f - d) * (1.0f - d);
            if (shape == 1) a = d < 0.7f ? 0.8f : (1.0f - d) / 0.3f * 0.8f;
            if (shape == 2) a = 1.0f - std::fabs(d - 0.75f) / 0.2f;
            if (shape == 3) {
                const f32 ray = std::fmin(std::fabs(dx), std::fabs(dy));
                a = (1.0f - d) * (1.0f - d) + (ray < 0.06f ? (1.0f - d) * 0.6f : 0.0f);
            }
            px[y * n + x] = Rgba(r, g, b, a);
        }
    mktex::Resource res;
    mktex::Material m;
    m.name = "Flare_TEX";
    if (!mktex::FormatByName("RGBA8", &m.format)) return Fail(pErr, "no RGBA8 storage type");
    m.width = m.height = n;
    if (!mktex::EncodeTexels(m.format, px, n, n, 1, &m.texels, pErr)) return false;
    res.materials.push_back(m);
    return mktex::Build(res, out, pErr);
}

} // namespace

bool RenderEffectEntries(std::vector<Bytes>* entries, std::string* pErr) {
    if (entries->size() < 96) entries->resize(96);
    std::vector<Bytes>& e = *entries;
    // 83: the incomplete tether, frame f filled to (f + 1) / 16 of its length.
    const auto partial = [](u32 f, u32 x, u32 y) {
        const bool edge = y == 0 || y == 7;
        return x * 16 < (f + 1) * 32 ? Rgba(255, 255, 255, edge ? 0.5f : 0.9f) : Rgba(255, 255, 255, 0.15f);
    };
    // 84: the full tether, a bright pulse running along it over four frames.
    const auto full = [](u32 f, u32 x, u32 y) {
        const bool pulse = x / 8 == f;
        return Rgba(255, 255, 255, y == 0 || y == 7 ? 0.5f : pulse ? 1.0f : 0.75f);
    };
    // 86: the zone indicator, a ring whose lit quarter turns over four frames.
    const auto ring = [](u32 f, u32 x, u32 y) {
        const s32 dx = s32(x) - 16, dy = s32(y) - 16, r2 = dx * dx + dy * dy;
        if (r2 < 11 * 11 || r2 >= 15 * 15) return 0u;
        const u32 quarter = dx >= 0 ? (dy < 0 ? 0u : 1u) : (dy >= 0 ? 2u : 3u);
        return Rgba(255, 255, 255, quarter == f ? 1.0f : 0.6f);
    };
    if (!AnimTexSheet("zonetetherpartial", 4, 4, 32, 8, partial, &e[83], pErr) ||
        !AnimTexSheet("zonetether", 2, 2, 32, 8, full, &e[84], pErr) ||
        !AnimTexSheet("zoneindicator", 2, 2, 32, 32, ring, &e[86], pErr))
        return false;
    // 87-95: sun glow, flares 1-4, track-light glows 1 and 2, dusk sun glow,
    // head light.
    const u32 flares[9][4] = {{255, 250, 230, 0}, {200, 220, 255, 1}, {255, 230, 200, 2},
                              {220, 255, 220, 1}, {255, 255, 255, 3}, {255, 240, 210, 0},
                              {255, 250, 240, 0}, {255, 170, 110, 0}, {240, 245, 255, 3}};
    for (u32 i = 0; i < 9; i++)
        if (!FlareLibrary(flares[i][0], flares[i][1], flares[i][2], flares[i][3], &e[87 + i], pErr))
            return false;
    return true;
}

bool AddTrackRender(const vdbtool::Database& game, const std::vector<Bytes>& renders, Disc* pDisc,
                    std::string* pErr) {
    std::string why;
    for (size_t i = 0; i < renders.size(); ++i)
        if (!ModelLoads(renders[i], &why))
            return Fail(pErr, "tk_rend.dat entry " + std::to_string(i) + ": render rule: " + why);
    const vdbtool::Table* kcrt = FindTable(game, Code("KCRT"));
    const vdbtool::Table* nwot = FindTable(game, Code("NWOT"));
    if (!kcrt || !nwot) return Fail(pErr, "render rule: tables 'KCRT' and 'NWOT' are needed");
    const std::vector<u32> ikrt = Numbers(*kcrt, Code("IKRT")), dhpt = Numbers(*kcrt, Code("DHPT")),
                           tint = Numbers(*kcrt, Code("TINT")), dirt = Numbers(*kcrt, Code("DIRT"));
    if (ikrt.empty() || ikrt.size() != dhpt.size() || tint.size() != ikrt.size())
        return Fail(pErr, "table 'KCRT': render rule: needs 'IKRT', 'DHPT' and 'TINT'");
    // Domes by 'DHPT': night where a track of that id has 'TINT' set.
    u32 nDomes = 0;
    for (u32 d : dhpt)
        nDomes = std::max(nDomes, d + 1);
    if (nDomes > 256) return Fail(pErr, "table 'KCRT': render rule: 'DHPT' past 255");
    std::vector<bool> night(nDomes, false);
    for (size_t r = 0; r < ikrt.size(); ++r) {
        const std::string track = "table 'KCRT' track " + std::to_string(s32(dirt[r])) + ": render rule: ";
        if (ikrt[r] >= renders.size())
            return Fail(pErr, track + "'IKRT' " + std::to_string(ikrt[r]) + " names no tk_rend.dat entry");
        if (tint[r]) night[dhpt[r]] = true;
    }
    std::vector<Bytes> domes;
    for (u32 d = 0; d < nDomes; ++d) {
        mkmodel::Model m;
        Bytes b;
        if (!mkmodel::BuildDome(night[d], &m, &why) || !mkmodel::Build(m, &b, &why) || !ModelLoads(b, &why))
            return Fail(pErr, "tk_sky.dat entry " + std::to_string(d) + ": render rule: " + why);
        domes.push_back(std::move(b));
    }
    // One billboard library per driver id up to the highest owner.
    u32 nDrivers = 0;
    for (u32 col : {Code("NWOP"), Code("NWOS")})
        for (u32 id : Numbers(*nwot, col)) {
            if (s32(id) < 0 || id > 255)
                return Fail(pErr,
                            "table 'NWOT': render rule: owner " + std::to_string(s32(id)) + " out of range");
            nDrivers = std::max(nDrivers, id + 1);
        }
    std::vector<Bytes> billboards;
    for (u32 d = 0; d < nDrivers; ++d) {
        billboards.push_back(BillboardLibrary(d, &why));
        if (billboards.back().empty())
            return Fail(pErr, "driver_billboards.dat entry " + std::to_string(d) + ": render rule: " + why);
    }
    return PackNamedResources("tk_rend.dat", renders, pDisc, pErr) &&
           PackNamedResources("tk_sky.dat", domes, pDisc, pErr) &&
           PackNamedResources("driver_billboards.dat", billboards, pDisc, pErr);
}

} // namespace mkdisc
