// Surface ids: the type in the low five bits and what each type is. Kept
// apart from the track queries so the physics world links them alone.
#include "track/ptrack.h"

namespace {

// The three flags are independent: an off-road surface is track but not racing surface, and WALL
// has none set.
struct SurfaceClass {
    const char* name;
    u8 track, racing, death;
};

// Indexed directly by the surface type, so the rows must stay in the order of the enum.
const SurfaceClass kSurfaces[SURFACE_TYPE_COUNT] = {
    {"ROAD", 1, 1, 0},         {"DEATH", 0, 0, 1},         {"INSTANT DEATH", 0, 0, 1},
    {"BOOST", 1, 1, 0},        {"SAND", 1, 1, 0},          {"OFFROAD SAND", 1, 0, 0},
    {"WATER", 1, 1, 0},        {"OFFROAD GRASS", 1, 0, 0}, {"RUMBLE", 1, 1, 0},
    {"WALL", 0, 0, 0},         {"DIRT", 1, 1, 0},          {"OFFROAD DIRT", 1, 0, 0},
    {"LEAF", 1, 1, 0},         {"OFFROAD LEAF", 1, 0, 0},  {"ROCK", 1, 1, 0},
    {"OFFROAD ROCK", 1, 0, 0}, {"OFFROAD ROAD", 1, 0, 0},  {"COLLIDABLE DEATH", 0, 0, 1},
};

// Masks first, so a type that still carries property bits finds its row: 0x25 gives 5, OFFROAD
// SAND. Low values from SURFACE_TYPE_COUNT up have no row and give null, which the queries below
// turn into 0 or "unknown".
const SurfaceClass* Class(SurfaceType type) {
    const u32 low = u32(type) & 0x1F;
    return low < SURFACE_TYPE_COUNT ? &kSurfaces[low] : nullptr;
}

} // namespace

// Splits an id together with SurfacePropertiesFromSurfaceId: 0x47 is type 7 with properties 0x40,
// the property bits staying in place unshifted.
SurfaceType SurfaceTypeFromSurfaceId(u32 id) {
    const u32 low = id & 0x1F;
    return low < SURFACE_TYPE_COUNT ? SurfaceType(low) : SURFACE_TYPE_INVALID;
}
u32 SurfacePropertiesFromSurfaceId(u32 id) {
    return id & ~u32(0x1F);
}
u8 SurfaceTypeIsTrack(SurfaceType type) {
    const SurfaceClass* c = Class(type);
    return c ? c->track : 0;
}
u8 SurfaceTypeIsRacingSurface(SurfaceType type) {
    const SurfaceClass* c = Class(type);
    return c ? c->racing : 0;
}
u8 SurfaceTypeIsDeath(SurfaceType type) {
    const SurfaceClass* c = Class(type);
    return c ? c->death : 0;
}
const char* GetSurfaceTypeName(SurfaceType type) {
    const SurfaceClass* c = Class(type);
    return c ? c->name : "unknown";
}
