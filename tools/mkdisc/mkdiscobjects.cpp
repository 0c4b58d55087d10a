// The disc's object files: "item_objects.dat", each track's game-object file
// and the tracks' locators in "tk_rend.dat", after their rules. Kept apart
// from the rest of the disc writer: it loads archives through the game's
// physics factory and models through the model module.
#include "mkdisclib.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <strings.h>

#include "AllocManager/AllocManager.h"
#include "TMModel.h"
#include "mkobjects.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "qk/collision/volume.h"
#include "terflib.h"

namespace mkdisc {

namespace {

// Builds object archives from text descriptions, checks that the resources they name load, and
// adds them to the disc. AddObjects drives it: the item file comes first, because its table is
// consulted again for every track's locators. Each row of the 'KCRT' table then picks a
// description, an output file name, a collision track and a render model index. Locators placed on
// the track are merged into its render model, and the collected models are packed back into
// "tk_rend.dat" at the end.
bool Fail(std::string* pErr, const std::string& message) {
    if (pErr) *pErr = message;
    return false;
}

bool ReadText(const std::filesystem::path& path, std::string* pText) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    pText->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Object names match whatever their case, so "Missile" finds "missile". File names and description
// names below are compared exactly instead.
bool Same(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool HasEntry(const std::vector<mkobjects::Object>& table, const std::string& name) {
    for (const mkobjects::Object& o : table)
        if (Same(o.name, name)) return true;
    return false;
}

// A model resource relocates as the model module does it, on a copy.
bool ModelRelocates(const Bytes& bytes) {
    // The initializer of a function-local static runs once, on the first call, so the module is
    // set up and the chunk types are registered before any relocation and not again for later
    // models.
    static const bool s_types = [] {
        TMModelInit(19);
        TMModelResAddChunkType(TMChunkId("Loca"), nullptr, 0);
        TMModelResAddChunkType(TMChunkId("Anim"), nullptr, 0);
        TMModelResAddChunkType(TMChunkId("Acam"), nullptr, 0);
        return true;
    }();
    (void)s_types;
    // Storage in u64 units gives the header 8-byte alignment, which a byte vector does not
    // promise. The extra unit keeps the block non-empty for an empty resource: 0 bytes give 1
    // unit, 9 bytes give 3. The real byte count, not the padded one, goes to the relocation.
    std::vector<u64> block((bytes.size() + 7) / 8 + 1, 0);
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return TMModelResRelocate(reinterpret_cast<TMHeader_t*>(block.data()), u32(bytes.size()));
}

// Every resource an entry names loads: models relocate, archives make a
// factory with a definition.
bool CheckObjectFile(const std::string& name, const Bytes& file, std::vector<mkobjects::Object>* table,
                     std::string* pErr) {
    u32 count = 0;
    std::string why;
    if (!mkobjects::ReadTable(file, table, &count, &why)) return Fail(pErr, name + ": object rule: " + why);
    for (const mkobjects::Object& o : *table) {
        Bytes data;
        // An index of -1 means the object has no model, and likewise no archive below; any other
        // value must extract from this same file.
        if (o.render != -1 && (!terf::Extract(file, u32(o.render), &data, &why) || !ModelRelocates(data)))
            return Fail(pErr, name + ": object rule: '" + o.name + "': model " + std::to_string(o.render) +
                                  " does not relocate");
        if (o.physics != -1) {
            if (!terf::Extract(file, u32(o.physics), &data, &why))
                return Fail(pErr, name + ": object rule: '" + o.name + "': " + why);
            PhysicsAssemblyFactory factory(0x80000000u);
            const char* refused = nullptr;
            // Loading alone is not enough: an archive that loads but yields no assembly definition
            // is refused too, and then the message may carry no reason.
            if (!factory.LoadFromMemory(data.data(), u32(data.size()), &refused) ||
                !factory.mpaAssemblyDefinition)
                return Fail(pErr, name + ": object rule: '" + o.name + "': archive " +
                                      std::to_string(o.physics) + " makes no physics factory" +
                                      (refused ? std::string(": ") + refused : ""));
        }
    }
    return true;
}

// The objects a description builds, from data/objects.
bool BuildObjects(const std::filesystem::path& dir, const std::string& file, Bytes* out,
                  std::vector<mkobjects::Object>* table, std::string* pErr) {
    const std::filesystem::path path = dir / file;
    std::string text, why;
    if (!ReadText(path, &text)) return Fail(pErr, path.string() + ": cannot read");
    if (!mkobjects::Build(text, dir.string(), out, &why)) return Fail(pErr, path.string() + ": " + why);
    return CheckObjectFile(path.filename().string(), *out, table, pErr);
}

} // namespace

// Needs the tracks' collision data and triangle soups in the same order, as one 'DIPT' value
// indexes both. Files are added as they pass, so a false return can leave pDisc with the item file
// and some track files already in it.
bool AddObjects(const std::string& dataDir, const vdbtool::Database& game, const std::vector<Bytes>& tracks,
                const std::vector<std::vector<mktrack::Triangle>>& soups, Disc* pDisc, std::string* pErr) {
    // The heaps are started only when allocator 0 does not exist yet, so a host program that has
    // its own keeps them.
    if (!Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(0) && !terf::HostHeaps())
        return Fail(pErr, "object rule: cannot start the heaps");
    // Has to come before the first BuildObjects, whose check loads physics archives that may
    // contain volumes.
    qk::collision::Volume::InitializeVTable();
    const std::filesystem::path objects = std::filesystem::path(dataDir) / "objects";

    Bytes items;
    std::vector<mkobjects::Object> itemTable;
    if (!BuildObjects(objects, "items.txt", &items, &itemTable, pErr)) return false;
    for (const char* weapon : {"oil_container", "oilslick", "boomstick", "boomstick_explosion", "missile"})
        if (!HasEntry(itemTable, weapon))
            return Fail(pErr, "item_objects.dat: object rule: no entry for the weapon '" +
                                  std::string(weapon) + "'");
    pDisc->files.push_back({"item_objects.dat", items});

    const std::filesystem::path listPath = std::filesystem::path(dataDir) / "tracks" / "objects.txt";
    std::string text, why;
    std::vector<mkobjects::TrackObjects> list;
    if (!ReadText(listPath, &text)) return Fail(pErr, listPath.string() + ": cannot read");
    if (!mkobjects::ParseTrackObjects(text, &list, &why)) return Fail(pErr, listPath.string() + ": " + why);

    const vdbtool::Table* kcrt = FindTable(game, Code("KCRT"));
    if (!kcrt) return Fail(pErr, "table 'KCRT': object rule: table missing");
    const std::vector<u32> ids = Numbers(*kcrt, Code("DIRT")), phys = Numbers(*kcrt, Code("DIPT")),
                           rend = Numbers(*kcrt, Code("IKRT"));
    const std::vector<std::string> files = Texts(*kcrt, Code("OMGT"));
    // Equal lengths let one row number r index all four columns in the loop below.
    if (ids.size() != phys.size() || ids.size() != rend.size() || ids.size() != files.size())
        return Fail(pErr, "table 'KCRT': object rule: needs 'DIRT', 'DIPT', 'IKRT' and 'OMGT'");

    std::map<std::string, std::pair<Bytes, std::vector<mkobjects::Object>>> built; // by description
    std::map<std::string, std::string> written;                                    // file name -> description
    std::map<u32, Bytes> render;                                                   // 'IKRT' -> entry
    // The render models the disc already holds ("tk_rend.dat"), copied: the
    // disc's list grows below.
    Bytes renderFile;
    bool rendered = false;
    u32 renderCount = 0;
    for (const auto& f : pDisc->files)
        if (f.first == "tk_rend.dat") renderFile = f.second, rendered = true;
    if (rendered) {
        terf::Listing listing;
        if (!terf::List(renderFile, &listing, &why)) return Fail(pErr, "tk_rend.dat: " + why);
        renderCount = u32(listing.entries.size());
    }
    for (size_t r = 0; r < ids.size(); r++) {
        const std::string where = "table 'KCRT' track " + std::to_string(s32(ids[r])) + ": object rule: ";
        const mkobjects::TrackObjects* t = nullptr;
        // There is no break, so when the list names a track twice the later entry is used.
        for (const mkobjects::TrackObjects& c : list)
            if (c.track == ids[r]) t = &c;
        if (!t)
            return Fail(pErr, where + "no objects in tracks/objects.txt (its 'OMGT' file would not exist)");
        if (files[r].empty()) return Fail(pErr, where + "'OMGT' is empty");
        // Tracks that share a description build and check it once; later rows reuse the bytes and
        // the table.
        if (!built.count(t->file)) {
            auto& b = built[t->file];
            if (!BuildObjects(objects, t->file, &b.first, &b.second, pErr)) return false;
        }
        const auto& [file, table] = built[t->file];
        auto w = written.find(files[r]);
        if (w != written.end() && w->second != t->file)
            return Fail(pErr, where + "'OMGT' \"" + files[r] + "\" is written from two descriptions");
        // Two tracks may name the same file when they share a description, and it is then added
        // once. The same name from a different description was refused above, since one would hide
        // the other.
        if (w == written.end()) {
            written[files[r]] = t->file;
            pDisc->files.push_back({files[r], file});
        }
        // Every locator's object has an entry; rows of powerups twice a lap.
        std::map<f32, u32> rows;
        for (const mkobjects::LocatorRow& l : t->rows) {
            // A "star" locator has no entry of its own: it is looked up as "powerup" and also
            // counts towards the rows of powerups.
            const std::string name = Same(l.name, "star") ? "powerup" : l.name;
            if (!HasEntry(itemTable, name) && !HasEntry(table, name))
                return Fail(pErr, where + "locator '" + l.name + "' has no entry in the item or track table");
            if (Same(name, "powerup")) rows[l.lap]++;
        }
        u32 across = 0;
        // Locators form a row when their lap values are exactly equal. With three at 0.25, four at
        // 0.6 and two at 0.8, the first two rows count, across is 2 and the track passes.
        for (const auto& [lap, n] : rows)
            across += n >= 3;
        if (across < 2) return Fail(pErr, where + "needs a row of at least three powerups twice a lap");
        if (phys[r] >= tracks.size() || phys[r] >= soups.size())
            return Fail(pErr, where + "no tk_phys.dat entry " + std::to_string(phys[r]));
        mktrack::Decoded d;
        if (!mktrack::Decode(tracks[phys[r]], false, &d, &why)) return Fail(pErr, where + why);
        std::vector<mkmodel::Locator> locators;
        if (!mkobjects::PlaceLocators(d.hdr, &soups[phys[r]], t->rows, &locators, &why))
            return Fail(pErr, where + why);
        // Into the track's render model when the disc has one, else a model
        // of the locators alone.
        Bytes entry, model;
        // The base model comes from the copy taken before the loop, so a second track with the
        // same 'IKRT' starts from the original model and not from one that already has locators. A
        // failure in AddLocators is an error and does not fall back to LocatorModel.
        const bool built = rendered && rend[r] < renderCount &&
                                   terf::Extract(renderFile, rend[r], &model, &why) && !model.empty()
                               ? mkobjects::AddLocators(model, locators, &entry, &why)
                               : mkobjects::LocatorModel(files[r], locators, &entry, &why);
        if (!built || !ModelRelocates(entry))
            return Fail(pErr, where + "its render model with the locators does not build: " + why);
        auto it = render.find(rend[r]);
        // Tracks may share a render model only if their locators give identical bytes; otherwise
        // the later track would replace the earlier one's.
        if (it != render.end() && it->second != entry)
            return Fail(pErr,
                        where + "'IKRT' " + std::to_string(rend[r]) + " is another track's render model");
        render[rend[r]] = entry;
    }
    // Sized to hold both the old entries and the highest 'IKRT': 4 old entries and a highest index
    // of 6 give 7, where indexes no track uses stay empty.
    std::vector<Bytes> entries(std::max<u32>(renderCount, render.empty() ? 0 : render.rbegin()->first + 1));
    for (u32 i = 0; i < renderCount; i++)
        if (!terf::Extract(renderFile, i, &entries[i], &why)) return Fail(pErr, "tk_rend.dat: " + why);
    // Runs after the old entries are copied, so models with locators replace theirs and entries no
    // track names are kept.
    for (auto& [index, entry] : render)
        entries[index] = entry;
    // Packed into a separate Disc so the result can take the place of an existing "tk_rend.dat"
    // instead of becoming a second file of that name.
    Disc packed;
    if (!PackResources("tk_rend.dat", entries, &packed, pErr)) return false;
    for (auto& f : pDisc->files)
        if (f.first == "tk_rend.dat") {
            f.second = packed.files[0].second;
            return true;
        }
    pDisc->files.push_back(packed.files[0]);
    return true;
}

} // namespace mkdisc
