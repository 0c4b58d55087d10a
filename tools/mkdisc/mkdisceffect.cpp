// "effect.dat"'s particle entries: the parameter set of each particle kind
// (0-49, mkpsys, little-endian), the 33 animated particle textures they name
// (50-82, sprite sheets of generated patterns) and the mark texture libraries
// (100-104).
#include "mkdisclib.h"

#include <cmath>
#include <cstring>
#include <cstdio>
#include <set>

#include "GCmp.h"
#include "mkpsys.h"
#include "mktex.h"

namespace mkdisc {
namespace {

bool Fail(std::string* pErr, const std::string& message) {
    if (pErr) *pErr = message;
    return false;
}

// The animated particle textures, in resource order from 50.
const char* const kAnimTex[kEffectAnimTexCount] = {
    "smoke", "smokedark", "dust",   "dirt",     "sand",   "spark",    "flame",  "fire",  "grass",
    "clump", "water",     "leaf",   "rock",     "ring",   "ringwide", "star",   "boost", "slide",
    "oil",   "pow",       "glow",   "bits",     "flash",  "fizzle",   "streak", "puff",  "peel",
    "road",  "shard",     "bubble", "freepass", "bottom", "debris",
};

enum Shape { kBlob, kSpark, kRing, kStar, kChunk, kStreak };

Shape ShapeOf(const std::string& name) {
    if (name == "spark" || name == "flash" || name == "glow" || name == "fizzle") return kSpark;
    if (name == "ring" || name == "ringwide" || name == "oil" || name == "bubble") return kRing;
    if (name == "star" || name == "pow" || name == "freepass") return kStar;
    if (name == "grass" || name == "clump" || name == "leaf" || name == "rock" || name == "bits" ||
        name == "shard" || name == "debris" || name == "road" || name == "dirt")
        return kChunk;
    if (name == "streak" || name == "boost" || name == "slide" || name == "peel") return kStreak;
    return kBlob;
}

// White texels with the pattern in alpha (the particle's colour tints
// them); frame f of 4 turns or grows the pattern a little.
u32 Texel(Shape shape, u32 f, u32 x, u32 y) {
    const f32 dx = (f32(x) + 0.5f - 16.0f) / 16.0f, dy = (f32(y) + 0.5f - 16.0f) / 16.0f;
    const f32 r = std::sqrt(dx * dx + dy * dy);
    f32 a = 0.0f;
    switch (shape) {
    case kBlob:
        a = 1.0f - r * (0.9f + 0.05f * f32(f));
        break;
    case kSpark:
        a = 1.0f - r * 2.0f;
        break;
    case kRing:
        a = 1.0f - std::fabs(r - 0.6f - 0.05f * f32(f)) * 6.0f;
        break;
    case kStar: {
        const f32 ang = std::atan2(dy, dx) + 0.4f * f32(f);
        a = 1.0f - r / (0.5f + 0.4f * std::fabs(std::cos(2.5f * ang)));
        break;
    }
    case kChunk:
        a = (x / 8 + y / 8 + f) % 3 == 0 && r < 0.9f ? 1.0f : 0.0f;
        break;
    case kStreak:
        a = (1.0f - std::fabs(dy) * 4.0f) * (1.0f - std::fabs(dx));
        break;
    }
    a = a < 0.0f ? 0.0f : a > 1.0f ? 1.0f : a;
    return 0x00FFFFFFu | u32(a * 255.0f) << 24;
}

bool AnimTexture(const std::string& name, Bytes* out, std::string* pErr) {
    const Shape shape = ShapeOf(name);
    return AnimTexSheet(
        name.c_str(), 2, 2, 32, 32, [&](u32 f, u32 x, u32 y) { return Texel(shape, f, x, y); }, out, pErr);
}

// A few kinds of particle, each a text description with its own numbers.
struct Kind {
    const char* name;
    const char* tex;
    const char* body; // the kind's fields
};

// Smoke and dust laid along the path: particlesPerSec is the density,
// minSpeed the standstill distance, maxPPS the growth budget, minPPS the
// stunt factor, maxSpeed the size limit.
#define TRAIL                                                                                                \
    "motionType gas\nrenderType bitmap\nblendType alpha\nmass 1\nbouyancy 0.2\ngravMul 0.05\nuseRoll 1\n"    \
    "rollStartRange 180\nrollBaseSpeed 0\nrollSpeedRange 40\nsizeBase 1.2\nsizeRange 0.4\n"                  \
    "particlesPerSec 2\nspeed 1\nspeedRange 1\nminPPS 2\nmaxPPS 8\nminSpeed 0.05\nmaxSpeed 4\n"              \
    "lifespanMin 40\nlifespanMax 70\ndiffusion 1\ndiffusionGrowth 3\nuseFade 1\nfadeIn 0.1\nfadeOut 0.6\n"   \
    "emitterType point\n"
// Flames: minSpeed is the trail length.
#define FLAMES                                                                                               \
    "motionType gas\nrenderType bitmap\nblendType additive\ncolor 1 0.6 0.2 1\nmass 1\nbouyancy 1\n"         \
    "gravMul 0\nuseRoll 1\nrollStartRange 180\nrollSpeedRange 90\nsizeBase 0.9\nsizeRange 0.3\n"             \
    "particlesPerSec 60\nspeed 2\nspeedRange 1\nminSpeed 8\nlifespanMin 12\nlifespanMax 20\n"                \
    "diffusion 1\ndiffusionGrowth 0.5\nuseFade 1\nfadeIn 0.2\nfadeOut 0.5\nemitterType point\n"              \
    "randEmitVel 1\nrandEVVec 1 1 1\n"
// A short burst that ends by itself.
#define BURST(rate, ticks)                                                                                   \
    "termCond timed\ntermVal " #ticks "\nrenderType bitmap\nmass 1\nparticlesPerSec " #rate "\n"             \
    "emitterType point\nuseFade 1\nfadeIn 0.05\nfadeOut 0.6\n"
#define SMOKE                                                                                                \
    "motionType gas\nrenderType bitmap\nblendType alpha\nmass 1\nbouyancy 0.5\nuseRoll 1\n"                  \
    "rollStartRange 180\nrollSpeedRange 30\nsizeBase 1\nsizeRange 0.3\nparticlesPerSec 12\nspeed 2\n"        \
    "speedRange 1\nlifespanMin 40\nlifespanMax 80\ndiffusion 1\ndiffusionGrowth 1.5\nuseFade 1\n"            \
    "fadeIn 0.1\nfadeOut 0.5\nemitterType point\n"
#define SPARKS                                                                                               \
    "motionType solid\nblendType additive\ncolor 1 0.9 0.4 1\ngravMul 1\nsizeBase 0.15\nsizeRange 0.05\n"    \
    "speed 25\nspeedRange 10\nlifespanMin 10\nlifespanMax 25\n"
// Sparks of a contact (a wall scrape, two cars grinding): they run until
// the contact ends, and the car throws them along at motionBlurLength times
// its own velocity, so they trail just behind the contact point; flecks
// of most of a foot, so a few read even in a half-height viewport.
#define CONTACT_SPARKS                                                                                       \
    "renderType bitmap\nmass 1\nparticlesPerSec 120\nemitterType point\nuseFade 1\nfadeIn 0.05\n"            \
    "fadeOut 0.6\nmotionType solid\nblendType alpha\ncolor 1 0.6 0.1 1\ngravMul 1\nsizeBase 0.75\n"          \
    "sizeRange 0.15\nspeed 15\nspeedRange 6\nlifespanMin 10\nlifespanMax 22\nmotionBlurLength 0.9\n"
#define DEBRIS                                                                                               \
    "motionType solid\nblendType alpha\ngravMul 1\nuseRoll 1\nrollStartRange 180\nrollSpeedRange 360\n"      \
    "sizeBase 0.25\nsizeRange 0.1\nspeed 12\nspeedRange 5\nlifespanMin 20\nlifespanMax 40\n"
#define CLOUD                                                                                                \
    "motionType gas\nblendType alpha\nbouyancy 0.3\nsizeBase 1.5\nsizeRange 0.5\nspeed 3\nspeedRange 2\n"    \
    "lifespanMin 30\nlifespanMax 60\ndiffusion 1\ndiffusionGrowth 2\n"
#define RING                                                                                                 \
    "motionType gas\nblendType additive\ngravMul 0\nsizeBase 2\nsizeRange 0\nspeed 0\nlifespanMin 30\n"      \
    "lifespanMax 30\ndiffusion 1\ndiffusionGrowth 12\n"

const Kind kKinds[kEffectKindCount] = {
    {"enginesmoke", "smokedark", SMOKE "color 0.3 0.3 0.3 0.8\n"},
    {"engineflames", "flame", FLAMES},
    // Tyre smoke is laid at the tyres, so a chase camera sees only its
    // newest ticks (some ten feet at racing speed): lit from the start.
    {"tiresmokecloud", "smoke", TRAIL "color 0.9 0.9 0.9 0.6\nfadeIn 0\n"},
    {"tiresmokecore", "puff", TRAIL "color 1 1 1 0.8\nfadeIn 0\n"},
    {"collisionsmoke", "smoke", BURST(40, 20) CLOUD "color 0.7 0.7 0.7 0.7\n"},
    {"tiresdust", "dust", TRAIL "color 0.7 0.6 0.4 0.6\n"},
    {"collisiondust", "dust", BURST(40, 20) CLOUD "color 0.7 0.6 0.4 0.7\n"},
    {"tiredebris", "debris", BURST(30, 30) DEBRIS "color 0.4 0.3 0.2 1\n"},
    {"enginesmoke2", "smoke", SMOKE "color 0.5 0.5 0.5 0.6\n"},
    {"fuelsmoke", "smokedark", SMOKE "color 0.15 0.15 0.15 0.9\n"},
    {"fuelflames", "fire", FLAMES},
    {"secondaryflames", "flame", FLAMES},
    {"flametrail", "fire", FLAMES},
    {"tirebeachsand", "sand", TRAIL "color 0.9 0.8 0.55 0.6\n"},
    {"grassblades", "grass", BURST(30, 30) DEBRIS "color 0.3 0.6 0.2 1\n"},
    {"grassclumps", "clump", BURST(20, 30) DEBRIS "color 0.35 0.45 0.2 1\n"},
    // Boost flames: the car leaves its particles behind at once, so they
    // are thrown back and up from the rear tyres, dense and short-lived,
    // to stream out behind it instead of lying on the road, lit from the
    // start (a fade-in would hide the two newest ticks, some ten feet at
    // boost speed); blended over what is behind them, as the tyre smoke they
    // run through is white.
    {"boost", "boost",
     "renderType bitmap\nblendType alpha\ncolor 1 0.55 0.15 1\nmass 1\nmotionType gas\n"
     "sizeBase 1\nsizeRange 0.25\nparticlesPerSec 120\nspeed 20\nspeedRange 5\nlifespanMin 6\n"
     "lifespanMax 10\nuseFade 1\nfadeIn 0\nfadeOut 0.5\nemitterType directed\nemitter 0 0 0 0 0.5 1\n"
     "randEmitVel 1\nrandEVVec 3 3 3\n"},
    {"powerslide", "slide", BURST(30, 40) CLOUD "color 0.9 0.9 0.9 0.5\n"},
    {"shockwave", "ring", BURST(4, 2) RING "color 0.6 0.8 1 1\n"},
    {"oilslick", "oil", BURST(10, 10) RING "color 0.1 0.1 0.1 0.8\n"},
    {"offroadwheels", "dirt", BURST(30, 30) DEBRIS "color 0.45 0.35 0.2 1\n"},
    {"boomsticksparks", "spark", BURST(150, 15) SPARKS},
    {"boomsticksmoke", "smoke", BURST(30, 30) CLOUD "color 0.6 0.6 0.6 0.8\n"},
    {"boomstickexplode", "fire", BURST(60, 10) CLOUD "blendType additive\ncolor 1 0.5 0.1 1\n"},
    {"starexplosion", "star", BURST(60, 10) SPARKS "color 1 1 0.3 1\n"},
    {"rocketflame", "flame",
     "renderType bitmap\nblendType additive\ncolor 1 0.6 0.2 1\nmass 1\nmotionType gas\n"
     "sizeBase 0.6\nsizeRange 0.2\nparticlesPerSec 50\nspeed 6\nlifespanMin 8\n"
     "lifespanMax 12\nuseFade 1\nfadeIn 0.1\nfadeOut 0.5\nemitterType point\n"},
    {"rocketsmoke", "smoke", TRAIL "color 0.8 0.8 0.8 0.7\n"},
    {"rocketexplode", "fire", BURST(80, 10) CLOUD "blendType additive\ncolor 1 0.5 0.1 1\n"},
    {"rocketfizzle", "fizzle", BURST(40, 20) SPARKS "color 0.8 0.8 1 1\n"},
    {"collisionsparks", "spark", CONTACT_SPARKS},
    {"collisionpow", "pow", BURST(10, 2) RING "color 1 1 1 1\n"},
    {"shockwave2", "ringwide", BURST(4, 2) RING "color 0.8 0.9 1 0.8\n"},
    {"rocketexplode2", "glow", BURST(40, 10) SPARKS "color 1 0.7 0.3 1\n"},
    {"tiresand", "sand", BURST(30, 30) CLOUD "color 0.9 0.8 0.55 0.6\n"},
    {"tireleaf", "leaf", BURST(20, 30) DEBRIS "color 0.5 0.4 0.1 1\n"},
    {"tiredirt", "dirt", BURST(30, 30) DEBRIS "color 0.45 0.35 0.2 1\n"},
    {"offroaddirt", "dirt", BURST(40, 30) DEBRIS "color 0.4 0.3 0.15 1\n"},
    {"tirewater", "water", BURST(60, 30) DEBRIS "blendType additive\ncolor 0.6 0.75 1 0.8\n"},
    {"bottomout", "bottom", BURST(80, 8) SPARKS},
    {"oilslick2", "bubble", BURST(10, 10) RING "color 0.2 0.2 0.2 0.8\n"},
    {"offroadsand", "sand", BURST(40, 30) CLOUD "color 0.9 0.8 0.55 0.7\n"},
    {"offroadleaf", "leaf", BURST(30, 30) DEBRIS "color 0.5 0.4 0.1 1\n"},
    {"offroadrock", "rock", BURST(20, 30) DEBRIS "color 0.5 0.5 0.5 1\n"},
    {"offroadroad", "road", BURST(20, 30) DEBRIS "color 0.3 0.3 0.3 1\n"},
    {"tirerock", "shard", BURST(20, 30) DEBRIS "color 0.55 0.55 0.5 1\n"},
    {"peelout", "peel", BURST(40, 40) CLOUD "color 0.9 0.9 0.9 0.6\n"},
    {"tireroad", "bits", BURST(20, 30) DEBRIS "color 0.3 0.3 0.3 1\n"},
    {"smallshockwave", "ringwide", BURST(2, 2) RING "color 1 1 1 0.8\n"},
    {"freepass", "freepass",
     "renderType bitmap\nblendType additive\ncolor 1 0.85 0.3 1\nmass 1\nmotionType gas\n"
     "sizeBase 0.7\nsizeRange 0.3\nparticlesPerSec 30\nspeed 3\nlifespanMin 20\n"
     "lifespanMax 30\nuseFade 1\nfadeIn 0.1\nfadeOut 0.5\nemitterType point\n"},
    {"cartocar", "streak", CONTACT_SPARKS "color 1 1 0.8 1\n"},
};

// A mark texture library: one named 16 x 16 texture (with a grey ramp
// palette for the skid surfaces).
bool MarkLibrary(const std::vector<std::string>& names, u32 colour, Bytes* out, std::string* pErr) {
    mktex::Resource r;
    for (const std::string& name : names) {
        mktex::Material m;
        m.name = name;
        if (!mktex::FormatByName("RGBA8", &m.format)) return false;
        m.width = m.height = 16;
        std::vector<u32> pixels(256);
        for (u32 i = 0; i < 256; i++)
            pixels[i] = (colour & 0x00FFFFFFu) | u32(((i % 16) * 3 + (i / 16) * 5) % 64 + 160) << 24;
        if (!mktex::EncodeTexels(m.format, pixels, 16, 16, 1, &m.texels, pErr)) return false;
        r.materials.push_back(m);
    }
    return mktex::Build(r, out, pErr);
}

} // namespace

const char* EffectAnimTexName(u32 i) {
    return i < kEffectAnimTexCount ? kAnimTex[i] : nullptr;
}

bool EffectParticleSet(u32 kind, Bytes* out, std::string* pErr) {
    if (kind >= kEffectKindCount) return false;
    const Kind& k = kKinds[kind];
    const std::string text =
        std::string("psys\nname ") + k.name + "\n" + k.body + "texName " + k.tex + "\nplaySpeed 8\n";
    mkpsys::Desc d;
    std::string why;
    if (!mkpsys::Parse(text, &d, &why) || !mkpsys::Build(d, false, out, &why)) {
        if (pErr) *pErr = std::string("particle set ") + k.name + ": " + why;
        return false;
    }
    return true;
}

// Particle pools: for each player count at most 50 rows, one per kind
// ('YTRP' 0-49), the pool sizes within what a pool holds (32) and their sum
// within the library's 16-bit system count. Fog rows start before they end.
bool CheckEffectRules(const vdbtool::Database& game, std::string* pErr) {
    const vdbtool::Table* yscp = FindTable(game, Code("YSCP"));
    if (!yscp) return Fail(pErr, "table 'YSCP': particle rule: missing");
    const std::vector<u32> players = Numbers(*yscp, Code("LPMN")), sizes = Numbers(*yscp, Code("RAPN")),
                           kinds = Numbers(*yscp, Code("YTRP"));
    if (players.size() != sizes.size() || kinds.size() != sizes.size())
        return Fail(pErr, "table 'YSCP': particle rule: needs 'LPMN', 'RAPN' and 'YTRP'");
    for (u32 n = 1; n <= 4; n++) {
        std::set<u32> seen;
        u64 sum = 0;
        for (size_t i = 0; i < players.size(); i++) {
            if (players[i] != n) continue;
            const std::string where = "table 'YSCP': particle rule: " + std::to_string(n) +
                                      " players, kind " + std::to_string(s32(kinds[i]));
            if (kinds[i] >= kEffectKindCount) return Fail(pErr, where + " is not a particle kind");
            if (!seen.insert(kinds[i]).second) return Fail(pErr, where + " has two rows");
            if (sizes[i] < 1 || sizes[i] > 32) return Fail(pErr, where + ": a pool holds 1 to 32 systems");
            sum += sizes[i];
        }
        if (seen.size() != kEffectKindCount)
            return Fail(pErr,
                        "table 'YSCP': particle rule: " + std::to_string(n) + " players need a row per kind");
        if (sum >= 65536) return Fail(pErr, "table 'YSCP': particle rule: too many systems");
    }
    if (const vdbtool::Table* goft = FindTable(game, Code("GOFT"))) {
        const std::vector<u32> start = Numbers(*goft, Code("ZSGF")), end = Numbers(*goft, Code("ZEGF")),
                               track = Numbers(*goft, Code("DIRT"));
        for (size_t i = 0; i < start.size() && i < end.size() && i < track.size(); i++) {
            f32 a, b;
            std::memcpy(&a, &start[i], 4);
            std::memcpy(&b, &end[i], 4);
            if (!(a < b))
                return Fail(pErr, "table 'GOFT': fog rule: track " + std::to_string(track[i]) +
                                      " starts its fog at or past its end");
        }
    }
    return true;
}

bool AddEffectParticleEntries(std::vector<terf::Entry>* entries, std::string* pErr) {
    if (entries->size() < kEffectMarkFirst + 5) return false;
    std::set<std::string> names(std::begin(kAnimTex), std::end(kAnimTex));
    for (u32 i = 0; i < kEffectKindCount; i++) {
        // Every set names a texture of this file.
        if (!names.count(kKinds[i].tex)) {
            if (pErr)
                *pErr = std::string("particle set ") + kKinds[i].name + ": no animated texture named " +
                        kKinds[i].tex;
            return false;
        }
        Bytes set;
        if (!EffectParticleSet(i, &set, pErr) ||
            !terf::MakeEntry("psys" + std::to_string(i), set, GCMP_NONE, &(*entries)[i], pErr))
            return false;
    }
    for (u32 i = 0; i < kEffectAnimTexCount; i++) {
        Bytes tex;
        if (!AnimTexture(kAnimTex[i], &tex, pErr) ||
            !terf::MakeEntry(std::string("ptex_") + kAnimTex[i], tex, GCMP_NONE,
                             &(*entries)[kEffectAnimTexFirst + i], pErr))
            return false;
    }
    const struct {
        std::vector<std::string> names;
        u32 colour;
    } marks[5] = {{{"ASPHALT"}, 0x101010},
                  {{"DIRT"}, 0x203040},
                  {{"SAND"}, 0x5080a0},
                  {{"SCRAPE"}, 0xc0c0c0},
                  {{"PAINTSCRAPE"}, 0x2020e0}};
    for (u32 i = 0; i < 5; i++) {
        Bytes lib;
        if (!MarkLibrary(marks[i].names, marks[i].colour, &lib, pErr) ||
            !terf::MakeEntry("mark" + std::to_string(i), lib, GCMP_NONE, &(*entries)[kEffectMarkFirst + i],
                             pErr))
            return false;
    }
    return true;
}

} // namespace mkdisc
