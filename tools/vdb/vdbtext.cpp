// vdb: the text description of a database image (see README.md).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "vdbimage.h"
#include "vdbimageP.h"

namespace vdbtool {

// ---------------------------------------------------------------------------
// Operations

namespace {

// Links an operation's number in the image to its word in the text.
struct OpEntry {
    u32 op;
    const char* name;
};

// Used in both directions, so numbers and names must each stay unique: the loops below stop at the
// first match. A name has to read back as one bare word, so it can't hold blanks or a '#' or start
// with a quote.
const OpEntry kOps[] = {
    {0x00000, "none"},   {0x10001, "lt"},    {0x10002, "le"},     {0x10003, "eq"},    {0x10004, "gt"},
    {0x10005, "ge"},     {0x10006, "ne"},    {0x10007, "ir"},     {0x10008, "nr"},    {0x20009, "and"},
    {0x2000A, "or"},     {0x2000B, "xor"},   {0x2000C, "not"},    {0x4000D, "add"},   {0x4000E, "sub"},
    {0x4000F, "div"},    {0x40010, "mul"},   {0x40011, "pct"},    {0x40012, "minof"}, {0x40013, "maxof"},
    {0x80014, "band"},   {0x80015, "bor"},   {0x80016, "bxor"},   {0x80017, "bnot"},  {0x100018, "fdiv"},
    {0x100019, "round"}, {0x10001A, "sqrt"}, {0x10001B, "mkpct"},
};

} // namespace

// Returns null for a number not in the table. FormatText then writes the number in hex, which
// ParseIndex takes in place of a name.
const char* OpName(u32 op) {
    for (const OpEntry& e : kOps)
        if (e.op == op) return e.name;
    return nullptr;
}

// Leaves *pOp untouched when the name is unknown, so ParseIndex can go on to try the same word as
// a number.
bool OpByName(const std::string& name, u32* pOp) {
    for (const OpEntry& e : kOps)
        if (name == e.name) return *pOp = e.op, true;
    return false;
}

// Zero counts as valid, since "none" is an entry of the table.
bool OpValid(u32 op) {
    return OpName(op) != nullptr;
}

namespace {

// ---------------------------------------------------------------------------
// Tokens

struct Tok {
    // A bare word, a double-quoted text or a single-quoted reference. The string beside it holds
    // the content with quotes removed and escapes resolved, so the kind alone tells the word raw
    // from the text "raw".
    enum Kind { kWord, kStr, kRef } kind;
    std::string s;
};

// Returns the value of a hex digit in either case, or -1, which callers use to reject the
// character.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Expects *pPos on the opening quote and moves it just past the closing one. On failure *pPos
// stays where it was, but *pOut may hold the part read so far.
bool Unescape(const std::string& line, size_t* pPos, char quote, std::string* pOut, std::string* pErr) {
    size_t i = *pPos + 1;
    pOut->clear();
    for (; i < line.size() && line[i] != quote; ++i) {
        if (line[i] != '\\') {
            *pOut += line[i];
            continue;
        }
        // A backslash that ends the line has nothing to escape. The loop stops with i at the
        // line's end, so the check below reports the open quote.
        if (++i == line.size()) break;
        switch (line[i]) {
        case 'n':
            *pOut += '\n';
            break;
        case 't':
            *pOut += '\t';
            break;
        case 'r':
            *pOut += '\r';
            break;
        case 'x': {
            int hi, lo;
            // The length test must come first, as it keeps both digit reads inside the line. In
            // \x41 the digits 4 and 1 give 4 * 16 + 1 = 65, the letter A.
            if (i + 2 >= line.size() || (hi = HexDigit(line[i + 1])) < 0 || (lo = HexDigit(line[i + 2])) < 0)
                return Fail(pErr, "bad \\x escape");
            *pOut += char(hi * 16 + lo);
            // Stops on the second digit; the loop's own ++i then steps past it.
            i += 2;
            break;
        }
        default:
            *pOut += line[i];
            break;
        }
    }
    if (i >= line.size()) return Fail(pErr, "quote not closed");
    *pPos = i + 1;
    return true;
}

// Splits one line into tokens. A '#' starts a comment except inside quotes. A carriage return
// counts as a blank, so lines ending in CR LF read the same as those ending in LF.
bool Tokenize(const std::string& line, std::vector<Tok>* pToks, std::string* pErr) {
    pToks->clear();
    for (size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"' || c == '\'') {
            Tok t{c == '"' ? Tok::kStr : Tok::kRef, ""};
            if (!Unescape(line, &i, c, &t.s, pErr)) return false;
            // The length is checked after unescaping, so '\x01abc' is a valid reference of four
            // characters.
            if (t.kind == Tok::kRef && t.s.size() != 4) return Fail(pErr, "a reference has four characters");
            pToks->push_back(t);
        } else {
            // A word runs to the next blank or '#'. A quote in the middle of a word doesn't end it
            // and becomes part of it.
            const size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                ++i;
            pToks->push_back({Tok::kWord, line.substr(start, i - start)});
        }
    }
    return true;
}

// Reads decimal or 0x hex with an optional minus, and accepts lo and hi themselves. "-0x10" gives
// -16. *pV is written only on success.
bool ParseInt(const std::string& w, s64 lo, s64 hi, s64* pV) {
    size_t i = 0;
    const bool neg = !w.empty() && w[0] == '-';
    if (neg) ++i;
    u64 v = 0;
    const bool hex = w.compare(i, 2, "0x") == 0;
    if (hex) i += 2;
    // Rejects an empty word, a lone "-" and a "0x" with no digits after it.
    if (i >= w.size()) return false;
    for (; i < w.size(); ++i) {
        const int d = HexDigit(w[i]);
        if (d < 0 || (!hex && d > 9)) return false;
        v = v * (hex ? 16 : 10) + u32(d);
        // Checked after each digit, so v is at most 2^40 before the next multiplication and can't
        // overflow 64 bits. The limit still leaves room for the 32-bit ranges the callers pass,
        // and makes the negation below harmless.
        if (v > (u64(1) << 40)) return false;
    }
    const s64 s = neg ? -s64(v) : s64(v);
    if (s < lo || s > hi) return false;
    *pV = s;
    return true;
}

// Reads a byte string, not a number: bytes are stored in written order, so 0x0102 gives 01 then
// 02. A bare "0x" is valid and means no bytes, which is what Hex writes for an empty vector.
bool ParseHex(const std::string& w, Bytes* pOut) {
    if (w.compare(0, 2, "0x") != 0 || w.size() % 2) return false;
    pOut->clear();
    for (size_t i = 2; i < w.size(); i += 2) {
        const int hi = HexDigit(w[i]), lo = HexDigit(w[i + 1]);
        if (hi < 0 || lo < 0) return false;
        pOut->push_back(u8(hi * 16 + lo));
    }
    return true;
}

// A word starting with 0x is the bit pattern itself, not a hex number to convert: 0x3f800000 is
// 1.0. FloatText uses this form for infinities and NaNs, whose exact bits would be lost in
// decimal.
bool ParseFloatBits(const std::string& w, u32* pBits) {
    s64 v;
    if (w.compare(0, 2, "0x") == 0) {
        if (!ParseInt(w, 0, 0xFFFFFFFF, &v)) return false;
        *pBits = u32(v);
        return true;
    }
    char* end;
    const f32 f = std::strtof(w.c_str(), &end);
    // strtof must consume the whole word. The empty word needs its own test, because there *end is
    // already the terminator.
    if (w.empty() || *end) return false;
    std::memcpy(pBits, &f, 4);
    return true;
}

// A line being read, token by token.
class Line {
  public:
    // Keeps the pointer to the error text, so that string must outlive the Line. Reading methods
    // that fail put their message there.
    Line(std::vector<Tok> toks, std::string* pErr) : m_toks(std::move(toks)), m_pErr(pErr) {}
    bool AtEnd() const { return m_i >= m_toks.size(); }
    const Tok* Peek() const { return AtEnd() ? nullptr : &m_toks[m_i]; }
    // Looks without consuming, and matches bare words only, so quoted text can't be mistaken for a
    // keyword.
    bool PeekWord(const char* w) const { return Peek() && Peek()->kind == Tok::kWord && Peek()->s == w; }
    // Consumes the token only if its kind fits; on failure the position doesn't move. Int, Hex and
    // Float are built on it and so have used up the word by the time they reject its content.
    bool Word(std::string* pW) {
        if (AtEnd() || m_toks[m_i].kind != Tok::kWord) return Fail(m_pErr, "a word expected");
        *pW = m_toks[m_i++].s;
        return true;
    }
    bool Str(std::string* pS) {
        if (AtEnd() || m_toks[m_i].kind != Tok::kStr) return Fail(m_pErr, "a quoted text expected");
        *pS = m_toks[m_i++].s;
        return true;
    }
    // Takes either a quoted reference or a plain number up to 0xFFFFFFFF. Unlike Word and Str, it
    // steps over the token before checking it, so after a failure the line can't be retried from
    // the same place.
    bool Ref(u32* pRef) {
        if (AtEnd()) return Fail(m_pErr, "a reference expected");
        const Tok& t = m_toks[m_i++];
        if (t.kind == Tok::kRef) {
            *pRef = FourCC(t.s[0], t.s[1], t.s[2], t.s[3]);
            return true;
        }
        s64 v;
        if (t.kind == Tok::kWord && ParseInt(t.s, 0, 0xFFFFFFFF, &v)) return *pRef = u32(v), true;
        return Fail(m_pErr, "a reference expected, not " + t.s);
    }
    bool Int(s64 lo, s64 hi, s64* pV) {
        std::string w;
        if (!Word(&w)) return false;
        if (!ParseInt(w, lo, hi, pV)) return Fail(m_pErr, "number " + w + " not allowed here");
        return true;
    }
    bool Hex(Bytes* pB) {
        std::string w;
        if (!Word(&w)) return false;
        if (!ParseHex(w, pB)) return Fail(m_pErr, "bytes 0x... expected, not " + w);
        return true;
    }
    bool Float(u32* pBits) {
        std::string w;
        if (!Word(&w)) return false;
        if (!ParseFloatBits(w, pBits)) return Fail(m_pErr, "a float expected, not " + w);
        return true;
    }
    // Turns leftover tokens into an error, so extra values at the end of a line aren't silently
    // dropped.
    bool End() { return AtEnd() ? true : Fail(m_pErr, "unexpected " + m_toks[m_i].s); }

  private:
    std::vector<Tok> m_toks;
    size_t m_i = 0;
    std::string* m_pErr;
};

bool TypeByName(const std::string& w, u32* pType) {
    static const std::pair<const char*, u32> kTypes[] = {
        {"string", kString},
        {"binary", kBinary},
        {"int", kInt},
        {"uint", kUInt},
        {"float", kFloat},
        {"varstring8", kVarString8},
        {"varstring16", kVarString16},
        {"varstring32", kVarString32},
    };
    for (auto& [name, type] : kTypes)
        if (w == name) return *pType = type, true;
    return false;
}

// kVarString32 has no case of its own; it is covered by the default.
const char* TypeName(u32 type) {
    switch (type) {
    case kString:
        return "string";
    case kBinary:
        return "binary";
    case kInt:
        return "int";
    case kUInt:
        return "uint";
    case kFloat:
        return "float";
    case kVarString8:
        return "varstring8";
    case kVarString16:
        return "varstring16";
    default:
        return "varstring32";
    }
}

// Reads the single value of one column. The column's type decides which token is accepted, and the
// kind set here decides how ValueText writes the value back.
bool ParseValue(Line* l, const Column& c, Value* pV, std::string* pErr) {
    switch (c.type) {
    case kString:
        pV->kind = Value::kText;
        return l->Str(&pV->text);
    case kBinary:
        pV->kind = Value::kBytes;
        return l->Hex(&pV->bytes);
    case kVarString8:
    case kVarString16:
    case kVarString32:
        // A bare @12 gives the blob offset 12 directly in place of a text. The quoted "@12" is
        // ordinary text, as its token kind differs.
        if (l->Peek() && l->Peek()->kind == Tok::kWord && l->Peek()->s[0] == '@') {
            std::string w;
            l->Word(&w);
            s64 v;
            if (!ParseInt(w.substr(1), 0, 0xFFFFFFFF, &v)) return Fail(pErr, "bad offset " + w);
            pV->kind = Value::kBlobOffset;
            pV->num = u32(v);
            return true;
        }
        pV->kind = Value::kText;
        return l->Str(&pV->text);
    case kFloat:
        pV->kind = Value::kNum;
        return l->Float(&pV->num);
    // Both integer types share the 32-bit num field. A signed -1 is held as 0xFFFFFFFF, and
    // ValueText turns it back through s32 when the column is an int.
    default: {
        s64 v;
        const bool ok =
            c.type == kInt ? l->Int(-(s64(1) << 31), (s64(1) << 31) - 1, &v) : l->Int(0, 0xFFFFFFFF, &v);
        pV->kind = Value::kNum;
        pV->num = u32(v);
        return ok;
    }
    }
}

// A slot has three forms: raw bytes, nothing at all, or one value for each column in column order.
// The table's columns must therefore be complete before the first slot is read.
bool ParseSlot(Line* l, const Table& t, Slot::Kind kind, Slot* pS, std::string* pErr) {
    pS->kind = kind;
    // No column value can start with the bare word raw, so this test is unambiguous: texts are
    // quoted, and bytes and numbers don't parse from it.
    if (l->PeekWord("raw")) {
        std::string w;
        l->Word(&w);
        pS->raw = true;
        return l->Hex(&pS->bytes) && l->End();
    }
    // Deleted and spare slots may be given by keyword alone and then have no values. A row has to
    // supply a value for each column.
    if (kind != Slot::kRow && l->AtEnd()) return true;
    for (const Column& c : t.columns) {
        Value v;
        if (!ParseValue(l, c, &v, pErr)) return false;
        pS->values.push_back(std::move(v));
    }
    return l->End();
}

// Reads one side of an index filter. A quoted reference names a column of this same table;
// otherwise a leading word says which kind of constant follows.
bool ParseOperand(Line* l, const Table& t, Operand* pO, std::string* pErr) {
    const Tok* p = l->Peek();
    if (!p) return Fail(pErr, "an operand expected");
    if (p->kind != Tok::kWord) {
        pO->type = kTableColRef;
        pO->d0 = t.ref;
        return l->Ref(&pO->d1);
    }
    std::string w;
    l->Word(&w);
    s64 a, b;
    if (w == "int" || w == "uint" || w == "rangeint" || w == "rangeuint") {
        const bool sgn = w == "int" || w == "rangeint";
        const s64 lo = sgn ? -(s64(1) << 31) : 0, hi = sgn ? (s64(1) << 31) - 1 : 0xFFFFFFFF;
        const bool range = w.compare(0, 5, "range") == 0;
        // The range types are given by number, 7 for int, 8 for uint and 9 for float further down.
        // OperandText switches on the same numbers, so both must change together.
        pO->type = w == "int" ? u32(kInt) : w == "uint" ? u32(kUInt) : w == "rangeint" ? 7u : 8u;
        // A range takes two numbers, low word of the pair in d0 and the second in d1; a single
        // value leaves d1 at zero.
        if (!l->Int(lo, hi, &a) || (range && !l->Int(lo, hi, &b))) return false;
        pO->d0 = u32(a);
        pO->d1 = range ? u32(b) : 0;
        return true;
    }
    if (w == "float") {
        pO->type = kFloat;
        return l->Float(&pO->d0);
    }
    if (w == "rangefloat") {
        pO->type = 9;
        return l->Float(&pO->d0) && l->Float(&pO->d1);
    }
    if (w == "null") {
        pO->type = kNull;
        return true;
    }
    if (w == "string" || w == "binary") {
        pO->type = w == "string" ? kString : kBinary;
        // Quoted text gets a terminating zero that counts in the size: "ab" is stored as three
        // bytes. The hex form is taken as is, which allows a string without a terminator or with
        // zeros inside.
        if (pO->type == kString && l->Peek() && l->Peek()->kind == Tok::kStr) {
            std::string s;
            l->Str(&s);
            pO->data.assign(s.begin(), s.end());
            pO->data.push_back(0);
        } else if (!l->Hex(&pO->data)) {
            return false;
        }
        pO->size = u32(pO->data.size());
        return true;
    }
    // The 16 bytes are type, size, d0 and d1, four bytes each, in the order OperandText puts them.
    if (w == "raw") {
        Bytes raw;
        if (!l->Hex(&raw) || raw.size() != 16) return Fail(pErr, "raw operand: 16 bytes");
        pO->raw = true;
        pO->type = Get32(&raw[0]);
        pO->size = Get32(&raw[4]);
        pO->d0 = Get32(&raw[8]);
        pO->d1 = Get32(&raw[12]);
        // Text and binary operands keep their content in data, which these four words can't carry,
        // so such types are refused here.
        if (pO->type == kString || pO->type == kBinary)
            return Fail(pErr, "raw operand of a text or binary type");
        return true;
    }
    return Fail(pErr, "unknown operand " + w);
}

// The order is fixed: reference, optional unique, key columns, then an optional where with
// operand, operation and operand.
bool ParseIndex(Line* l, const Table& t, Index* pI, std::string* pErr) {
    if (!l->Ref(&pI->ref)) return false;
    if (l->PeekWord("unique")) {
        std::string w;
        l->Word(&w);
        pI->unique = true;
    }
    while (!l->AtEnd() && !l->PeekWord("where")) {
        IndexKey k;
        if (!l->Ref(&k.colRef)) return false;
        // The direction belongs to the key just read. FormatText writes only desc, since a key
        // with no direction is ascending.
        if (l->PeekWord("asc") || l->PeekWord("desc")) {
            std::string w;
            l->Word(&w);
            k.descending = w == "desc";
        }
        pI->keys.push_back(k);
    }
    if (l->AtEnd()) return true;
    std::string w;
    l->Word(&w);
    Filter f;
    if (!ParseOperand(l, t, &f.left, pErr) || !l->Word(&w)) return false;
    s64 op;
    // An operation missing from the table can be given by its number, so a filter with an unknown
    // one still survives a round trip.
    if (!OpByName(w, &f.op)) {
        if (!ParseInt(w, 0, 0xFFFFFFFF, &op)) return Fail(pErr, "unknown operation " + w);
        f.op = u32(op);
    }
    if (!ParseOperand(l, t, &f.right, pErr)) return false;
    pI->filter = f;
    return l->End();
}

// Attributes may come in any order, except that chain takes all that follows it and so has to be
// last.
bool ParseTableLine(Line* l, Table* pT, std::string* pErr) {
    if (!l->Ref(&pT->ref)) return false;
    // Kept apart until the end so that order doesn't matter: a flags attribute replaces base,
    // while the words for single bits gather in keys. With "ondemand flags 0x0" the result is
    // kFlagOnDemand alone.
    u32 base = kFlagPersistent, keys = 0;
    while (!l->AtEnd()) {
        std::string w;
        if (!l->Word(&w)) return false;
        s64 v;
        if (w == "rows") {
            if (!l->Int(0, 0xFFFF, &v)) return false;
            pT->capacity = u32(v);
        } else if (w == "ondemand") {
            keys |= kFlagOnDemand;
        } else if (w == "nostorage") {
            keys |= kFlagNoRowsSaved;
        } else if (w == "blob") {
            if (!l->Word(&w) || (w != "plain" && w != "huff")) return Fail(pErr, "blob plain or blob huff");
            keys |= w == "plain" ? kFlagBlobPlain : kFlagBlobHuff;
        } else if (w == "flags") {
            if (!l->Int(0, 0xFFFFFFFF, &v)) return false;
            base = u32(v);
        } else if (w == "chain") {
            // Created before any number is read, so a chain with no entries stays distinct from no
            // chain at all.
            pT->chain.emplace();
            while (!l->AtEnd()) {
                if (!l->Int(0, 0xFFFE, &v)) return false;
                pT->chain->push_back(u16(v));
            }
        } else {
            return Fail(pErr, "unknown table attribute " + w);
        }
    }
    pT->flags = base | keys;
    return true;
}

// ---------------------------------------------------------------------------
// Writing

std::string Quote(const std::string& s) {
    std::string out = "\"";
    for (char ch : s) {
        // Where char is signed, bytes from 0x80 up would be negative and pass the control
        // character test below. As u8 they are copied unchanged, which keeps UTF-8 text readable.
        const u8 c = u8(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            // A newline becomes \x0a, so a text never spans lines; ParseText reads line by line
            // and depends on that. The two digits are fixed because Unescape reads exactly two.
            std::snprintf(buf, sizeof(buf), "\\x%02x", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string Hex(const Bytes& b) {
    std::string out = "0x";
    char buf[4];
    for (u8 c : b) {
        std::snprintf(buf, sizeof(buf), "%02x", c);
        out += buf;
    }
    return out;
}

std::string HexNum(u32 v) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "0x%x", v);
    return buf;
}

// Nine significant digits are enough to restore any finite 32-bit float exactly.
std::string FloatText(u32 bits) {
    f32 f;
    std::memcpy(&f, &bits, 4);
    if (!std::isfinite(f)) {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "0x%08x", bits);
        return buf;
    }
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.9g", f);
    return buf;
}

// The inverse of ParseValue. The column matters only for plain numbers, where the same 32 bits
// print as signed, float or unsigned.
std::string ValueText(const Column& c, const Value& v) {
    switch (v.kind) {
    case Value::kText:
        return Quote(v.text);
    case Value::kBytes:
        return Hex(v.bytes);
    case Value::kBlobOffset:
        return "@" + std::to_string(v.num);
    default:
        if (c.type == kInt) return std::to_string(s32(v.num));
        if (c.type == kFloat) return FloatText(v.num);
        return std::to_string(v.num);
    }
}

std::string OperandText(const Operand& o) {
    // Tested before the type, because a raw operand may carry a type number that the switch below
    // would write in another form or as null.
    if (o.raw) {
        Bytes raw;
        for (u32 w : {o.type, o.size, o.d0, o.d1})
            Put32(&raw, w);
        return "raw " + Hex(raw);
    }
    switch (o.type) {
    case kTableColRef:
        return RefName(o.d1);
    case kInt:
        return "int " + std::to_string(s32(o.d0));
    case kUInt:
        return "uint " + std::to_string(o.d0);
    case kFloat:
        return "float " + FloatText(o.d0);
    case 7:
        return "rangeint " + std::to_string(s32(o.d0)) + " " + std::to_string(s32(o.d1));
    case 8:
        return "rangeuint " + std::to_string(o.d0) + " " + std::to_string(o.d1);
    case 9:
        return "rangefloat " + FloatText(o.d0) + " " + FloatText(o.d1);
    case kString: {
        // Quoted form is used only if the last byte is the first zero. 61 62 00 becomes "ab",
        // while 61 00 62 00 is written as hex, since the quoted form always means one added
        // terminator.
        const bool text = !o.data.empty() && o.data.back() == 0 &&
                          std::find(o.data.begin(), o.data.end() - 1, 0) == o.data.end() - 1;
        return "string " + (text ? Quote(std::string(o.data.begin(), o.data.end() - 1)) : Hex(o.data));
    }
    case kBinary:
        return "binary " + Hex(o.data);
    default:
        return "null";
    }
}

} // namespace

// Builds the database in a local and moves it out only at the end, so on failure *pDb keeps its
// old content. Reading stops at the first error, reported with its line number.
bool ParseText(const std::string& text, Database* pDb, std::string* pErr) {
    Database db;
    std::istringstream in(text);
    std::string lineText, err;
    int lineNo = 0;
    const auto fail = [&](const std::string& what) {
        return Fail(pErr, "line " + std::to_string(lineNo) + ": " + what);
    };
    while (std::getline(in, lineText)) {
        ++lineNo;
        std::vector<Tok> toks;
        if (!Tokenize(lineText, &toks, &err)) return fail(err);
        if (toks.empty()) continue;
        if (toks[0].kind != Tok::kWord) return fail("a line starts with a keyword");
        const std::string kw = toks[0].s;
        // With the keyword gone, the Line starts at the first argument.
        toks.erase(toks.begin());
        Line l(std::move(toks), &err);
        if (kw == "table") {
            db.tables.emplace_back();
            if (!ParseTableLine(&l, &db.tables.back(), &err)) return fail(err);
            continue;
        }
        // All keywords but table add to the table opened last, so one must exist before back() is
        // called.
        if (db.tables.empty()) return fail(kw + " outside a table");
        Table& t = db.tables.back();
        bool ok = true;
        if (kw == "column") {
            // Slots are matched to the columns known when they are read. A column added later
            // would leave earlier slots short of a value.
            if (!t.indexes.empty() || !t.slots.empty()) return fail("columns come first in a table");
            Column c;
            std::string type;
            ok = l.Ref(&c.ref) && l.Word(&type);
            if (ok && !TypeByName(type, &c.type)) return fail("unknown column type " + type);
            // Floats and the varstring types may leave the width out and then get 32; the other
            // types must state it.
            s64 bits = 32;
            if (ok && !l.AtEnd())
                ok = l.Int(0, 0x7FFFFFFF, &bits);
            else if (ok && (c.type == kString || c.type == kBinary || c.type == kInt || c.type == kUInt))
                return fail("the column's bits are missing");
            c.bits = u32(bits);
            ok = ok && l.End();
            t.columns.push_back(c);
        } else if (kw == "index") {
            Index i;
            ok = ParseIndex(&l, t, &i, &err);
            t.indexes.push_back(std::move(i));
        } else if (kw == "row" || kw == "deleted" || kw == "spare") {
            const Slot::Kind kind = kw == "row"       ? Slot::kRow
                                    : kw == "deleted" ? Slot::kDeleted
                                                      : Slot::kSpare;
            // Once a spare slot has been added, only more spares may follow in that table.
            if (kind != Slot::kSpare && !t.slots.empty() && t.slots.back().kind == Slot::kSpare)
                return fail("spare rows come after the used ones");
            Slot s;
            ok = ParseSlot(&l, t, kind, &s, &err);
            t.slots.push_back(std::move(s));
        } else if (kw == "blobdata") {
            Bytes b;
            ok = l.Hex(&b) && l.End();
            // A further blobdata line in the same table replaces the earlier bytes.
            t.blobData = b;
        } else {
            return fail("unknown keyword " + kw);
        }
        // The Line and the parsing functions share err, so whichever failed has left its message
        // there. The half-read item already added to the table is discarded with the local
        // database.
        if (!ok) return fail(err);
    }
    *pDb = std::move(db);
    return true;
}

// Writes text in the order ParseText needs: columns before indexes and slots, each under its
// table.
std::string FormatText(const Database& db) {
    std::ostringstream out;
    out << "# table database image, " << db.tables.size()
        << (db.tables.size() == 1 ? " table\n" : " tables\n");
    for (const Table& t : db.tables) {
        out << "\ntable " << RefName(t.ref) << " rows " << t.capacity;
        // Bits are cleared from rest as their words are written, so that what is left shows
        // whether a flags attribute is needed.
        u32 rest = t.flags;
        if (rest & kFlagOnDemand) out << " ondemand";
        if (rest & kFlagNoRowsSaved) out << " nostorage";
        rest &= ~(kFlagOnDemand | kFlagNoRowsSaved);
        // If both blob bits are set, only huff gets a word. The plain bit stays in rest and goes
        // out through flags, and ParseTableLine joins the two again.
        if (rest & kFlagBlobHuff) {
            out << " blob huff";
            rest &= ~kFlagBlobHuff;
        } else if (rest & kFlagBlobPlain) {
            out << " blob plain";
            rest &= ~kFlagBlobPlain;
        }
        // The persistent bit alone is what ParseTableLine assumes, so it is left out. A table
        // without it and with no other bits gets "flags 0x0".
        if (rest != kFlagPersistent) out << " flags " << HexNum(rest);
        // Has to stay the last attribute, since the reader takes everything after it as chain
        // entries.
        if (t.chain) {
            out << " chain";
            for (u16 r : *t.chain)
                out << " " << r;
        }
        out << "\n";
        for (const Column& c : t.columns) {
            out << "  column " << RefName(c.ref) << " " << TypeName(c.type);
            // The comparison rests on how the type constants are numbered. Types whose width isn't
            // written here are read back with 32.
            if (c.type <= kUInt) out << " " << c.bits;
            out << "\n";
        }
        for (const Index& i : t.indexes) {
            out << "  index " << RefName(i.ref) << (i.unique ? " unique" : "");
            for (const IndexKey& k : i.keys)
                out << " " << RefName(k.colRef) << (k.descending ? " desc" : "");
            if (i.filter) {
                const char* name = OpName(i.filter->op);
                out << " where " << OperandText(i.filter->left) << " " << (name ? name : HexNum(i.filter->op))
                    << " " << OperandText(i.filter->right);
            }
            out << "\n";
        }
        if (t.blobData) out << "  blobdata " << Hex(*t.blobData) << "\n";
        for (const Slot& s : t.slots) {
            out << "  " << (s.kind == Slot::kRow ? "row" : s.kind == Slot::kDeleted ? "deleted" : "spare");
            if (s.raw) out << " raw " << Hex(s.bytes);
            // Values pair with columns by position, so a slot must not hold more values than the
            // table has columns. A slot read as raw has none, and the loop adds nothing after its
            // bytes.
            for (size_t c = 0; c < s.values.size(); ++c)
                out << " " << ValueText(t.columns[c], s.values[c]);
            out << "\n";
        }
    }
    return out.str();
}

} // namespace vdbtool
