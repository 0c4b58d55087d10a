// mkcar: the race car's data from a short description (data/cars/car.txt):
// the five levels of detail of the car model, the shadow model and texture,
// the common car textures and the body template of "cardata.dat", and the
// car and driver skins of "carskins.dat" and "driverskins.dat".
//
// The model is written in its own axes: y up, z forward, x to the car's
// left; the race turns it into the game's (x right, y forward, z up).
#pragma once

#include "types.h"

#include <string>
#include <vector>

namespace mkcar {

using Bytes = std::vector<u8>;

enum : s32 {
    CAR_LEVELS = 5,
    CARDATA_ENTRIES = 22, // up to the body template
    SKIN_SIZE = 128,      // car skins, C8
    DRIVER_SKIN_SIZE = 32,
    SHADOW_TEMPLATES = 9,
};

// The car's shape, in feet.
struct CarDesc {
    f32 length = 12.8f, width = 5.8f;    // hull
    f32 sill = 0.9f, shoulder = 2.3f;    // hull bottom and shoulder heights
    f32 roof = 3.1f, cabinFront = 0.15f; // roof height; cabin from this fraction of the length
    f32 cabinRear = 0.75f;               // to this one
    f32 wheelRadius = 1.1f, wheelWidth = 0.8f;
    f32 wheelBase = 8.6f, track = 5.2f; // axle distance, wheel centre distance
    s32 sections[CAR_LEVELS] = {16, 12, 8, 5, 2};
    s32 wheelSides[CAR_LEVELS] = {12, 10, 8, 6, 4};
    u32 body = 0xFFB0B0B0, tyre = 0xFF202020, glass = 0xC0304050, light = 0xFFFFF0C0, under = 0xFF303030;
};

// "name value..." lines; '#' comments.
bool ParseCar(const std::string& text, CarDesc* out, std::string* why);

// One level of detail as a model resource (unrelocated), and the mkmodel
// text it is built from.
// Tyre nodes 0-3 are front left, front right, rear left, rear right; each
// is skinned to its joint ("Tire_FLJ" ...), bone 1 + TyreBone order.
bool LevelText(const CarDesc& d, s32 level, std::string* out, std::string* why);
s32 TyreBone(s32 node);
bool BuildLevel(const CarDesc& d, s32 level, Bytes* out, std::string* why);

// "MSDW": the nine shadow templates, "carSdwBot" a soft quad strip under the
// car (local axes: x right, y forward).
Bytes ShadowModel(const CarDesc& d);
// "CARSHADOW": an IA8 blob, dark in the middle, clear at the edges.
Bytes ShadowTexture();
// A common car texture library holding one texture of that name.
Bytes CommonTexture(const std::string& name, u32 argb);

// Every entry of "cardata.dat" but the physics archive (8), which stays empty.
bool CarData(const CarDesc& d, std::vector<Bytes>* entries, std::string* why);

// A skin row's paint: the six 'KSRC' paint bytes and the car's number.
struct Paint {
    u8 bytes[6] = {};
    std::string number;
};
// The colour a paint byte stands for (0xAARRGGBB, opaque).
u32 PaintColour(u8 b);
// A car skin library (one C8 texture, 256 RGB5A3 colours) and the driver's
// "Suit_TEX" and "Helmet_TEX" in the same colours.
Bytes CarSkin(const Paint& p);
Bytes DriverSkin(const Paint& p);

} // namespace mkcar
