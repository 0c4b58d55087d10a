// mkhud: the heads-up display's pictures as texture-material resources
// (one RGB5A3 material each): the HUD textures from a text description
// (data/hud/hud.txt, described there), the driver pictures, heads and ads,
// and the track maps with the extents the track table stores for them.
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace mkhud {

using Bytes = std::vector<u8>;

constexpr u32 kHudTextures = 107; // ids 0-106 of "hud_textures.dat"
constexpr u32 kDrivers = 24;      // driver ids with pictures
constexpr u32 kAdBlocks = 4;      // "driver_ads.dat": ad b of driver d at 24 b + d
constexpr u32 kMapSize = 128;     // pixels of a track map picture
constexpr u32 kHudMapSize = 160;  // HUD pixels the map is drawn at

// An RGBA picture, words r | g << 8 | b << 16 | a << 24.
struct Image {
    u32 w = 0, h = 0;
    std::vector<u32> px;
};

// A TrueType face the pictures are lettered with.
class Font {
  public:
    Font();
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    bool Open(const std::string& path, std::string* why);
    // Letters `text` (UTF-8, or Latin-1 bytes) centred in the box (x, y, w,
    // h) of the image, as large as fits, in `colour` outlined one pixel in `outline` (none when its
    // alpha is 0).
    void Letter(Image* img, const std::string& text, s32 x, s32 y, s32 w, s32 h, u32 colour,
                u32 outline) const;

  private:
    void* mLib = nullptr;
    void* mFace = nullptr;
};

// One material of the picture, RGB5A3, as a resource file entry.
bool Resource(const Image& img, const std::string& name, Bytes* out, std::string* why);

// The description's 107 pictures, entry i for id i.
bool HudTextures(const std::string& text, const Font& font, std::vector<Bytes>* out, std::string* why);

// A driver as pictured: initials and an RGB colour (0xRRGGBB).
struct Driver {
    std::string initials;
    u32 colour = 0;
};
// Square pictures of each driver (initials on the colour), `size` pixels.
bool DriverPictures(const std::vector<Driver>& drivers, u32 size, const Font& font, std::vector<Bytes>* out,
                    std::string* why);
// Four sponsor panels per driver, block b at 24 b + d.
bool DriverAds(const std::vector<Driver>& drivers, const Font& font, std::vector<Bytes>* out,
               std::string* why);

// A track map's frame, as the track table stores it: the world corners
// (x, and y negated) and the map's rotation in degrees.
struct MapFrame {
    s32 ulx = -1, uly = -1, brx = -1, bry = -1, rot = 0;
};
struct Point {
    f32 x, y;
};
// A square frame around the line with a margin.
MapFrame Extents(const std::vector<Point>& line, s32 rot);
// A world point on the HUD map of `size` pixels (rotation by `sign` x the
// frame's angle about the centre); false for a degenerate frame.
bool MapPoint(const MapFrame& f, const Point& p, u32 size, f32 sign, f32* u, f32* v);
// The frame is not degenerate and, turned either way, holds the whole line
// within the map; false with the reason.
bool CheckFrame(const MapFrame& f, const std::vector<Point>& line, std::string* why);
// The map picture: the line drawn within the frame (unrotated).
bool TrackMap(const MapFrame& f, const std::vector<Point>& line, Bytes* out, std::string* why);

} // namespace mkhud
