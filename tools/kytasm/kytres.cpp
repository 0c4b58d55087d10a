// The movie resource file and its dump.
#include "kytres.h"

#include <cstdio>
#include <map>

#include "BigEndian.h"
#include "mktex.h"
#include "terflib.h"

namespace kytasm {

namespace {

// Two upper-case digits per byte, so byte 10 becomes "0A" and the text is twice as long as the
// data.
std::string Hex(const std::vector<u8>& d) {
    static const char k[] = "0123456789ABCDEF";
    std::string s;
    for (u8 b : d) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

// Turns one bitmap source into resource bytes. The part before the colon selects the way: "png"
// makes a single RGBA8 material from the picture, anything else is read as a mktex text. Both fill
// res, which Build then packs.
bool Bitmap(const std::string& source, const std::string& dir, std::vector<u8>* out, std::string* why) {
    const size_t colon = source.find(':');
    std::string path = source.substr(colon + 1);
    if (!path.empty() && path[0] != '/') path = dir + "/" + path;
    mktex::Resource res;
    if (source.compare(0, colon, "png") == 0) {
        std::vector<u32> px, pal;
        u32 w = 0, h = 0;
        if (!mktex::LoadPng(path, false, &px, &w, &h, &pal, why)) return false;
        mktex::Material m;
        m.name = "bitmap";
        if (!mktex::FormatByName("RGBA8", &m.format)) return false;
        m.width = u16(w);
        m.height = u16(h);
        if (!mktex::EncodeTexels(m.format, px, w, h, 1, &m.texels, why)) return false;
        res.materials.push_back(m);
    } else {
        std::vector<u8> text;
        if (!terf::ReadFile(path, &text, why)) return false;
        const size_t slash = path.find_last_of('/');
        // Parse gets the folder of the mktex text itself, not dir, or "." when the path has no
        // slash.
        if (!mktex::Parse(std::string(text.begin(), text.end()),
                          slash == std::string::npos ? "." : path.substr(0, slash), &res, why))
            return false;
    }
    return mktex::Build(res, out, why);
}

} // namespace

// Must run before BuildRes when bitmaps come from files. It stops at the first failure and puts
// the asset's id before the message; assets done earlier keep their data.
bool BuildAssets(Movie* m, const std::string& dir, std::string* why) {
    for (Asset& a : m->assetList) {
        if (a.source.empty()) continue;
        if (!Bitmap(a.source, dir, &a.data, why)) {
            *why = "bitmap " + std::to_string(a.id) + ": " + *why;
            return false;
        }
        // An empty source marks the asset as done, so a second call skips it and BuildRes accepts
        // it.
        a.source.clear();
    }
    return true;
}

// The order is fixed, because DumpRes finds resources by position: image, constants, table, then
// asset i at 3 + i.
bool BuildRes(const Movie& m, std::vector<u8>* out, std::string* why) {
    std::vector<terf::Entry> e(3 + m.assetList.size());
    bool ok = terf::MakeEntry("image", m.image, 0, &e[0], why) &&
              terf::MakeEntry("const", m.constants, 0, &e[1], why) &&
              terf::MakeEntry("assets", m.assets, 0, &e[2], why);
    for (size_t i = 0; ok && i < m.assetList.size(); ++i) {
        if (!m.assetList[i].source.empty()) {
            *why = "bitmap " + std::to_string(m.assetList[i].id) + " has no data yet";
            return false;
        }
        ok = terf::MakeEntry("asset" + std::to_string(i), m.assetList[i].data, 0, &e[3 + i], why);
    }
    return ok && terf::Build(e, terf::PackOptions{}, out, why);
}

bool DumpRes(const std::vector<u8>& res, const std::string& name, std::string* text, std::string* why) {
    terf::Listing l;
    if (!terf::List(res, &l, why)) return false;
    if (l.entries.size() < 3) {
        *why = "a movie resource file holds at least three resources";
        return false;
    }
    std::vector<u8> image, constants, table;
    if (!terf::Extract(res, 0, &image, why) || !terf::Extract(res, 1, &constants, why) ||
        !terf::Extract(res, 2, &table, why))
        return false;
    const u32 n = table.size() >= 4 ? BEGet32(table.data()) : 0;
    // Table and resources must agree: two assets need a table of 20 bytes and five entries. The
    // product is 64-bit, so a huge count cannot wrap to a matching size.
    if (table.size() < 4 || u64(n) * 8 + 4 != table.size() || u64(n) + 3 != l.entries.size()) {
        *why = "the asset table does not match the resources";
        return false;
    }
    std::string body;
    if (!Dump(image, constants, name, &body, why)) return false;
    // Each asset's text goes inside its character's line.
    std::map<u32, std::string> extra;
    for (u32 i = 0; i < n; ++i) {
        const u32 id = BEGet32(&table[4 + i * 8]), type = BEGet32(&table[8 + i * 8]);
        std::vector<u8> d;
        if (!terf::Extract(res, 3 + i, &d, why)) return false;
        std::string s;
        if (type == 0) {
            RenderUnit u;
            std::string ignore;
            if (ReadRenderUnit(d, &u, &ignore)) s = DescribeRenderUnit(u);
            // A unit that gives no text is kept as hex, unless it is just two zero bytes, a chunk
            // count of 0, which needs no mention.
            if (s.empty() && !(d.size() == 2 && d[0] == 0 && d[1] == 0)) s = " unit \"" + Hex(d) + "\"";
        } else if (!d.empty()) {
            s = " hex \"" + Hex(d) + "\"";
        }
        extra[id] = s;
    }
    std::string out;
    size_t at = 0;
    while (at < body.size()) {
        size_t end = body.find('\n', at);
        if (end == std::string::npos) end = body.size();
        std::string line = body.substr(at, end - at);
        at = end + 1;
        unsigned id = 0;
        char kind[16] = {};
        // Only character lines start at column 0 with "char ", since nested lines are indented.
        // The width 15 leaves room for the terminator in kind.
        if (line.compare(0, 5, "char ") == 0 && sscanf(line.c_str(), "char %u %15s", &id, kind) == 2 &&
            extra.count(id) && !extra[id].empty()) {
            // A shape's line already has braces, so its last one is cut off and the text's leading
            // space dropped, as the cut leaves a space behind. Other kinds get braces of their
            // own.
            const std::string k = kind;
            if (k == "shape") {
                // "char N shape { bounds ... }": the styles go before the brace.
                line = line.substr(0, line.size() - 1) + extra[id].substr(1) + " }";
            } else {
                line += " {" + extra[id] + " }";
            }
        }
        out += line + "\n";
    }
    *text = out;
    return true;
}

} // namespace kytasm
