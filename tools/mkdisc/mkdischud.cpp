// The heads-up display's files: "hud_textures.dat" from DATA/hud/hud.txt,
// the driver pictures, heads, track-map heads and ads from 'RVRD', and
// "track_maps.dat" from each 'KCRT' row's reference line and map frame,
// with the map rule: a frame that is not degenerate and holds the line.
#include "mkdischud.h"

#include "mkhud.h"
#include "mktracklib.h"
#include "terflib.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace mkdisc {

namespace {

bool Fail(std::string* pErr, const std::string& message) {
    *pErr = message;
    return false;
}

// The drivers 0-23 as pictured: initials from 'RVRD' and a colour of the
// team colours in turn.
std::vector<mkhud::Driver> Drivers(const vdbtool::Database& game) {
    static const u32 kColours[8] = {0xf0d000, 0x9040c0, 0x2050d0, 0x20a040,
                                    0xd03020, 0xe07010, 0x20b0c0, 0xc02080};
    std::vector<mkhud::Driver> out(mkhud::kDrivers);
    for (u32 d = 0; d < mkhud::kDrivers; d++)
        out[d] = {"?", kColours[d % 8]};
    const vdbtool::Table* rvrd = FindTable(game, Code("RVRD"));
    if (!rvrd) return out;
    const std::vector<u32> ids = Numbers(*rvrd, Code("DIRD"));
    const std::vector<std::string> first = Texts(*rvrd, Code("MANF")), last = Texts(*rvrd, Code("MANL"));
    for (size_t r = 0; r < ids.size() && r < first.size() && r < last.size(); r++) {
        if (ids[r] >= mkhud::kDrivers) continue;
        std::string in;
        if (!first[r].empty()) in += first[r][0];
        if (!last[r].empty()) in += last[r][0];
        if (!in.empty()) out[ids[r]].initials = in;
    }
    return out;
}

} // namespace

bool TrackMapFrames(const vdbtool::Database& game, const std::vector<Bytes>& tracks,
                    std::vector<TrackFrame>* out, std::string* pErr) {
    out->clear();
    const vdbtool::Table* kcrt = FindTable(game, Code("KCRT"));
    if (!kcrt) return Fail(pErr, "table 'KCRT': map rule: table missing");
    const u32 cols[7] = {Code("DIRT"), Code("DIPT"), Code("XRLT"), Code("YLUT"),
                         Code("XRBT"), Code("YRBT"), Code("TRMT")};
    std::vector<u32> v[7];
    for (u32 i = 0; i < 7; i++) {
        if (ColumnIndex(*kcrt, cols[i]) < 0)
            return Fail(
                pErr,
                "table 'KCRT': map rule: needs 'DIRT', 'DIPT', 'XRLT', 'YLUT', 'XRBT', 'YRBT' and 'TRMT'");
        v[i] = Numbers(*kcrt, cols[i]);
    }
    for (size_t r = 0; r < v[0].size(); r++) {
        const std::string track = "table 'KCRT' track " + std::to_string(s32(v[0][r])) + ": map rule: ";
        if (s32(v[0][r]) < 0 || v[0][r] > 255) return Fail(pErr, track + "'DIRT' out of range");
        if (v[1][r] >= tracks.size())
            return Fail(pErr, track + "no tk_phys.dat entry " + std::to_string(s32(v[1][r])));
        mktrack::Decoded d;
        std::string why;
        if (!mktrack::Decode(tracks[v[1][r]], false, &d, &why))
            return Fail(pErr, track + "tk_phys.dat entry refused: " + why);
        TrackFrame t;
        t.id = v[0][r];
        t.frame = {s32(v[2][r]), s32(v[3][r]), s32(v[4][r]), s32(v[5][r]), s32(v[6][r])};
        const ptrack_AI_table_t* ref = d.hdr->hAICurveArray[0];
        for (u32 i = 0; i < ref->NumCVs; i++)
            t.line.push_back({ref->pCVs[i].vx, ref->pCVs[i].vy});
        if (!mkhud::CheckFrame(t.frame, t.line, &why)) return Fail(pErr, track + why);
        out->push_back(std::move(t));
    }
    return true;
}

bool AddHud(const std::string& dataDir, const std::string& fontPath, const vdbtool::Database& game,
            const std::vector<Bytes>& tracks, Disc* pDisc, std::string* pErr) {
    std::vector<TrackFrame> frames;
    if (!TrackMapFrames(game, tracks, &frames, pErr)) return false;
    mkhud::Font font;
    std::string why;
    if (!font.Open(fontPath, &why)) return Fail(pErr, "hud: " + why);
    const std::filesystem::path desc = std::filesystem::path(dataDir) / "hud" / "hud.txt";
    std::ifstream f(desc, std::ios::binary);
    if (!f) return Fail(pErr, desc.string() + ": cannot read");
    std::stringstream text;
    text << f.rdbuf();
    std::vector<Bytes> hud, pictures, heads, mapHeads, ads;
    if (!mkhud::HudTextures(text.str(), font, &hud, &why)) return Fail(pErr, desc.string() + ": " + why);
    const std::vector<mkhud::Driver> drivers = Drivers(game);
    if (!mkhud::DriverPictures(drivers, 128, font, &pictures, &why) ||
        !mkhud::DriverPictures(drivers, 64, font, &heads, &why) ||
        !mkhud::DriverPictures(drivers, 32, font, &mapHeads, &why) ||
        !mkhud::DriverAds(drivers, font, &ads, &why))
        return Fail(pErr, "driver pictures: " + why);
    // Entry t of the maps is track id t; ids without a row get a blank map.
    u32 nMaps = 0;
    for (const TrackFrame& t : frames)
        nMaps = std::max(nMaps, t.id + 1);
    std::vector<Bytes> maps(nMaps);
    for (const TrackFrame& t : frames)
        if (!mkhud::TrackMap(t.frame, t.line, &maps[t.id], &why))
            return Fail(pErr, "track_maps.dat entry " + std::to_string(t.id) + ": " + why);
    for (Bytes& m : maps)
        if (m.empty() && !mkhud::Resource(mkhud::Image{4, 4, std::vector<u32>(16, 0)}, "trackmap", &m, &why))
            return Fail(pErr, "track_maps.dat: " + why);
    return PackNamedResources("hud_textures.dat", hud, pDisc, pErr) &&
           PackNamedResources("driver_pictures.dat", pictures, pDisc, pErr) &&
           PackNamedResources("driver_heads.dat", heads, pDisc, pErr) &&
           PackNamedResources("driver_heads_trackmap.dat", mapHeads, pDisc, pErr) &&
           PackNamedResources("driver_ads.dat", ads, pDisc, pErr) &&
           PackNamedResources("track_maps.dat", maps, pDisc, pErr);
}

} // namespace mkdisc
