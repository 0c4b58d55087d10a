// mkui: project, group and font files of the UI.
#include "mkui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

#include "BigEndian.h"
#include "kytres.h"
#include "terflib.h"

namespace mkui {

namespace {

// Tokens: words, numbers and texts in double quotes; '#' starts a comment.
struct Lexer {
    // Lex fills toks and lines in step, one line number per token; the bool tells "group" in
    // quotes from the bare word group. The parsers then move pos forward through the methods
    // below, which step past a token only when it is of the kind asked for.
    std::vector<std::pair<std::string, bool>> toks; // text, quoted
    std::vector<int> lines;
    size_t pos = 0;
    // Appends to toks and lines without clearing them, so it expects a fresh Lexer. On failure the
    // tokens read before the open text stay in place.
    bool Lex(const std::string& s, std::string* why) {
        int line = 1;
        for (size_t i = 0; i < s.size();) {
            char c = s[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (isspace(u8(c))) {
                ++i;
            } else if (c == '#') {
                while (i < s.size() && s[i] != '\n')
                    ++i;
            } else if (c == '"') {
                // A text has no escapes and must close on its own line: a line end before the next
                // quote counts as open text. A '#' inside quotes is plain text, since the whole
                // span is taken at once.
                size_t e = s.find('"', i + 1);
                if (e == std::string::npos || s.find('\n', i) < e) {
                    *why = "line " + std::to_string(line) + ": open text";
                    return false;
                }
                toks.push_back({s.substr(i + 1, e - i - 1), true});
                lines.push_back(line);
                i = e + 1;
            } else {
                // A bare word also ends at '#' or a quote, so res 3#x gives res and 3, and font"A"
                // gives the word font and the text A without a space between them.
                size_t e = i;
                while (e < s.size() && !isspace(u8(s[e])) && s[e] != '#' && s[e] != '"')
                    ++e;
                toks.push_back({s.substr(i, e - i), false});
                lines.push_back(line);
                i = e;
            }
        }
        return true;
    }
    bool End() const { return pos >= toks.size(); }
    // Quoted tokens don't match, so a name spelled like a keyword is still a name. A miss consumes
    // nothing, which lets callers try one word after another.
    bool Accept(const char* w) {
        if (!End() && !toks[pos].second && toks[pos].first == w) {
            ++pos;
            return true;
        }
        return false;
    }
    std::string Where() const {
        return "line " +
               std::to_string(lines.empty() ? 0 : lines[pos < lines.size() ? pos : lines.size() - 1]) + ": ";
    }
    bool Text(std::string* out, std::string* why) {
        if (End() || !toks[pos].second) {
            *why = Where() + "expected a text in quotes";
            return false;
        }
        *out = toks[pos++].first;
        return true;
    }
    bool Number(u64 max, u64* out, std::string* why) {
        if (End() || toks[pos].second) {
            *why = Where() + "expected a number";
            return false;
        }
        // Base 0 takes decimal, 0x hex and, with a leading 0, octal: 010 reads as 8. The whole
        // token must be used up, so 12x is refused.
        const std::string& t = toks[pos].first;
        char* e;
        unsigned long long v = strtoull(t.c_str(), &e, 0);
        // strtoull accepts a minus sign and wraps the value, hence the explicit test for '-'. An
        // overflowing number comes back as the largest unsigned long long, which is above the
        // limits passed in this file and so fails the range test.
        if (*e || t.empty() || t[0] == '-' || v > max) {
            *why = Where() + "expected a number up to " + std::to_string(max) + ", not " + t;
            return false;
        }
        ++pos;
        *out = v;
        return true;
    }
};

std::string Hex8(u32 v) {
    char b[16];
    snprintf(b, sizeof b, "0x%08X", v);
    return b;
}

std::string HexBytes(const Bytes& d) {
    static const char k[] = "0123456789ABCDEF";
    std::string s;
    for (u8 b : d) {
        s += k[b >> 4];
        s += k[b & 15];
    }
    return s;
}

bool FromHex(const std::string& s, Bytes* out, std::string* why) {
    out->clear();
    if (s.size() % 2) {
        *why = "odd number of hex digits";
        return false;
    }
    // Takes two digits at a time: "0A1F" gives the bytes 0A and 1F. An empty string gives empty
    // data and succeeds.
    for (size_t i = 0; i < s.size(); i += 2) {
        char* e;
        std::string p = s.substr(i, 2);
        unsigned long v = strtoul(p.c_str(), &e, 16);
        if (*e) {
            *why = "bad hex digits " + p;
            return false;
        }
        out->push_back(u8(v));
    }
    return true;
}

// Resources are found again by position: Unpack goes by index and doesn't look at the names r0, r1
// and so on made here. The order of the vector is thus part of the file format.
bool Pack(const std::vector<Bytes>& resources, Bytes* out, std::string* why) {
    std::vector<terf::Entry> e(resources.size());
    for (size_t i = 0; i < resources.size(); ++i)
        if (!terf::MakeEntry("r" + std::to_string(i), resources[i], 0, &e[i], why)) return false;
    return terf::Build(e, terf::PackOptions{}, out, why);
}

bool Unpack(const Bytes& file, std::vector<Bytes>* out, std::string* why) {
    terf::Listing l;
    if (!terf::List(file, &l, why)) return false;
    out->resize(l.entries.size());
    for (u32 i = 0; i < l.entries.size(); ++i)
        if (!terf::Extract(file, i, &(*out)[i], why)) return false;
    return true;
}

} // namespace

// 32-bit FNV-1: multiply first, then xor the byte; swapping the two steps would change the keys.
// ASCII capitals are lowered and '/' becomes '\\' before hashing, so "UI/Main" and "ui\\main"
// share a key. "a" and "A" both give 0x050C5D7E, and an empty string gives the start value.
u32 Hash(const std::string& tail) {
    u32 h = 0x811C9DC5u;
    for (char ch : tail) {
        u8 c = u8(ch);
        if (c >= 'A' && c <= 'Z') c = u8(c + 32);
        if (c == '/') c = '\\';
        h = (h * 16777619u) ^ c;
    }
    return h;
}

// Makes keys for the last one, two and three parts of the path. "a/b/c" hashes "c", "b\\c" and
// "a\\b\\c" into keys 0, 1 and 2. A shorter path repeats its longest tail: "b/c" has equal keys 1
// and 2, and "c" has three equal keys.
bool MovieKeys(const std::string& path, u32 keys[3], std::string* why) {
    if (path.empty() || path.find('.') != std::string::npos) {
        *why = "movie name \"" + path + "\" is empty or holds a '.'";
        return false;
    }
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // The last part has no separator after it and is added here. A leading, trailing or doubled
    // slash leaves an empty part, which the next loop refuses.
    parts.push_back(cur);
    for (const std::string& p : parts)
        if (p.empty()) {
            *why = "movie name \"" + path + "\" has an empty folder or name";
            return false;
        }
    if (parts.size() > 3) {
        *why = "movie name \"" + path + "\" has more than two folders";
        return false;
    }
    const size_t n = parts.size();
    std::string tail = parts[n - 1];
    keys[0] = Hash(tail);
    if (n >= 2) tail = parts[n - 2] + "\\" + tail;
    keys[1] = Hash(tail);
    if (n >= 3) tail = parts[n - 3] + "\\" + tail;
    keys[2] = Hash(tail);
    return true;
}

// Reads group and movie statements in order; a movie belongs to the group stated last before it.
// On failure, out keeps what was read up to that point.
bool ParseProject(const std::string& text, Project* out, std::string* why) {
    *out = Project();
    Lexer lx;
    if (!lx.Lex(text, why)) return false;
    // Next resource number for each group, used by movies given as path and source. The first such
    // movie of a group gets 0, the next 1, which is the order in which BuildProject packs them.
    std::map<u16, u16> nextRes;
    while (!lx.End()) {
        u64 v = 0;
        if (lx.Accept("group")) {
            Group g;
            if (!lx.Text(&g.name, why)) return false;
            if (g.name.empty()) {
                *why = lx.Where() + "empty group file name";
                return false;
            }
            // preload and refs may come in either order or not at all; if one is repeated, the
            // last value counts.
            for (;;) {
                if (lx.Accept("preload")) {
                    if (!lx.Number(0xFFFF, &v, why)) return false;
                    g.preload = u16(v);
                } else if (lx.Accept("refs")) {
                    if (!lx.Number(0xFFFF, &v, why)) return false;
                    g.refs = u16(v);
                } else {
                    break;
                }
            }
            out->groups.push_back(g);
        } else if (lx.Accept("movie")) {
            if (out->groups.empty()) {
                *why = lx.Where() + "a movie before any group";
                return false;
            }
            Movie m;
            m.group = u16(out->groups.size() - 1);
            // The form that DescribeProject writes: three ready keys and an explicit resource
            // number. It leaves path and kasm unset and does not advance nextRes.
            if (lx.Accept("keys")) {
                for (u32& k : m.keys) {
                    if (!lx.Number(0xFFFFFFFFu, &v, why)) return false;
                    k = u32(v);
                }
                if (!lx.Accept("res") || !lx.Number(0xFFFF, &v, why)) {
                    // When Number fails it has already written its own message, which must not be
                    // replaced; only a missing res word needs one here. This relies on why being
                    // empty on entry.
                    if (why->empty()) *why = lx.Where() + "expected res N";
                    return false;
                }
                m.res = u16(v);
            } else {
                if (!lx.Text(&m.path, why) || !lx.Text(&m.kasm, why)) return false;
                if (!MovieKeys(m.path, m.keys, why)) {
                    *why = lx.Where() + *why;
                    return false;
                }
                m.res = nextRes[m.group]++;
            }
            for (;;) {
                if (lx.Accept("preload")) {
                    if (!lx.Number(0xFFFF, &v, why)) return false;
                    m.preload = u16(v);
                } else if (lx.Accept("refs")) {
                    if (!lx.Number(0xFFFF, &v, why)) return false;
                    m.refs = u16(v);
                } else {
                    break;
                }
            }
            // Two movies clash only if all three keys agree, and the check runs across groups.
            // "x/c" and "y/c" share key 0 but differ in keys 1 and 2, so both are allowed.
            for (const Movie& o : out->movies)
                if (o.keys[0] == m.keys[0] && o.keys[1] == m.keys[1] && o.keys[2] == m.keys[2]) {
                    *why = lx.Where() + "two movies with the same keys (" +
                           (o.path.empty() ? Hex8(o.keys[2]) : o.path) + ")";
                    return false;
                }
            out->movies.push_back(m);
        } else {
            *why = lx.Where() + "expected group or movie, not " + lx.toks[lx.pos].first;
            return false;
        }
        // The record stores both counts, and each movie's group index, in 16 bits.
        if (out->groups.size() > 0xFFFF || out->movies.size() > 0xFFFF) {
            *why = "too many groups or movies";
            return false;
        }
    }
    return true;
}

// Big-endian layout: a 12-byte header, 12 bytes per group, 24 per movie, then the group names,
// each ended by a zero byte. With one group "A" and one movie, the movies start at 24 and the
// names at 48; the name ends at 50 and padding brings the record to 52. Movie paths and source
// names are not stored, only the keys.
Bytes ProjectRecord(const Project& p) {
    const u32 nG = u32(p.groups.size()), nM = u32(p.movies.size());
    const u32 oGroups = 12, oMovies = oGroups + nG * 12, oNames = oMovies + nM * 24;
    Bytes r(oNames, 0);
    BEPut16(&r[0], u16(nG));
    BEPut16(&r[2], u16(nM));
    BEPut32(&r[4], oGroups);
    BEPut32(&r[8], oMovies);
    for (u32 i = 0; i < nG; ++i) {
        // The name's offset is the record's size just before the name is appended. Appending can
        // move the buffer, so this loop indexes r afresh each time and holds no pointer into it.
        // The last 4 bytes of the group entry stay zero.
        BEPut32(&r[oGroups + i * 12], u32(r.size()));
        BEPut16(&r[oGroups + i * 12 + 4], p.groups[i].refs);
        BEPut16(&r[oGroups + i * 12 + 6], p.groups[i].preload);
        r.insert(r.end(), p.groups[i].name.begin(), p.groups[i].name.end());
        r.push_back(0);
    }
    for (u32 i = 0; i < nM; ++i) {
        // A pointer is fine here because r does not grow inside this loop. Bytes 20 to 23 of the
        // entry stay zero.
        u8* m = &r[oMovies + i * 24];
        const Movie& mv = p.movies[i];
        for (int k = 0; k < 3; ++k)
            BEPut32(m + k * 4, mv.keys[k]);
        BEPut16(m + 12, mv.group);
        BEPut16(m + 14, mv.res);
        BEPut16(m + 16, mv.refs);
        BEPut16(m + 18, mv.preload);
    }
    while (r.size() % 4)
        r.push_back(0);
    return r;
}

// Makes one packed file per group whose movies all have a source, plus the project file, keyed by
// file name. Nothing is written to disk here.
bool BuildProject(const Project& p, const std::string& dir, std::map<std::string, Bytes>* files,
                  std::string* why) {
    files->clear();
    for (size_t g = 0; g < p.groups.size(); ++g) {
        std::vector<Bytes> movies;
        bool all = true;
        for (const Movie& m : p.movies) {
            if (m.group != g) continue;
            if (m.kasm.empty()) {
                // A movie known only by its keys has no source to assemble, so the group gets no
                // file, though the project record still lists it. The loop goes on, so errors in
                // the group's other sources are still reported.
                all = false;
                continue;
            }
            std::string path = m.kasm[0] == '/' ? m.kasm : dir + "/" + m.kasm;
            Bytes text;
            if (!terf::ReadFile(path, &text, why)) return false;
            kytasm::Movie mv;
            // The source's own folder is handed to the assembler and the asset step as their base
            // directory, or "." if the path has no slash.
            const size_t slash = path.find_last_of('/');
            Bytes res;
            if (!kytasm::Assemble(std::string(text.begin(), text.end()), &mv, why,
                                  slash == std::string::npos ? "." : path.substr(0, slash)) ||
                !kytasm::BuildAssets(&mv, slash == std::string::npos ? "." : path.substr(0, slash), why) ||
                !kytasm::BuildRes(mv, &res, why)) {
                *why = path + ": " + *why;
                return false;
            }
            // The position in this vector becomes the resource number in the group file, so it has
            // to follow the order of p.movies that ParseProject numbered by.
            movies.push_back(res);
        }
        if (!all || movies.empty()) continue;
        if (!Pack(movies, &(*files)[p.groups[g].name], why)) return false;
    }
    return Pack({ProjectRecord(p)}, &(*files)["UI_PROJ2.DAT"], why);
}

bool ReadProject(const Bytes& file, Project* out, std::string* why) {
    *out = Project();
    std::vector<Bytes> res;
    if (!Unpack(file, &res, why)) return false;
    if (res.size() != 1) {
        *why = "a project file holds one resource";
        return false;
    }
    const Bytes& r = res[0];
    if (r.size() < 12) {
        *why = "project record shorter than its header";
        return false;
    }
    const u32 nG = BEGet16(&r[0]), nM = BEGet16(&r[2]), oG = BEGet32(&r[4]), oM = BEGet32(&r[8]);
    // Computed in 64 bits, since an offset near 0xFFFFFFFF plus the array size would wrap in 32
    // bits and pass the test.
    if (u64(oG) + u64(nG) * 12 > r.size() || u64(oM) + u64(nM) * 24 > r.size()) {
        *why = "project arrays end outside the record";
        return false;
    }
    for (u32 i = 0; i < nG; ++i) {
        Group g;
        const u32 o = BEGet32(&r[oG + i * 12]);
        // The name is read below as a C string, so its offset and its ending zero must both lie
        // inside the record.
        const void* z = o < r.size() ? memchr(&r[o], 0, r.size() - o) : nullptr;
        if (!z) {
            *why = "a group name ends outside the record";
            return false;
        }
        g.name = reinterpret_cast<const char*>(&r[o]);
        g.refs = BEGet16(&r[oG + i * 12 + 4]);
        g.preload = BEGet16(&r[oG + i * 12 + 6]);
        out->groups.push_back(g);
    }
    for (u32 i = 0; i < nM; ++i) {
        const u8* m = &r[oM + i * 24];
        Movie mv;
        for (int k = 0; k < 3; ++k)
            mv.keys[k] = BEGet32(m + k * 4);
        mv.group = BEGet16(m + 12);
        mv.res = BEGet16(m + 14);
        mv.refs = BEGet16(m + 16);
        mv.preload = BEGet16(m + 18);
        // DescribeProject lists movies under their groups, so one with a group index out of range
        // would vanish from the text without a word.
        if (mv.group >= nG) {
            *why = "movie " + std::to_string(i) + " names group " + std::to_string(mv.group) +
                   ", which does not exist";
            return false;
        }
        out->movies.push_back(mv);
    }
    return true;
}

// Writes text that ParseProject reads. Movies come out group by group, whatever their order in the
// record, and in the keys form, as their paths are not in it. Parsed again they have no source, so
// BuildProject makes no group files from them. Zero preload and refs are left out.
std::string DescribeProject(const Project& p) {
    std::string s;
    for (size_t g = 0; g < p.groups.size(); ++g) {
        s += "group \"" + p.groups[g].name + "\"";
        if (p.groups[g].preload) s += " preload " + std::to_string(p.groups[g].preload);
        if (p.groups[g].refs) s += " refs " + std::to_string(p.groups[g].refs);
        s += "\n";
        for (const Movie& m : p.movies) {
            if (m.group != g) continue;
            s += "movie keys " + Hex8(m.keys[0]) + " " + Hex8(m.keys[1]) + " " + Hex8(m.keys[2]) + " res " +
                 std::to_string(m.res);
            if (m.preload) s += " preload " + std::to_string(m.preload);
            if (m.refs) s += " refs " + std::to_string(m.refs);
            s += "\n";
        }
    }
    return s;
}

// Each entry is font "name" size, then either hex "digits" or a quoted file path, taken relative
// to dir unless it starts with '/'.
bool ParseFonts(const std::string& text, const std::string& dir, std::vector<Font>* out, std::string* why) {
    out->clear();
    Lexer lx;
    if (!lx.Lex(text, why)) return false;
    while (!lx.End()) {
        if (!lx.Accept("font")) {
            *why = lx.Where() + "expected font";
            return false;
        }
        Font f;
        u64 v = 0;
        if (!lx.Text(&f.name, why) || !lx.Number(255, &v, why)) return false;
        // BuildFonts stores the length of the name in a single byte.
        if (f.name.size() > 255) {
            *why = lx.Where() + "font name longer than 255 characters";
            return false;
        }
        f.size = u8(v);
        std::string src;
        if (lx.Accept("hex")) {
            if (!lx.Text(&src, why) || !FromHex(src, &f.data, why)) return false;
        } else {
            if (!lx.Text(&src, why)) return false;
            if (!terf::ReadFile(src[0] == '/' ? src : dir + "/" + src, &f.data, why)) return false;
        }
        out->push_back(f);
        // The font table takes a resource of its own, so 0xFFFE fonts make 0xFFFF resources.
        if (out->size() > 0xFFFE) {
            *why = "too many fonts";
            return false;
        }
    }
    return true;
}

// Resource 0 is the table: a 16-bit count, then for each font a length byte, the name and a size
// byte. Font i's data is resource i + 1. One font "ab" of size 12 gives the table 00 01 02 61 62
// 0C.
bool BuildFonts(const std::vector<Font>& fonts, Bytes* out, std::string* why) {
    Bytes table(2);
    BEPut16(&table[0], u16(fonts.size()));
    std::vector<Bytes> res{table};
    for (const Font& f : fonts) {
        // The table is reached through res[0] each time because the push_back below can move the
        // vector's elements.
        res[0].push_back(u8(f.name.size()));
        res[0].insert(res[0].end(), f.name.begin(), f.name.end());
        res[0].push_back(f.size);
        res.push_back(f.data);
    }
    return Pack(res, out, why);
}

bool ReadFonts(const Bytes& file, std::vector<Font>* out, std::string* why) {
    out->clear();
    std::vector<Bytes> res;
    if (!Unpack(file, &res, why)) return false;
    if (res.empty() || res[0].size() < 2) {
        *why = "no font table";
        return false;
    }
    const Bytes& t = res[0];
    const u32 n = BEGet16(&t[0]);
    if (u64(n) + 1 != res.size()) {
        *why = "the font table names " + std::to_string(n) + " fonts, the file holds " +
               std::to_string(res.size() - 1);
        return false;
    }
    size_t at = 2;
    for (u32 i = 0; i < n; ++i) {
        // The entry needs its length byte, the name and the size byte. For the six-byte table of
        // "ab", at is 2 and 2 + 1 + 2 + 1 = 6 just fits; at then moves on by 4 to the end.
        if (at >= t.size() || at + 1 + t[at] + 1 > t.size()) {
            *why = "the font table ends early";
            return false;
        }
        Font f;
        f.name.assign(reinterpret_cast<const char*>(&t[at + 1]), t[at]);
        f.size = t[at + 1 + t[at]];
        at += 2 + t[at];
        f.data = res[i + 1];
        out->push_back(f);
    }
    // The entries must fill the table exactly.
    if (at != t.size()) {
        *why = "bytes after the font table";
        return false;
    }
    return true;
}

// Font data is written inline as hex, so the text can be parsed again without any font files
// beside it.
std::string DescribeFonts(const std::vector<Font>& fonts) {
    std::string s;
    for (const Font& f : fonts)
        s += "font \"" + f.name + "\" " + std::to_string(f.size) + " hex \"" + HexBytes(f.data) + "\"\n";
    return s;
}

bool Dump(const Bytes& file, std::string* text, std::string* why) {
    terf::Listing l;
    if (!terf::List(file, &l, why)) return false;
    // Tells the two kinds of file apart by shape. A project file has one resource of at least the
    // 12-byte header, while a font file has one more resource than it has fonts. A font file with
    // no fonts also has a single resource, but its table is only 2 bytes, so it goes to ReadFonts.
    if (l.entries.size() == 1 && l.entries[0].size >= 12) {
        Project p;
        if (!ReadProject(file, &p, why)) return false;
        *text = DescribeProject(p);
        return true;
    }
    std::vector<Font> f;
    if (!ReadFonts(file, &f, why)) return false;
    *text = DescribeFonts(f);
    return true;
}

} // namespace mkui
