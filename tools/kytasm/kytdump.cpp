// kytasm dump: a movie image and its constant file back to the text form.
// Records are printed in the order the assembler lays them out, so a file
// the assembler made reassembles to the same bytes. Every offset and count
// is checked against its file first; a bad file is an error, never a crash.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "BigEndian.h"
#include "Kyt/KytActionCode.h"
#include "kytasm.h"

namespace kytasm {

namespace {

// Depth limit for Block's recursion, so a file of bodies nested in bodies ends in an error and not
// in an exhausted stack. The top stream has depth 0, so 64 nested levels pass and the 65th fails.
constexpr int kMaxDepth = 64;

// Walks the image from the main animation and appends text to out. It keeps references to both
// files, so the caller's vectors must outlive it. One object serves one Run, because out, why and
// nNextConstant carry over from record to record.
class Dumper {
  public:
    Dumper(const std::vector<u8>& image, const std::vector<u8>& constants) : img(image), cf(constants) {}
    bool Run(const std::string& name);
    std::string out;
    std::string why;

  private:
    // Keeps the first message, since later ones are often consequences of it, and returns false so
    // that a check can end with "return Bad(...)". The offset is one in the image, except for
    // Run's header checks and constant texts, where it is one in the constant file.
    bool Bad(const char* sz, u32 at) {
        if (why.empty()) {
            char b[96];
            snprintf(b, sizeof(b), "%s at 0x%x", sz, at);
            why = b;
        }
        return false;
    }
    // The sum is made in 64 bits: offset 0xFFFFFFFC with length 8 would wrap to 4 in 32 bits and
    // pass.
    bool Has(u32 o, u64 n) const { return u64(o) + n <= img.size(); }
    // A word that is not wholly inside the image reads as 0. Such a zero looks like an empty count
    // or an absent offset, so a caller for whom that matters must check the range itself.
    u32 G(u32 o) const { return Has(o, 4) ? BEGet32(&img[o]) : 0; }
    s32 S(u32 o) const { return s32(G(o)); }
    // An empty array may have any offset, even 0. A filled one needs a nonzero offset and room for
    // all its elements, with the product taken in 64 bits. The at argument is the record that owns
    // the array and serves only for the message.
    bool Array(u32 o, s32 n, u32 nElem, u32 at) {
        if (n < 0 || (n > 0 && (o == 0 || !Has(o, u64(n) * nElem))))
            return Bad("array outside the image", at);
        return true;
    }
    void Emit(const std::string& s) { out += s; }
    void Line(int nIndent, const std::string& s) { out += std::string(size_t(nIndent) * 4, ' ') + s + "\n"; }
    static std::string Num(s64 v) { return std::to_string(v); }
    static std::string Hex(u32 v) {
        char b[16];
        snprintf(b, sizeof(b), "0x%x", v);
        return b;
    }
    std::string F(u32 o) const {
        u32 v = G(o);
        float f;
        memcpy(&f, &v, 4);
        return Flt(f);
    }
    // Nine significant digits are enough for a 32-bit float to read back as the same value, so
    // 0.1f prints as 0.100000001. The bits of a NaN are lost here, which is why Items tests for it
    // first.
    static std::string Flt(float f) {
        if (std::isnan(f)) return "nan";
        char b[32];
        snprintf(b, sizeof(b), "%.9g", double(f));
        return b;
    }
    // Keeps the output plain ASCII on one line: a newline byte becomes \x0a. DumpRes relies on
    // this when it splits the text into lines. The escape has exactly two digits, so a digit that
    // follows it stays separate.
    static std::string Quote(const u8* p, size_t n) {
        std::string s = "\"";
        for (size_t i = 0; i < n; ++i) {
            u8 c = p[i];
            if (c == '"' || c == '\\') {
                s += '\\';
                s += char(c);
            } else if (c < 0x20 || c >= 0x7f) {
                char b[8];
                snprintf(b, sizeof(b), "\\x%02x", c);
                s += b;
            } else {
                s += char(c);
            }
        }
        return s + "\"";
    }
    // Offset 0 counts as an error here, so callers with an optional text test the offset before
    // calling. The search for the terminator stops at the image's end.
    bool Text(u32 o, std::string* ps, u32 at) {
        if (o == 0 || o >= img.size()) return Bad("text outside the image", at);
        const void* e = memchr(&img[o], 0, img.size() - o);
        if (!e) return Bad("text without terminator", at);
        *ps = Quote(&img[o], size_t(static_cast<const u8*>(e) - &img[o]));
        return true;
    }
    // Appends first and checks afterwards, which works because G gives 0 outside the image. Many
    // callers ignore the result; the failure still stays in why, and Run's last line turns it into
    // an error.
    bool Floats(u32 o, int n, std::string* ps) {
        for (int i = 0; i < n; ++i)
            *ps += " " + F(o + u32(i) * 4);
        return Has(o, u64(n) * 4) || Bad("record outside the image", o);
    }

    bool Stream(u32 o, int nIndent, std::string* ps);
    bool Block(u32 o, u32 nEnd, bool bTop, int nIndent, int nDepth, const std::set<u32>& targets, u32* pNext);
    bool Items(u32 a);
    bool Movie(u32 o, int nIndent);
    bool Control(u32 o, int nIndent);
    bool Character(s32 id, u32 o);

    const std::vector<u8>& img;
    const std::vector<u8>& cf;
    // Index of the first constant not yet printed in full. It runs on through the whole dump, so
    // the order in which records are visited decides which push shows a constant's value.
    u32 nNextConstant = 0;
};

// Prints the constant indices listed at a. An index equal to nNextConstant prints its type and
// value and moves the counter on; any other prints as "idx N". Indices 0, 1, 0 thus give two
// values and then "idx 0", which refers to the first entry without making a new one.
bool Dumper::Items(u32 a) {
    s32 n = S(a);
    u32 arr = G(a + 4);
    if (!Array(arr, n, 4, a)) return false;
    // The constant file's header holds the entry count at 24 and the table's offset at 28. Each
    // entry is eight bytes, a type word followed by a value word.
    u32 nConsts = cf.size() >= 32 ? BEGet32(&cf[24]) : 0;
    u32 nTable = cf.size() >= 32 ? BEGet32(&cf[28]) : 0;
    for (s32 i = 0; i < n; ++i) {
        u32 k = G(arr + u32(i) * 4);
        if (k != nNextConstant || k >= nConsts || u64(nTable) + u64(k) * 8 + 8 > cf.size()) {
            Emit(" idx " + Num(k));
            continue;
        }
        ++nNextConstant;
        u32 t = BEGet32(&cf[nTable + k * 8]);
        u32 v = BEGet32(&cf[nTable + k * 8 + 4]);
        float f;
        memcpy(&f, &v, 4);
        std::string s;
        switch (t) {
        case 1: {
            // The value is an offset into the constant file, not the image. A terminator must be
            // found before the file's end, because strlen below has no limit of its own.
            if (v >= cf.size() || !memchr(&cf[v], 0, cf.size() - v))
                return Bad("constant text outside", nTable + k * 8);
            s = " str " + Quote(&cf[v], strlen(reinterpret_cast<const char*>(&cf[v])));
            break;
        }
        case 3:
            // Only value 0 has the short form "undef"; a nonzero value is kept as a number so that
            // it is not lost.
            s = v ? " type 3 " + Num(v) : " undef";
            break;
        case 4:
            s = " reg " + Num(v);
            break;
        case 5:
            s = " bool " + Num(v);
            break;
        case 6:
            // NaN and the infinities are written as raw bits, since the word "nan" could not bring
            // back the original bit pattern.
            s = std::isnan(f) || Flt(f) == "inf" || Flt(f) == "-inf" ? " type 6 " + Hex(v)
                                                                     : " float " + Flt(f);
            break;
        case 7:
            s = " int " + Num(s32(v));
            break;
        case 8:
            s = " lookup " + Num(v);
            break;
        default:
            s = " type " + Num(t) + " " + Hex(v);
        }
        Emit(s);
    }
    // The list has no count in the text, so the semicolon marks its end, also when it is empty.
    Emit(" ;");
    return true;
}

// Instructions from o up to nEnd (a nested block) or End (bTop).
bool Dumper::Block(u32 o, u32 nEnd, bool bTop, int nIndent, int nDepth, const std::set<u32>& targets,
                   u32* pNext) {
    // A top stream ends at its End opcode, a nested block exactly at nEnd. On success pNext
    // receives the offset after the last instruction read; on failure it is left unset.
    if (nDepth > kMaxDepth) return Bad("blocks nested too deep", o);
    for (;;) {
        // Tested before anything is read, so an empty block is fine and a label at its end offset
        // is left to whoever prints the next instruction, outside this block. Passing nEnd without
        // meeting it means an operand straddles the boundary.
        if (!bTop && o == nEnd) break;
        if (!bTop && o > nEnd) return Bad("instruction across a block's end", o);
        if (o >= img.size()) return Bad("stream runs off the image", o);
        u32 op = img[o];
        const char* szName = KytActionName(op);
        if (!szName) return Bad("unknown opcode", o);
        if (targets.count(o)) Line(nIndent, "@L" + Num(o) + ":");
        // Inside a nested block End is printed like other instructions, because there the stored
        // length decides where the block stops.
        if (op == KytActionEnd && bTop) {
            *pNext = o + 1;
            return true;
        }
        std::string s = szName;
        u32 next = o + 1;
        // Aligned operands start at the first multiple of four after the opcode byte, counted from
        // the image's start: opcodes at 5 and 7 both have theirs at 8, one at 8 has it at 12.
        u32 a = (o + 4) & ~3u;
        switch (KytActionOperandKind(op)) {
        case KytOperand_Byte:
            if (!Has(o + 1, 1)) return Bad("operand runs off the image", o);
            // Only the push form is signed: byte 0xFF prints as -1 for it and as 255 for other
            // opcodes. Two-byte operands follow the same rule.
            s += " " + Num(op == KytActionPushByte ? s8(img[o + 1]) : img[o + 1]);
            next = o + 2;
            break;
        case KytOperand_Word:
            if (!Has(o + 1, 2)) return Bad("operand runs off the image", o);
            s += " " + Num(op == KytActionPushWord ? s16(BEGet16(&img[o + 1])) : BEGet16(&img[o + 1]));
            next = o + 3;
            break;
        case KytOperand_DWord:
            if (!Has(o + 1, 4)) return Bad("operand runs off the image", o);
            if (op == KytActionPushFloat) {
                u32 v = BEGet32(&img[o + 1]);
                float f;
                memcpy(&f, &v, 4);
                s += " " + Flt(f);
            } else {
                s += " " + Num(s32(BEGet32(&img[o + 1])));
            }
            next = o + 5;
            break;
        case KytOperand_Aligned: {
            u32 size = KytActionRecordSize(op);
            // One check covers the whole fixed record, so the cases below read its fields
            // directly. Texts, arrays and bodies that it points to or that follow it need their
            // own checks.
            if (!Has(a, size)) return Bad("operand runs off the image", o);
            next = a + size;
            std::string t1, t2;
            switch (op) {
            case KytActionGotoFrame:
            case KytActionStoreRegister:
            case KytActionGotoFrame2:
                s += " " + Num(S(a));
                break;
            case KytActionGetUrl:
                if (!Text(G(a), &t1, a) || !Text(G(a + 4), &t2, a + 4)) return false;
                s += " " + t1 + " " + t2;
                break;
            case KytActionPush:
            case KytActionDefineDictionary:
                // Items writes straight to out, so the indent and name must go out before it.
                // Clearing s afterwards keeps the common Line call below from printing the
                // instruction twice.
                Emit(std::string(size_t(nIndent) * 4, ' ') + s);
                if (!Items(a)) return false;
                Emit("\n");
                s.clear();
                break;
            case KytActionSetTarget:
            case KytActionGotoLabel:
            case KytActionPushString:
            case KytActionPushStringGetVar:
            case KytActionPushStringGetMember:
            case KytActionPushStringSetVar:
            case KytActionPushStringSetMember:
                if (!Text(G(a), &t1, a)) return false;
                s += " " + t1;
                break;
            case KytActionWith:
            case KytActionBranchAlways:
            case KytActionBranchIfTrue:
            case KytActionBranchIfFalse: {
                // The distance counts from the end of its own word, and unsigned wrap handles
                // backward jumps: with a at 20 and a distance of -12 the target is 12. Without a
                // label at the target, the raw distance is printed.
                u32 t = a + 4 + G(a);
                s += targets.count(t) ? " @L" + Num(t) : " delta " + Num(S(a));
                break;
            }
            case KytActionDefineFunction:
            case KytActionDefineFunction2: {
                // The second form has two extra 16-bit fields at a + 8, which shift the parameter
                // offset from 8 to 12 and the body length from 12 to 16. Its parameters take eight
                // bytes, a number and then the name's offset, where the first form has the name's
                // offset alone.
                bool b2 = op == KytActionDefineFunction2;
                if (!Text(G(a), &t1, a)) return false;
                s += " " + t1;
                s32 n = S(a + 4);
                u32 arr = G(a + (b2 ? 12 : 8));
                if (!Array(arr, n, b2 ? 8 : 4, a)) return false;
                if (b2) s += " " + Num(s16(BEGet16(&img[a + 8]))) + " " + Num(s16(BEGet16(&img[a + 10])));
                for (s32 i = 0; i < n; ++i) {
                    u32 r = arr + u32(i) * (b2 ? 8 : 4);
                    if (b2) s += " " + Num(G(r));
                    if (!Text(G(b2 ? r + 4 : r), &t1, r)) return false;
                    s += " " + t1;
                }
                u32 nCode = G(a + (b2 ? 16 : 12));
                Line(nIndent, s + " ; {");
                // The body lies directly behind the record. Checking its length first also keeps
                // next + nCode from wrapping in the call below.
                if (u64(next) + nCode > img.size()) return Bad("body runs off the image", o);
                u32 after;
                if (!Block(next, next + nCode, false, nIndent + 1, nDepth + 1, targets, &after)) return false;
                next += nCode;
                // Left in s so that the common Line call closes the brace at the instruction's own
                // indent.
                s = "}";
                break;
            }
            case KytActionTry: {
                u8 flags = img[a + 12];
                s += " " + Num(flags) + " " + Num(img[a + 15]);
                // With flag 4 the word at a + 16 is not followed as a text offset, and an empty
                // string holds the operand's place.
                if (flags & 4)
                    s += " \"\"";
                else {
                    if (!Text(G(a + 16), &t1, a + 16)) return false;
                    s += " " + t1;
                }
                Line(nIndent, s + " {");
                // The three lengths stand at the start of the record and the three blocks follow
                // it in the same order. An empty block still gets its braces, so the position
                // alone tells which is which.
                for (int b = 0; b < 3; ++b) {
                    u32 n = G(a + u32(b) * 4);
                    if (u64(next) + n > img.size()) return Bad("block runs off the image", o);
                    u32 after;
                    if (!Block(next, next + n, false, nIndent + 1, nDepth + 1, targets, &after)) return false;
                    next += n;
                    Line(nIndent, b < 2 ? "} {" : "}");
                }
                s.clear();
                break;
            }
            }
            break;
        }
        default:
            break;
        }
        if (!s.empty()) Line(nIndent, s);
        o = next;
    }
    *pNext = o;
    return true;
}

// Branch targets are collected by a first walk so labels can be printed.
bool Dumper::Stream(u32 o, int nIndent, std::string* ps) {
    if (o == 0) {
        *ps = "none";
        return true;
    }
    // This walk goes straight through nested bodies, as they lie inline, and notes where
    // instructions start and where branches lead. It reports no errors: it just stops, and Block
    // then checks the same bytes and names the fault.
    std::set<u32> targets, starts;
    u32 p = o, nBlockEnd = 0;
    while (p < img.size()) {
        u32 op = img[p];
        KytOperandKind k = KytActionOperandKind(op);
        if (k == KytOperand_Invalid) break;
        starts.insert(p);
        u32 a = (p + 4) & ~3u;
        if (op == KytActionWith || op == KytActionBranchAlways || op == KytActionBranchIfTrue ||
            op == KytActionBranchIfFalse)
            targets.insert(a + 4 + G(a));
        u32 next = p + 1;
        if (k == KytOperand_Aligned)
            next = a + KytActionRecordSize(op);
        else if (k == KytOperand_Byte)
            next = p + 2;
        else if (k == KytOperand_Word)
            next = p + 3;
        else if (k == KytOperand_DWord)
            next = p + 5;
        u64 nBlock = 0;
        if (op == KytActionDefineFunction) nBlock = G(a + 12);
        if (op == KytActionDefineFunction2) nBlock = G(a + 16);
        if (op == KytActionTry) nBlock = u64(G(a)) + G(a + 4) + G(a + 8);
        // Remembers the furthest end of a nested block, so that an End inside it does not stop the
        // walk. A body of 10 bytes starting at 40 gives 50: an End at 45 is passed over, one at 50
        // ends the stream. The sum is capped to fit 32 bits.
        if (nBlock && next + nBlock > nBlockEnd)
            nBlockEnd = u32(next + nBlock > 0xffffffffu ? 0xffffffffu : next + nBlock);
        if (op == KytActionEnd && p >= nBlockEnd) break;
        p = next;
    }
    // Only targets on instructions become labels; others stay distances.
    for (auto it = targets.begin(); it != targets.end();)
        it = starts.count(*it) ? std::next(it) : targets.erase(it);
    // Block appends to out, but the stream's text must come back in ps so that the caller can put
    // words such as "actions" before it. out is therefore set aside and swapped back afterwards,
    // also when Block fails.
    std::string saved;
    saved.swap(out);
    u32 after;
    bool bOk = Block(o, 0, true, nIndent + 1, 0, targets, &after);
    std::string body;
    body.swap(out);
    out.swap(saved);
    // A start off the four-byte grid is kept as a prefix, since operand padding depends on it: a
    // stream at offset 6 prints "at 2".
    if (!bOk) return false;
    *ps = (o % 4 ? "at " + Num(o % 4) + " " : std::string()) + "{\n" + body +
          std::string(size_t(nIndent) * 4, ' ') + "}";
    return true;
}

// Prints one entry of a frame's control list. Eight bytes, the type and one word, are enough for
// the short kinds; longer kinds check their full size themselves.
bool Dumper::Control(u32 o, int nIndent) {
    if (!Has(o, 8)) return Bad("control outside the image", o);
    u32 t = G(o);
    std::string s;
    switch (t) {
    case 1:
        if (!Stream(G(o + 4), nIndent, &s)) return false;
        Line(nIndent, "actions " + s);
        return true;
    case 2:
        if (!Text(G(o + 4), &s, o + 4)) return false;
        Line(nIndent, "label " + s);
        return true;
    case 3: {
        if (!Has(o, 64)) return Bad("place record outside the image", o);
        std::string l = "place { flags " + Hex(G(o + 4)) + " depth " + Num(S(o + 8)) + " char " +
                        Num(S(o + 12)) + " matrix";
        Floats(o + 16, 6, &l);
        l += " cxform " + Hex(G(o + 40)) + " " + Hex(G(o + 44)) + " ratio " + F(o + 48);
        // Offset 0 means that there is no name, and the word is then left out instead of being
        // printed as an empty text.
        if (G(o + 52)) {
            if (!Text(G(o + 52), &s, o + 52)) return false;
            l += " name " + s;
        }
        l += " clipdepth " + Num(S(o + 56));
        u32 set = G(o + 60);
        if (!set) {
            Line(nIndent, l + " }");
            return true;
        }
        if (!Has(set, 8)) return Bad("event set outside the image", o);
        s32 n = S(set);
        u32 blocks = G(set + 4);
        if (!Array(blocks, n, 12, set)) return false;
        Line(nIndent, l + " events {");
        // Each event entry is twelve bytes: a mask, a number and the offset of its action stream.
        // Stream runs in list order, which keeps the constants numbered in the order they are
        // printed.
        for (s32 i = 0; i < n; ++i) {
            u32 b = blocks + u32(i) * 12;
            if (!Stream(G(b + 8), nIndent + 1, &s)) return false;
            Line(nIndent + 1, "on " + Hex(G(b)) + " " + Num(S(b + 4)) + " " + s);
        }
        Line(nIndent, "} }");
        return true;
    }
    case 4:
        Line(nIndent, "remove " + Num(S(o + 4)));
        return true;
    case 5:
        Line(nIndent, "background " + Hex(G(o + 4)));
        return true;
    case 6:
        Line(nIndent, "sound " + Num(S(o + 4)));
        return true;
    case 7:
        Line(nIndent, "soundstream " + Num(S(o + 4)));
        return true;
    case 8:
        if (!Has(o, 12)) return Bad("init action outside the image", o);
        if (!Stream(G(o + 8), nIndent, &s)) return false;
        Line(nIndent, "initaction " + Num(S(o + 4)) + " " + s);
        return true;
    default:
        // An unknown type keeps its number and the word after it, so the dump can go on.
        Line(nIndent, "control " + Num(t) + " " + Num(S(o + 4)));
        return true;
    }
}

// Reads a frame count and an offset to eight-byte frames, each a count and an offset to a list of
// control offsets. The main animation and sprites both keep this pair eight bytes into their
// record.
bool Dumper::Movie(u32 o, int nIndent) {
    s32 n = S(o);
    u32 frames = G(o + 4);
    if (!Array(frames, n, 8, o)) return false;
    for (s32 f = 0; f < n; ++f) {
        u32 r = frames + u32(f) * 8;
        s32 nc = S(r);
        u32 arr = G(r + 4);
        if (!Array(arr, nc, 4, r)) return false;
        Line(nIndent, "frame {");
        for (s32 c = 0; c < nc; ++c)
            if (!Control(G(arr + u32(c) * 4), nIndent + 1)) return false;
        Line(nIndent, "}");
    }
    return true;
}

bool Dumper::Character(s32 id, u32 o) {
    // Whatever its type, a character needs 64 bytes of image from its start; this covers the fixed
    // fields read below, but not the arrays and texts they point to.
    if (!Has(o, 64)) return Bad("character outside the image", o);
    std::string h = "char " + Num(id) + " ";
    std::string s, l;
    switch (G(o)) {
    case 1:
        l = h + "shape { bounds";
        Floats(o + 8, 4, &l);
        Line(0, l + " }");
        return true;
    case 2: {
        l = h + "text { bounds";
        Floats(o + 8, 4, &l);
        l += " font " + Num(S(o + 24)) + " align " + Num(S(o + 28)) + " colour " + Hex(G(o + 32)) +
             " height " + F(o + 36) + " readonly " + Num(S(o + 40)) + " multiline " + Num(S(o + 44)) +
             " wordwrap " + Num(S(o + 48));
        if (G(o + 52)) {
            if (!Text(G(o + 52), &s, o + 52)) return false;
            l += " text " + s;
        }
        if (G(o + 56)) {
            if (!Text(G(o + 56), &s, o + 56)) return false;
            l += " var " + s;
        }
        Line(0, l + " }");
        return true;
    }
    case 3: {
        l = h + "font {";
        if (G(o + 8)) {
            if (!Text(G(o + 8), &s, o + 8)) return false;
            l += " name " + s;
        }
        s32 n = S(o + 12);
        if (!Array(G(o + 16), n, 4, o)) return false;
        if (n > 0) {
            l += " glyphs";
            for (s32 i = 0; i < n; ++i)
                l += " " + Num(S(G(o + 16) + u32(i) * 4));
            l += " ;";
        }
        Line(0, l + " }");
        return true;
    }
    case 4: {
        Line(0, h + "button {");
        l = "    menu " + Num(S(o + 8)) + " hitrect";
        Floats(o + 12, 4, &l);
        Line(0, l);
        // The triangle count comes before the vertex count in the record, while the two offsets
        // stand the other way round. A vertex is two floats, a triangle three 16-bit indices.
        s32 nv = S(o + 32), nt = S(o + 28);
        if (!Array(G(o + 36), nv, 8, o) || !Array(G(o + 40), nt, 6, o)) return false;
        if (nv > 0) {
            l = "    vertices";
            Floats(G(o + 36), nv * 2, &l);
            Line(0, l + " ;");
        }
        if (nt > 0) {
            l = "    triangles";
            for (s32 i = 0; i < nt * 3; ++i)
                l += " " + Num(BEGet16(&img[G(o + 40) + u32(i) * 2]));
            Line(0, l + " ;");
        }
        s32 nr = S(o + 44);
        if (!Array(G(o + 48), nr, 68, o)) return false;
        for (s32 i = 0; i < nr; ++i) {
            u32 r = G(o + 48) + u32(i) * 68;
            l = "    record " + Num(G(r)) + " " + Num(S(r + 4)) + " " + Num(S(r + 8));
            // Three words and fourteen floats make up the 68 bytes of a record.
            Floats(r + 12, 14, &l);
            Line(0, l);
        }
        s32 nc = S(o + 52);
        if (!Array(G(o + 56), nc, 8, o)) return false;
        for (s32 i = 0; i < nc; ++i) {
            u32 r = G(o + 56) + u32(i) * 8;
            if (!Stream(G(r + 4), 1, &s)) return false;
            Line(1, "cond " + Hex(G(r)) + " " + s);
        }
        if (u32 snd = G(o + 60)) {
            if (!Has(snd, 16)) return Bad("button sounds outside the image", o);
            Line(1, "sounds " + Num(S(snd)) + " " + Num(S(snd + 4)) + " " + Num(S(snd + 8)) + " " +
                        Num(S(snd + 12)));
        }
        Line(0, "}");
        return true;
    }
    case 5:
        Line(0, h + "sprite {");
        if (!Movie(o + 8, 1)) return false;
        Line(0, "}");
        return true;
    case 6:
        Line(0, h + "sound");
        return true;
    case 7:
        Line(0, h + "bitmap");
        return true;
    case 8:
        Line(0, h + "morph " + Num(S(o + 8)) + " " + Num(S(o + 12)));
        return true;
    case 10: {
        l = h + "statictext { bounds";
        Floats(o + 8, 4, &l);
        l += " matrix";
        Floats(o + 24, 6, &l);
        Line(0, l);
        s32 n = S(o + 48);
        if (!Array(G(o + 52), n, 56, o)) return false;
        for (s32 i = 0; i < n; ++i) {
            u32 r = G(o + 52) + u32(i) * 56;
            l = "    record " + Num(S(r));
            // A run is 56 bytes: one word, eleven floats, then the glyph count at 48 and the glyph
            // offset at 52. Each glyph is a pair of 16-bit numbers.
            Floats(r + 4, 11, &l);
            s32 ng = S(r + 48);
            if (!Array(G(r + 52), ng, 4, r)) return false;
            for (s32 g = 0; g < ng; ++g)
                l += " " + Num(BEGet16(&img[G(r + 52) + u32(g) * 4])) + " " +
                     Num(BEGet16(&img[G(r + 52) + u32(g) * 4 + 2]));
            Line(0, l + " ;");
        }
        Line(0, "}");
        return true;
    }
    case 11:
        Line(0, h + "none");
        return true;
    case 12:
        Line(0, h + "video");
        return true;
    default:
        Line(0, h + "type " + Num(G(o)));
        return true;
    }
}

// Checks both headers, then prints the main animation before the characters. That order matters,
// as the constants are numbered by first use. Records are read through offsets, starting from the
// one at byte 20 of the constant file.
bool Dumper::Run(const std::string& name) {
    if (img.size() < 16) return Bad("image shorter than its header", 0);
    if (cf.size() < 32) return Bad("constant file shorter than its header", 0);
    u32 m = BEGet32(&cf[20]);
    if (!Has(m, 64) || G(m) != 9) return Bad("no main animation", 20);
    Line(0, "movie " + name);
    Line(0, "version " + Quote(&img[8], 2));
    Line(0, "period " + Num(G(m + 36)));
    Line(0, "size " + Num(G(m + 28)) + " " + Num(G(m + 32)));
    s32 nChars = S(m + 20);
    u32 table = G(m + 24);
    // The count includes slot 0, which the loop at the end skips, so a table with no characters of
    // its own still has a count of 1.
    if (nChars < 1 || !Array(table, nChars, 4, m)) return Bad("character table outside the image", m);
    Line(0, "characters " + Num(nChars));
    s32 ni = S(m + 40), ne = S(m + 48);
    if (!Array(G(m + 44), ni, 16, m) || !Array(G(m + 52), ne, 8, m)) return false;
    std::string a, b;
    for (s32 i = 0; i < ni; ++i) {
        u32 r = G(m + 44) + u32(i) * 16;
        if (!Text(G(r), &a, r) || !Text(G(r + 4), &b, r + 4)) return false;
        Line(0, "import " + a + " " + b + " " + Num(S(r + 8)));
    }
    for (s32 i = 0; i < ne; ++i) {
        u32 r = G(m + 52) + u32(i) * 8;
        if (!Text(G(r), &a, r)) return false;
        Line(0, "export " + a + " " + Num(S(r + 4)));
    }
    Line(0, "main {");
    if (!Movie(m + 8, 1)) return false;
    Line(0, "}");
    for (s32 id = 1; id < nChars; ++id) {
        u32 o = G(table + u32(id) * 4);
        // An offset of 0 is an unused id and prints nothing.
        if (o && !Character(id, o)) return false;
    }
    // Catches a failure noted by Floats whose result was not looked at on the way.
    return why.empty();
}

} // namespace

// pText is written only on success, so a half-finished dump does not reach the caller.
bool Dump(const std::vector<u8>& image, const std::vector<u8>& constants, const std::string& name,
          std::string* pText, std::string* pError) {
    Dumper d(image, constants);
    if (!d.Run(name)) {
        *pError = d.why.empty() ? "bad file" : d.why;
        return false;
    }
    *pText = d.out;
    return true;
}

} // namespace kytasm
