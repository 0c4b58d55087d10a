// mktrack: writes track file entries ("tk_phys.dat" entries) and the track's
// triangle soup for stadium ovals and road courses.
#pragma once

#include <string>
#include <vector>

#include "track/ptrack.h"

namespace mktrack {

struct Options {
    bool road = false;
    std::vector<Vec3_t> corners; // road: x, y and fillet radius per corner
    f32 straight = 1000.0f;      // oval: straight length, ft
    f32 radius = 400.0f;         // oval: turn radius of the reference line, ft
    f32 width = 60.0f;           // road width, ft
    f32 bank = 0.0f;             // oval: turn banking, degrees
    bool clockwise = false;
    bool lights = false;
    bool shadow = false;
};

// Parses command options (after the first word); false with the reason.
bool ParseOptions(const std::vector<std::string>& args, Options* o, std::string* outDir, std::string* why);

struct Triangle {
    Vec3_t v[3]; // physics coordinates, metres
    u32 surface;
};

struct Track {
    std::vector<u8> entry;      // the big-endian track file entry
    std::vector<Triangle> soup; // one-sided, wound upward
    std::vector<u8> collision;  // the soup as a physics archive ("tk_collision.dat" entry)
    f32 referenceLength = 0.0f; // ft
    f32 fitErrorBound = 0.0f;   // largest arc-length fit error seen, ft
};

// The driving model's limits the sample tracks are built for: the legend top
// speed (feet per tick) and the largest turn rate of a car driving normally
// (degrees per tick at full lock: a powerslide, or the AI's high urgency).
constexpr f64 kTopSpeed = 3.6666667;
// ft the AI lines lie above the road. A car carried along its line finds its
// ground with a query from the line point straight down, and a query that
// starts on a surface passes through it: lines on the road itself would set
// such a car on the death plane below.
constexpr f64 kLineLift = 1.0;
constexpr f64 kTopTurnRate = 1.48;
// The tightest radius a car follows at top speed, ft.
f64 MinRacingRadius();

// Builds the track; false with the reason when the options cannot make one,
// or when the racing line turns tighter than MinRacingRadius() or a road
// edge has no wall beyond it (EdgesHeld).
bool Build(const Options& o, Track* out, std::string* why);

// Whether every road edge of the reference line's segments (control points
// refCVs, 2 numSegs + 1 of them) has a wall within
// reach beyond it (outward from the edge, a foot up, across any apron): a car
// that leaves the road stays in the world. False with the first edge that
// has none.
bool EdgesHeld(const std::vector<Triangle>& soup, const Vec3_t* refCVs, u32 numSegs, f32 roadWidth,
               std::string* why);

// Whether the ground found below every point of a line (control points cvs,
// 2 numSegs + 1 of them) by a query starting at the point, as a car carried
// along the line finds it, is the road. False with the first point whose
// ground is not: a line on or under the road, or over a hole in it.
bool LineOverRoad(const std::vector<Triangle>& soup, const Vec3_t* cvs, u32 numSegs, u32 line,
                  std::string* why);

// Twice the signed area the line encloses in the ground plane (positive: it
// runs counter-clockwise, turning left), from its curve sampled finely: a
// course's direction, whatever its shape.
f64 SignedArea(const ptrack_AI_table_t* line);

// The physics archive of a track's collision: the soup cooked as a clustered
// mesh (float vertices, one-sided triangle units with edge codes and 1-byte
// surface ids), an aggregate volume over it, a static one-part assembly
// definition (friction and restitution 0: the driving model makes the tyre
// forces) and the end marker.
bool CollisionArchive(const std::vector<Triangle>& soup, std::vector<u8>* out, std::string* why);

// Encodes a decoded track back into entry bytes (pointer words written 0).
std::vector<u8> Encode(const ptrack_t* h);

// Decodes an entry with the game's checks into an owned block.
struct Decoded {
    std::vector<u8> mem;
    ptrack_t* hdr = nullptr;
};
bool Decode(const std::vector<u8>& entry, bool reverse, Decoded* out, std::string* why);

// The soup as OBJ text, surfaces as numbered materials.
std::string SoupObj(const std::vector<Triangle>& soup);

// Lap position of the reference line's nearest point (a brute search).
f32 LapPositionOfPoint(const ptrack_t* h, const Vec3_t& p);

// The report of `mktrack info`.
std::string Info(const ptrack_t* h);

// Whole-file helpers: writes DIR/tk_phys.dat and DIR/tk_collision.dat (each a
// one-entry resource file) and DIR/track.obj.
bool WriteFiles(const std::string& dir, const Track& t, std::string* why);

} // namespace mktrack
