// mkobjects: the game's object files ("item_objects.dat" and each track's
// game-object file) from a text description, and the text back from a file;
// and the track objects' locators, turned through a track's reference line
// into the "Loca" chunk of its render model. The text formats are described
// in README.md beside this file.
#pragma once

#include <string>
#include <vector>

#include "mkmodel.h"
#include "mktracklib.h"
#include "types.h"

namespace mkobjects {

using Bytes = std::vector<u8>;

// One entry of an object table (48 bytes big-endian in the file).
struct Object {
    std::string name;
    s32 render = -1, physics = -1, sound = -1;
    u32 flags = 0;
};
constexpr u32 kEntryBytes = 48;
constexpr u32 kMaxNameLength = 31;

// Description -> object file: resource 0 the table, resource N the block
// "=== N". Paths in the text are taken from baseDir unless absolute. False
// with the reason (naming the line) for a name over 31 characters, an index
// naming no resource of the file or a resource that does not build.
bool Build(const std::string& text, const std::string& baseDir, Bytes* out, std::string* why);
// Object file -> description (every resource given inline).
bool Dump(const Bytes& file, std::string* text, std::string* why);
// The table of an object file and its resource count, with the checks the
// game makes.
bool ReadTable(const Bytes& file, std::vector<Object>* objects, u32* numResources, std::string* why);

// ---------------------------------------------------------------- locators

// A track object as data/tracks/objects.txt gives it: where on the lap
// (fraction of the reference line), across it (feet along the line's
// lateral vector), above the ground, and its yaw from the line's heading.
struct LocatorRow {
    std::string name;
    f32 lap = 0, lateral = 0, height = 0, yaw = 0;
};
struct TrackObjects {
    u32 track = 0;
    std::string file; // the description of its game-object file
    std::vector<LocatorRow> rows;
};
constexpr u32 kMaxLocatorName = 15;

// data/tracks/objects.txt: 'track ID FILE', then its rows.
bool ParseTrackObjects(const std::string& text, std::vector<TrackObjects>* out, std::string* why);
// The rows placed through the track's reference line into locators (Y-up
// feet, degrees). With the track's soup, heights are above the ground found
// under each point (a point without ground is refused); without it, above
// the reference line.
bool PlaceLocators(const ptrack_t* track, const std::vector<mktrack::Triangle>* soup,
                   const std::vector<LocatorRow>& rows, std::vector<mkmodel::Locator>* out, std::string* why);
// The "Loca" chunk of locators.
mkmodel::Chunk LocatorChunk(const std::vector<mkmodel::Locator>& locators);
// A model resource with its "Loca" chunk replaced by (or given) the
// locators, every other chunk as it was.
bool AddLocators(const Bytes& model, const std::vector<mkmodel::Locator>& locators, Bytes* out,
                 std::string* why);
// A render-model entry of "Info" (the name) and "Loca" only.
bool LocatorModel(const std::string& name, const std::vector<mkmodel::Locator>& locators, Bytes* out,
                  std::string* why);

} // namespace mkobjects
