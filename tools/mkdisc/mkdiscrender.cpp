// The disc's render data of the tracks: "tk_rend.dat" (entry i the render
// model of physical track i, by mktrack render), "tk_sky.dat" (dome i for
// 'DHPT' i, a night dome where 'TINT' is set) and "driver_billboards.dat"
// (one texture library per driver id, each with its "Billboard_TEX"), with
// the rules that each 'IKRT', 'DHPT' and owner names an entry that loads.
#include "mkdisclib.h"

#include "GCmp.h"
#include "mkmodel.h"
#include "mktex.h"
#include "terflib.h"

#include <string>
#include <vector>

namespace mkdisc {

namespace {

bool Fail(std::string* pErr, const std::string& message) {
    *pErr = message;
    return false;
}

bool Pack(const std::string& name, const std::vector<Bytes>& blobs, Disc* pDisc, std::string* pErr) {
    std::vector<terf::Entry> entries;
    std::string err;
    for (size_t i = 0; i < blobs.size(); ++i) {
        terf::Entry e;
        if (!terf::MakeEntry(name + std::to_string(i), blobs[i], GCMP_NONE, &e, &err))
            return Fail(pErr, name + ": " + err);
        entries.push_back(std::move(e));
    }
    Bytes file;
    if (!terf::Build(entries, terf::PackOptions{}, &file, &err)) return Fail(pErr, name + ": " + err);
    for (auto& [n, bytes] : pDisc->files)
        if (n == name) {
            bytes = std::move(file);
            return true;
        }
    pDisc->files.push_back({name, std::move(file)});
    return true;
}

// A model the game's checks would take: every offset and count in range
// ("TMdl", chunks that read back), with swap nodes and instances to draw.
bool ModelLoads(const Bytes& b, std::string* why) {
    mkmodel::Model m;
    if (!mkmodel::Read(b, &m, why)) return false;
    if (m.fileId != 0x544D646Cu) return Fail(why, "not a model resource (\"TMdl\")");
    bool inst = false, rint = false;
    for (const mkmodel::Chunk& c : m.chunks) {
        inst |= c.id == "Inst";
        rint |= c.id == "Rint";
    }
    if (!inst || !rint) return Fail(why, "no instances or no region tree");
    return true;
}

Bytes BillboardLibrary(u32 driver, std::string* pErr) {
    // A colour of the driver's own from the id.
    const u32 colour = 0x000000ffu | ((0x40u + 37u * driver) & 0xff) << 24 |
                       ((0x80u + 71u * driver) & 0xff) << 16 | ((0xc0u + 113u * driver) & 0xff) << 8;
    mktex::Resource r;
    mktex::Material tm;
    tm.name = "Billboard_TEX";
    Bytes out;
    if (!mktex::FormatByName("RGBA8", &tm.format)) return out;
    tm.width = tm.height = 8;
    if (!mktex::EncodeTexels(tm.format, std::vector<u32>(64, colour), 8, 8, 1, &tm.texels, pErr)) return out;
    r.materials.push_back(tm);
    mktex::Build(r, &out, pErr);
    return out;
}

} // namespace

bool AddTrackRender(const vdbtool::Database& game, const std::vector<Bytes>& renders, Disc* pDisc,
                    std::string* pErr) {
    std::string why;
    for (size_t i = 0; i < renders.size(); ++i)
        if (!ModelLoads(renders[i], &why))
            return Fail(pErr, "tk_rend.dat entry " + std::to_string(i) + ": render rule: " + why);
    const vdbtool::Table* kcrt = FindTable(game, Code("KCRT"));
    const vdbtool::Table* nwot = FindTable(game, Code("NWOT"));
    if (!kcrt || !nwot) return Fail(pErr, "render rule: tables 'KCRT' and 'NWOT' are needed");
    const std::vector<u32> ikrt = Numbers(*kcrt, Code("IKRT")), dhpt = Numbers(*kcrt, Code("DHPT")),
                           tint = Numbers(*kcrt, Code("TINT")), dirt = Numbers(*kcrt, Code("DIRT"));
    if (ikrt.empty() || ikrt.size() != dhpt.size() || tint.size() != ikrt.size())
        return Fail(pErr, "table 'KCRT': render rule: needs 'IKRT', 'DHPT' and 'TINT'");
    // Domes by 'DHPT': night where a track of that id has 'TINT' set.
    u32 nDomes = 0;
    for (u32 d : dhpt)
        nDomes = std::max(nDomes, d + 1);
    if (nDomes > 256) return Fail(pErr, "table 'KCRT': render rule: 'DHPT' past 255");
    std::vector<bool> night(nDomes, false);
    for (size_t r = 0; r < ikrt.size(); ++r) {
        const std::string track = "table 'KCRT' track " + std::to_string(s32(dirt[r])) + ": render rule: ";
        if (ikrt[r] >= renders.size())
            return Fail(pErr, track + "'IKRT' " + std::to_string(ikrt[r]) + " names no tk_rend.dat entry");
        if (tint[r]) night[dhpt[r]] = true;
    }
    std::vector<Bytes> domes;
    for (u32 d = 0; d < nDomes; ++d) {
        mkmodel::Model m;
        Bytes b;
        if (!mkmodel::BuildDome(night[d], &m, &why) || !mkmodel::Build(m, &b, &why) || !ModelLoads(b, &why))
            return Fail(pErr, "tk_sky.dat entry " + std::to_string(d) + ": render rule: " + why);
        domes.push_back(std::move(b));
    }
    // One billboard library per driver id up to the highest owner.
    u32 nDrivers = 0;
    for (u32 col : {Code("NWOP"), Code("NWOS")})
        for (u32 id : Numbers(*nwot, col)) {
            if (s32(id) < 0 || id > 255)
                return Fail(pErr,
                            "table 'NWOT': render rule: owner " + std::to_string(s32(id)) + " out of range");
            nDrivers = std::max(nDrivers, id + 1);
        }
    std::vector<Bytes> billboards;
    for (u32 d = 0; d < nDrivers; ++d) {
        billboards.push_back(BillboardLibrary(d, &why));
        if (billboards.back().empty())
            return Fail(pErr, "driver_billboards.dat entry " + std::to_string(d) + ": render rule: " + why);
    }
    return Pack("tk_rend.dat", renders, pDisc, pErr) && Pack("tk_sky.dat", domes, pDisc, pErr) &&
           Pack("driver_billboards.dat", billboards, pDisc, pErr);
}

} // namespace mkdisc
