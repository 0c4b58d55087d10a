// The heads-up display's files: "hud_textures.dat" from DATA/hud/hud.txt,
// the driver pictures, heads, track-map heads and ads from 'RVRD', and
// "track_maps.dat" from each 'KCRT' row's reference line and map frame,
// with the map rule: a frame that is not degenerate and holds the line.
#include "mkdischud.h"

#include "mkhud.h"
#include "mktracklib.h"
#include "terflib.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace mkdisc {

namespace {

// Returns false so that a caller can set the message and leave in one statement. It writes through
// pErr without a test, so pErr must not be null.
bool Fail(std::string* pErr, const std::string& message) {
    *pErr = message;
    return false;
}

// The drivers 0-23 as pictured: initials from 'RVRD' and a colour of the
// team colours in turn.
std::vector<mkhud::Driver> Drivers(const vdbtool::Database& game) {
    // Colours are 0xRRGGBB and repeat after eight drivers, so drivers 0, 8 and 16 share the first
    // one.
    static const u32 kColours[8] = {0xf0d000, 0x9040c0, 0x2050d0, 0x20a040,
                                    0xd03020, 0xe07010, 0x20b0c0, 0xc02080};
    std::vector<mkhud::Driver> out(mkhud::kDrivers);
    // Each driver starts as "?" so that one without a 'RVRD' row, or with both names empty, still
    // has something to letter.
    for (u32 d = 0; d < mkhud::kDrivers; d++)
        out[d] = {"?", kColours[d % 8]};
    const vdbtool::Table* rvrd = FindTable(game, Code("RVRD"));
    if (!rvrd) return out;
    // The three lists hold one value per live row in the same order, so index r means the same row
    // in each. A missing column gives an empty list, the loop then does nothing, and the "?"
    // entries stand.
    const std::vector<u32> ids = Numbers(*rvrd, Code("DIRD"));
    const std::vector<std::string> first = Texts(*rvrd, Code("MANF")), last = Texts(*rvrd, Code("MANL"));
    for (size_t r = 0; r < ids.size() && r < first.size() && r < last.size(); r++) {
        // An id past the pictured drivers is skipped, which also keeps the write below inside
        // `out`.
        if (ids[r] >= mkhud::kDrivers) continue;
        std::string in;
        if (!first[r].empty()) in += first[r][0];
        if (!last[r].empty()) in += last[r][0];
        if (!in.empty()) out[ids[r]].initials = in;
    }
    return out;
}

// A filled ellipse (centre, radii) in `colour`.
void Ellipse(mkhud::Image* img, f32 cx, f32 cy, f32 rx, f32 ry, u32 colour) {
    // Scans the whole image and tests pixel centres. With cx 32 and rx 20, column 12 has its
    // centre at 12.5, giving dx -0.975, inside on the middle rows; column 11 gives -1.025,
    // outside. Both radii must be non-zero.
    for (u32 y = 0; y < img->h; y++)
        for (u32 x = 0; x < img->w; x++) {
            const f32 dx = (f32(x) + 0.5f - cx) / rx, dy = (f32(y) + 0.5f - cy) / ry;
            if (dx * dx + dy * dy <= 1.0f) img->px[y * img->w + x] = colour;
        }
}
// The right and bottom edges are excluded, so x0 12 and x1 52 fill 40 columns. The box is clipped
// to the image, so corners may lie outside it.
void Box(mkhud::Image* img, s32 x0, s32 y0, s32 x1, s32 y1, u32 colour) {
    for (s32 y = std::max(y0, 0); y < std::min(y1, s32(img->h)); y++)
        for (s32 x = std::max(x0, 0); x < std::min(x1, s32(img->w)); x++)
            img->px[size_t(y) * img->w + u32(x)] = colour;
}
// RGB (0xRRGGBB) as an opaque picture word.
u32 Opaque(u32 rgb) {
    // Swaps red and blue, because a picture word keeps red in its lowest byte: 0xE8C040 becomes
    // 0xFF40C0E8.
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16) | 0xFF000000u;
}

// The front end's picture libraries: "TROPHY_PICTURES.DAT" (a cup per
// trophy, coloured by its type: gold unlockables, silver events, bronze
// tracks; entry = 'HPRT' id) and "DRIVER_BODIES.DAT" (a standing figure in
// the driver's colour with the number on its chest; entry = driver id).
bool FrontEndPictures(const vdbtool::Database& game, const std::vector<mkhud::Driver>& drivers,
                      const mkhud::Font& font, std::vector<Bytes>* trophies, std::vector<Bytes>* bodies,
                      std::string* pErr) {
    static const u32 kCups[3] = {0xE8C040, 0xC8CCD4, 0xC07840};
    const vdbtool::Table* hprt = FindTable(game, Code("HPRT"));
    if (!hprt) return Fail(pErr, "table 'HPRT': missing");
    const std::vector<u32> ids = Numbers(*hprt, Code("DIIA")), types = Numbers(*hprt, Code("TYPT"));
    // One more than the highest id below 1024, so that each such id can index the list. Ids 0, 2
    // and 5 give 6 entries, of which 1, 3 and 4 have no row. The limit keeps one stray id from
    // swelling the file.
    u32 n = 0;
    for (u32 id : ids)
        if (id < 1024) n = std::max(n, id + 1);
    trophies->assign(n, Bytes());
    std::string why;
    for (size_t r = 0; r < ids.size() && r < types.size(); r++) {
        // Passes over the ids of 1024 and above, which were left out of n.
        if (ids[r] >= n) continue;
        mkhud::Image img{64, 64, std::vector<u32>(64 * 64, 0)};
        // A type outside 0-2 takes the first colour instead of reading past kCups.
        const u32 c = Opaque(kCups[types[r] < 3 ? types[r] : 0]);
        Ellipse(&img, 32.0f, 18.0f, 20.0f, 16.0f, c); // the bowl
        Box(&img, 12, 2, 52, 18, c);
        Box(&img, 28, 30, 36, 46, c);               // the stem
        Box(&img, 18, 46, 46, 54, c);               // the base
        Ellipse(&img, 10.0f, 16.0f, 6.0f, 8.0f, c); // the handles
        Ellipse(&img, 54.0f, 16.0f, 6.0f, 8.0f, c);
        if (!mkhud::Resource(img, "trophy", &(*trophies)[ids[r]], &why))
            return Fail(pErr, "TROPHY_PICTURES.DAT: " + why);
    }
    // Entries that no row filled get a 4 x 4 picture of zero words, so an id without a trophy
    // still finds a resource at its index.
    for (Bytes& b : *trophies)
        if (b.empty() && !mkhud::Resource(mkhud::Image{4, 4, std::vector<u32>(16, 0)}, "trophy", &b, &why))
            return Fail(pErr, "TROPHY_PICTURES.DAT: " + why);
    bodies->assign(drivers.size(), Bytes());
    for (size_t d = 0; d < drivers.size(); d++) {
        mkhud::Image img{64, 128, std::vector<u32>(64 * 128, 0)};
        const u32 c = Opaque(drivers[d].colour);
        Ellipse(&img, 32.0f, 14.0f, 10.0f, 11.0f, Opaque(0xE0B090)); // head
        Box(&img, 16, 26, 48, 72, c);                                // suit
        Box(&img, 8, 28, 16, 64, c);                                 // arms
        Box(&img, 48, 28, 56, 64, c);
        Box(&img, 18, 72, 30, 122, c); // legs
        Box(&img, 34, 72, 46, 122, c);
        // Lettered after the suit so that the number lies on top of it. The box, x 18-46 and y
        // 32-56, stays inside the suit's 16-48 and 26-72.
        font.Letter(&img, std::to_string(d), 18, 32, 28, 24, 0xFFFFFFFFu, 0xFF000000u);
        if (!mkhud::Resource(img, "body", &(*bodies)[d], &why))
            return Fail(pErr, "DRIVER_BODIES.DAT: " + why);
    }
    return true;
}

} // namespace

// Makes one TrackFrame per live 'KCRT' row and stops at the first row that breaks the rule. `out`
// then still holds the rows before it, so use it only after a true return.
bool TrackMapFrames(const vdbtool::Database& game, const std::vector<Bytes>& tracks,
                    std::vector<TrackFrame>* out, std::string* pErr) {
    out->clear();
    const vdbtool::Table* kcrt = FindTable(game, Code("KCRT"));
    if (!kcrt) return Fail(pErr, "table 'KCRT': map rule: table missing");
    // The order matters: v[0] to v[6] are read by position below, the id first, then the physical
    // track, then the five frame values.
    const u32 cols[7] = {Code("DIRT"), Code("DIPT"), Code("XRLT"), Code("YLUT"),
                         Code("XRBT"), Code("YRBT"), Code("TRMT")};
    std::vector<u32> v[7];
    for (u32 i = 0; i < 7; i++) {
        // With all seven columns present, their lists have one value per live row, which is why
        // the loop below indexes them without a length test.
        if (ColumnIndex(*kcrt, cols[i]) < 0)
            return Fail(
                pErr,
                "table 'KCRT': map rule: needs 'DIRT', 'DIPT', 'XRLT', 'YLUT', 'XRBT', 'YRBT' and 'TRMT'");
        v[i] = Numbers(*kcrt, cols[i]);
    }
    for (size_t r = 0; r < v[0].size(); r++) {
        const std::string track = "table 'KCRT' track " + std::to_string(s32(v[0][r])) + ": map rule: ";
        // AddHud sizes its map list by the largest id, so this range also limits that list to 256
        // entries.
        if (s32(v[0][r]) < 0 || v[0][r] > 255) return Fail(pErr, track + "'DIRT' out of range");
        // The comparison is unsigned, so an index of -1, held as 0xFFFFFFFF, is refused here as
        // well.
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
        // The points are copied because `d` lasts for one turn of the loop, while the line is kept
        // in `out`.
        for (u32 i = 0; i < ref->NumCVs; i++)
            t.line.push_back({ref->pCVs[i].vx, ref->pCVs[i].vy});
        // The last test before the row is stored, so each frame in `out` has been checked against
        // its own line.
        if (!mkhud::CheckFrame(t.frame, t.line, &why)) return Fail(pErr, track + why);
        out->push_back(std::move(t));
    }
    return true;
}

// Checks the map frames first and draws every picture before packing any, so a bad table, font or
// description leaves pDisc as it was. A failure while packing can leave the files packed before
// it.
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
    // Ids 0 and 3 give four entries, of which 1 and 2 are filled with the blank map below. No rows
    // give an empty list.
    for (const TrackFrame& t : frames)
        nMaps = std::max(nMaps, t.id + 1);
    std::vector<Bytes> maps(nMaps);
    for (const TrackFrame& t : frames)
        if (!mkhud::TrackMap(t.frame, t.line, &maps[t.id], &why))
            return Fail(pErr, "track_maps.dat entry " + std::to_string(t.id) + ": " + why);
    for (Bytes& m : maps)
        if (m.empty() && !mkhud::Resource(mkhud::Image{4, 4, std::vector<u32>(16, 0)}, "trackmap", &m, &why))
            return Fail(pErr, "track_maps.dat: " + why);
    // The menus' track pictures are the maps; their trophies and driver
    // figures are drawn here.
    std::vector<Bytes> trophies, bodies;
    if (!FrontEndPictures(game, drivers, font, &trophies, &bodies, pErr)) return false;
    // Packing stops at the first failure, whose message is already in pErr. The same `maps` go
    // into two files.
    return PackNamedResources("hud_textures.dat", hud, pDisc, pErr) &&
           PackNamedResources("TRACK_PICTURES.DAT", maps, pDisc, pErr) &&
           PackNamedResources("TROPHY_PICTURES.DAT", trophies, pDisc, pErr) &&
           PackNamedResources("DRIVER_BODIES.DAT", bodies, pDisc, pErr) &&
           PackNamedResources("driver_pictures.dat", pictures, pDisc, pErr) &&
           PackNamedResources("driver_heads.dat", heads, pDisc, pErr) &&
           PackNamedResources("driver_heads_trackmap.dat", mapHeads, pDisc, pErr) &&
           PackNamedResources("driver_ads.dat", ads, pDisc, pErr) &&
           PackNamedResources("track_maps.dat", maps, pDisc, pErr);
}

} // namespace mkdisc
