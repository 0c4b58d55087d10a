// The race car's data on the disc: "cardata.dat" entries 1-7, 9-14, 16, 19
// and 21 from data/cars/car.txt beside the physics archive at 8, the car
// and driver skins of every 'KSRC' row, and the front-end model's slot
// texture (entry 0 of "carresFE.dat"); each checked as the game reads it.
#include "mkdisccar.h"

#include "AllocManager/AllocManager.h"
#include "TMModel.h"
#include "llobjects/llcarcheck.h"
#include "mkcar.h"
#include "render/carsdwmodel.h"
#include "terflib.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

namespace mkdisc {

namespace {

// The false result lets a check store its reason and leave in one return statement. A null pErr is
// allowed here and just drops the message.
bool Fail(std::string* pErr, const std::string& message) {
    if (pErr) *pErr = message;
    return false;
}

// The pointer points into the disc's own file list, so it must not be kept across a push_back on
// that list. When two files share a name, the first one is found.
Bytes* FindFile(Disc* d, const std::string& name) {
    for (auto& [n, bytes] : d->files)
        if (n == name) return &bytes;
    return nullptr;
}

// The whole archive is built in locals before the disc is touched, so a failed entry or build
// leaves the old file as it was. An entry is named after the file and its index, such as
// "cardata.dat3".
bool Put(Disc* pDisc, const std::string& name, const std::vector<Bytes>& entries, std::string* pErr) {
    std::vector<terf::Entry> list;
    std::string err;
    for (size_t i = 0; i < entries.size(); ++i) {
        terf::Entry e;
        if (!terf::MakeEntry(name + std::to_string(i), entries[i], 0, &e, &err))
            return Fail(pErr, name + ": " + err);
        list.push_back(std::move(e));
    }
    Bytes file;
    if (!terf::Build(list, terf::PackOptions{}, &file, &err)) return Fail(pErr, name + ": " + err);
    // An existing file is replaced in its slot, which keeps the order of the disc's files; only a
    // new name goes to the end.
    if (Bytes* old = FindFile(pDisc, name))
        *old = std::move(file);
    else
        pDisc->files.push_back({name, std::move(file)});
    return true;
}

// Every entry of a file already on the disc.
bool Entries(Disc* pDisc, const std::string& name, std::vector<Bytes>* out, std::string* pErr) {
    out->clear();
    Bytes* file = FindFile(pDisc, name);
    // A file that is not on the disc yet counts as success with no entries, so callers must test
    // the size before they index the result.
    if (!file) return true;
    terf::Listing l;
    std::string err;
    if (!terf::List(*file, &l, &err)) return Fail(pErr, name + ": " + err);
    for (u32 i = 0; i < l.entries.size(); ++i) {
        // The slot is added first so that Extract can write straight into it. After a failure the
        // list therefore holds the entries read so far plus the failed one.
        out->emplace_back();
        if (!terf::Extract(*file, i, &out->back(), &err)) return Fail(pErr, name + ": " + err);
    }
    return true;
}

} // namespace

bool CheckCarLevel(const Bytes& bytes, std::string* pWhy) {
    // The static initialiser runs the model library's setup once, on the first call, and ahead of
    // the relocation and binding below.
    static const bool s_types = [] {
        TMModelInit(19);
        return true;
    }();
    (void)s_types;
    // Relocation gets a writable copy, so the caller's bytes stay as they are for packing. The u64
    // elements give the header 8-byte alignment, and the extra zero word keeps the block
    // non-empty: 10 bytes take 3 words.
    std::vector<u64> block((bytes.size() + 7) / 8 + 1, 0);
    std::memcpy(block.data(), bytes.data(), bytes.size());
    auto* hdr = reinterpret_cast<TMHeader_t*>(block.data());
    // The size test must come first, so that data shorter than a header never reaches the
    // relocation.
    if (bytes.size() < sizeof(TMHeader_t) || !TMModelResRelocate(hdr, u32(bytes.size())))
        return Fail(pWhy, "does not relocate");
    TMModel_T model;
    TMModelReset(&model);
    TMModelBindModelRes(&model, hdr); // answers for its last chunk type only: the check below decides
    const char* why = nullptr;
    if (!LLCarObjCheckModel(&model, &why)) return Fail(pWhy, why);
    return true;
}

bool CheckCarShadow(const Bytes& bytes, std::string* pWhy) {
    CarSdwModel_t m;
    const char* why = nullptr;
    if (!CarSdwModelDecode(bytes.data(), u32(bytes.size()), &m, &why)) return Fail(pWhy, why);
    // Only the verdict is wanted, so the decoded model is released at once.
    CarSdwModelFree(&m);
    return true;
}

// Joins each 'KSRC' row to its car in 'SRAC' through 'DIRC'. The map is not cleared first, so ids
// already in it count as used.
bool CheckCarSkins(const vdbtool::Database& game, std::map<s32, mkcar::Paint>* skins, std::string* pErr) {
    const vdbtool::Table* ksrc = FindTable(game, Code("KSRC"));
    const vdbtool::Table* srac = FindTable(game, Code("SRAC"));
    if (!ksrc || !srac) return Fail(pErr, "table 'KSRC': skin rule: needs 'KSRC' and 'SRAC'");
    const std::vector<s32> cars = SignedNumbers(*ksrc, Code("DIRC")),
                           ids = SignedNumbers(*ksrc, Code("DITC"));
    std::vector<std::vector<s32>> paint;
    // This order fixes which column lands in which of the six paint bytes, so it must match the
    // layout mkcar::Paint expects.
    for (u32 c : {Code("DRPI"), Code("DRSI"), Code("LBPI"), Code("LBSI"), Code("NGPI"), Code("NGSI")})
        paint.push_back(SignedNumbers(*ksrc, c));
    const std::vector<s32> typeCars = SignedNumbers(*srac, Code("DIRC")),
                           types = SignedNumbers(*srac, Code("PYTC"));
    const std::vector<std::string> numbers = Texts(*srac, Code("DMNC"));
    for (size_t r = 0; r < cars.size() && r < ids.size(); ++r) {
        s32 type = -1;
        std::string number;
        // The search does not stop at a match, so the last 'SRAC' row of a car decides. A car
        // without a row keeps type -1 and an empty number and is treated like other cars that are
        // not custom.
        for (size_t k = 0; k < typeCars.size() && k < types.size(); ++k)
            if (typeCars[k] == cars[r]) {
                type = types[k];
                if (k < numbers.size()) number = numbers[k];
            }
        const std::string row = "table 'KSRC': skin rule: car " + std::to_string(cars[r]) + ": ";
        if (type == 3) {
            // For car 5 the id must be ~5, which is -6. Such rows are checked but add no paint, so
            // their negative ids never reach the map.
            if (cars[r] <= 0 || ids[r] != ~cars[r])
                return Fail(pErr, row + "a custom car needs 'DIRC' above 0 and 'DITC' = ~'DIRC'");
            continue;
        }
        // The id later serves as an index into the skin archives, so it cannot be negative.
        if (ids[r] < 0) return Fail(pErr, row + "'DITC' " + std::to_string(ids[r]) + " is below 0");
        if (skins->count(ids[r]))
            return Fail(pErr, row + "'DITC' " + std::to_string(ids[r]) + " is used twice");
        mkcar::Paint p;
        for (size_t k = 0; k < 6; ++k)
            p.bytes[k] = r < paint[k].size() ? u8(paint[k][r]) : 0;
        p.number = number;
        (*skins)[ids[r]] = p;
    }
    return true;
}

// The files are put on the disc one after another, so a failure in a later step, such as the skin
// rule, leaves the earlier ones already replaced.
bool AddCarRender(const std::string& dataDir, const vdbtool::Database& game, Disc* pDisc, std::string* pErr) {
    // The heaps are started only if allocator 0 does not exist yet, and before the model checks
    // run.
    if (!Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(0) && !terf::HostHeaps())
        return Fail(pErr, "car rule: cannot start the heaps");
    const std::filesystem::path path = std::filesystem::path(dataDir) / "cars" / "car.txt";
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(pErr, path.string() + ": cannot read");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    mkcar::CarDesc desc;
    std::string why;
    if (!mkcar::ParseCar(text, &desc, &why)) return Fail(pErr, path.string() + ": " + why);
    std::vector<Bytes> car;
    if (!mkcar::CarData(desc, &car, &why)) return Fail(pErr, path.string() + ": " + why);
    for (s32 l = 0; l < mkcar::CAR_LEVELS; ++l)
        if (!CheckCarLevel(car[size_t(1 + l)], &why))
            return Fail(pErr, "cardata.dat entry " + std::to_string(1 + l) + ": car rule: " + why);
    if (!CheckCarShadow(car[6], &why)) return Fail(pErr, "cardata.dat entry 6: shadow rule: " + why);

    std::vector<Bytes> old;
    if (!Entries(pDisc, "cardata.dat", &old, pErr)) return false;
    // Entry 8 is carried over from the file already on the disc, which needs at least 9 entries
    // for that. All others come from the new car data.
    if (old.size() > 8) car[8] = old[8];
    if (!Put(pDisc, "cardata.dat", car, pErr)) return false;

    std::map<s32, mkcar::Paint> skins;
    if (!CheckCarSkins(game, &skins, pErr)) return false;
    // The archives are indexed by skin id, so they reach up to the highest one: ids 0, 2 and 5
    // give 6 entries, with 1, 3 and 4 left empty.
    const size_t n = skins.empty() ? 0 : size_t(skins.rbegin()->first) + 1;
    std::vector<Bytes> carSkins(n), driverSkins(n);
    for (const auto& [id, paint] : skins) {
        carSkins[size_t(id)] = mkcar::CarSkin(paint);
        driverSkins[size_t(id)] = mkcar::DriverSkin(paint);
        if (carSkins[size_t(id)].empty() || driverSkins[size_t(id)].empty())
            return Fail(pErr, "skin " + std::to_string(id) + " did not build");
    }
    if (!Put(pDisc, "carskins.dat", carSkins, pErr) || !Put(pDisc, "driverskins.dat", driverSkins, pErr))
        return false;

    // The front-end model's slot texture: the first skin.
    std::vector<Bytes> fe;
    // The other entries of the file are read back and packed again unchanged in content; only
    // entry 0 is replaced.
    if (!Entries(pDisc, "carresFE.dat", &fe, pErr)) return false;
    if (fe.empty()) fe.resize(1);
    fe[0] = skins.empty() ? mkcar::CarSkin(mkcar::Paint{}) : mkcar::CarSkin(skins.begin()->second);
    return Put(pDisc, "carresFE.dat", fe, pErr);
}

} // namespace mkdisc
