// Registry systems and compatibility blocks from text, the statements every
// block shares (raw bytes, pokes, a forced size) and the dump.
#include "sndeventlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sndevent {

// Turns a text description into the bytes of a big-endian block, and a block back into text. Build
// splits the text into word lines, peels off the trailing raw, poke and size statements, hands the
// rest to the builder its first word picks, then lets Finish apply the trailing statements to the
// same buffer. The system and compat builders lay out fixed-size records first and append names
// behind them, so a stored name offset counts from the start of the block. Split drops lines
// without words, which is why the rest may read words[0] unchecked.
std::vector<Line> Split(const std::string& text) {
    std::vector<Line> lines;
    std::istringstream in(text);
    std::string raw;
    s32 n = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines are counted too, so an error names the line as an editor shows
        // it.
        n++;
        size_t hash = raw.find('#');
        if (hash != std::string::npos) raw.resize(hash);
        std::istringstream ws(raw);
        Line l{n, {}};
        std::string w;
        while (ws >> w)
            l.words.push_back(w);
        if (!l.words.empty()) lines.push_back(l);
    }
    return lines;
}

// Base 0 lets the text choose the base: 16, 0x10 and 020 all give 16. The whole word must be
// consumed, and *v is written only on success.
bool ParseInt(const std::string& s, s64* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    long long x = std::strtoll(s.c_str(), &end, 0);
    if (*end) return false;
    *v = x;
    return true;
}

// Appends to *out instead of replacing it, which lets one raw statement carry several words. Bytes
// decoded before a bad pair stay in *out.
bool ParseHex(const std::string& s, std::vector<u8>* out) {
    if (s.size() % 2) return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        char pair[3] = {s[i], s[i + 1], 0};
        char* end = nullptr;
        long v = std::strtol(pair, &end, 16);
        if (*end) return false;
        out->push_back(u8(v));
    }
    return true;
}

// Grows the block with zeros when the write lands past its end, so callers may write fields in any
// order, and a poke may extend a block. Only the low 8 bits of v are kept.
void PutU8(std::vector<u8>* b, size_t at, u32 v) {
    if (b->size() < at + 1) b->resize(at + 1);
    (*b)[at] = u8(v);
}
// High byte first; 0x1234 at offset 10 puts 0x12 at 10 and 0x34 at 11. Bits above 16 fall away in
// PutU8.
void PutU16(std::vector<u8>* b, size_t at, u32 v) {
    PutU8(b, at, v >> 8);
    PutU8(b, at + 1, v);
}
void PutU32(std::vector<u8>* b, size_t at, u32 v) {
    PutU16(b, at, v >> 16);
    PutU16(b, at + 2, v);
}
// Gives 0 when the four bytes are not all inside the block, so Dump can summarize a truncated
// header.
u32 GetU32(const std::vector<u8>& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return (u32(b[at]) << 24) | (u32(b[at + 1]) << 16) | (u32(b[at + 2]) << 8) | b[at + 3];
}

namespace {

// The constant false lets a caller report and leave in one return statement.
bool Fail(const Line& l, const std::string& why, std::string* err) {
    *err = "line " + std::to_string(l.number) + ": " + why;
    return false;
}

// A 16-bit checksum word (checksums in use are 0 to 32767).
bool Crc(const Line& l, size_t i, s64* v, std::string* err) {
    // Signed and unsigned spellings both pass, and -1 and 65535 are stored as the same 0xFFFF
    // because PutU16 keeps the low 16 bits.
    if (i >= l.words.size() || !ParseInt(l.words[i], v) || *v < -32768 || *v > 65535)
        return Fail(l, "expected a 16-bit checksum", err);
    return true;
}

// Appends a NUL-terminated name and returns its offset.
u32 AddName(std::vector<u8>* b, const std::string& name) {
    // The offset has to be taken before the insert. Names are not shared: a repeated name is
    // stored again.
    u32 at = u32(b->size());
    b->insert(b->end(), name.begin(), name.end());
    b->push_back(0);
    return at;
}

void Pad4(std::vector<u8>* b) {
    while (b->size() % 4)
        b->push_back(0);
}

// Layout is a 40-byte header, 12-byte records for functions and then classes, 16-byte records for
// variables, then the names. Declarations are collected first because the counts decide where the
// names start. The text may mix the kinds, as each keeps its own list and its own order.
bool BuildSystem(const std::vector<Line>& lines, std::vector<u8>* out, std::string* err) {
    s64 crc = 0;
    if (!Crc(lines[0], 1, &crc, err)) return false;
    struct Decl {
        std::string name;
        s64 crc;
        u32 value;
    };
    std::vector<Decl> decl[3];
    for (size_t i = 1; i < lines.size(); i++) {
        const Line& l = lines[i];
        const std::string& w = l.words[0];
        // The index is also the order of the record tables and of their counts in the header.
        s32 k = w == "function" ? 0 : w == "class" ? 1 : w == "variable" ? 2 : -1;
        if (k < 0) return Fail(l, "unknown statement '" + w + "'", err);
        if (l.words.size() < 3) return Fail(l, "expected NAME CRC", err);
        Decl d{l.words[1], 0, 0};
        if (!Crc(l, 2, &d.crc, err)) return false;
        if (l.words.size() > 3) {
            if (k != 2) return Fail(l, "only a variable has an initial value", err);
            const std::string& v = l.words[3];
            s64 iv;
            // The dot alone selects a float: 1.0 is stored as the bits 0x3F800000, while 1 is
            // stored as 0x00000001.
            if (v.find('.') != std::string::npos) {
                f32 f = std::strtof(v.c_str(), nullptr);
                std::memcpy(&d.value, &f, 4);
            } else if (ParseInt(v, &iv)) {
                // A negative value wraps to two's complement, so -1 becomes 0xFFFFFFFF.
                d.value = u32(iv);
            } else {
                return Fail(l, "bad value '" + v + "'", err);
            }
        }
        decl[k].push_back(d);
    }
    std::vector<u8>& b = *out;
    b.assign(40, 0);
    std::memcpy(b.data(), kSystemMagic, 4);
    PutU8(&b, 4, 1);
    PutU16(&b, 10, u32(decl[0].size()));
    PutU16(&b, 12, u32(decl[1].size()));
    PutU16(&b, 14, u32(decl[2].size()));
    PutU16(&b, 16, u32(crc));
    size_t descAt = 40;
    // Two functions, one class and one variable give 40 + 12 * 3 + 16 = 92. The resize below must
    // come before the first AddName, which appends at the end and would otherwise put names where
    // records belong.
    size_t names = descAt + 12 * (decl[0].size() + decl[1].size()) + 16 * decl[2].size();
    b.resize(names, 0);
    // descAt steps through the records while AddName extends the tail. The first four bytes of
    // each record are left zero.
    for (s32 k = 0; k < 3; k++)
        for (const Decl& d : decl[k]) {
            u32 name = AddName(&b, d.name);
            if (k < 2) {
                PutU32(&b, descAt + 4, name);
                PutU16(&b, descAt + 8, u32(d.crc));
                descAt += 12;
            } else {
                PutU32(&b, descAt + 4, d.value);
                PutU32(&b, descAt + 8, name);
                PutU16(&b, descAt + 12, u32(d.crc));
                descAt += 16;
            }
        }
    Pad4(&b);
    return true;
}

// Layout is a 16-byte header, 84 bytes per entry, then the names.
bool BuildCompat(const std::vector<Line>& lines, std::vector<u8>* out, std::string* err) {
    struct Id {
        std::string name;
        s64 sys = 0, crc = 0;
        bool present = false;
    };
    struct Entry {
        Id id[4]; // class, create, member data, destroy
    };
    std::vector<Entry> entries;
    for (size_t i = 1; i < lines.size(); i++) {
        const Line& l = lines[i];
        if (l.words[0] != "entry") return Fail(l, "unknown statement '" + l.words[0] + "'", err);
        Entry e;
        size_t w = 1;
        // Only the class triple comes without a keyword, so slot starts at 0 and is -1 afterwards.
        // For "entry A 1 2 create B 3 4", w goes from 1 to 4, create selects slot 1, and the
        // second triple ends at 8. Repeating a keyword overwrites the earlier triple.
        for (s32 slot = 0; w < l.words.size(); slot = -1) {
            if (slot < 0) {
                const std::string& k = l.words[w++];
                slot = k == "create" ? 1 : k == "member" ? 2 : k == "destroy" ? 3 : -1;
                if (slot < 0) return Fail(l, "expected create, member or destroy, not '" + k + "'", err);
            }
            if (w + 3 > l.words.size()) return Fail(l, "expected NAME SYSCRC CRC", err);
            Id& id = e.id[slot];
            id.name = l.words[w];
            id.present = true;
            if (!Crc(l, w + 1, &id.sys, err) || !Crc(l, w + 2, &id.crc, err)) return false;
            w += 3;
        }
        // Also catches a bare "entry", for which the loop above never runs.
        if (!e.id[0].present) return Fail(l, "an entry names its class", err);
        entries.push_back(e);
    }
    std::vector<u8>& b = *out;
    b.assign(16 + 84 * entries.size(), 0);
    std::memcpy(b.data(), kCompatMagic, 4);
    PutU16(&b, 10, u32(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
        size_t e = 16 + 84 * i;
        for (s32 k = 0; k < 4; k++) {
            const Id& id = entries[i].id[k];
            // Bytes 48 to 50 flag create, member and destroy; the class needs no flag because it
            // is mandatory. The four 8-byte identifiers start at 52, so the last one ends exactly
            // at 84.
            if (k > 0) PutU8(&b, e + 48 + size_t(k - 1), id.present ? 1 : 0);
            if (!id.present) continue;
            u32 name = AddName(&b, id.name);
            PutU32(&b, e + 52 + 8 * size_t(k), name);
            PutU16(&b, e + 56 + 8 * size_t(k), u32(id.sys));
            PutU16(&b, e + 58 + 8 * size_t(k), u32(id.crc));
        }
    }
    Pad4(&b);
    return true;
}

// Statements every block takes after its own: raw bytes (the dump's form),
// pokes over what was laid out, and a forced size (damaged blocks).
bool Finish(const std::vector<Line>& tail, std::vector<u8>* out, std::string* err) {
    // Statements take effect in text order: "size 8" followed by "raw ff" leaves nine bytes. size
    // can cut the block as well as extend it with zeros.
    for (const Line& l : tail) {
        const std::string& w = l.words[0];
        s64 v;
        if (w == "raw") {
            for (size_t i = 1; i < l.words.size(); i++)
                if (!ParseHex(l.words[i], out)) return Fail(l, "bad hex", err);
        } else if (w == "poke") {
            std::vector<u8> bytes;
            if (l.words.size() != 3 || !ParseInt(l.words[1], &v) || v < 0 || v > (1 << 24) ||
                !ParseHex(l.words[2], &bytes))
                return Fail(l, "expected poke OFFSET HEX", err);
            for (size_t i = 0; i < bytes.size(); i++)
                PutU8(out, size_t(v) + i, bytes[i]);
        } else if (w == "size") {
            if (l.words.size() != 2 || !ParseInt(l.words[1], &v) || v < 0 || v > (1 << 24))
                return Fail(l, "expected size N", err);
            out->resize(size_t(v), 0);
        } else {
            return Fail(l, "unknown statement '" + w + "'", err);
        }
    }
    return true;
}

// Must list the same words Finish handles, since Build uses it to decide which lines reach Finish.
bool IsTail(const std::string& w) {
    return w == "raw" || w == "poke" || w == "size";
}

} // namespace

bool Build(const std::string& text, const std::string& baseDir, std::vector<u8>* out, std::string* err) {
    std::vector<Line> lines = Split(text);
    out->clear();
    if (lines.empty()) {
        *err = "empty description";
        return false;
    }
    // The tail statements come last; what precedes them is the block's own.
    size_t body = lines.size();
    // Walks back from the end, so a raw line between a block's own statements stays with them. If
    // the text holds nothing but tail statements, as a dump does, head is empty and the bytes come
    // from Finish alone.
    while (body > 0 && IsTail(lines[body - 1].words[0]))
        body--;
    std::vector<Line> head(lines.begin(), lines.begin() + s64(body));
    std::vector<Line> tail(lines.begin() + s64(body), lines.end());
    bool ok = true;
    if (!head.empty()) {
        const std::string& kind = head[0].words[0];
        if (kind == "system")
            ok = BuildSystem(head, out, err);
        else if (kind == "compat")
            ok = BuildCompat(head, out, err);
        else if (kind == "bank")
            ok = BuildBank(head, baseDir, out, err);
        else
            return Fail(head[0], "expected system, compat, bank or raw, not '" + kind + "'", err);
    }
    return ok && Finish(tail, out, err);
}

// The length test keeps memcmp inside the buffer.
Kind KindOf(const std::vector<u8>& b) {
    if (b.size() < 4) return KIND_NONE;
    if (std::memcmp(b.data(), kSystemMagic, 4) == 0) return KIND_SYSTEM;
    if (std::memcmp(b.data(), kCompatMagic, 4) == 0) return KIND_COMPAT;
    if (std::memcmp(b.data(), kBankMagic, 4) == 0) return KIND_BANK;
    return KIND_NONE;
}

// The summary is a # line, which Split discards, so only the raw lines count when the text is
// built again.
bool Dump(const std::vector<u8>& b, std::string* text, std::string* err) {
    std::string& t = *text;
    t.clear();
    char line[160];
    auto u16at = [&](size_t at) { return at + 2 <= b.size() ? u32((b[at] << 8) | b[at + 1]) : 0u; };
    switch (KindOf(b)) {
    case KIND_SYSTEM:
        std::snprintf(line, sizeof line, "# system crc %u: %u functions, %u classes, %u variables\n",
                      u16at(16), u16at(10), u16at(12), u16at(14));
        t += line;
        break;
    case KIND_COMPAT:
        std::snprintf(line, sizeof line, "# compatibility block: %u entries\n", u16at(10));
        t += line;
        break;
    case KIND_BANK:
        std::snprintf(line, sizeof line,
                      "# module bank: %u modules, code to %u, module part to %u, sound banks at %u and %u\n",
                      u16at(10), GetU32(b, 20), GetU32(b, 24), GetU32(b, 32), GetU32(b, 40));
        t += line;
        break;
    case KIND_NONE:
        // An empty block would yield no raw line, and Build rejects text without statements.
        if (b.empty()) {
            *err = "empty file";
            return false;
        }
        t += "# not a block of ours (no magic)\n";
        break;
    }
    // The header is dumped along with everything else, 32 bytes a line; the last line may be
    // shorter.
    for (size_t i = 0; i < b.size(); i += 32) {
        t += "raw ";
        for (size_t j = i; j < b.size() && j < i + 32; j++) {
            std::snprintf(line, sizeof line, "%02x", b[j]);
            t += line;
        }
        t += "\n";
    }
    return true;
}

} // namespace sndevent
