// The heads-up display's files of the disc root and the track-map rule.
#pragma once

#include "mkdisclib.h"
#include "mkhud.h"

namespace mkdisc {

// Each 'KCRT' row's map frame ('XRLT', 'YLUT', 'XRBT', 'YRBT', 'TRMT') with
// its reference line; false when a frame is degenerate or does not hold
// the whole line within the HUD's map.
struct TrackFrame {
    u32 id = 0; // 'DIRT'
    mkhud::MapFrame frame;
    std::vector<mkhud::Point> line;
};
bool TrackMapFrames(const vdbtool::Database& game, const std::vector<Bytes>& tracks,
                    std::vector<TrackFrame>* out, std::string* pErr);

// "hud_textures.dat" (DATA/hud/hud.txt), "driver_pictures.dat",
// "driver_heads.dat", "driver_heads_trackmap.dat" (128, 64 and 32 pixels),
// "driver_ads.dat" (four blocks of 24) and "track_maps.dat" (entry t for
// track id t), lettered with the TrueType font at fontPath.
bool AddHud(const std::string& dataDir, const std::string& fontPath, const vdbtool::Database& game,
            const std::vector<Bytes>& tracks, Disc* pDisc, std::string* pErr);

} // namespace mkdisc
