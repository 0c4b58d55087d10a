// mkobjects: object files and track locators (see mkobjects.h).
#include "mkobjects.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "GCmp.h"
#include "qkarchivetext.h"
#include "terflib.h"
#include "toolfile.h"

namespace mkobjects {

namespace {

// Converts between a text description and a packed file whose resource 0 is a table of objects and
// whose further resources are models, archives or empty, and places named locators along a track.
// Build gathers objects and blocks from the text, checks the indexes between them and packs the
// result; Dump goes the other way through ReadTable. For locators, ParseTrackObjects yields rows,
// PlaceLocators turns them into positions while the global PTrack_pHdr points at the track, and
// AddLocators or LocatorModel stores them in a model. Errors travel as false plus a message, and a
// null message pointer is accepted by the helper here.
bool Fail(std::string* why, const std::string& message) {
    if (why) *why = message;
    return false;
}

// Most significant byte first on any host: 0x12345678 appends 12 34 56 78.
void PutBE(Bytes& b, u32 v) {
    for (s32 s = 24; s >= 0; s -= 8)
        b.push_back(u8(v >> s));
}

// Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
// shifted into the sign bit.
u32 GetBE(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;)
        w.push_back(s);
    return w;
}

// A whole decimal or 0x number within 32 bits.
bool Number(const std::string& s, s64 lo, s64 hi, s64* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16, and "010" is octal 8.
    const long long n = std::strtoll(s.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || n < lo || n > hi) return false;
    *v = n;
    return true;
}

// The whole word must be a number. The finite test refuses "inf" and "nan", and also "1e99", which
// overflows to infinity. The target is written only on success.
bool Float(const std::string& s, f32* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    const f32 f = std::strtof(s.c_str(), &end);
    if (*end != '\0' || !std::isfinite(f)) return false;
    *v = f;
    return true;
}

enum class Kind { Model, Archive, Empty };

// One "===" section. Its text comes from the following lines or from a named file, so packing
// treats both alike. The line prefix is kept because model and archive errors surface only after
// all lines have been read.
struct Block {
    u32 index = 0;
    Kind kind = Kind::Empty;
    std::string text;
    std::string where;
};

} // namespace

// ---------------------------------------------------------------- files

bool Build(const std::string& text, const std::string& baseDir, Bytes* out, std::string* why) {
    std::vector<Object> objects;
    std::vector<Block> blocks;
    std::istringstream in(text);
    std::string line;
    // Points into the blocks vector, which may move its elements when it grows, so it is set again
    // straight after each push_back.
    Block* open = nullptr; // the inline block being read
    for (u32 n = 1; std::getline(in, line); n++) {
        const std::string where = "line " + std::to_string(n) + ": ";
        // Tested before the open block gets the line, so a header ends the previous inline block.
        // An inline text therefore cannot hold a line that starts with "===".
        if (line.rfind("===", 0) == 0) {
            const std::vector<std::string> w = Words(line.substr(3));
            s64 index;
            if (w.size() < 2 || !Number(w[0], 1, 0xFFFF, &index))
                return Fail(why, where + "expected '=== N model|archive|empty [FILE]'");
            // A block's place in the vector becomes its resource number, so headers must run 1, 2,
            // 3 without gaps or repeats.
            if (u64(index) != blocks.size() + 1)
                return Fail(why, where + "resource " + w[0] + " out of order: expected " +
                                     std::to_string(blocks.size() + 1));
            Block b;
            b.index = u32(index);
            b.where = where;
            if (w[1] == "model")
                b.kind = Kind::Model;
            else if (w[1] == "archive")
                b.kind = Kind::Archive;
            else if (w[1] == "empty")
                b.kind = Kind::Empty;
            else
                return Fail(why, where + "unknown resource kind '" + w[1] + "'");
            if (w.size() > 3 || (w.size() == 3 && b.kind == Kind::Empty))
                return Fail(why, where + "too many words");
            blocks.push_back(b);
            open = &blocks.back();
            if (w.size() == 3) {
                std::filesystem::path p(w[2]);
                if (p.is_relative() && !baseDir.empty()) p = std::filesystem::path(baseDir) / p;
                std::string err;
                if (!toolfile::Read(p.string(), &open->text, &err)) return Fail(why, where + err);
                // With no block open, the lines after a file block are read as object lines again.
                open = nullptr; // a file block has no inline text
            }
            continue;
        }
        // Blank lines and lines starting with '#' are kept as well, since they belong to the
        // block's own format. An object line after an inline header would also land here, so
        // objects come before such a block.
        if (open) {
            open->text += line + "\n";
            continue;
        }
        const std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] != "object" || w.size() != 6)
            return Fail(why, where + "expected 'object NAME RENDER PHYSICS SOUND FLAGS'");
        Object o;
        o.name = w[1];
        // The name goes into a 32-byte field that must still end in a zero byte.
        if (o.name.size() > kMaxNameLength)
            return Fail(why, where + "name '" + o.name + "' is longer than 31 characters");
        s64 v[4];
        // The first three numbers are signed and start at -1, while the flags take the full
        // unsigned range: 4294967295 is accepted as FLAGS but not as SOUND.
        for (u32 k = 0; k < 4; k++)
            if (!Number(w[2 + k], k == 3 ? 0 : -1, k == 3 ? 0xFFFFFFFFll : 0x7FFFFFFF, &v[k]))
                return Fail(why, where + "bad number '" + w[2 + k] + "'");
        o.render = s32(v[0]), o.physics = s32(v[1]), o.sound = s32(v[2]), o.flags = u32(v[3]);
        objects.push_back(o);
    }
    // Every index names a resource of the file; 0 is the table itself.
    for (const Object& o : objects)
        for (s32 idx : {o.render, o.physics})
            if (idx != -1 && (idx < 1 || size_t(idx) > blocks.size()))
                return Fail(why, "object '" + o.name + "': index " + std::to_string(idx) +
                                     " names no resource of the file (1 to " + std::to_string(blocks.size()) +
                                     ")");
    // The table is added first and so becomes resource 0; the blocks follow in order and land on
    // the numbers the objects refer to.
    std::vector<terf::Entry> entries;
    Bytes table;
    for (const Object& o : objects) {
        // Starting from zeros gives both the padding and the terminator. With the four big-endian
        // numbers an entry takes 48 bytes, and an index of -1 is stored as FF FF FF FF.
        Bytes name(32, 0);
        std::memcpy(name.data(), o.name.data(), o.name.size());
        table.insert(table.end(), name.begin(), name.end());
        for (u32 v : {u32(o.render), u32(o.physics), u32(o.sound), o.flags})
            PutBE(table, v);
    }
    std::string err;
    terf::Entry e;
    if (!terf::MakeEntry("table", table, GCMP_NONE, &e, &err)) return Fail(why, err);
    entries.push_back(std::move(e));
    for (const Block& b : blocks) {
        // Stays empty for an empty block, which still gets its entry so that later resources keep
        // their numbers.
        Bytes data;
        if (b.kind == Kind::Model) {
            mkmodel::Model m;
            if (!mkmodel::Parse(b.text, &m, &err) || !mkmodel::Build(m, &data, &err))
                return Fail(why, b.where + "model: " + err);
        } else if (b.kind == Kind::Archive) {
            if (!qkarchive::BuildArchive(b.text, data, err, 0, baseDir))
                return Fail(why, b.where + "archive: " + err);
        }
        if (!terf::MakeEntry("r" + std::to_string(b.index), data, GCMP_NONE, &e, &err)) return Fail(why, err);
        entries.push_back(std::move(e));
    }
    if (!terf::Build(entries, terf::PackOptions{}, out, &err)) return Fail(why, err);
    return true;
}

// The resource count includes the table itself, so the highest valid index is one less. The object
// list is cleared only once the table has been extracted; if a later entry is bad, it holds the
// entries before it.
bool ReadTable(const Bytes& file, std::vector<Object>* objects, u32* numResources, std::string* why) {
    terf::Listing list;
    std::string err;
    if (!terf::List(file, &list, &err)) return Fail(why, err);
    if (list.entries.empty()) return Fail(why, "no resource 0 (the object table)");
    Bytes table;
    if (!terf::Extract(file, 0, &table, &err)) return Fail(why, "resource 0: " + err);
    // A partial last entry would make the loop below read beyond the table.
    if (table.size() % kEntryBytes != 0)
        return Fail(why, "resource 0: " + std::to_string(table.size()) +
                             " bytes is not a whole number of entries");
    *numResources = u32(list.entries.size());
    objects->clear();
    for (size_t at = 0; at < table.size(); at += kEntryBytes) {
        const u8* p = table.data() + at;
        const std::string where = "entry " + std::to_string(at / kEntryBytes) + ": ";
        // The name is next read as a C string, which without a zero here would run on into the
        // numbers.
        if (!std::memchr(p, 0, 32)) return Fail(why, where + "name unterminated in its 32 bytes");
        Object o;
        o.name = reinterpret_cast<const char*>(p);
        // The cast to signed turns FF FF FF FF back into -1, the one negative index accepted
        // below.
        o.render = s32(GetBE(p + 32));
        o.physics = s32(GetBE(p + 36));
        o.sound = s32(GetBE(p + 40));
        o.flags = GetBE(p + 44);
        for (s32 idx : {o.render, o.physics})
            if (idx != -1 && (idx < 0 || u32(idx) >= *numResources))
                return Fail(why, where + "index " + std::to_string(idx) + " names no resource of the file");
        objects->push_back(o);
    }
    return true;
}

// Writes the text form that Build reads, objects first and then one section per resource. The
// output string is assigned only when everything has succeeded.
bool Dump(const Bytes& file, std::string* text, std::string* why) {
    std::vector<Object> objects;
    u32 count = 0;
    if (!ReadTable(file, &objects, &count, why)) return false;
    std::string s;
    for (const Object& o : objects)
        s += "object " + o.name + " " + std::to_string(o.render) + " " + std::to_string(o.physics) + " " +
             std::to_string(o.sound) + " " + std::to_string(o.flags) + "\n";
    std::string err;
    for (u32 i = 1; i < count; i++) {
        Bytes data;
        if (!terf::Extract(file, i, &data, &err))
            return Fail(why, "resource " + std::to_string(i) + ": " + err);
        // The kind is worked out from the table: a resource named in a render field is a model,
        // one named in a physics field is an archive. Several objects may share one.
        bool model = false, archive = false;
        for (const Object& o : objects)
            model |= o.render == s32(i), archive |= o.physics == s32(i);
        const std::string head = "=== " + std::to_string(i);
        // A section has a single kind, so a resource used both ways cannot be written as text.
        if (model && archive)
            return Fail(why, "resource " + std::to_string(i) + " is named both as a model and as an archive");
        if (model) {
            mkmodel::Model m;
            if (!mkmodel::Read(data, &m, &err))
                return Fail(why, "resource " + std::to_string(i) + ": " + err);
            s += head + " model\n" + mkmodel::Describe(m);
        } else if (archive) {
            std::string t;
            if (!qkarchive::DumpArchive(data, t, err))
                return Fail(why, "resource " + std::to_string(i) + ": " + err);
            s += head + " archive\n" + t;
        } else if (data.empty()) {
            s += head + " empty\n";
        } else {
            // Without an object naming it, the format of these bytes is unknown, so the dump stops
            // instead of silently losing them.
            return Fail(why, "resource " + std::to_string(i) + " is named by no object");
        }
        // The next header has to begin a line; otherwise it would be read as part of this block's
        // text.
        if (!s.empty() && s.back() != '\n') s += '\n';
    }
    *text = s;
    return true;
}

// ---------------------------------------------------------------- locators

bool ParseTrackObjects(const std::string& text, std::vector<TrackObjects>* out, std::string* why) {
    // Filled while reading, so after a failure it holds the tracks and rows accepted up to that
    // line.
    out->clear();
    std::istringstream in(text);
    std::string line;
    for (u32 n = 1; std::getline(in, line); n++) {
        const std::string where = "line " + std::to_string(n) + ": ";
        const std::vector<std::string> w = Words(line);
        if (w.empty() || w[0][0] == '#') continue;
        if (w[0] == "track") {
            s64 id;
            if (w.size() != 3 || !Number(w[1], 0, 0xFFFF, &id))
                return Fail(why, where + "expected 'track ID FILE'");
            for (const TrackObjects& t : *out)
                if (t.track == u32(id)) return Fail(why, where + "track " + w[1] + " given twice");
            out->push_back({u32(id), w[2], {}});
            continue;
        }
        // Rows belong to the latest track line, and the back() below needs one to exist.
        if (out->empty()) return Fail(why, where + "a locator before the first 'track'");
        LocatorRow r;
        if (w.size() != 5 || !Float(w[1], &r.lap) || !Float(w[2], &r.lateral) || !Float(w[3], &r.height) ||
            !Float(w[4], &r.yaw))
            return Fail(why, where + "expected 'NAME LAP LATERAL HEIGHT YAW'");
        r.name = w[0];
        if (r.name.size() > kMaxLocatorName)
            return Fail(why, where + "name '" + r.name + "' is longer than 15 characters");
        // The range is half open: 0 is accepted, 1 is refused.
        if (r.lap < 0.0f || r.lap >= 1.0f) return Fail(why, where + "lap fraction outside 0 to 1");
        out->back().rows.push_back(r);
    }
    return true;
}

namespace {

// The surface id under a track that puts a car back on the line.
constexpr u32 kDeathSurface = 1;

// The highest ground under (x, z) of Y-up feet between floor and ceiling,
// from the soup (physics metres, Y up): false when there is none.
bool GroundUnder(const std::vector<mktrack::Triangle>& soup, f64 x, f64 z, f64 floor, f64 ceiling, f64* y) {
    // The point comes in feet and the soup is in metres, so it is scaled here and the height found
    // is scaled back below.
    const f64 px = 0.3048 * x, pz = 0.3048 * z;
    bool found = false;
    f64 best = 0;
    for (const mktrack::Triangle& t : soup) {
        if (t.surface == kDeathSurface) continue;
        const Vec3_t& a = t.v[0];
        const Vec3_t& b = t.v[1];
        const Vec3_t& c = t.v[2];
        // Twice the signed area of the triangle seen from above, the divisor for the corner
        // weights. With a, b, c at (0,0), (1,0), (0,1) in x and z it is 1, and the point (0.25,
        // 0.25) gets weights 0.5, 0.25 and 0.25. Either winding works, as the sign cancels in the
        // division.
        const f64 d = (f64(b.vz) - c.vz) * (f64(a.vx) - c.vx) + (f64(c.vx) - b.vx) * (f64(a.vz) - c.vz);
        if (std::fabs(d) < 1e-9) continue; // a wall seen edge on
        const f64 l0 = ((f64(b.vz) - c.vz) * (px - c.vx) + (f64(c.vx) - b.vx) * (pz - c.vz)) / d;
        const f64 l1 = ((f64(c.vz) - a.vz) * (px - c.vx) + (f64(a.vx) - c.vx) * (pz - c.vz)) / d;
        const f64 l2 = 1 - l0 - l1;
        // A negative weight means the point is outside. The small slack stops rounding from losing
        // a point on an edge shared by two triangles.
        if (l0 < -1e-6 || l1 < -1e-6 || l2 < -1e-6) continue;
        const f64 h = (l0 * a.vy + l1 * b.vy + l2 * c.vy) / 0.3048;
        // Never a wall's top.
        if (h > ceiling || h < floor) continue;
        // The flag is needed because ground below zero would never beat the initial 0.
        if (!found || h > best) best = h, found = true;
    }
    *y = best;
    return found;
}

} // namespace

// Each row starts at the line's point for its lap fraction, moves sideways, takes the ground
// height there and is turned from the track's Z-up axes to Y-up. Without a soup the line's own
// height serves as ground. After a failure the output holds the rows placed before it.
bool PlaceLocators(const ptrack_t* track, const std::vector<mktrack::Triangle>* soup,
                   const std::vector<LocatorRow>& rows, std::vector<mkmodel::Locator>* out,
                   std::string* why) {
    out->clear();
    if (!track || !track->hAICurveArray[0] || track->hAICurveArray[0]->NumSegs == 0)
        return Fail(why, "the track has no reference line");
    ptrack_t* saved = PTrack_pHdr;
    // The curve function takes no track argument, so the global header is pointed at this track
    // during the loop. Failures inside the loop must break, not return, or the old pointer would
    // not be put back.
    PTrack_pHdr = const_cast<ptrack_t*>(track);
    bool ok = true;
    for (const LocatorRow& r : rows) {
        Vec3_t p;
        Vec2_t lat;
        GetPointOnCurveAtLapPercentage(r.lap, &p, &lat);
        const f64 len = std::hypot(f64(lat.vx), f64(lat.vy));
        // Written as a negation so that a NaN length fails as well as zero.
        if (!(len > 0)) {
            ok = Fail(why, r.name + " at lap " + std::to_string(r.lap) + ": the line has no direction there");
            break;
        }
        // At unit length the row's lateral value is a distance in feet, whatever the length of the
        // vector returned.
        const f64 lx = lat.vx / len, ly = lat.vy / len;
        const f64 x = p.vx + lx * r.lateral, y = p.vy + ly * r.lateral;
        f64 ground = p.vz;
        // Ground within the bank's rise or fall over the offset of the line.
        const f64 reach = std::fabs(r.lateral) + 3.0;
        // An offset of 20 ft searches 23 ft above and below the line, which leaves out roads at a
        // very different level. The soup's z is the track's y negated, as in the position stored
        // below.
        if (soup && !GroundUnder(*soup, x, -y, f64(p.vz) - reach, f64(p.vz) + reach, &ground)) {
            ok = Fail(why, r.name + " at lap " + std::to_string(r.lap) + ", " + std::to_string(r.lateral) +
                               " ft across: no ground under it");
            break;
        }
        // The line's heading: forward is the lateral vector turned a quarter.
        const f64 heading = std::atan2(ly, lx) * 180.0 / 3.14159265358979323846 - 90.0;
        mkmodel::Locator l;
        l.name = r.name;
        l.pos[0] = f32(x);
        // The row's height is measured up from the ground found, not from the line.
        l.pos[1] = f32(ground + r.height);
        l.pos[2] = f32(-y);
        l.rot[0] = 0.0f;
        // The heading lies between -270 and 90, so adding 720 keeps the fmod result from going
        // negative for yaw down to -450. A lateral vector of (1, 0) gives heading -90, and with no
        // yaw 630 becomes 270.
        l.rot[1] = f32(std::fmod(heading + r.yaw + 720.0, 360.0));
        l.rot[2] = 0.0f;
        out->push_back(l);
    }
    // Reached both after the last row and after a break, so the caller's track is restored either
    // way.
    PTrack_pHdr = saved;
    return ok;
}

// Shared by both functions below, so that their locator chunks have the same id and version.
mkmodel::Chunk LocatorChunk(const std::vector<mkmodel::Locator>& locators) {
    mkmodel::Chunk c;
    c.id = "Loca";
    c.version = mkmodel::DefaultVersion("Loca");
    c.locators = locators;
    return c;
}

bool AddLocators(const Bytes& model, const std::vector<mkmodel::Locator>& locators, Bytes* out,
                 std::string* why) {
    mkmodel::Model m;
    if (!mkmodel::Read(model, &m, why)) return false;
    // Old locators are replaced, not merged: every "Loca" chunk goes and a single new one is added
    // at the end, while the other chunks keep their order.
    std::erase_if(m.chunks, [](const mkmodel::Chunk& c) { return c.id == "Loca"; });
    m.chunks.push_back(LocatorChunk(locators));
    return mkmodel::Build(m, out, why);
}

// Builds a model from nothing but a name chunk and a locator chunk, in that order, so no existing
// model is needed.
bool LocatorModel(const std::string& name, const std::vector<mkmodel::Locator>& locators, Bytes* out,
                  std::string* why) {
    mkmodel::Model m;
    mkmodel::Chunk info;
    info.id = "Info";
    info.version = mkmodel::DefaultVersion("Info");
    info.info = name;
    m.chunks.push_back(info);
    m.chunks.push_back(LocatorChunk(locators));
    return mkmodel::Build(m, out, why);
}

} // namespace mkobjects
