// mkanim library: description parser, animation-file and container writer,
// skeleton writer, and the dump.
#include "mkanim.h"

#include "Anim.h"
#include "BigEndian.h"
#include "Char.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

namespace mkanim {

namespace {

// The whole token must be a number within lo..hi, otherwise v is left alone. Base 0 accepts "0x10"
// as 16 but also reads "010" as octal 8. A number too big for strtoll is clamped to its limit,
// which lies outside the ranges used in this file and is therefore refused.
bool Num(const std::string& t, long long lo, long long hi, long long* v) {
    if (t.empty()) return false;
    char* end = nullptr;
    const long long x = std::strtoll(t.c_str(), &end, 0);
    if (*end || x < lo || x > hi) return false;
    *v = x;
    return true;
}

// Tokens are parted by white space alone, so the ":" in seq and frame lines must stand by itself.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string t;
    while (in >> t)
        out.push_back(t);
    return out;
}

// The bytes must already exist, as nothing here extends b. Positions are passed as offsets rather
// than pointers because Grow may move the buffer.
void Put16(Bytes& b, u32 at, u16 v) {
    BEPut16(b.data() + at, v);
}
void Put32(Bytes& b, u32 at, u32 v) {
    BEPut32(b.data() + at, v);
}
// Appends n zero bytes and returns the offset where they start. Fields that are not written later
// therefore read as 0, which the writers below use for "absent".
u32 Grow(Bytes& b, u32 n) {
    const u32 at = u32(b.size());
    b.resize(b.size() + n, 0);
    return at;
}
void Align(Bytes& b, u32 a) {
    while (b.size() % a)
        b.push_back(0);
}

// Plug-in block from "plugin ..." tokens starting at i.
bool PlugIn(const std::vector<std::string>& t, size_t i, Bytes* out, std::string* why) {
    long long v;
    // The comma expression stores the reason and then makes the returned value false; the same
    // form is used for errors throughout.
    if (i + 1 >= t.size()) return *why = "plugin needs a kind", false;
    const std::string kind = t[i + 1];
    if (kind == "std") {
        // The count is exact, so nothing may follow the parameters. The block is a 16-bit kind, a
        // 16-bit size that includes this four-byte header, and four parameter bytes: 8 in total.
        if (t.size() != i + 6) return *why = "plugin std P0 P1 P2 P3", false;
        out->assign(8, 0);
        BEPut16(out->data(), 1);
        BEPut16(out->data() + 2, 8);
        for (int k = 0; k < 4; k++) {
            if (!Num(t[i + 2 + k], 0, 255, &v)) return *why = "bad parameter " + t[i + 2 + k], false;
            (*out)[4 + k] = u8(v);
        }
        return true;
    }
    if (kind == "trans") {
        if (t.size() != i + 7) return *why = "plugin trans TYPE FRAMES WEIGHT FILEID ANIM", false;
        out->assign(16, 0);
        BEPut16(out->data(), 2);
        BEPut16(out->data() + 2, 16);
        long long type, frames, file, anim;
        if (!Num(t[i + 2], 0, 65535, &type) || !Num(t[i + 3], 0, 65535, &frames) ||
            !Num(t[i + 5], 0, 65535, &file) || !Num(t[i + 6], 0, 65535, &anim))
            return *why = "bad transition plug-in", false;
        char* end = nullptr;
        const f32 w = std::strtof(t[i + 4].c_str(), &end);
        if (*end) return *why = "bad weight " + t[i + 4], false;
        // The weight is stored as the bit pattern of the float. Copying it into an integer lets
        // BEPut32 fix the byte order whatever the host uses.
        u32 bits;
        std::memcpy(&bits, &w, 4);
        BEPut16(out->data() + 4, u16(type));
        BEPut16(out->data() + 6, u16(frames));
        BEPut32(out->data() + 8, bits);
        BEPut16(out->data() + 12, u16(file));
        BEPut16(out->data() + 14, u16(anim));
        return true;
    }
    if (kind == "raw") {
        if (i + 2 >= t.size() || !Num(t[i + 2], 0, 65535, &v))
            return *why = "plugin raw KIND BYTES...", false;
        // There may be no bytes at all, which gives a block of just the four-byte header. The
        // check above ensures that the subtraction cannot wrap.
        const size_t n = t.size() - (i + 3);
        out->assign(4 + n, 0);
        BEPut16(out->data(), u16(v));
        BEPut16(out->data() + 2, u16(4 + n));
        for (size_t k = 0; k < n; k++) {
            if (!Num(t[i + 3 + k], 0, 255, &v)) return *why = "bad byte " + t[i + 3 + k], false;
            (*out)[4 + k] = u8(v);
        }
        return true;
    }
    return *why = "unknown plug-in kind " + kind, false;
}

s32 FindTok(const std::vector<std::string>& t, const char* word) {
    for (size_t i = 0; i < t.size(); i++)
        if (t[i] == word) return s32(i);
    return -1;
}

} // namespace

// Takes the midpoint of lo..hi and the larger distance from it to either end. For -100..201 the
// midpoint is 101 / 2 = 50 and the range is max(151, 150) = 151. The full s16 span gives midpoint
// 0 and distance 32768, which is cut to 32767 to fit.
void NormFor(s16 lo, s16 hi, s16* avg, s16* rng) {
    const s32 a = (s32(lo) + s32(hi)) / 2;
    s32 r = std::max(s32(hi) - a, a - s32(lo));
    if (r > 32767) r = 32767;
    *avg = s16(a);
    *rng = s16(r);
}

// Scales the distance from avg so that rng becomes 32768, then keeps the top bits of that 16-bit
// field, rounded. With avg 50, rng 151 and 8 bits, the value -100 gives a field of about -32551,
// divided by the step 256 and rounded to -127, stored as 0x81.
u16 Quantise(s16 value, s16 avg, s16 rng, u32 bits) {
    // A zero range would divide by zero below; with zero bits there is nothing to store.
    if (bits == 0 || rng == 0) return 0;
    const f64 field = f64(s32(value) - s32(avg)) * 32768.0 / f64(rng);
    const f64 step = std::ldexp(1.0, 16 - s32(bits));
    f64 q = std::floor(field / step + 0.5);
    // A signed field of this width runs from -lim to lim - 1. A value at avg + rng scales to
    // exactly lim, so 128 becomes 127 at 8 bits; without the clamp it would wrap to the most
    // negative code.
    const f64 lim = std::ldexp(1.0, s32(bits) - 1);
    if (q > lim - 1) q = lim - 1;
    if (q < -lim) q = -lim;
    // The mask keeps the two's complement bits of the field, so PackFrame can OR the result into
    // its accumulator without disturbing the bits already there.
    return u16(s32(q) & ((1 << bits) - 1));
}

// Reads one statement per line into f, which is reset first. anim and trans lines attach to the
// latest state, so their order matters, while checks that span several statements wait until the
// whole text is read. On failure f may hold what was read so far.
bool Parse(const std::string& text, File* f, std::string* why) {
    *f = File{};
    std::istringstream in(text);
    std::string line;
    u32 lineNo = 0;
    long long v;
    auto fail = [&](const std::string& m) {
        *why = "line " + std::to_string(lineNo) + ": " + m;
        return false;
    };
    while (std::getline(in, line)) {
        lineNo++;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        std::vector<std::string> t = Split(line);
        if (t.empty()) continue;
        const std::string& k = t[0];
        // A bare "anim" is a heading and is skipped. It must be tested before the statement chain,
        // where "anim" with a number adds a sequence to the current state.
        if (k == "anim" && t.size() == 1) continue;
        if (k == "model" || k == "filenum") {
            if (t.size() != 2 || !Num(t[1], 0, 65535, &v)) return fail(k + " N");
            (k == "model" ? f->model : f->fileNum) = u16(v);
        } else if (k == "flag") {
            for (size_t i = 1; i < t.size(); i++) {
                if (!Num(t[i], 0, 65535, &v)) return fail("flag VALUE...");
                // Values are ORed together, across several flag lines too. Build adds the bits
                // that follow from the compressed, perstate and table statements.
                f->flags |= u16(v);
            }
        } else if (k == "compressed") {
            if (t.size() != 2 || !Num(t[1], 1, 16, &v)) return fail("compressed BITS (1 to 16)");
            f->compressed = true;
            f->bits = u32(v);
        } else if (k == "joints") {
            // The limit of 63 matches the six bits that DumpFrame reads as the joint count from a
            // frame's first byte.
            if (t.size() != 2 || !Num(t[1], 0, 63, &v)) return fail("joints N (0 to 63)");
            f->joints = u32(v);
        } else if (k == "mirror") {
            // A later mirror line replaces an earlier one. Entry J is the joint that joint J swaps
            // with; the length and range are checked at the end because the joints line may come
            // later.
            f->mirror.clear();
            for (size_t i = 1; i < t.size(); i++) {
                if (!Num(t[i], 0, 63, &v)) return fail("mirror J...");
                f->mirror.push_back(u8(v));
            }
        } else if (k == "perstate") {
            // Frames grouped by state are found through the group table, so this statement
            // switches the table on as well.
            f->perState = f->table = true;
        } else if (k == "table") {
            f->table = true;
        } else if (k == "state") {
            State s;
            if (t.size() < 2 || !Num(t[1], 0, 65535, &v)) return fail("state NUMBER [plugin ...]");
            s.number = u16(v);
            // PlugIn leaves its reason in why, and fail puts the line number in front. Passing
            // *why to fail works because the new text is built in full before it is assigned over
            // the old one.
            if (t.size() > 2 && (t[2] != "plugin" || !PlugIn(t, 2, &s.plugin, why))) return fail(*why);
            f->states.push_back(s);
        } else if (k == "anim") {
            if (f->states.empty()) return fail("anim before any state");
            StAnim a;
            if (t.size() < 2 || !Num(t[1], 0, 65535, &v)) return fail("anim SEQ [plugin ...]");
            a.anim = u16(v);
            if (t.size() > 2 && (t[2] != "plugin" || !PlugIn(t, 2, &a.plugin, why))) return fail(*why);
            f->states.back().anims.push_back(a);
        } else if (k == "trans") {
            if (f->states.empty()) return fail("trans before any state");
            Trans tr;
            long long n[5];
            if (t.size() < 6) return fail("trans TOFILESTATE TOANIM FROMANIM START END [plugin ...]");
            // The numbers fill Trans in the order the line gives them, so this order and the
            // member order of Trans must stay in step.
            for (int i = 0; i < 5; i++)
                if (!Num(t[1 + i], 0, 65535, &n[i])) return fail("bad number " + t[1 + i]);
            tr = {u16(n[0]), u16(n[1]), u16(n[2]), u16(n[3]), u16(n[4]), {}};
            if (t.size() > 6 && (t[6] != "plugin" || !PlugIn(t, 6, &tr.plugin, why))) return fail(*why);
            f->states.back().trans.push_back(tr);
        } else if (k == "seq") {
            Seq s;
            long long ft, fl;
            if (t.size() < 4 || t[3] != ":" || !Num(t[1], 0, 255, &ft) || !Num(t[2], 0, 255, &fl))
                return fail("seq FRAMETIME FLAGS : OPCODES...");
            s.frameTime = u8(ft);
            s.flags = u8(fl);
            for (size_t i = 4; i < t.size(); i++) {
                if (!Num(t[i], 0, 65535, &v)) return fail("bad opcode " + t[i]);
                s.ops.push_back(u16(v));
            }
            f->seqs.push_back(s);
        } else if (k == "frame") {
            Frame fr;
            // The fields before the colon may come in any order, and the tokens after it are
            // angles. Each field's bounds test against colon stops it from taking the ":" or an
            // angle as its value.
            const s32 colon = FindTok(t, ":");
            if (colon < 0) return fail("frame [group G] [hip H] [root X Y Z] [ext E] : ANGLES...");
            for (s32 i = 1; i < colon; i++) {
                if (t[i] == "group" && i + 1 < colon && Num(t[i + 1], 0, 65535, &v)) {
                    fr.group = s32(v);
                    i++;
                } else if (t[i] == "hip" && i + 1 < colon && Num(t[i + 1], -32768, 32767, &v)) {
                    fr.hip = s16(v);
                    i++;
                } else if (t[i] == "ext" && i + 1 < colon && Num(t[i + 1], 0, 255, &v)) {
                    fr.ext = u8(v);
                    i++;
                } else if (t[i] == "root" && i + 3 < colon) {
                    for (int a = 0; a < 3; a++) {
                        // Root values may be written signed or as unsigned 16-bit numbers: both -1
                        // and 0xFFFF are accepted and stored as -1.
                        if (!Num(t[i + 1 + a], -32768, 65535, &v)) return fail("bad root " + t[i + 1 + a]);
                        fr.root[a] = s16(u16(v));
                    }
                    i += 3;
                } else {
                    return fail("bad frame field " + t[i]);
                }
            }
            for (size_t i = size_t(colon) + 1; i < t.size(); i++) {
                if (!Num(t[i], -32768, 32767, &v)) return fail("bad angle " + t[i]);
                fr.angles.push_back(s16(v));
            }
            f->frames.push_back(fr);
        } else {
            return fail("unknown statement " + k);
        }
    }
    // Checked after the loop because the joints line may follow the frames. MakeCmp and PackFrame
    // index the angles by 3 * joints without a test of their own and depend on this.
    for (const Frame& fr : f->frames)
        if (fr.angles.size() != 3 * f->joints)
            return *why = "a frame has " + std::to_string(fr.angles.size()) + " angles, not joints x 3",
                   false;
    // An empty mirror list is allowed and makes each joint its own mirror. Otherwise MakeCmp
    // indexes the list by joint, and uses its entries to index the tables, so both length and
    // range must hold.
    if (!f->mirror.empty() && f->mirror.size() != f->joints)
        return *why = "mirror names every joint once", false;
    for (u8 m : f->mirror)
        if (m >= f->joints) return *why = "mirror joint out of range", false;
    // The emptiness test comes first because back() on an empty list is undefined.
    for (const Seq& s : f->seqs)
        if (s.ops.empty() || (s.ops.back() != 0x8000 && s.ops.back() != 0x8001))
            return *why = "a sequence must end with 0x8000 or 0x8001", false;
    return true;
}

namespace {

// Parallel arrays with n entries, one per angle in frame order. bits is the stored width, and flip
// is the index of the matching angle on the mirrored joint.
struct CmpTables {
    u32 n = 0;
    std::vector<s16> avg, rng;
    std::vector<u8> bits, flip;
};

// Measures the spread of each angle over the given frames. An angle that never changes gets 0
// bits: NormFor then yields that very value as avg with range 0, so it costs nothing in the stream
// and is still recovered exactly.
CmpTables MakeCmp(const File& f, const std::vector<const Frame*>& frames) {
    CmpTables c;
    c.n = 3 * f.joints;
    for (u32 i = 0; i < c.n; i++) {
        // The limits start crossed over so that the first frame sets both. With no frames they
        // would stay crossed, which is why they are set to 0 afterwards.
        s16 lo = 32767, hi = -32768;
        for (const Frame* fr : frames) {
            lo = std::min(lo, fr->angles[i]);
            hi = std::max(hi, fr->angles[i]);
        }
        if (frames.empty()) lo = hi = 0;
        s16 a, r;
        NormFor(lo, hi, &a, &r);
        c.avg.push_back(a);
        c.rng.push_back(r);
        c.bits.push_back(u8(lo == hi ? 0 : f.bits));
        // Angle i belongs to joint i / 3 and keeps its place within the triple. If joint 2 mirrors
        // joint 5, angle 7 is component 1 of joint 2 and maps to 3 * 5 + 1 = 16.
        const u32 j = i / 3;
        c.flip.push_back(u8(3 * (f.mirror.empty() ? j : f.mirror[j]) + i % 3));
    }
    return c;
}

// A packed frame: header, then plain angles or the bit stream.
Bytes PackFrame(const Frame& fr, const File& f, const CmpTables* c) {
    // The header is the joint count, ext, then hip and the three root values as big-endian 16-bit
    // numbers. It is never compressed, even when the angles are.
    Bytes b(ANIM_FRAME_HEADER, 0);
    b[0] = u8(f.joints);
    b[1] = fr.ext;
    BEPut16(b.data() + 2, u16(fr.hip));
    for (int a = 0; a < 3; a++)
        BEPut16(b.data() + 4 + 2 * a, u16(fr.root[a]));
    if (!c) {
        for (s16 v : fr.angles) {
            b.push_back(u8(u16(v) >> 8));
            b.push_back(u8(v));
        }
        return b;
    }
    // Fields are joined with the highest bit first, ignoring byte borders. Fewer than 8 bits are
    // pending before a field of at most 16 is added, so the bits still needed fit easily; spent
    // ones above them are dropped by the u8 cast.
    u64 acc = 0;
    u32 nacc = 0;
    for (u32 i = 0; i < c->n; i++) {
        const u32 nb = c->bits[i];
        // Constant angles are left out of the stream; a reader knows this from their zero width in
        // the bit table.
        if (!nb) continue;
        acc = (acc << nb) | Quantise(fr.angles[i], c->avg[i], c->rng[i], nb);
        nacc += nb;
        while (nacc >= 8) {
            b.push_back(u8(acc >> (nacc - 8)));
            nacc -= 8;
        }
    }
    // The last byte is filled with zeros at its low end. Two 5-bit fields, 10110 and 01101, become
    // 10110011 and then 01000000.
    if (nacc) b.push_back(u8(acc << (8 - nacc)));
    return b;
}

// Writes a compression record and its tables; returns the record's offset.
u32 PutCmp(Bytes& b, const CmpTables& c) {
    // The record is a count followed by five table offsets. It is reserved before its tables, and
    // the offsets are filled in once they are known.
    const u32 rec = Grow(b, 24);
    Put32(b, rec, c.n);
    const u32 avg = Grow(b, 2 * c.n), rng = Grow(b, 2 * c.n);
    const u32 favg = Grow(b, 2 * c.n), frng = Grow(b, 2 * c.n);
    for (u32 i = 0; i < c.n; i++) {
        Put16(b, avg + 2 * i, u16(c.avg[i]));
        Put16(b, rng + 2 * i, u16(c.rng[i]));
        // The second pair of tables holds the averages and ranges of the mirrored angles, already
        // put in this angle's position, so a mirrored pose can use them with the same index.
        Put16(b, favg + 2 * i, u16(c.avg[c.flip[i]]));
        Put16(b, frng + 2 * i, u16(c.rng[c.flip[i]]));
    }
    const u32 bits = Grow(b, 2 * c.n);
    for (u32 i = 0; i < c.n; i++) {
        b[bits + 2 * i] = c.flip[i];
        b[bits + 2 * i + 1] = c.bits[i];
    }
    Align(b, 4);
    Put32(b, rec + 4, c.n ? avg : 0);
    Put32(b, rec + 8, c.n ? rng : 0);
    Put32(b, rec + 12, c.n ? favg : 0);
    Put32(b, rec + 16, c.n ? frng : 0);
    Put32(b, rec + 20, c.n ? bits : 0);
    // A record without values still needs its tables named.
    if (!c.n) {
        // The record's own offset serves as a non-zero value. With a count of 0 no entry is read
        // through it.
        Put32(b, rec + 4, rec);
        Put32(b, rec + 8, rec);
        Put32(b, rec + 20, rec);
    }
    return rec;
}

// Returns 0 for an empty block. No real block can get that offset, because the file header or
// container data already occupies the start of the buffer.
u32 PutPlugIn(Bytes& b, const Bytes& p) {
    if (p.empty()) return 0;
    Align(b, 4);
    const u32 at = Grow(b, u32(p.size()));
    std::memcpy(b.data() + at, p.data(), p.size());
    Align(b, 4);
    return at;
}

} // namespace

// Lays the file out front to back in one buffer: header, states, sequences, compression records
// and frame lists, then frames. Each part is reserved with Grow and its offset is written back
// into the part that refers to it. out is replaced only on success.
bool Build(const File& f, Bytes* out, std::string* why) {
    Bytes b(sizeof(AnimFileFormat_t), 0);
    // Parse already sets both, but the test is repeated here for a File whose perState was set
    // without table.
    const bool table = f.table || f.perState;
    u16 flags = f.flags;
    if (f.compressed) flags |= ANIMFILE_COMPRESSED;
    if (f.perState) flags |= ANIMFILE_PERSTATE;
    if (table) flags |= ANIMFILE_STATETABLE;
    for (const State& s : f.states)
        for (const StAnim& a : s.anims)
            if (a.anim >= f.seqs.size())
                return *why = "a state names sequence " + std::to_string(a.anim), false;
    // These lists point into f.frames, which stays unchanged for the whole call, so the frames are
    // not copied.
    std::vector<std::vector<const Frame*>> groups;
    std::vector<const Frame*> global;
    for (const Frame& fr : f.frames) {
        if (f.perState) {
            if (fr.group < 0) return *why = "per-state frames need a group", false;
            // The list grows to the highest group number seen. Numbers that were skipped leave
            // empty groups, so a group's number remains its position in the table.
            if (size_t(fr.group) >= groups.size()) groups.resize(size_t(fr.group) + 1);
            groups[size_t(fr.group)].push_back(&fr);
        } else {
            global.push_back(&fr);
        }
    }
    // In per-state mode state i refers to group i, so states without frames still need an entry.
    if (f.perState && groups.size() < f.states.size()) groups.resize(f.states.size());
    // The header holds the frame count in 16 bits. In per-state mode this list is empty and the
    // header count is 0; the counts are then in the group table.
    if (global.size() > 65535) return *why = "too many frames", false;
    Put16(b, 0, f.model);
    Put16(b, 2, f.fileNum);
    Put16(b, 4, u16(global.size()));
    Put16(b, 6, flags);

    // States.
    const u32 sl = Grow(b, 4 + 16 * u32(f.states.size()));
    Put32(b, 8, sl);
    Put32(b, sl, u32(f.states.size()));
    for (size_t i = 0; i < f.states.size(); i++) {
        const State& s = f.states[i];
        const u32 d = sl + 4 + 16 * u32(i);
        Put16(b, d, s.number);
        Put16(b, d + 2, f.fileNum);
        const u32 al = Grow(b, 4 + 8 * u32(s.anims.size()));
        const u16 groupIdx = u16(f.perState ? i : 0);
        // Without the state table the pair is stored the other way round.
        Put16(b, al, table ? u16(s.anims.size()) : groupIdx);
        Put16(b, al + 2, table ? groupIdx : u16(s.anims.size()));
        Put32(b, d + 4, al);
        for (size_t k = 0; k < s.anims.size(); k++) {
            Put16(b, al + 4 + 8 * u32(k), s.anims[k].anim);
            // Appending the block may move the buffer, but al and d are offsets and remain valid.
            // A plain pointer into b would not.
            const u32 p = PutPlugIn(b, s.anims[k].plugin);
            Put32(b, al + 4 + 8 * u32(k) + 4, p);
        }
        Put32(b, d + 8, PutPlugIn(b, s.plugin));
        // The list is written even when the state has no transitions, because Dump reads its count
        // without testing the offset.
        const u32 tl = Grow(b, 4 + 16 * u32(s.trans.size()));
        Put32(b, tl, u32(s.trans.size()));
        Put32(b, d + 12, tl);
        for (size_t k = 0; k < s.trans.size(); k++) {
            const Trans& t = s.trans[k];
            const u32 e = tl + 4 + 16 * u32(k);
            Put16(b, e, t.toFileState);
            Put16(b, e + 2, t.toAnim);
            Put16(b, e + 4, t.fromAnim);
            Put16(b, e + 6, t.start);
            Put16(b, e + 8, t.end);
            Put32(b, e + 12, PutPlugIn(b, t.plugin));
        }
    }

    // Sequences.
    const u32 alist = Grow(b, 4 + 4 * u32(f.seqs.size()));
    Put32(b, 12, alist);
    Put32(b, alist, u32(f.seqs.size()));
    for (size_t i = 0; i < f.seqs.size(); i++) {
        const Seq& s = f.seqs[i];
        // The opcode count is split between two bytes, low at 1 and high at 3, with the flags
        // between them. For 300 opcodes (0x012C) they hold 0x2C and 0x01.
        const u32 q = Grow(b, 4 + 2 * u32(s.ops.size()));
        b[q] = s.frameTime;
        b[q + 1] = u8(s.ops.size());
        b[q + 2] = s.flags;
        b[q + 3] = u8(s.ops.size() >> 8);
        for (size_t k = 0; k < s.ops.size(); k++)
            Put16(b, q + 4 + 2 * u32(k), s.ops[k]);
        // An odd number of opcodes ends two bytes short of a multiple of four; with 3 opcodes the
        // entry is 10 bytes and is padded to 12.
        Align(b, 4);
        Put32(b, alist + 4 + 4 * u32(i), q);
    }

    // Compression records, frame lists, then the frames (entries point forward).
    CmpTables gcmp;
    // Sized to the number of groups before any table is made. The tables are kept because the
    // frames packed below must use the same averages, ranges and widths as the written records.
    std::vector<CmpTables> cmps(groups.size());
    if (f.compressed && !f.perState) {
        gcmp = MakeCmp(f, global);
        Put32(b, 20, PutCmp(b, gcmp));
    }
    u32 groupTable = 0;
    std::vector<u32> groupLists(groups.size(), 0);
    if (table) {
        // The count is stored apart from the group array. When table is set without per-state
        // frames, the count is 0 and the array's offset stays 0.
        const u32 cnt = Grow(b, 4);
        Put32(b, 24, cnt);
        Put32(b, cnt, u32(groups.size()));
        if (!groups.empty()) {
            groupTable = Grow(b, 12 * u32(groups.size()));
            Put32(b, 28, groupTable);
        }
        for (size_t g = 0; g < groups.size(); g++) {
            // A group entry is 12 bytes: frame count, offset of the frame list, offset of the
            // compression record. An empty group keeps a list offset of 0 but still gets a record
            // when the file is compressed.
            Put32(b, groupTable + 12 * u32(g), u32(groups[g].size()));
            if (f.compressed) {
                cmps[g] = MakeCmp(f, groups[g]);
                Put32(b, groupTable + 12 * u32(g) + 8, PutCmp(b, cmps[g]));
            }
            if (!groups[g].empty()) {
                groupLists[g] = Grow(b, 4 * u32(groups[g].size()));
                Put32(b, groupTable + 12 * u32(g) + 4, groupLists[g]);
            }
        }
    }
    u32 gl = 0;
    if (!global.empty()) {
        gl = Grow(b, 4 * u32(global.size()));
        Put32(b, 16, gl);
    }
    // Either this loop or the one after it has work, since frames went to global or to groups
    // depending on perState. Packed frames follow each other without padding; the file is aligned
    // once at the end.
    for (size_t i = 0; i < global.size(); i++) {
        const Bytes fr = PackFrame(*global[i], f, f.compressed ? &gcmp : nullptr);
        const u32 at = Grow(b, u32(fr.size()));
        std::memcpy(b.data() + at, fr.data(), fr.size());
        Put32(b, gl + 4 * u32(i), at);
    }
    for (size_t g = 0; g < groups.size(); g++)
        for (size_t i = 0; i < groups[g].size(); i++) {
            const Bytes fr = PackFrame(*groups[g][i], f, f.compressed ? &cmps[g] : nullptr);
            const u32 at = Grow(b, u32(fr.size()));
            std::memcpy(b.data() + at, fr.data(), fr.size());
            Put32(b, groupLists[g] + 4 * u32(i), at);
        }
    Align(b, 4);
    *out = std::move(b);
    return true;
}

// Wraps finished animation files in one of two containers. The old one puts a short header
// directly before each file; the new one starts with a directory of all files and may have a
// zero-filled camera block in front.
bool BuildBig(bool newFormat, const std::vector<Bytes>& files, u32 camBlock, Bytes* out, std::string* why) {
    Bytes b;
    // This check also makes it valid to read the 16-bit model number from the start of each file
    // below.
    for (const Bytes& f : files)
        if (f.size() < sizeof(AnimFileFormat_t)) return *why = "an input is not an animation file", false;
    if (!newFormat) {
        if (camBlock) return *why = "the old container has no camera block", false;
        b.resize(16, 0);
        Put32(b, 0, 0x414E494D); // "ANIM"
        Put32(b, 4, 16);
        Put32(b, 8, 1);
        Put32(b, 12, u32(files.size()));
        for (const Bytes& f : files) {
            const u32 h = Grow(b, 8);
            Put32(b, h, BEGet16(f.data()));
            const u32 at = Grow(b, u32(f.size()));
            std::memcpy(b.data() + at, f.data(), f.size());
            Align(b, 4);
            // The stored size includes the padding. A 30-byte file whose data starts at 24 ends at
            // 54, is padded to 56 and is recorded as 32 bytes, so adding the size leads straight
            // to the next header.
            Put32(b, h + 4, u32(b.size()) - at);
        }
        *out = std::move(b);
        return true;
    }
    // The container is built in a buffer of its own because its offsets count from its header.
    // Putting a camera block in front later leaves them unchanged.
    Bytes c(16 + 32 * files.size(), 0);
    Put32(c, 0, 0x414E494D);
    Put32(c, 4, 16);
    Put32(c, 8, 2);
    Put32(c, 12, u32(files.size()));
    for (size_t i = 0; i < files.size(); i++) {
        const u32 e = 16 + 32 * u32(i);
        Put32(c, e, BEGet16(files[i].data()));
        std::memcpy(c.data() + e + 4, "BFCM", 4);
        // Taken before the data is appended, since it serves both as the file's offset and as the
        // start for measuring its padded size.
        const u32 at = u32(c.size());
        c.insert(c.end(), files[i].begin(), files[i].end());
        Align(c, 4);
        Put32(c, e + 8, u32(c.size()) - at);
        Put32(c, e + 12, at);
        Put32(c, e + 16, BEGet16(files[i].data()));
        std::memcpy(c.data() + e + 20, "BFFM", 4);
    }
    if (camBlock) {
        // The leading word holds the size of the camera block without counting itself, so the
        // container begins at 4 + camBlock.
        b.resize(4 + camBlock, 0);
        Put32(b, 0, camBlock);
    }
    b.insert(b.end(), c.begin(), c.end());
    *out = std::move(b);
    return true;
}

/* ---- Skeletons ---- */

bool ParseSkel(const std::string& text, Skel* s, std::string* why) {
    *s = Skel{};
    std::istringstream in(text);
    std::string line;
    u32 lineNo = 0;
    long long v;
    // Maps a joint's name to its index. A parent must already be in the map, so it always has a
    // lower index than its children; BuildSkel depends on that order.
    std::map<std::string, s32> names;
    while (std::getline(in, line)) {
        lineNo++;
        const size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        const std::vector<std::string> t = Split(line);
        if (t.empty() || (t[0] == "skel" && t.size() == 1)) continue;
        auto fail = [&](const std::string& m) {
            *why = "line " + std::to_string(lineNo) + ": " + m;
            return false;
        };
        if (t[0] == "id") {
            if (t.size() != 2 || !Num(t[1], 0, 0xFFFFFFFFll, &v)) return fail("id N");
            s->id = u32(v);
        } else if (t[0] == "joint") {
            // joint NAME PARENT X Y Z [ref A B C]
            if (t.size() != 6 && t.size() != 10) return fail("joint NAME PARENT|- X Y Z [ref A B C]");
            Joint j;
            j.name = t[1];
            // BuildSkel gives a name 16 bytes, so 15 characters leave room for the closing zero.
            // Duplicates are refused because parents are looked up by name.
            if (j.name.size() > 15 || names.count(j.name))
                return fail("joint names are unique, at most 15 characters");
            if (t[2] == "-")
                j.parent = -1;
            else if (names.count(t[2]))
                j.parent = names[t[2]];
            else
                return fail("unknown parent " + t[2]);
            for (int a = 0; a < 3; a++) {
                char* end = nullptr;
                j.pos[a] = std::strtof(t[3 + a].c_str(), &end);
                if (*end) return fail("bad position " + t[3 + a]);
            }
            if (t.size() == 10) {
                if (t[6] != "ref") return fail("expected ref");
                for (int a = 0; a < 3; a++) {
                    if (!Num(t[7 + a], -32768, 32767, &v)) return fail("bad angle " + t[7 + a]);
                    j.ref[a] = s16(v);
                }
            }
            // The index is the list's size before the joint is added. Registering the name after
            // the parent lookup also keeps a joint from naming itself as parent.
            names[j.name] = s32(s->joints.size());
            s->joints.push_back(j);
        } else {
            return fail("unknown statement " + t[0]);
        }
    }
    if (s->joints.empty() || s->joints.size() > CHAR_MAX_JOINTS) return *why = "1 to 64 joints", false;
    // Each comparison adds 1 for a joint without a parent. BuildSkel starts its tree pass at joint
    // 1, so a second root would make it index with -1.
    u32 roots = 0;
    for (const Joint& j : s->joints)
        roots += j.parent < 0;
    if (roots != 1 || s->joints[0].parent >= 0) return *why = "exactly one root, the first joint", false;
    return true;
}

// Writes the fixed part with positions and reference angles, then the linked nodes, then the list
// of nodes with names. Expects what ParseSkel ensures: joint 0 is the single root and parents come
// before children.
bool BuildSkel(const Skel& s, Bytes* out, std::string* why) {
    const u32 n = u32(s.joints.size());
    if (!n || n > CHAR_MAX_JOINTS) return *why = "1 to 64 joints", false;
    // The fixed part has room for CHAR_MAX_JOINTS joints and starts as zeros, so unused places
    // stay 0. Joint entries begin at 16 with 16 bytes each; for 64 joints they end at 1040, where
    // the reference angles begin.
    Bytes b(sizeof(CharSkel_t), 0);
    Put32(b, 0, s.id);
    Put16(b, 6, u16(n));
    std::vector<std::vector<u32>> kids(n);
    std::vector<u32> level(n, 0);
    // One pass is enough for the levels, because a parent's level has been set before its children
    // are reached.
    for (u32 i = 1; i < n; i++) {
        kids[u32(s.joints[i].parent)].push_back(i);
        level[i] = level[u32(s.joints[i].parent)] + 1;
    }
    for (u32 i = 0; i < n; i++) {
        const u32 bone = 16 + 16 * i;
        for (int a = 0; a < 3; a++) {
            u32 bits;
            std::memcpy(&bits, &s.joints[i].pos[a], 4);
            Put32(b, bone + 4 * a, bits);
        }
        // A missing parent, -1, is stored as 0xFFFF.
        Put16(b, bone + 12, u16(s16(s.joints[i].parent)));
        for (int a = 0; a < 3; a++)
            Put16(b, 1040 + 6 * i + 2 * a, u16(s.joints[i].ref[a]));
    }
    // Nodes in joint order; a leaf keeps one child slot holding 0.
    std::vector<u32> node(n);
    // All nodes are placed before any are linked. Parents link to children that come later, and
    // those offsets are not known until this loop ends.
    for (u32 i = 0; i < n; i++) {
        const u32 nk = u32(kids[i].size());
        node[i] = Grow(b, 8 + 4 * (nk ? nk : 1));
        b[node[i]] = u8(nk);
        b[node[i] + 1] = u8(level[i]);
        b[node[i] + 2] = u8(i);
    }
    for (u32 i = 0; i < n; i++) {
        // The root has no parent and links to itself, so the parent field holds a valid node
        // offset for every joint.
        Put32(b, node[i] + 4, node[s.joints[i].parent < 0 ? i : u32(s.joints[i].parent)]);
        for (size_t k = 0; k < kids[i].size(); k++)
            Put32(b, node[i] + 8 + 4 * u32(k), node[kids[i][k]]);
    }
    Put32(b, 8, node[0]);
    // Each entry takes 20 bytes: the node's offset and a 16-byte name. Copying just the name's
    // characters is enough, since the zero fill from Grow ends it.
    const u32 list = Grow(b, 20 * n);
    Put32(b, 12, list);
    for (u32 i = 0; i < n; i++) {
        Put32(b, list + 20 * i, node[i]);
        std::memcpy(b.data() + list + 20 * i + 4, s.joints[i].name.c_str(), s.joints[i].name.size());
    }
    *out = std::move(b);
    return true;
}

/* ---- Dump ---- */

namespace {

std::string Hex(const u8* p, u32 n) {
    std::string s;
    char buf[4];
    for (u32 i = 0; i < n; i++) {
        std::snprintf(buf, sizeof buf, "%02x", p[i]);
        s += buf;
    }
    return s;
}

// Gives an empty string when there is no block, so callers can append the result untested. The hex
// includes the block's header, at least its four bytes; this is output for reading and not the
// form that PlugIn accepts.
std::string PlugText(const AnimFilePluginData_t* p) {
    if (!p) return "";
    const u32 n = p->DataSize;
    return " plugin " + std::to_string(u32(p->PlugInNum)) + " " +
           Hex(reinterpret_cast<const u8*>(p), n < 4 ? 4 : n);
}

// Prints the header fields and then the angles, unpacked through cmp if it is given or read as
// plain 16-bit values if not. unusable marks a compressed file without a record: the field widths
// are then unknown, so the angles are not printed.
void DumpFrame(std::string& o, const u8* fr, const AnimCmpInfo_t* cmp, bool unusable) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "joints %u ext 0x%02x hip %d root %d %d %d :", fr[0] & 0x3F, fr[1],
                  s16(BEGet16(fr + 2)), s16(BEGet16(fr + 4)), s16(BEGet16(fr + 6)), s16(BEGet16(fr + 8)));
    o += buf;
    if (unusable) {
        o += " (no compression record)\n";
        return;
    }
    s16 v[ANIM_MAX_DOFS];
    u32 n;
    if (cmp) {
        // Same arithmetic as the engine: fields dequantised with Norm.
        const auto* bits = cmp->pBitTable.Get<const AnimBitEntry_t>();
        const auto* avg = cmp->Norm.pAvgTable.Get<const BEU16>();
        const auto* rng = cmp->Norm.pRngTable.Get<const BEU16>();
        n = cmp->NumDOFs;
        u32 bit = 0;
        const u8* data = fr + ANIM_FRAME_HEADER;
        // Reads the fields back in the order PackFrame wrote them, highest bit first, with bit
        // running on across byte borders. A width of 0 uses no bits and leaves the average as the
        // result.
        for (u32 i = 0; i < n; i++) {
            u32 raw = 0;
            for (u32 k = 0; k < bits[i].NumBits; k++, bit++)
                raw = (raw << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
            // Moves the field to the top of 16 bits so that its sign is right, then scales it by
            // the range. With avg 50 and range 151, the 8-bit code 0x81 becomes -32512, then -150
            // after the shift, giving -100. The top code 0x7F gives 199 where 201 was stored,
            // which is the loss from clamping and rounding.
            const s16 field = bits[i].NumBits ? s16(u16(raw << (16 - bits[i].NumBits))) : 0;
            v[i] = s16(u16(u32(s32(s16(u16(avg[i]))) + ((s32(field) * s32(s16(u16(rng[i])))) >> 15))));
        }
    } else {
        n = 3u * (fr[0] & 0x3F);
        for (u32 i = 0; i < n; i++)
            v[i] = s16(BEGet16(fr + ANIM_FRAME_HEADER + 2 * i));
    }
    for (u32 i = 0; i < n; i++)
        o += " " + std::to_string(v[i]);
    o += "\n";
}

// Prints nothing when there is no record, so Dump can call it for uncompressed files too.
void DumpCmp(std::string& o, const AnimCmpInfo_t* c, const char* indent) {
    if (!c) return;
    const u32 n = c->NumDOFs;
    const auto* bits = c->pBitTable.Get<const AnimBitEntry_t>();
    const auto* avg = c->Norm.pAvgTable.Get<const BEU16>();
    const auto* rng = c->Norm.pRngTable.Get<const BEU16>();
    o += std::string(indent) + "compression dofs " + std::to_string(n) + "\n";
    for (u32 i = 0; i < n; i++)
        o += std::string(indent) + "  dof " + std::to_string(i) + " bits " + std::to_string(bits[i].NumBits) +
             " mirror " + std::to_string(bits[i].HFlipIndex) + " avg " + std::to_string(s16(u16(avg[i]))) +
             " range " + std::to_string(s16(u16(rng[i]))) + "\n";
}

} // namespace

// Relocates a copy of the file and walks it through the engine's own accessors, so the text shows
// what the engine would find. Relocation changes the data in place, which is why the input is
// copied first.
bool Dump(const Bytes& in, std::string* out, std::string* why) {
    Bytes b = in;
    auto* f = reinterpret_cast<AnimFileFormat_t*>(b.data());
    if (b.size() < sizeof(AnimFileFormat_t)) return *why = "too short for an animation file", false;
    // The flags are read from the untouched input, so the printed value is the stored one whatever
    // relocation does to the copy.
    const u16 stored = BEGet16(in.data() + 6);
    AnimFileSetCustomRelocateFunc(AnimExtnRelocateFile);
    const u32 st = AnimFileRelocate(f, u32(b.size()));
    // The hook is a global setting. It is cleared before the result is tested, so that a refused
    // file does not leave it in place.
    AnimFileSetCustomRelocateFunc(nullptr);
    if (st) return *why = "refused: offsets or counts outside the file, or values beyond the pose", false;
    std::string& o = *out;
    char buf[200];
    std::snprintf(buf, sizeof buf, "model %u\nfilenum %u\nflags 0x%04x\nframes %u\n", u32(f->ModelNum),
                  u32(f->FileNum), stored, u32(f->NumFrames));
    // Assigning here discards whatever the caller's string held; everything after this appends.
    o = buf;
    const bool compressed = f->FileFormat & ANIMFILE_COMPRESSED;
    for (u32 i = 0, n = AnimFileGetNumStates(f); i < n; i++) {
        const AnimEmotStateDef_t* d = AnimFileGetStateDef(f, i);
        std::snprintf(buf, sizeof buf, "state %u (0x%04x) file %u", u32(d->State), u32(d->State),
                      u32(d->FileNum));
        o += buf + PlugText(d->pStatePlugInData.Get<const AnimFilePluginData_t>()) + "\n";
        const auto* al = d->pStateAnimList.Get<const AnimEmotStAnimList_t>();
        o += "  group " + std::to_string(u32(al->uGlobalFrameGroupIndex)) + "\n";
        for (u32 k = 0; k < al->NumAnimsInState; k++)
            o += "  anim " + std::to_string(u32(al->Anims[k].AnimNum)) +
                 PlugText(al->Anims[k].pAnimStateData.Get<const AnimFilePluginData_t>()) + "\n";
        const auto* tl = d->pTransList.Get<const AnimTranTransitionList_t>();
        for (u32 k = 0; k < tl->NumTrans; k++) {
            const AnimTransTransition_t& t = tl->Trans[k];
            std::snprintf(buf, sizeof buf, "  trans to 0x%04x anim %u from %u frames %u..%u",
                          u32(t.ToFileState), u32(t.ToAnim), u32(t.FromAnim), u32(t.FromAnimFrameStart),
                          u32(t.FromAnimFrameEnd));
            o += buf + PlugText(t.pTransPlugInData.Get<const AnimFilePluginData_t>()) + "\n";
        }
    }
    for (u32 i = 0, n = AnimFileGetNumAnims(f); i < n; i++) {
        const AnimSeqFrameList_t* s = AnimFileGetAnimation(f, i);
        std::snprintf(buf, sizeof buf, "seq %u frametime %u flags 0x%02x :", i, u32(s->FrameTime),
                      u32(s->Flags));
        o += buf;
        const u32 ops = AnimSeqMeasure(s, 0xFFFF);
        for (u32 k = 0; k < ops; k++) {
            std::snprintf(buf, sizeof buf, " 0x%04x", u32(s->Opcodes[k]));
            o += buf;
        }
        o += "\n";
    }
    // Without per-state frames there is one optional record and one frame list for the file, and
    // 0xFFFF is passed where the other branch gives a group number.
    if (!(f->FileFormat & ANIMFILE_PERSTATE)) {
        const AnimCmpInfo_t* c = AnimFileGetCmpInfo(f, 0xFFFF);
        DumpCmp(o, c, "");
        for (u32 i = 0; i < f->NumFrames; i++) {
            o += "frame " + std::to_string(i) + " ";
            // The last argument is true when the flags say compressed but no record was found;
            // DumpFrame would otherwise take the bit stream for plain angles.
            DumpFrame(o, AnimFileGetFramePerState(f, 0, 0, u16(i), 0xFFFF), c, compressed && !c);
        }
    } else {
        const u32 groups = *f->pNumGlobalFramesList.Get<BEU32>();
        // Frame numbers restart at 0 in each group, and each group is unpacked with its own
        // record.
        for (u32 g = 0; g < groups; g++) {
            const auto* e = AnimFileGetGroup(f, g);
            o += "group " + std::to_string(g) + " frames " + std::to_string(u32(e->uNumFrames)) + "\n";
            const AnimCmpInfo_t* c = AnimFileGetCmpInfo(f, u16(g));
            DumpCmp(o, c, "  ");
            for (u32 i = 0; i < e->uNumFrames; i++) {
                o += "  frame " + std::to_string(i) + " ";
                DumpFrame(o, AnimFileGetFramePerState(f, 0, 0, u16(i), u16(g)), c, compressed && !c);
            }
        }
    }
    return true;
}

} // namespace mkanim
