// mkdisc: lays out the disc root of the sample data set from data/. The game
// database and the game-mode databases are written from their vdb text
// descriptions after checking the rules the game relies on; the named
// resource files are written empty, for their subsystems to fill (the
// tracks' MakeDisc fills "tk_collision.dat"). The save
// banner's images "banner.tpl" (24640 bytes) and "icon.tpl" (4672 bytes) and
// the icon resource file "icons.dat" are generated.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mktracklib.h"
#include "terflib.h"
#include "types.h"
#include "vdbimage.h"

namespace mkdisc {

using Bytes = std::vector<u8>;

// The files of a disc root, by name, in the order they are written.
struct Disc {
    std::vector<std::pair<std::string, Bytes>> files;
};

// A table or column reference as statements write it, first character high.
constexpr u32 Code(const char (&c)[5]) {
    return (u32(u8(c[0])) << 24) | (u32(u8(c[1])) << 16) | (u32(u8(c[2])) << 8) | u32(u8(c[3]));
}
// Look-ups in the data set's description: a table, and a column's texts or
// numbers row by row.
const vdbtool::Table* FindTable(const vdbtool::Database& db, u32 ref);
std::vector<std::string> Texts(const vdbtool::Table& t, u32 col);
std::vector<u32> Numbers(const vdbtool::Table& t, u32 col);
// The same, sign-extended from the column's width.
std::vector<s32> SignedNumbers(const vdbtool::Table& t, u32 col);
int ColumnIndex(const vdbtool::Table& t, u32 ref);

// The nine named resource files the game opens by enumerated name.
extern const char* const kNamedResourceFiles[9];

// Reads the data folder: DATA/db/*.vdb (one description, files in name
// order) and DATA/gmodedb/*.vdb (one image each, in name order).
bool ReadData(const std::string& dataDir, vdbtool::Database* pGame, std::vector<vdbtool::Database>* pModes,
              std::string* pErr);

// The rules the game's data must keep; the first broken one names its table and rule.
bool CheckRules(const vdbtool::Database& game, std::string* pErr);

// The constants buffer as the game builds it from this data: the 32-bit
// values in order, and whether each is a float.
bool ConstantsLayout(const vdbtool::Database& game, std::vector<u32>* pValues, std::vector<bool>* pIsFloat,
                     std::string* pErr);

// A table reference from a name stored as text (first character in the low byte).
u32 RefFromStoredName(const std::string& name);

// A generated image file of the save banner: 64-byte header, RGB5A3 texels.
Bytes BannerImage(u32 width, u32 height, u32 seed);

bool MakeDisc(const vdbtool::Database& game, const std::vector<vdbtool::Database>& modes, Disc* pDisc,
              std::string* pErr);

// The physical tracks: DATA/tracks/tracks.txt, one line "ID OPTIONS" per
// physical id from 0 up (mktrack's shape options), built into their track
// file entries, entry i for id i, and (when asked) their collision archives
// and triangle soups.
bool ReadTracks(const std::string& dataDir, std::vector<Bytes>* pEntries, std::string* pErr,
                std::vector<Bytes>* pCollision = nullptr,
                std::vector<std::vector<mktrack::Triangle>>* pSoups = nullptr,
                std::vector<Bytes>* pRender = nullptr);
// Each 'KCRT' row: 'DIPT' = 'DHPT', an entry there the game's reader accepts
// with at least 12 grid slots and a pace slot, grid slot 0 behind the line, a
// reference line turning the way 'KLCT' says and as long as 'NELT' (miles,
// within 0.1%); 'OMGT' fits the game's 32-byte buffer.
bool CheckTrackRules(const vdbtool::Database& game, const std::vector<Bytes>& tracks, std::string* pErr);
// MakeDisc with the tracks: "tk_phys.dat" holds them, after their rules, and
// "tk_collision.dat" their collision archives at the same index when given.
bool MakeDisc(const vdbtool::Database& game, const std::vector<vdbtool::Database>& modes,
              const std::vector<Bytes>& tracks, Disc* pDisc, std::string* pErr,
              const std::vector<Bytes>* pCollision = nullptr);
bool WriteDisc(const Disc& disc, const std::string& outDir, std::string* pErr);
// A resource file of the given entries (empty ones too), added to the disc
// or replacing the file of that name. Entry i is named "r<i>", or, by
// PackNamedResources, the file's name and i.
bool PackResources(const std::string& name, const std::vector<Bytes>& entries, Disc* pDisc,
                   std::string* pErr);
bool PackNamedResources(const std::string& name, const std::vector<Bytes>& entries, Disc* pDisc,
                        std::string* pErr);
// An animated texture of `rows` x `cols` frames of `fw` x `fh` RGB5A3
// texels, frame f's texel (x, y) given by pixel(f, x, y) in the encoder's
// pixel layout.
bool AnimTexSheet(const char* name, u16 rows, u16 cols, u32 fw, u32 fh,
                  const std::function<u32(u32, u32, u32)>& pixel, Bytes* out, std::string* pErr);

// "Movies.dat": the branding movie for 4:3 (entry 0) and 16:9 (entry 1)
// screens, moving colour blocks at 30 frames a second in compressed frames,
// silent.
struct MovieShape {
    u32 width, height, frames;
};
// "HOME_MENU.DAT": the host menu library's layouts (0-2, one per language,
// each button lettered with what it does), placeholders (3, 4, 6) and
// configuration (5). AddHomeMenu fails when the lettering face cannot be
// opened.
struct HomeMenuButton {
    s16 x, y, w, h; // 608 x 456 units, top left, y down
    u8 number;
};
extern const HomeMenuButton kHomeMenuButtons[3];
Bytes HomeMenuLayout(u32 language);
Bytes HomeMenuConfig();
std::vector<Bytes> HomeMenuResources();
bool BuildHomeMenu(const std::vector<Bytes>& resources, Bytes* out, std::string* pErr);
bool AddHomeMenu(Disc* pDisc, std::string* pErr);

constexpr MovieShape kMovieShapes[2] = {{320, 240, 60}, {384, 216, 60}};
bool AddMovies(Disc* pDisc, std::string* pErr);

// The sound files from DATA/sound: "nsound.dat", "nmusic.dat" and
// "DRIVER00.DAT".."DRIVER23.DAT", after their rules (every effect patch in
// bank 7, the system's fifteen classes, the event banks loading with it,
// every song row naming a stream, song 1 present, texts within 50 characters).
bool AddSound(const std::string& dataDir, const vdbtool::Database& game, Disc* pDisc, std::string* pErr);

// "carparts.dat" and "carresFE.dat" for the database's custom cars; false
// for a custom car whose number text and number disagree, or whose scheme,
// series, sticker set or sponsor logo has no resource.
bool AddCarParts(const vdbtool::Database& game, Disc* pDisc, std::string* pErr);

// The interface's files: "UI_PROJ2.DAT" with its group files from
// DATA/ui/project.txt, "FONTS.DAT" from DATA/ui/fonts.txt (font files under
// fontDir, or DATA/ui when it is empty) and "UIMOVIES.DAT", one short
// raw-codec movie for the video control.
bool AddUi(const std::string& dataDir, const std::string& fontDir, Disc* pDisc, std::string* pErr);

// The car's physics archive: DATA/physics/car.txt in qkarchive text.
bool ReadCarArchive(const std::string& dataDir, Bytes* pCar, std::string* pErr);
// Checked with the physics factory: the car loads with a definition of at
// least one part; every track collision entry loads with a static one-part
// definition, no inverse body transform, and an aggregate over a clustered
// mesh (the factory refuses one outside the track subset).
bool CheckPhysicsRules(const Bytes& car, const std::vector<Bytes>& collision, std::string* pErr);
// "cardata.dat" with the car archive at entry 8 (entries 0 to 7 empty),
// after the physics rules.
bool AddCarData(const Bytes& car, const std::vector<Bytes>& collision, Disc* pDisc, std::string* pErr);

// "tk_rend.dat" (entry i: mktrack render of physical track i, which 'IKRT'
// names), "tk_sky.dat" (one dome per 'DHPT' id, a night dome where 'TINT' is
// set) and "driver_billboards.dat" (one "Billboard_TEX" library per driver id
// up to the highest 'NWOT' owner). Refused when a model fails its checks or an
// 'IKRT', 'DHPT' or owner names no entry.
bool AddTrackRender(const vdbtool::Database& game, const std::vector<Bytes>& renders, Disc* pDisc,
                    std::string* pErr);
// "effect.dat" entries of the race frame: 83 and 84 the zone tether's
// animated textures (the incomplete one in 16 frames), 86 the zone
// indicator's, 87-95 the lens-flare texture libraries (92 also the track
// lights' glow). Other entries are left as they are.
bool RenderEffectEntries(std::vector<Bytes>* entries, std::string* pErr);

// "driveranim.dat" from DATA/anim by mkanim: resource 6 the driver skeleton
// (skeleton.txt), 7 the driver animations (driver.txt), 677-680 the
// standard resident set (677.txt..680.txt), 0-5 the driver figures' models
// on the skeleton (male, female, the two coarser levels both share, post,
// type 2), the others empty. Checked through the game's readers: the
// skeleton relocates, every file relocates on its joint count, file 7 holds
// the 24 states of object type 0, each with an animation, every
// animation's parameter block is at least 8 bytes, and each model relocates.
bool AddDriverAnim(const std::string& dataDir, Disc* pDisc, std::string* pErr);

// The object files from DATA/objects and DATA/tracks/objects.txt:
// "item_objects.dat" (items.txt), each 'KCRT' row's game-object file under
// its 'OMGT' name, and the track's locators placed through its reference
// line and soup as the "Loca" chunk of entry 'IKRT' of "tk_rend.dat" (into
// the render model the disc holds there, else a model of "Info" and "Loca").
// Rules: every weapon and locator name has an entry in the item or track
// table; every index names a resource that loads (models relocate, archives
// through the game's factory); every track has its objects and two rows of
// powerups.
bool AddObjects(const std::string& dataDir, const vdbtool::Database& game, const std::vector<Bytes>& tracks,
                const std::vector<std::vector<mktrack::Triangle>>& soups, Disc* pDisc, std::string* pErr);

// The race car ("mkdisccar" library): "cardata.dat" 1-7, 9-14, 16, 19 and
// 21 from DATA/cars/car.txt by mkcar beside the physics archive, and
// "carskins.dat" and "driverskins.dat" with an entry at every 'KSRC'
// 'DITC', painted from the row's paint bytes and the car's 'DMNC'; entry 0
// of "carresFE.dat" the front-end model's slot texture. Rules: every level
// relocates and binds with nodes 0-7 and 9 and the eight material
// definitions; the shadow model passes the game's check; a non-custom row's
// 'DITC' is 0 or more and unique; a custom car has 'DIRC' above 0 and
// 'DITC' = ~'DIRC'.
bool AddCarRender(const std::string& dataDir, const vdbtool::Database& game, Disc* pDisc, std::string* pErr);
bool CheckCarLevel(const Bytes& level, std::string* pWhy);
bool CheckCarShadow(const Bytes& shadow, std::string* pWhy);

// "effect.dat"'s particle entries (mkdisceffect.cpp): parameter sets 0-49,
// one per particle kind, each naming an animated texture of 50-82; the mark
// texture libraries 100-104 ("ASPHALT", "DIRT", "SAND"; "SCRAPE";
// "PAINTSCRAPE"). Fills those places of `entries` (110 or more).
constexpr u32 kEffectKindCount = 50, kEffectAnimTexFirst = 50, kEffectAnimTexCount = 33,
              kEffectMarkFirst = 100;
bool AddEffectParticleEntries(std::vector<terf::Entry>* entries, std::string* pErr);
bool EffectParticleSet(u32 kind, Bytes* out, std::string* pErr);
const char* EffectAnimTexName(u32 i);
bool CheckEffectRules(const vdbtool::Database& game, std::string* pErr);

} // namespace mkdisc
