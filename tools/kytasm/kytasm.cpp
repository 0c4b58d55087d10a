// The movie assembler: a tokenizer, then one pass that writes records as it
// reads them. Characters are written in id order with the main animation
// first, and streams in the order the runtime's resolve walk meets them, so
// constants are numbered as the format requires.
#include "kytasm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "BigEndian.h"
#include "Kyt/KytActionCode.h"
#include "Kyt/KytPlacements.h"

namespace kytasm {

namespace {

// Bytes from hexadecimal text (pairs of digits; white space ignored). A
// stray digit is dropped.
std::vector<u8> HexBytes(const std::string& s) {
    // hi holds the first digit of a pair until the second arrives, and -1 means that no digit is
    // waiting. Any character that is not a hexadecimal digit is skipped, even between the two
    // digits of a pair: "4 1-2" gives the byte 0x41, and the 2 is left waiting and dropped.
    std::vector<u8> out;
    int hi = -1;
    for (char c : s) {
        int v = isdigit(u8(c))           ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(u8(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// One word, brace, semicolon or quoted text. bString keeps quoted text apart from the language
// itself, so "{" or "include" in quotes is data and does not open a group or name a file. A
// default token, with empty text, is what Next returns once the text has run out.
struct Token {
    std::string text;
    bool bString = false;
    int nLine = 0;
    int nFile = 0; // index into the assembler's file names; 0 is the text itself
};

// Bounds on what a text may ask of the expander: includes nest 16 deep,
// macros 64 deep, and expansions stop after 256K tokens (a macro that calls
// another twice at every level doubles per level).
constexpr int kMaxIncludeDepth = 16;
// A macro body is expanded when it is used, not when it is defined, so a macro can reach itself.
// This depth is what stops that recursion.
constexpr int kMaxMacroDepth = 64;
// 262144 tokens, counted over the whole run and not per macro, because nMacroTokens is not reset
// between expansions.
constexpr size_t kMaxTokens = size_t(1) << 18;
constexpr long kMaxIncludeFile = 64L << 20;

// A macro's name is capitals, digits and '_', starting with a capital: no
// opcode or keyword has that form, so a macro never hides one.
bool IsMacroName(const std::string& s) {
    // The first character is tested apart from the rest because a digit or '_' may follow but not
    // lead: "BTN_2" passes, "2BTN", "_BTN" and "Btn" do not.
    if (s.empty() || !(s[0] >= 'A' && s[0] <= 'Z')) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// A definition ready for substitution. Parameters are stored with their '$' in front, so a body
// token such as $X is compared as it stands, and the body is kept without its outer braces and not
// yet expanded.
struct Macro {
    std::vector<std::string> params;
    std::vector<Token> body;
};

// Turns the text into an image, a constant file and an asset list in one run. Tokenize and Expand
// fill toks first; then the record methods read from pos onward and append to img, table and ctext
// as they go. Records refer to one another by image offset, not by pointer, since the buffers move
// as they grow. Errors do not unwind: the first one is stored and the position jumps to the end,
// so loops must test Ok() or AtEnd(). An object is meant for a single Run.
class Assembler {
  public:
    // Entry 0 of files stands for the text itself and has an empty name, so the index of an
    // included file is its place in this list and is 1 or more.
    Assembler(const std::string& text, const std::string& dir) : src(text), sDir(dir) { files.push_back(""); }
    void Run(Movie* pOut);
    // MARK[+N] or a number.
    u32 Anchor(const std::string& at) {
        // Splits at the first '+'. The main record starts at image offset 16, so "main+0x14" gives
        // 16 + 20 = 36, the word that holds the character count. A name that starts with a digit
        // is read as a number, so "8+4" gives 12. Marks are complete only after the characters
        // have been read, which is why Run resolves anchors last.
        size_t plus = at.find('+');
        std::string name = plus == std::string::npos ? at : at.substr(0, plus);
        u32 nOff = plus == std::string::npos ? 0 : u32(strtoul(at.c_str() + plus + 1, nullptr, 0));
        if (!name.empty() && isdigit(u8(name[0]))) return u32(strtoul(name.c_str(), nullptr, 0)) + nOff;
        auto it = marks.find(name);
        if (it == marks.end()) {
            Error("unknown mark " + name);
            return 0;
        }
        return it->second + nOff;
    }
    bool Failed() const { return bFailed; }
    const std::string& Why() const { return sError; }

  private:
    // ---- tokens
    bool Tokenize(const std::string& text, int nFile, std::vector<Token>* pOut);
    // nDepth counts the macro expansions around this call and nIncludes the files around it; each
    // has its own limit. dir is the folder against which relative include names in these tokens
    // are resolved.
    void Expand(const std::vector<Token>& in, std::vector<Token>* pOut, int nDepth, int nIncludes,
                const std::string& dir);
    // For errors before reading starts, when toks and pos are not yet usable, so the place comes
    // from the token at hand. It returns false to let Tokenize fail in one statement; Expand
    // returns nothing, and its callers see bFailed.
    bool ExpandError(const Token& at, const std::string& why) {
        if (!bFailed) sError = Where(at) + why;
        bFailed = true;
        return false;
    }
    std::string Where(const Token& t) const {
        std::string f = t.nFile > 0 && size_t(t.nFile) < files.size() ? files[size_t(t.nFile)] + " " : "";
        return f + "line " + std::to_string(t.nLine) + ": ";
    }
    // Past the end this gives the last token, so that an error there still has a line to report.
    // It therefore cannot tell whether anything is left to read: test AtEnd first, as Accept does.
    const Token& Peek() const {
        static const Token kNone;
        return toks.empty() ? kNone : toks[pos < toks.size() ? pos : toks.size() - 1];
    }
    bool AtEnd() const { return pos >= toks.size(); }
    // Returns a copy, and at the end an empty token with the error already recorded. Callers may
    // go on using the result without a check, as later errors do not replace the first.
    Token Next() {
        if (AtEnd()) {
            Error("unexpected end of text");
            return Token();
        }
        return toks[pos++];
    }
    // Consumes the token only when it matches, so a chain of Accept calls can try one keyword
    // after another. Quoted text does not match, even when its characters are the same.
    bool Accept(const char* sz) {
        if (!AtEnd() && !Peek().bString && Peek().text == sz) {
            ++pos;
            return true;
        }
        return false;
    }
    void Expect(const char* sz) {
        if (!Accept(sz)) Error(std::string("expected ") + sz);
    }
    // The first error is kept; reading goes on harmlessly to the end.
    void Error(const std::string& why) {
        // The message is built before pos moves, since its line comes from the token that would be
        // read next. Moving pos to the end then makes every later Accept fail and ends the loops
        // that test Ok().
        if (!bFailed) sError = (toks.empty() ? std::string("line 0: ") : Where(Peek())) + why;
        bFailed = true;
        pos = toks.size();
    }
    bool Ok() const { return !bFailed; }
    s64 Int();
    // Keeps the low 32 bits, so a text may write -1 for 0xFFFFFFFF.
    u32 U32() { return u32(Int()); }
    float Float();
    std::string String();

    // ---- output
    u32 Reserve(std::vector<u8>& b, u32 n, u32 nAlign = 4) {
        // Pads with zeros up to the alignment, then adds n zero bytes and returns where they
        // start. With 21 bytes present, 8 bytes at alignment 4 start at 24 and leave the size at
        // 32. Fields that a record's writer does not set therefore read as 0. The call may move
        // the buffer, so hold offsets across it, not addresses.
        while (b.size() % nAlign)
            b.push_back(0);
        u32 o = u32(b.size());
        b.resize(b.size() + n, 0);
        return o;
    }
    // The address is formed inside the call, after the arguments have been worked out. That is why
    // Put32(o, ImageText(s)) works although ImageText can move the image. The four bytes at o must
    // have been reserved before.
    void Put32(u32 o, u32 v) { BEPut32(&img[o], v); }
    void PutF(u32 o, float f) {
        u32 v;
        memcpy(&v, &f, 4);
        Put32(o, v);
    }
    // The extra byte reserved is already zero and serves as the terminator, so "abc" takes four
    // bytes. Alignment 1 packs texts together; the next Reserve with the default alignment pads
    // after them.
    u32 ImageText(const std::string& s) {
        u32 o = Reserve(img, u32(s.size()) + 1, 1);
        memcpy(&img[o], s.data(), s.size());
        return o;
    }
    // Adds an eight-byte entry, type then value, and returns its number. Numbers follow the order
    // of the calls and equal values are not merged, so reading items in another order renumbers
    // the constants. The table holds nothing else, so entry n starts at byte n * 8.
    u32 Constant(u32 eType, u32 nValue) {
        u32 o = Reserve(table, 8);
        BEPut32(&table[o], eType);
        BEPut32(&table[o + 4], nValue);
        return nConstants++;
    }
    u32 ConstText(const std::string& s) {
        u32 o = u32(ctext.size());
        ctext.insert(ctext.end(), s.begin(), s.end());
        ctext.push_back(0);
        return o; // relative; fixed when the file is laid out
    }

    // ---- records
    void Character(s32 nID);
    void Movie(u32 nAt);
    u32 Control(int nFrame);
    u32 Stream();
    void Block(std::vector<u8>& code, std::map<std::string, u32>& labels,
               std::vector<std::pair<u32, std::string>>& fixups, u32 nBase, bool bTop);
    void Items(std::vector<u8>& code, u32 a, u32 nBase);

    std::string src;
    std::string sDir;               // folder of the text, for includes ("" refuses them)
    std::vector<std::string> files; // names of included files, for messages
    std::map<std::string, Macro> macros;
    size_t nExpansions = 0;  // numbers each expansion's local labels
    size_t nMacroTokens = 0; // tokens read inside expansions
    bool bFailed = false;
    std::string sError;
    // The expanded tokens that the record methods read; pos is the index of the next one.
    std::vector<Token> toks;
    size_t pos = 0;
    std::vector<u8> img;
    std::vector<u8> table;
    std::vector<u8> ctext;
    // Holds entry numbers as Constant returns them; Run multiplies them by 8 to find the entries
    // whose value must become an offset in the constant file.
    std::vector<u32> stringConstants; // table offsets whose value is a ctext offset
    u32 nConstants = 0;
    // Image offsets by name, for poke and truncate. Defining a name again replaces the earlier
    // offset.
    std::map<std::string, u32> marks;
    // Marks met inside a stream that is still being assembled. Their offsets count from its
    // provisional base until Stream shifts them into marks.
    std::vector<std::pair<std::string, u32>> pendingMarks;
    // In the order the characters are read; the asset index that Run writes keeps that order.
    std::vector<kytasm::Asset> assets;
    u32 Hex32();
    // Image offset of the character table: one word per id, with the main animation at 0. An id
    // that the text does not define keeps offset 0.
    u32 nTable = 0;
    // Size of the table, with the main animation included, so the other ids run from 1 to
    // nCharacters - 1.
    s32 nCharacters = 0;
    // What each character places (button records, place records of its
    // timeline), by id, and each character's type, for the cycle check.
    s32 nPlacer = 0;
    std::map<s32, std::vector<s32>> placements;
    std::map<s32, u32> types;
    std::string PlacementCycle() const;
};

// Splits text into tokens, each with its line and file.
bool Assembler::Tokenize(const std::string& text, int nFile, std::vector<Token>* pOut) {
    // Appends to pOut and fails only on a quoted text that is still open at the end of its line or
    // of the input. Words are not checked here; an unknown one is reported by whichever method
    // reads it.
    std::vector<Token>& out = *pOut;
    int nLine = 1;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\n') {
            ++nLine;
            ++i;
        } else if (isspace(u8(c))) {
            ++i;
        } else if (c == '#') {
            // Stops at the line break and leaves it for the main loop, which counts it. A '#'
            // starts a comment only where a token could start: inside a word, as in a#b, it is an
            // ordinary character.
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '"') {
            Token t;
            t.bString = true;
            t.nLine = nLine;
            t.nFile = nFile;
            for (++i;; ++i) {
                if (i >= text.size() || text[i] == '\n') return ExpandError(t, "open text");
                if (text[i] == '"') break;
                // \n is a line break and \x takes exactly two characters as hexadecimal, so \x41B
                // gives "AB". Any other escaped character stands for itself, which is how a quote
                // or a backslash gets into a text.
                if (text[i] == '\\' && i + 1 < text.size()) {
                    char e = text[++i];
                    if (e == 'n')
                        t.text += '\n';
                    else if (e == 'x' && i + 2 < text.size()) {
                        t.text += char(strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
                        i += 2;
                    } else
                        t.text += e;
                } else {
                    t.text += text[i];
                }
            }
            ++i;
            out.push_back(t);
        } else {
            Token t;
            t.nLine = nLine;
            t.nFile = nFile;
            // These three are tokens of their own with or without spaces around them, so a{b;}
            // gives five tokens.
            if (c == '{' || c == '}' || c == ';') {
                t.text = c;
                ++i;
            } else {
                // An opening quote also ends a word, so str"x" reads as the word str and the text
                // x.
                while (i < text.size() && !isspace(u8(text[i])) && text[i] != '{' && text[i] != '}' &&
                       text[i] != ';' && text[i] != '"')
                    t.text += text[i++];
            }
            out.push_back(t);
        }
    }
    return true;
}

// Text macros and includes, resolved before the movie is read:
//   include "FILE"                 the tokens of FILE (relative to the text that names it)
//   macro NAME P1 P2 ... { BODY }  defines NAME; NAME A1 A2 ... is BODY with $P1 .. replaced
// An argument is one token, or a { } group that stands for the tokens inside it.
// In a body, @@NAME is a label of its own in each expansion.
void Assembler::Expand(const std::vector<Token>& in, std::vector<Token>* pOut, int nDepth, int nIncludes,
                       const std::string& dir) {
    // A { } group from i (at '{'): the index after its '}', or 0 when open.
    auto group = [&](size_t i) -> size_t {
        // Counts braces, leaving out those in quotes. For { a { b } c } the count goes 1, 2, 1, 0
        // and the result is i + 7. The result 0 is free to mean an open group, as a real end is at
        // least 1.
        int nOpen = 0;
        for (; i < in.size(); ++i) {
            if (in[i].bString) continue;
            if (in[i].text == "{") ++nOpen;
            if (in[i].text == "}" && --nOpen == 0) return i + 1;
        }
        return 0;
    };
    for (size_t i = 0; i < in.size() && !bFailed;) {
        const Token& t = in[i];
        // Counts tokens read inside an expansion, including those of a file that a macro body
        // includes, because nDepth is passed on to it. Ordinary text at depth 0 is not limited by
        // this.
        if (nDepth > 0 && ++nMacroTokens > kMaxTokens) {
            ExpandError(t, "macros expand past " + std::to_string(kMaxTokens) + " tokens");
            return;
        }
        if (t.bString) {
            pOut->push_back(t);
            ++i;
        } else if (t.text == "include") {
            if (i + 1 >= in.size() || !in[i + 1].bString) {
                ExpandError(t, "include names a file in quotes");
                return;
            }
            const std::string& name = in[i + 1].text;
            // An empty folder means that the caller allows no includes, so the refusal comes
            // before any path is formed.
            if (dir.empty()) {
                ExpandError(t, "include " + name + ": the text has no folder to include from");
                return;
            }
            // Also what ends a file that includes itself.
            if (nIncludes >= kMaxIncludeDepth) {
                ExpandError(t, "include " + name + ": includes nest deeper than " +
                                   std::to_string(kMaxIncludeDepth));
                return;
            }
            std::string path = !name.empty() && name[0] == '/' ? name : dir + "/" + name;
            // Opened at its end, so tellg gives the size. The size is checked before the buffer is
            // allocated.
            std::ifstream f(path, std::ios::binary | std::ios::ate);
            long n = f ? long(f.tellg()) : -1;
            if (!f || n < 0 || n > kMaxIncludeFile) {
                ExpandError(t, "include " + name + ": cannot read it or it is larger than 64 MB");
                return;
            }
            std::string text(size_t(n), '\0');
            f.seekg(0);
            f.read(text.data(), n);
            if (!f) {
                ExpandError(t, "include " + name + ": cannot read it");
                return;
            }
            // The name is added before the file is split into tokens, so that an error in the file
            // can already name it.
            files.push_back(name);
            std::vector<Token> inc;
            if (!Tokenize(text, int(files.size() - 1), &inc)) return;
            size_t slash = path.find_last_of('/');
            // The tokens land in the same output, in place of the include. Names inside the file
            // are relative to the file's own folder. The macro table is shared, so macros that the
            // file defines can be used by the text after the include.
            Expand(inc, pOut, nDepth, nIncludes + 1,
                   slash == std::string::npos ? "." : path.substr(0, slash));
            i += 2;
        } else if (t.text == "macro") {
            if (i + 1 >= in.size() || in[i + 1].bString || !IsMacroName(in[i + 1].text)) {
                ExpandError(t, "a macro's name is capitals, digits and _");
                return;
            }
            const std::string& name = in[i + 1].text;
            // The table covers the text and its includes alike, so a file that defines macros
            // cannot be included twice.
            if (macros.count(name)) {
                ExpandError(in[i + 1], "macro " + name + " defined twice");
                return;
            }
            Macro m;
            size_t k = i + 2;
            // Everything between the name and the first unquoted '{' is a parameter; a macro
            // without parameters goes straight to its body.
            for (; k < in.size() && (in[k].bString || in[k].text != "{"); ++k) {
                if (in[k].bString || in[k].text.empty() || in[k].text[0] == '$') {
                    ExpandError(in[k], "macro " + name + ": a parameter is a plain name");
                    return;
                }
                m.params.push_back("$" + in[k].text);
            }
            size_t nEnd = k < in.size() ? group(k) : 0;
            if (!nEnd) {
                ExpandError(t, "macro " + name + " has no { body }");
                return;
            }
            // From k + 1 to nEnd - 1 leaves out the outer braces. The body is stored as written:
            // macro names inside it are looked up at each use, so it may call a macro that is
            // defined later, as long as that comes before the use.
            m.body.assign(in.begin() + long(k + 1), in.begin() + long(nEnd - 1));
            macros[name] = std::move(m);
            i = nEnd;
        } else if (auto it = macros.find(t.text); it != macros.end()) {
            if (nDepth >= kMaxMacroDepth) {
                ExpandError(t, "macro " + t.text + " nests deeper than " + std::to_string(kMaxMacroDepth));
                return;
            }
            const Macro& m = it->second;
            // Arguments are kept as ranges and not copied. For a group the range lies between its
            // braces, so { } is an empty argument that puts nothing in the body.
            std::vector<std::pair<size_t, size_t>> args; // token ranges in `in`
            size_t k = i + 1;
            for (size_t a = 0; a < m.params.size(); ++a) {
                if (k >= in.size()) {
                    ExpandError(t, "macro " + t.text + " takes " + std::to_string(m.params.size()) +
                                       " arguments");
                    return;
                }
                if (!in[k].bString && in[k].text == "{") {
                    size_t nEnd = group(k);
                    if (!nEnd) {
                        ExpandError(in[k], "macro " + t.text + ": open { argument");
                        return;
                    }
                    args.push_back({k + 1, nEnd - 1});
                    k = nEnd;
                } else {
                    args.push_back({k, k + 1});
                    ++k;
                }
            }
            // A fresh number per expansion, taken before the body is built, so nested and repeated
            // uses get different suffixes.
            const std::string suffix = "%" + std::to_string(++nExpansions);
            std::vector<Token> body;
            for (const Token& b : m.body) {
                // Quoted texts are left alone: "$X" inside quotes stays as it is. To vary a text,
                // pass the whole quoted text as the argument.
                if (!b.bString && b.text.size() > 1 && b.text[0] == '$') {
                    size_t p = 0;
                    while (p < m.params.size() && m.params[p] != b.text)
                        ++p;
                    if (p == m.params.size()) {
                        ExpandError(b, "macro " + t.text + " has no parameter " + b.text.substr(1));
                        return;
                    }
                    // The argument's tokens keep their own line and file, so an error in one
                    // points at the place where the macro was used and not at its body.
                    body.insert(body.end(), in.begin() + long(args[p].first),
                                in.begin() + long(args[p].second));
                } else if (!b.bString && b.text.size() > 2 && b.text.compare(0, 2, "@@") == 0) {
                    // Drops one '@' and puts the suffix before any colon. In the third expansion
                    // @@loop: becomes @loop%3: and a branch to @@loop becomes @loop%3, so the
                    // definition and its uses still agree while other expansions have other names.
                    Token l = b;
                    bool bDef = l.text.back() == ':';
                    l.text =
                        l.text.substr(1, l.text.size() - 1 - (bDef ? 1 : 0)) + suffix + (bDef ? ":" : "");
                    body.push_back(l);
                } else {
                    body.push_back(b);
                }
            }
            // Arguments are already in place, so macro names inside them are expanded here too, as
            // part of the body. Reading then goes on at k, after the last argument.
            Expand(body, pOut, nDepth + 1, nIncludes, dir);
            i = k;
        } else {
            pOut->push_back(t);
            ++i;
        }
    }
}

// Base 0 accepts decimal, 0x and a leading 0 for octal, so 010 is 8. The test for empty text is
// needed because strtoll stops at the end of an empty string, which looks like a full match. A
// value is returned even after an error, so callers need no check of their own.
s64 Assembler::Int() {
    Token t = Next();
    if (t.bString) Error("expected a number");
    char* pEnd;
    s64 v = strtoll(t.text.c_str(), &pEnd, 0);
    if (*pEnd || t.text.empty()) Error("expected a number, not " + t.text);
    return v;
}

// A colour written RRGGBBAA (hexadecimal, with or without 0x).
u32 Assembler::Hex32() {
    // Digits are read as one number, so leading zeros may be left out: FF is 000000FF, black at
    // full alpha.
    Token t = Next();
    char* pEnd;
    unsigned long v = strtoul(t.text.c_str(), &pEnd, 16);
    if (*pEnd || t.text.empty() || t.bString || v > 0xFFFFFFFFul)
        Error("expected a colour RRGGBBAA, not " + t.text);
    return u32(v);
}

float Assembler::Float() {
    Token t = Next();
    char* pEnd;
    float f = strtof(t.text.c_str(), &pEnd);
    if (*pEnd || t.text.empty() || t.bString) Error("expected a float, not " + t.text);
    return f;
}

std::string Assembler::String() {
    Token t = Next();
    if (!t.bString) Error("expected a text in quotes");
    return t.text;
}

// Push and DefineDictionary items, up to ';': each a new constant entry.
void Assembler::Items(std::vector<u8>& code, u32 a, u32 nBase) {
    // The record at a has two words, the count and the image offset of an array of constant
    // numbers. For int 5 str "a" ; on an empty table, entries 0 and 1 are made, the array holds 0
    // and 1 and the count is 2. The array is written after the ';' because its length is not known
    // before.
    std::vector<u32> idx;
    bool bRawCount = false;
    u32 nCount = 0;
    while (Ok() && !Accept(";")) {
        Token t = Next();
        const std::string& k = t.text;
        if (k == "int")
            idx.push_back(Constant(7, U32()));
        else if (k == "float") {
            float f = Float();
            u32 v;
            memcpy(&v, &f, 4);
            idx.push_back(Constant(6, v));
        } else if (k == "str") {
            // The value stored for now is an offset among the texts. The entry is noted so that
            // Run can add the start of the texts once the size of the table is known.
            u32 n = Constant(1, ConstText(String()));
            stringConstants.push_back(n);
            idx.push_back(n);
        } else if (k == "bool")
            idx.push_back(Constant(5, U32()));
        else if (k == "undef")
            idx.push_back(Constant(3, 0));
        else if (k == "reg")
            idx.push_back(Constant(4, U32()));
        else if (k == "lookup")
            idx.push_back(Constant(8, U32()));
        else if (k == "type") { // a constant of any type: type T value V
            u32 eType = U32();
            idx.push_back(Constant(eType, U32()));
        } else if (k == "idx")
            idx.push_back(U32());
        else if (k == "count") {
            // Changes only the count that is written; the array still holds the items listed, so
            // the two can be made to disagree.
            bRawCount = true;
            nCount = U32();
        } else
            Error("unknown item " + k);
    }
    u32 nArray = idx.empty() ? 0 : Reserve(img, u32(idx.size()) * 4);
    for (size_t i = 0; i < idx.size(); ++i)
        Put32(nArray + u32(i) * 4, idx[i]);
    // The record lives in code, which is addressed from nBase, while the array lives in the image.
    // An empty list writes array offset 0.
    BEPut32(&code[a - nBase], bRawCount ? nCount : u32(idx.size()));
    BEPut32(&code[a - nBase + 4], nArray);
}

// Instructions until '}' (the '{' is read). Offsets in code are from nBase,
// the stream's image offset, so alignment is the image's.
void Assembler::Block(std::vector<u8>& code, std::map<std::string, u32>& labels,
                      std::vector<std::pair<u32, std::string>>& fixups, u32 nBase, bool bTop) {
    // Offsets are given as if code already stood in the image at nBase. With nBase 100, an opcode
    // at 100 leaves here() at 101; align adds three zero bytes and its record starts at 104.
    auto here = [&]() { return nBase + u32(code.size()); };
    auto align = [&]() {
        while (here() % 4)
            code.push_back(0);
        return here();
    };
    auto reserve = [&](u32 n) {
        u32 a = align();
        code.resize(code.size() + n, 0);
        return a;
    };
    // Takes an offset and not an address, because code can move whenever an instruction is added.
    auto put = [&](u32 a, u32 v) { BEPut32(&code[a - nBase], v); };
    // Cleared by each token that follows, labels and marks included. A label after a final End
    // therefore gets another End behind it, so a branch to that label lands on an instruction.
    bool bEnded = false;
    while (Ok() && !Accept("}")) {
        Token t = Next();
        const std::string& k = t.text;
        bEnded = false;
        // The key keeps its '@' and loses the colon, the form in which a branch names it. The
        // value is a provisional offset from nBase, as are those in fixups.
        if (!t.bString && k.size() > 1 && k.back() == ':' && k[0] == '@') {
            // A second definition would silently take the branches meant for the first.
            if (!labels.emplace(k.substr(0, k.size() - 1), here()).second)
                Error("label " + k.substr(0, k.size() - 1) + " defined twice");
            continue;
        }
        if (k == "bytes") { // raw bytes up to ';'
            // The bytes go in unread, with no opcode before them and no alignment, so the
            // instructions after them start wherever they end.
            while (Ok() && !Accept(";"))
                code.push_back(u8(Int()));
            continue;
        }
        if (k == "mark") {
            // Taken before the next opcode is written, so the mark names that opcode's own byte
            // and not its aligned record.
            pendingMarks.push_back({String(), here()});
            continue;
        }
        int eOp = -1;
        // Numbers without a name are skipped, and the opcode is the index at which the name was
        // found.
        for (int op = 0; op < LastKytAction; ++op)
            if (KytActionName(u32(op)) && k == KytActionName(u32(op))) eOp = op;
        if (eOp < 0) Error("unknown opcode " + k);
        code.push_back(u8(eOp));
        if (eOp == KytActionEnd) bEnded = true;
        // Byte, word and double-word operands follow the opcode directly, high byte first and
        // without padding. An aligned operand breaks out of the switch to the record code below;
        // the remaining kinds have no operand and are finished.
        switch (KytActionOperandKind(u32(eOp))) {
        case KytOperand_Byte:
            code.push_back(u8(Int()));
            continue;
        case KytOperand_Word: {
            u16 v = u16(Int());
            code.push_back(u8(v >> 8));
            code.push_back(u8(v));
            continue;
        }
        case KytOperand_DWord: {
            u32 v;
            // A float is stored as its bit pattern, so 1.0 becomes the bytes 3F 80 00 00.
            if (eOp == KytActionPushFloat) {
                float f = Float();
                memcpy(&v, &f, 4);
            } else
                v = U32();
            for (int s = 24; s >= 0; s -= 8)
                code.push_back(u8(v >> s));
            continue;
        }
        case KytOperand_Aligned:
            break;
        default:
            continue;
        }
        // The record starts zeroed, at the next multiple of four after the opcode. Texts and
        // arrays that it points to go into the image, not into code, so filling it in does not
        // shift later instructions.
        u32 a = reserve(KytActionRecordSize(u32(eOp)));
        switch (eOp) {
        case KytActionGotoFrame:
        case KytActionStoreRegister:
        case KytActionGotoFrame2:
            put(a, U32());
            break;
        case KytActionGetUrl:
            put(a, ImageText(String()));
            put(a + 4, ImageText(String()));
            break;
        case KytActionPush:
        case KytActionDefineDictionary:
            Items(code, a, nBase);
            break;
        case KytActionSetTarget:
        case KytActionGotoLabel:
        case KytActionPushString:
        case KytActionPushStringGetVar:
        case KytActionPushStringGetMember:
        case KytActionPushStringSetVar:
        case KytActionPushStringSetMember:
            put(a, ImageText(String()));
            break;
        case KytActionWith:
        case KytActionBranchAlways:
        case KytActionBranchIfTrue:
        case KytActionBranchIfFalse:
            // delta writes the given number as it is. A label may be defined further on, so its
            // field is only noted here and is filled in by Stream after the whole block has been
            // read.
            if (Accept("delta"))
                put(a, U32());
            else {
                Token l = Next();
                fixups.push_back({a, l.text});
            }
            break;
        case KytActionDefineFunction:
        case KytActionDefineFunction2: {
            // Name at 0 and parameter count at 4 in both forms. The first form then has the array
            // at 8 and the body size at 12; the second has two 16-bit values at 8 and 10, the
            // array at 12 and the size at 16, and its parameters carry a register number each.
            // nSizeAt hides this difference from the code after it.
            put(a, ImageText(String()));
            std::vector<std::pair<u32, std::string>> params;
            s16 nRegs = 0, nFlags = 0;
            if (eOp == KytActionDefineFunction2) {
                nRegs = s16(Int());
                nFlags = s16(Int());
            }
            while (Ok() && !Accept(";")) {
                u32 r = eOp == KytActionDefineFunction2 ? U32() : 0;
                params.push_back({r, String()});
            }
            // Reserved before the names are written, so the entries are contiguous and the texts
            // follow them. With no parameters nothing is added but padding, and the record gets
            // offset 0.
            u32 nArray = Reserve(img, u32(params.size()) * (eOp == KytActionDefineFunction2 ? 8 : 4));
            for (size_t i = 0; i < params.size(); ++i) {
                if (eOp == KytActionDefineFunction2) {
                    Put32(nArray + u32(i) * 8, params[i].first);
                    Put32(nArray + u32(i) * 8 + 4, ImageText(params[i].second));
                } else {
                    Put32(nArray + u32(i) * 4, ImageText(params[i].second));
                }
            }
            put(a + 4, u32(params.size()));
            u32 nSizeAt;
            if (eOp == KytActionDefineFunction2) {
                BEPut16(&code[a - nBase + 8], u16(nRegs));
                BEPut16(&code[a - nBase + 10], u16(nFlags));
                put(a + 12, params.empty() ? 0 : nArray);
                nSizeAt = a + 16;
            } else {
                put(a + 8, params.empty() ? 0 : nArray);
                nSizeAt = a + 12;
            }
            bool bRaw = Accept("size");
            u32 nRaw = bRaw ? U32() : 0;
            Expect("{");
            u32 nStart = here();
            // The body goes into the same code, labels and fixups, so a label name must be unique
            // in the whole stream, functions included. Its size can be written only now, as the
            // distance that here() has moved; no End is added to a nested body.
            Block(code, labels, fixups, nBase, false);
            put(nSizeAt, bRaw ? nRaw : here() - nStart);
            break;
        }
        case KytActionTry: {
            // The record holds the three block sizes at 0, 4 and 8, the flags in byte 12, another
            // byte at 15 and the name at 16. With flag 4 the name is written as 0, but the text
            // must still give one, and it must give three blocks; an empty { } has size 0.
            u32 nFlags = U32();
            code[a - nBase + 12] = u8(nFlags);
            code[a - nBase + 15] = u8(Int());
            std::string sVar = String();
            put(a + 16, (nFlags & 4) ? 0 : ImageText(sVar));
            for (int b = 0; b < 3; ++b) {
                Expect("{");
                u32 nStart = here();
                Block(code, labels, fixups, nBase, false);
                put(a + u32(b) * 4, here() - nStart);
            }
            break;
        }
        default:
            Error("no operand form for " + k);
        }
    }
    if (bTop && !bEnded) code.push_back(KytActionEnd);
}

// A top-level stream: '{' instructions '}'; End is added unless the last
// instruction is one. "none" writes offset 0.
u32 Assembler::Stream() {
    // Returns the image offset of the first instruction. "at N" picks the remainder modulo 4 and
    // not a position: with 22 bytes in the image, at 1 pads to 25.
    if (Accept("none")) return 0;
    u32 nAt = Accept("at") ? U32() : 0;
    Expect("{");
    // Labels and fixups are made anew here, so a branch cannot reach into another stream.
    std::vector<u8> code;
    std::map<std::string, u32> labels;
    std::vector<std::pair<u32, std::string>> fixups;
    // Streams start where the image ends, after an optional pad that the
    // text asks for (to test alignment).
    u32 nBase = u32(img.size());
    while (nBase % 4 != nAt % 4)
        img.push_back(0), ++nBase;
    // Operands add texts and arrays to the image while the code grows, so
    // the code is assembled against a provisional base and placed after
    // them at the same alignment; only marks move.
    Block(code, labels, fixups, nBase, true);
    // The image may have grown while the operands were read. If nBase was 25 and the image now
    // ends at 39, the code goes to 41, which has the same remainder, so the padding worked out
    // inside it is still right.
    u32 nOffset = u32(img.size());
    while (nOffset % 4 != nBase % 4)
        img.push_back(0), ++nOffset;
    // Relocate: code assembled for nBase is placed at nOffset with the same
    // alignment, so only the branch fixups (relative) matter.
    u32 nDelta = nOffset - nBase;
    // Distances count from the end of the four-byte field. A field at 104 with its label at 120
    // gets 120 - 108 = 12, and with the label at 96 it gets -12. Both offsets are provisional by
    // the same amount, so moving the code does not change them.
    for (auto& f : fixups) {
        auto it = labels.find(f.second);
        if (it == labels.end()) {
            Error("unknown label " + f.second);
            continue;
        }
        s32 d = s32(it->second) - s32(f.first + 4);
        BEPut32(&code[f.first - nBase], u32(d));
    }
    for (auto& m : pendingMarks)
        marks[m.first] = m.second + nDelta;
    // Left in place, these marks would be moved again by the shift of the next stream.
    pendingMarks.clear();
    // Must come last: the fixups are written into code before it is copied.
    img.insert(img.end(), code.begin(), code.end());
    return nOffset;
}

u32 Assembler::Control(int) {
    Token t = Next();
    const std::string& k = t.text;
    // Offset of the control's record, whose first word is its type. What the record points to is
    // written first and the record after it, so the stream of an action is read, and its constants
    // numbered, in the order of the text.
    u32 o;
    if (k == "actions") {
        u32 s = Stream();
        o = Reserve(img, 8);
        Put32(o, 1);
        Put32(o + 4, s);
    } else if (k == "label") {
        u32 s = ImageText(String());
        o = Reserve(img, 8);
        Put32(o, 2);
        Put32(o + 4, s);
    } else if (k == "place") {
        Expect("{");
        // What a place record holds when the text leaves a field out: no flags, depth 0, -1 for
        // the character and the clip depth, and the identity matrix. The flags are written as
        // given and not derived from the fields present.
        u32 nFlags = 0, nDepth = 0, nChar = u32(-1), nScale = 0, nBias = 0, nClip = u32(-1);
        float m[6] = {1, 0, 0, 1, 0, 0}, fRatio = 0;
        std::string sName;
        bool bName = false;
        std::vector<std::tuple<u32, u32, u32>> events;
        bool bEvents = false;
        while (Ok() && !Accept("}")) {
            std::string f = Next().text;
            if (f == "flags")
                nFlags = U32();
            else if (f == "depth")
                nDepth = U32();
            else if (f == "char")
                nChar = U32();
            else if (f == "matrix")
                for (float& v : m)
                    v = Float();
            else if (f == "cxform") {
                nScale = U32();
                nBias = U32();
            } else if (f == "ratio")
                fRatio = Float();
            else if (f == "name") {
                sName = String();
                bName = true;
            } else if (f == "clipdepth")
                nClip = U32();
            else if (f == "events") {
                bEvents = true;
                Expect("{");
                while (Ok() && !Accept("}")) {
                    Expect("on");
                    u32 nTrig = U32();
                    u32 nKey = U32();
                    // The stream is written to the image at once, while the table that points to
                    // it waits until the number of events is known.
                    events.emplace_back(nTrig, nKey, Stream());
                }
            } else
                Error("unknown place field " + f);
        }
        u32 nName = bName ? ImageText(sName) : 0;
        u32 nSet = 0;
        // An events field with nothing in it still gets a set, with count 0 and array 0. Without
        // the field the place record holds offset 0, so the two cases stay distinct in the image.
        if (bEvents) {
            u32 nBlocks = events.empty() ? 0 : Reserve(img, u32(events.size()) * 12);
            for (size_t i = 0; i < events.size(); ++i) {
                Put32(nBlocks + u32(i) * 12, std::get<0>(events[i]));
                Put32(nBlocks + u32(i) * 12 + 4, std::get<1>(events[i]));
                Put32(nBlocks + u32(i) * 12 + 8, std::get<2>(events[i]));
            }
            nSet = Reserve(img, 8);
            Put32(nSet, u32(events.size()));
            Put32(nSet + 4, nBlocks);
        }
        // nPlacer is the sprite being read, or 0 in the main timeline. The note is for
        // PlacementCycle and is not written to the image.
        if (KytPlaceRecordPlaces(nFlags)) placements[nPlacer].push_back(s32(nChar));
        o = Reserve(img, 64);
        Put32(o, 3);
        Put32(o + 4, nFlags);
        Put32(o + 8, nDepth);
        Put32(o + 12, nChar);
        for (int i = 0; i < 6; ++i)
            PutF(o + 16 + u32(i) * 4, m[i]);
        Put32(o + 40, nScale);
        Put32(o + 44, nBias);
        PutF(o + 48, fRatio);
        Put32(o + 52, nName);
        Put32(o + 56, nClip);
        Put32(o + 60, nSet);
    } else if (k == "initaction") {
        u32 nID = U32();
        u32 s = Stream();
        o = Reserve(img, 12);
        Put32(o, 8);
        Put32(o + 4, nID);
        Put32(o + 8, s);
    } else {
        // The remaining controls are a type and one word. "control" takes its type from the text,
        // so a type without a keyword can be written; type 0 is refused, as it stands for an
        // unknown word here.
        u32 eType = k == "remove"        ? 4
                    : k == "background"  ? 5
                    : k == "sound"       ? 6
                    : k == "soundstream" ? 7
                    : k == "control"     ? U32()
                                         : 0;
        if (!eType) Error("unknown control " + k);
        o = Reserve(img, 8);
        Put32(o, eType);
        Put32(o + 4, U32());
    }
    return o;
}

// A timeline: frames { controls } ... '}'; nAt is the KytMovie's offset.
void Assembler::Movie(u32 nAt) {
    Expect("{");
    // Offsets of the control records, frame by frame. The arrays are written only after the
    // closing brace, because the frame table needs the number of frames and the records have to be
    // in the image first.
    std::vector<std::vector<u32>> frames;
    int f = 0;
    while (Ok() && !Accept("}")) {
        Expect("frame");
        Expect("{");
        std::vector<u32> controls;
        while (Ok() && !Accept("}")) {
            std::string sMark;
            // Read before the control but set after it, as the record's offset is not known until
            // the things it points to have been written.
            if (Accept("mark")) sMark = String();
            controls.push_back(Control(f));
            if (!sMark.empty()) marks[sMark] = controls.back();
        }
        frames.push_back(controls);
        ++f;
    }
    // Eight bytes a frame: the number of controls and the offset of their array. Three frames take
    // 24 bytes, and a frame without controls holds 0 and 0, so it still takes up its place on the
    // timeline.
    u32 nFrames = frames.empty() ? 0 : Reserve(img, u32(frames.size()) * 8);
    for (size_t i = 0; i < frames.size(); ++i) {
        u32 nArray = frames[i].empty() ? 0 : Reserve(img, u32(frames[i].size()) * 4);
        for (size_t k = 0; k < frames[i].size(); ++k)
            Put32(nArray + u32(k) * 4, frames[i][k]);
        Put32(nFrames + u32(i) * 8, u32(frames[i].size()));
        Put32(nFrames + u32(i) * 8 + 4, nArray);
    }
    Put32(nAt, u32(frames.size()));
    Put32(nAt + 4, nFrames);
}

void Assembler::Character(s32 nID) {
    std::string type = Next().text;
    // The 64 bytes are reserved before the body is read, and the fields are filled in as the text
    // gives them. The order of fields is therefore free, and those left out stay 0.
    u32 o = Reserve(img, 64);
    Put32(nTable + u32(nID) * 4, o);
    auto rect = [&](u32 at) {
        for (int i = 0; i < 4; ++i)
            PutF(at + u32(i) * 4, Float());
    };
    if (Accept("mark")) marks[String()] = o;
    if (type == "shape") {
        Put32(o, 1);
        kytasm::Asset a;
        a.id = u32(nID);
        kytasm::RenderUnit unit;
        // The braces are optional for a shape: without them it has zero bounds and a render unit
        // with no chunks.
        if (Accept("{")) {
            while (Ok() && !Accept("}")) {
                if (Accept("bounds")) {
                    rect(o + 8);
                } else if (Accept("chunk")) {
                    unit.emplace_back();
                } else if (Accept("style")) {
                    // The first chunk opens by itself, so a shape with one chunk need not say so.
                    // Later chunks need the keyword.
                    if (unit.empty()) unit.emplace_back();
                    kytasm::RenderStyle st;
                    std::string k = Next().text;
                    if (k == "solid") {
                        st.type = 2;
                        st.rgba = Hex32();
                    } else if (k == "clamped" || k == "wrapped") {
                        st.type = k == "clamped" ? 0 : 1;
                        st.texId = s32(Int());
                        for (float& f : st.tex)
                            f = Float();
                    } else if (k == "line") {
                        st.type = 3;
                        st.lineWidth = Float();
                        st.rgba = Hex32();
                    } else if (k == "type") { // raw style type (damaged units)
                        st.type = U32();
                    } else {
                        Error("unknown style " + k);
                    }
                    Expect("{");
                    while (Ok() && !Accept("}")) {
                        std::string g = Next().text;
                        if (g == "tri") {
                            for (int i = 0; i < 6; ++i)
                                st.tris.push_back(Float());
                        } else if (g == "rect") {
                            float x = Float(), y = Float(), w = Float(), h = Float();
                            // Two triangles that share the diagonal. rect 10 20 30 40 gives
                            // (10,20) (40,20) (10,60) and (40,20) (40,60) (10,60).
                            st.tris.insert(st.tris.end(),
                                           {x, y, x + w, y, x, y + h, x + w, y, x + w, y + h, x, y + h});
                        } else {
                            Error("expected tri or rect, not " + g);
                        }
                    }
                    unit.back().push_back(st);
                } else if (Accept("unit")) { // raw render-unit bytes
                    // The source serves as a flag within this branch: it keeps the raw bytes from
                    // being replaced by a unit built from the styles, even when the raw text is
                    // empty. It is cleared again before the asset is stored. Several unit fields
                    // add up.
                    a.source = "raw";
                    for (u8 b : HexBytes(String()))
                        a.data.push_back(b);
                } else {
                    Error("expected bounds, chunk, style or unit");
                }
            }
        }
        if (a.source.empty()) a.data = kytasm::WriteRenderUnit(unit);
        a.source.clear();
        assets.push_back(a);
    } else if (type == "text") {
        Put32(o, 2);
        Expect("{");
        while (Ok() && !Accept("}")) {
            std::string f = Next().text;
            if (f == "bounds")
                rect(o + 8);
            else if (f == "font")
                Put32(o + 24, U32());
            else if (f == "align")
                Put32(o + 28, U32());
            else if (f == "colour")
                Put32(o + 32, U32());
            else if (f == "height")
                PutF(o + 36, Float());
            else if (f == "readonly")
                Put32(o + 40, U32());
            else if (f == "multiline")
                Put32(o + 44, U32());
            else if (f == "wordwrap")
                Put32(o + 48, U32());
            else if (f == "text")
                Put32(o + 52, ImageText(String()));
            else if (f == "var")
                Put32(o + 56, ImageText(String()));
            else
                Error("unknown text field " + f);
        }
    } else if (type == "font") {
        Put32(o, 3);
        Expect("{");
        while (Ok() && !Accept("}")) {
            std::string f = Next().text;
            if (f == "name")
                Put32(o + 8, ImageText(String()));
            else if (f == "glyphs") {
                std::vector<u32> g;
                while (Ok() && !Accept(";"))
                    g.push_back(U32());
                u32 a = g.empty() ? 0 : Reserve(img, u32(g.size()) * 4);
                for (size_t i = 0; i < g.size(); ++i)
                    Put32(a + u32(i) * 4, g[i]);
                Put32(o + 12, u32(g.size()));
                Put32(o + 16, a);
            } else
                Error("unknown font field " + f);
        }
    } else if (type == "button") {
        Put32(o, 4);
        Expect("{");
        std::vector<u32> records, conds;
        // A mark is kept as the index of the record that follows it, since the records are moved
        // to their final place only at the end of the button.
        std::vector<std::pair<std::string, size_t>> recordMarks;
        while (Ok() && !Accept("}")) {
            std::string f = Next().text;
            if (f == "mark")
                recordMarks.emplace_back(String(), records.size());
            else if (f == "menu")
                Put32(o + 8, U32());
            else if (f == "hitrect")
                rect(o + 12);
            else if (f == "vertices") {
                std::vector<float> v;
                while (Ok() && !Accept(";"))
                    v.push_back(Float());
                u32 a = v.empty() ? 0 : Reserve(img, u32(v.size()) * 4);
                for (size_t i = 0; i < v.size(); ++i)
                    PutF(a + u32(i) * 4, v[i]);
                // The count is in points, two floats each: eight floats give 4.
                Put32(o + 32, u32(v.size() / 2));
                Put32(o + 36, a);
            } else if (f == "triangles") {
                std::vector<u32> v;
                while (Ok() && !Accept(";"))
                    v.push_back(U32());
                u32 a = v.empty() ? 0 : Reserve(img, u32(v.size()) * 2);
                // Indices are cut to 16 bits, two bytes each, and the count written below is in
                // triangles, so six indices give 2.
                for (size_t i = 0; i < v.size(); ++i)
                    BEPut16(&img[a + u32(i) * 2], u16(v[i]));
                Put32(o + 28, u32(v.size() / 3));
                Put32(o + 40, a);
            } else if (f == "record") {
                // Three words and fourteen floats: 12 + 56 = 68 bytes. The second word is the
                // character placed, which is read back for the cycle check.
                u32 r = Reserve(img, 68);
                Put32(r, U32());
                Put32(r + 4, U32());
                placements[nID].push_back(s32(BEGet32(&img[r + 4])));
                Put32(r + 8, U32());
                for (int i = 0; i < 14; ++i)
                    PutF(r + 12 + u32(i) * 4, Float());
                records.push_back(r);
            } else if (f == "cond") {
                u32 nCond = U32();
                // Pairs kept in one flat list, the condition and then its stream's offset, which
                // is why the count written later is half the size.
                conds.push_back(nCond);
                conds.push_back(Stream());
            } else if (f == "sounds") {
                u32 r = Reserve(img, 16);
                for (int i = 0; i < 4; ++i)
                    Put32(r + u32(i) * 4, U32());
                Put32(o + 60, r);
            } else
                Error("unknown button field " + f);
        }
        // Records are contiguous: copy them into one array.
        if (!records.empty()) {
            // Streams and arrays of other fields may lie between the records as they were read.
            // Reserve comes before the addresses are taken, as it can move the image. The first
            // copies stay in the image with nothing pointing to them.
            u32 a = Reserve(img, u32(records.size()) * 68);
            for (size_t i = 0; i < records.size(); ++i)
                memmove(&img[a + u32(i) * 68], &img[records[i]], 68);
            // The mark names the copy, the one the button points to, so a poke changes what is
            // used. A mark with no record after it is ignored.
            for (const auto& m : recordMarks)
                if (m.second < records.size()) marks[m.first] = a + u32(m.second) * 68;
            Put32(o + 44, u32(records.size()));
            Put32(o + 48, a);
        }
        if (!conds.empty()) {
            u32 a = Reserve(img, u32(conds.size()) * 4);
            for (size_t i = 0; i < conds.size(); ++i)
                Put32(a + u32(i) * 4, conds[i]);
            Put32(o + 52, u32(conds.size() / 2));
            Put32(o + 56, a);
        }
    } else if (type == "sprite") {
        Put32(o, 5);
        // Control files the placements of this timeline under the sprite. Setting it back to 0
        // restores the value that stands for the main animation.
        nPlacer = nID;
        Movie(o + 8);
        nPlacer = 0;
    } else if (type == "sound" || type == "bitmap") {
        Put32(o, type == "sound" ? 6 : 7);
        // The image keeps only the type word of a sound or bitmap; its bytes travel in the asset
        // list. For png and mktex no file is opened here: the source is recorded as the keyword, a
        // colon and the quoted text, and data stays empty.
        kytasm::Asset a;
        a.id = u32(nID);
        a.type = type == "sound" ? 2 : 1;
        if (Accept("{")) {
            while (Ok() && !Accept("}")) {
                std::string k = Next().text;
                if (k == "hex") {
                    a.data = HexBytes(String());
                } else if (type == "bitmap" && (k == "png" || k == "mktex")) {
                    a.source = k + ":" + String();
                } else {
                    Error("expected hex" + std::string(type == "bitmap" ? ", png or mktex" : "") + ", not " +
                          k);
                }
            }
        }
        assets.push_back(a);
    } else if (type == "morph") {
        Put32(o, 8);
        Put32(o + 8, U32());
        Put32(o + 12, U32());
    } else if (type == "statictext") {
        Put32(o, 10);
        Expect("{");
        std::vector<u32> recs;
        while (Ok() && !Accept("}")) {
            std::string f = Next().text;
            if (f == "bounds")
                rect(o + 8);
            else if (f == "matrix")
                for (int i = 0; i < 6; ++i)
                    PutF(o + 24 + u32(i) * 4, Float());
            else if (f == "record") {
                // One word and eleven floats fill bytes 0 to 47; the glyph count is at 48 and the
                // array at 52, which makes 56 bytes.
                u32 r = Reserve(img, 56);
                Put32(r, U32());
                for (int i = 0; i < 11; ++i)
                    PutF(r + 4 + u32(i) * 4, Float());
                std::vector<u32> g;
                while (Ok() && !Accept(";"))
                    g.push_back(U32());
                u32 a = g.empty() ? 0 : Reserve(img, u32(g.size() / 2) * 4);
                // Two 16-bit values per glyph. i counts values, so the pair at i = 2 goes to bytes
                // 4 and 6. An odd value at the end is left out, in line with the halved count.
                for (size_t i = 0; i + 1 < g.size(); i += 2) {
                    BEPut16(&img[a + u32(i) * 2], u16(g[i]));
                    BEPut16(&img[a + u32(i) * 2 + 2], u16(g[i + 1]));
                }
                Put32(r + 48, u32(g.size() / 2));
                Put32(r + 52, a);
                recs.push_back(r);
            } else
                Error("unknown static text field " + f);
        }
        if (!recs.empty()) {
            // Made contiguous in the same way as a button's records.
            u32 a = Reserve(img, u32(recs.size()) * 56);
            for (size_t i = 0; i < recs.size(); ++i)
                memmove(&img[a + u32(i) * 56], &img[recs[i]], 56);
            Put32(o + 48, u32(recs.size()));
            Put32(o + 52, a);
        }
    } else if (type == "none") {
        Put32(o, 11);
    } else if (type == "video") {
        Put32(o, 12);
    } else if (type == "type") {
        // Writes any type number with an otherwise empty record.
        Put32(o, U32());
    } else {
        Error("unknown character type " + type);
    }
}

// A character that places itself, directly or through others, would place
// copies of itself for ever when shown: "" when there is none, else the
// cycle. The runtime's walk (KytPlacements.h) over the placements written.
std::string Assembler::PlacementCycle() const {
    // Only buttons (4) and sprites (5) can place others, so the walk need not enter the rest. Ids
    // without a definition have no type and are passed over.
    auto places = [&](s32 id) {
        auto t = types.find(id);
        return t != types.end() && (t->second == 4 || t->second == 5);
    };
    // A step's nB is its place in the character's list of placements.
    auto next = [&](KytPlacementStep& s) -> s32 {
        // nB moves on before the id is returned, so the next call for the same step goes on behind
        // it and each placement is looked at once. Ids outside the table, and 0, are skipped; -1
        // means that the list is used up.
        auto e = placements.find(s.nID);
        while (e != placements.end() && size_t(s.nB) < e->second.size()) {
            const s32 t = e->second[size_t(s.nB++)];
            if (t > 0 && t < nCharacters && places(t)) return t;
        }
        return -1;
    };
    // One entry per id is enough for the path as well, since a path without a repeated character
    // cannot be longer than the table.
    std::vector<u8> colour(size_t(nCharacters > 0 ? nCharacters : 0));
    std::vector<KytPlacementStep> path(colour.size());
    u32 nDepth = 0;
    const s32 t = KytPlacementCycle(nCharacters, places, next, colour.data(), path.data(), &nDepth);
    if (t == 0) return "";
    std::string cycle;
    bool on = false;
    // The path may begin with characters that only lead to the cycle, so output starts at t. A
    // path of 3, 5, 7 with t = 5 reads "character 5 places itself (5 -> 7 -> 5)".
    for (u32 i = 0; i < nDepth; ++i) {
        on = on || path[i].nID == t;
        if (on) cycle += std::to_string(path[i].nID) + " -> ";
    }
    return "character " + std::to_string(t) + " places itself (" + cycle + std::to_string(t) + ")";
}

void Assembler::Run(kytasm::Movie* pOut) {
    // The order below is fixed by the offsets: tokens, header directives, main record and table,
    // timelines and characters, then the constant file, whose layout needs the final number of
    // constants, and the damage last of all.
    std::vector<Token> raw;
    if (!Tokenize(src, 0, &raw)) return;
    Expand(raw, &toks, 0, 0, sDir);
    if (bFailed) return;
    if (toks.empty()) {
        sError = "line 0: empty text";
        bFailed = true;
        return;
    }
    // Header directives come first; then characters in ascending id order.
    std::string version = "  ";
    u32 nPeriod = 33, nWidth = 640, nHeight = 480;
    std::vector<std::tuple<std::string, std::string, s32>> imports;
    std::vector<std::pair<std::string, s32>> exports;
    // The main animation alone, when the text does not give a number.
    nCharacters = 1;
    // Directives may come in any order, and the first other word ends them. A repeated one
    // replaces the earlier value, except for import and export, which add up.
    for (;;) {
        if (Accept("movie"))
            pOut->name = Next().text;
        else if (Accept("version"))
            version = String();
        else if (Accept("period"))
            nPeriod = U32();
        else if (Accept("size")) {
            nWidth = U32();
            nHeight = U32();
        } else if (Accept("characters"))
            nCharacters = s32(Int());
        else if (Accept("import")) {
            std::string f = String(), n = String();
            imports.emplace_back(f, n, s32(Int()));
        } else if (Accept("export")) {
            std::string n = String();
            exports.emplace_back(n, s32(Int()));
        } else
            break;
    }
    if (pOut->name.empty()) Error("the text names no movie");
    if (version.size() != 2) Error("version is two bytes");
    // Sixteen bytes of header: the eight-byte signature, the two version bytes and zeros. The main
    // record thus starts at 16, and 0 stays free to mean "none" wherever an offset is stored.
    img.assign(16, 0);
    memcpy(&img[0], "KYTMOVIE", 8);
    img[8] = u8(version[0]);
    img[9] = u8(version[1]);
    u32 o = Reserve(img, 64);
    marks["main"] = o;
    Put32(o, 9);
    // Checked before the table is reserved, which keeps it between 4 and 262144 bytes. The
    // explicit return is needed because the lines below use the count without reading any token.
    if (nCharacters < 1 || nCharacters > 65536) {
        Error("characters must be 1 to 65536");
        return;
    }
    nTable = Reserve(img, u32(nCharacters) * 4);
    Put32(nTable, o);
    Put32(o + 20, u32(nCharacters));
    Put32(o + 24, nTable);
    Put32(o + 28, nWidth);
    Put32(o + 32, nHeight);
    Put32(o + 36, nPeriod);
    // Sixteen bytes each: two text offsets, the id and a word left at 0. The table is reserved
    // whole before its texts are written, so the entries stay contiguous.
    u32 nImports = imports.empty() ? 0 : Reserve(img, u32(imports.size()) * 16);
    for (size_t i = 0; i < imports.size(); ++i) {
        u32 r = nImports + u32(i) * 16;
        u32 a = ImageText(std::get<0>(imports[i]));
        u32 b = ImageText(std::get<1>(imports[i]));
        Put32(r, a);
        Put32(r + 4, b);
        Put32(r + 8, u32(std::get<2>(imports[i])));
    }
    Put32(o + 40, u32(imports.size()));
    Put32(o + 44, nImports);
    u32 nExports = exports.empty() ? 0 : Reserve(img, u32(exports.size()) * 8);
    for (size_t i = 0; i < exports.size(); ++i) {
        u32 a = ImageText(exports[i].first);
        Put32(nExports + u32(i) * 8, a);
        Put32(nExports + u32(i) * 8 + 4, u32(exports[i].second));
    }
    Put32(o + 48, u32(exports.size()));
    Put32(o + 52, nExports);
    // The main timeline, then the characters by id.
    if (Accept("main")) Movie(o + 8);
    s32 nLast = 0;
    while (Accept("char")) {
        s32 nID = s32(Int());
        // Starting from 0 refuses id 0, which is the main animation. Ids may leave gaps but not
        // repeat or go back; this keeps the streams, and with them the constants, in id order.
        if (nID <= nLast || nID >= nCharacters) {
            Error("character ids ascend inside the table");
            break;
        }
        nLast = nID;
        Character(nID);
        // Read back from the record, so a type given as a plain number is treated like one given
        // by its keyword.
        if (Ok()) types[nID] = BEGet32(&img[BEGet32(&img[nTable + u32(nID) * 4])]);
    }
    // Runs on the movie as it was written, before any poke, and needs the types of all characters,
    // since a sprite may place one with a higher id.
    if (Ok()) {
        std::string why = PlacementCycle();
        if (!why.empty()) {
            sError = why;
            bFailed = true;
            return;
        }
    }
    // Damage: poke image|const ANCHOR[+N] u8|u16|u32 VALUE, truncate image|const N.
    std::vector<std::tuple<bool, u32, int, u32>> pokes;
    // -1 means no truncation, as 0 is a length that the text may ask for.
    s64 nTruncImage = -1, nTruncConst = -1;
    while (!AtEnd()) {
        if (Accept("poke")) {
            bool bImage = Next().text == "image";
            u32 nAt = Anchor(Next().text);
            std::string w = Next().text;
            int nWidthBytes = w == "u8" ? 1 : w == "u16" ? 2 : w == "u32" ? 4 : 0;
            if (!nWidthBytes) Error("poke width is u8, u16 or u32");
            Token v = Next();
            // Empty text, a digit or a minus sign makes it a number; anything else is an anchor,
            // so a poke can store the offset of a mark.
            u32 nValue = v.text.empty() || isdigit(u8(v.text[0])) || v.text[0] == '-'
                             ? u32(strtoll(v.text.c_str(), nullptr, 0))
                             : Anchor(v.text);
            // Only collected here: the constant file does not exist yet, and the pokes have to
            // land on its final bytes.
            pokes.emplace_back(bImage, nAt, nWidthBytes, nValue);
        } else if (Accept("truncate")) {
            bool bImage = Next().text == "image";
            u32 nAt = Anchor(Next().text);
            (bImage ? nTruncImage : nTruncConst) = nAt;
        } else {
            Error("unexpected " + Peek().text);
        }
    }
    while (img.size() % 4)
        img.push_back(0);

    // The constant file: header, table, texts.
    std::vector<u8>& c = pOut->constants;
    // Header of 32 bytes: the signature, then at 20 the image offset of the main record, at 24 the
    // number of constants and at 28 the start of the table, which follows the header directly.
    c.assign(32, 0);
    memcpy(&c[0], "KYTCONST", 8);
    BEPut32(&c[20], o);
    BEPut32(&c[24], nConstants);
    BEPut32(&c[28], 32);
    u32 nTexts = 32 + u32(table.size());
    // The texts come after the table. With three constants they start at 32 + 24 = 56, so a text
    // at relative offset 4 gets the value 60.
    for (u32 n : stringConstants)
        BEPut32(&table[n * 8 + 4], BEGet32(&table[n * 8 + 4]) + nTexts);
    c.insert(c.end(), table.begin(), table.end());
    c.insert(c.end(), ctext.begin(), ctext.end());
    while (c.size() % 4)
        c.push_back(0);

    // Applied in the order of the text, so a later poke wins where two overlap, and before
    // truncation, so the range test is against the full length.
    for (auto& p : pokes) {
        std::vector<u8>& b = std::get<0>(p) ? img : c;
        u32 at = std::get<1>(p);
        int n = std::get<2>(p);
        // Added in 64 bits, so an offset close to 2^32 cannot wrap round and pass the test.
        if (u64(at) + n > b.size()) {
            Error("poke outside the file");
            break;
        }
        u32 v = std::get<3>(p);
        // High byte first, taking the low n bytes of the value: 0x12345678 written as u16 stores
        // 56 78.
        for (int i = 0; i < n; ++i)
            b[at + u32(i)] = u8(v >> (8 * (n - 1 - i)));
    }
    // Truncation only shortens; a length at or past the end changes nothing.
    if (nTruncImage >= 0 && size_t(nTruncImage) < img.size()) img.resize(size_t(nTruncImage));
    if (nTruncConst >= 0 && size_t(nTruncConst) < c.size()) c.resize(size_t(nTruncConst));
    pOut->image = img;
    // An index of the assets: their number, then the id and type of each, eight bytes apiece. The
    // contents are handed over separately in assetList.
    pOut->assets.assign(4, 0);
    BEPut32(&pOut->assets[0], u32(assets.size()));
    for (auto& a : assets) {
        u8 e[8];
        BEPut32(e, a.id);
        BEPut32(e + 4, a.type);
        pOut->assets.insert(pOut->assets.end(), e, e + 8);
    }
    pOut->assetList = assets;
}

} // namespace

std::vector<u8> WriteRenderUnit(const RenderUnit& u) {
    // Big-endian throughout: a 16-bit number of chunks, per chunk a 16-bit number of styles, and
    // per style a header of 44 bytes followed by 24 bytes for each triangle. One chunk with one
    // style and one triangle takes 2 + 2 + 44 + 24 = 72 bytes. ReadRenderUnit expects the same
    // layout, so change both together.
    std::vector<u8> out;
    auto put16 = [&](u32 v) {
        out.push_back(u8(v >> 8));
        out.push_back(u8(v));
    };
    auto put32 = [&](u32 v) {
        for (int i = 3; i >= 0; --i)
            out.push_back(u8(v >> (8 * i)));
    };
    auto putF = [&](float f) {
        u32 v;
        memcpy(&v, &f, 4);
        put32(v);
    };
    put16(u32(u.size()));
    for (const auto& chunk : u) {
        put16(u32(chunk.size()));
        for (const RenderStyle& st : chunk) {
            put16(u32(st.tris.size() / 6));
            put16(0);
            put32(st.type);
            putF(st.lineWidth);
            put32(st.rgba);
            put32(u32(st.texId));
            for (float f : st.tex)
                putF(f);
            // Whole triangles only, to match the count in the header: floats left over after the
            // last group of six are not written.
            for (size_t i = 0; i + 6 <= st.tris.size(); i += 6)
                for (size_t k = 0; k < 6; ++k)
                    putF(st.tris[i + k]);
        }
    }
    return out;
}

bool ReadRenderUnit(const std::vector<u8>& d, RenderUnit* out, std::string* why) {
    // Reads the layout that WriteRenderUnit makes and checks the length before each part. On
    // failure why is set and out keeps whatever had been read by then.
    out->clear();
    size_t at = 0;
    auto need = [&](size_t n) {
        if (at + n <= d.size()) return true;
        *why = "render unit ends early at byte " + std::to_string(at);
        return false;
    };
    auto getF = [&](size_t o) {
        u32 v = BEGet32(&d[o]);
        float f;
        memcpy(&f, &v, 4);
        return f;
    };
    if (!need(2)) return false;
    u32 nChunks = BEGet16(&d[0]);
    at = 2;
    for (u32 c = 0; c < nChunks; ++c) {
        if (!need(2)) return false;
        u32 nStyles = BEGet16(&d[at]);
        at += 2;
        out->emplace_back();
        for (u32 s = 0; s < nStyles; ++s) {
            // The size of the fixed header: two 16-bit values, four words and six floats, 4 + 16 +
            // 24.
            if (!need(44)) return false;
            RenderStyle st;
            u32 nTris = BEGet16(&d[at]);
            st.type = BEGet32(&d[at + 4]);
            st.lineWidth = getF(at + 8);
            st.rgba = BEGet32(&d[at + 12]);
            st.texId = s32(BEGet32(&d[at + 16]));
            for (int i = 0; i < 6; ++i)
                st.tex[i] = getF(at + 20 + size_t(i) * 4);
            at += 44;
            // Tested before any float is read, so a large count in a short unit fails here and not
            // in the middle of the triangles.
            if (!need(size_t(nTris) * 24)) return false;
            for (u32 i = 0; i < nTris * 6; ++i, at += 4)
                st.tris.push_back(getF(at));
            out->back().push_back(st);
        }
    }
    // The counts must account for every byte; anything left over is an error as well.
    if (at != d.size()) {
        *why = "render unit has " + std::to_string(d.size() - at) + " bytes after its end";
        return false;
    }
    return true;
}

std::string DescribeRenderUnit(const RenderUnit& u) {
    // Nine significant digits are enough for a float to come back with the same value when the
    // text is assembled again.
    auto f = [](float v) {
        char b[32];
        snprintf(b, sizeof b, "%.9g", double(v));
        return std::string(b);
    };
    auto hex = [](u32 v) {
        char b[16];
        snprintf(b, sizeof b, "%08X", v);
        return std::string(b);
    };
    std::string out;
    for (size_t c = 0; c < u.size(); ++c) {
        // The assembler opens the first chunk at its first style, so the keyword is written only
        // for later chunks and for a first chunk that is empty, which would be lost otherwise.
        if (c > 0 || u[c].empty()) out += " chunk";
        for (const RenderStyle& st : u[c]) {
            out += " style ";
            // The short forms do not mention every field. Each test makes sure that an unmentioned
            // field has the value given here, as the text would not carry another one.
            if (st.type == 2 && st.lineWidth == 0 && st.texId == 0)
                out += "solid " + hex(st.rgba);
            else if (st.type == 3 && st.texId == 0)
                out += "line " + f(st.lineWidth) + " " + hex(st.rgba);
            else if (st.type <= 1 && st.rgba == 0xFFFFFFFF && st.lineWidth == 0) {
                out += std::string(st.type == 0 ? "clamped " : "wrapped ") + std::to_string(st.texId);
                for (float t : st.tex)
                    out += " " + f(t);
            } else {
                return ""; // not expressible as styles: the caller prints the raw unit
            }
            if (st.type == 2 || st.type == 3) {
                // Solid and line styles have no matrix in the text. The comparison is by bits, so
                // even -0 in place of 0 falls back to the raw unit.
                const float id[6] = {1, 0, 0, 1, 0, 0};
                if (memcmp(id, st.tex, sizeof id) != 0) return "";
            }
            out += " {";
            for (size_t i = 0; i + 6 <= st.tris.size(); i += 6) {
                out += " tri";
                for (int k = 0; k < 6; ++k)
                    out += " " + f(st.tris[i + size_t(k)]);
            }
            out += " }";
        }
    }
    return out;
}

// On success pOut holds the movie and pError is not touched. On failure pError gets the first
// error and pOut is reset, so no half-built movie is left. An empty dir refuses includes.
bool Assemble(const std::string& text, Movie* pOut, std::string* pError, const std::string& dir) {
    *pOut = Movie();
    Assembler a(text, dir);
    a.Run(pOut);
    if (a.Failed()) {
        *pError = a.Why();
        *pOut = Movie();
        return false;
    }
    return true;
}

std::vector<u8> Join(const Movie& m) {
    // The image's length in four bytes, big-endian, then the image and the constant file. With an
    // image of 100 bytes the constants start at 104. The assets are not part of the result.
    std::vector<u8> out(4);
    BEPut32(out.data(), u32(m.image.size()));
    out.insert(out.end(), m.image.begin(), m.image.end());
    out.insert(out.end(), m.constants.begin(), m.constants.end());
    return out;
}

} // namespace kytasm
