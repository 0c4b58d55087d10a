// mkpsys: the particle parameter file's writer and reader over one table of
// fields in file order, so both walk the same layout.
#include "mkpsys.h"

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace mkpsys {

u32 Bits(f32 v) {
    return std::bit_cast<u32>(v);
}
f32 Float(u32 bits) {
    return std::bit_cast<f32>(bits);
}
// Compares as text, not as a number: "1.0" is a prefix of "1.0b" and so sorts below it, as does
// "1.0a", while "1.0b" itself and "1.1" select the current layout. Build, Read and Describe all
// decide by this test.
bool IsOld(const std::string& version) {
    return std::strcmp(version.c_str(), "1.0b") < 0;
}

namespace {

// U8, U16 and U32 give the width in the file; ENUM, EMITTER and COLLIDER values take four bytes
// each. RAMP is the one kind whose size varies, so its table count is 0 and Build and Read work
// the size out.
enum Kind { TEXT, U8, U16, U32, F32, ENUM, RAMP, EMITTER, COLLIDER };

// In these lists the position is the stored number, so "throttle" is 1, and Describe and Parse
// stop at the closing nullptr. Inserting a name before the end would change the meaning of
// existing files.
const char* const kController[] = {"self", "throttle", "damage", nullptr};
const char* const kTerm[] = {"none", "timed", "emission", nullptr};
const char* const kMotion[] = {"solid", "gas", nullptr};
const char* const kRender[] = {"point", "bitmap", nullptr};
const char* const kBlend[] = {"alpha", "additive", "blend", nullptr};
const char* const kInterp[] = {"none", "linear", "smooth", nullptr};
const char* const kEmitter[] = {"point", "directed", "cone", "lineseg", nullptr};
const char* const kCollision[] = {"none", "ground", "plane", nullptr};

// The walkers cast what at returns without a check, so kind must suit the member: std::string for
// TEXT, f32 for F32 and u32 for the integer kinds, even those stored in one or two bytes. For RAMP
// the pointer goes unused and Desc::nodes is reached directly.
struct Field {
    const char* name;
    Kind kind;
    u32 count;                // values (TEXT: bytes of the field)
    void* (*at)(Desc&);       // the first value
    const char* const* names; // ENUM
};

// The member's name becomes the keyword of the text format as well, so renaming a member of Desc
// changes which descriptions Parse accepts. The lambda captures nothing, which lets it convert to
// the plain function pointer in Field.
#define FLD(member, kind, count)                                                                             \
    {                                                                                                        \
#member, kind, count, [](Desc & d) -> void* { return &d.member; }, nullptr                           \
    }
#define ENM(member, names)                                                                                   \
    {                                                                                                        \
#member, ENUM, 1, [](Desc & d) -> void* { return &d.member; }, names                                 \
    }

// version must come first and numColors before ramp, since Read needs both to know the ramp's
// size. Nothing is aligned: the fields before the ramp add up to 8 + 32 + 6 * 4 + 1 + 40 + 1 + 4 +
// 2 = 112 bytes, and the ramp starts there.
const Field kFields[] = {
    FLD(version, TEXT, 8),
    FLD(name, TEXT, 32),
    ENM(controllerType, kController),
    ENM(termCond, kTerm),
    FLD(termVal, F32, 1),
    ENM(motionType, kMotion),
    ENM(renderType, kRender),
    ENM(blendType, kBlend),
    FLD(useLocalXform, U8, 1),
    FLD(localTrans, F32, 3),
    FLD(localRot, F32, 3),
    FLD(color, F32, 4),
    FLD(useColorRamp, U8, 1),
    ENM(interpType, kInterp),
    FLD(numColors, U16, 1),
    {"ramp", RAMP, 0, [](Desc& d) -> void* { return &d.nodes; }, nullptr},
    FLD(mass, F32, 1),
    FLD(bouyancy, F32, 1),
    FLD(gravMul, F32, 1),
    FLD(useRoll, U8, 1),
    FLD(rollStartRange, F32, 1),
    FLD(rollBaseSpeed, F32, 1),
    FLD(rollSpeedRange, F32, 1),
    FLD(sizeBase, F32, 1),
    FLD(sizeRange, F32, 1),
    FLD(particlesPerSec, F32, 1),
    FLD(useParticleLimit, U8, 1),
    FLD(particleLimit, U32, 1),
    FLD(speed, F32, 1),
    FLD(speedRange, F32, 1),
    FLD(useMotionBlur, U8, 1),
    FLD(motionBlurLength, F32, 1),
    FLD(motionBlurSamples, U16, 1),
    FLD(motionSampleFade, F32, 1),
    FLD(dPPS, F32, 1),
    FLD(minPPS, F32, 1),
    FLD(maxPPS, F32, 1),
    FLD(minSpeed, F32, 1),
    FLD(maxSpeed, F32, 1),
    FLD(lifespanMin, U32, 1),
    FLD(lifespanMax, U32, 1),
    FLD(diffusion, U8, 1),
    FLD(diffusionGrowth, F32, 1),
    FLD(useFade, U8, 1),
    FLD(fadeIn, F32, 1),
    FLD(fadeOut, F32, 1),
    ENM(emitterType, kEmitter),
    {"emitter", EMITTER, 64, [](Desc& d) -> void* { return d.emitter; }, nullptr},
    FLD(randEmitVel, U8, 1),
    FLD(randEVVec, F32, 3),
    FLD(useSpeedComp, U8, 1),
    FLD(speedCompCoef, F32, 1),
    ENM(collisionType, kCollision),
    {"collider", COLLIDER, 32, [](Desc& d) -> void* { return d.collider; }, nullptr},
    FLD(elasticity, F32, 1),
    FLD(texName, TEXT, 32),
    FLD(playSpeed, U16, 1),
};

#undef FLD
#undef ENM

// ---------------------------------------------------------------- binary

struct Out {
    Bytes* b;
    bool big;
    // Writes the low n bytes of v, n at most 4. For v = 0x1234 and n = 2 the big-endian shifts are
    // 8 and 0, giving 12 34; the little-endian ones are 0 and 8, giving 34 12.
    void Put(u32 v, u32 n) {
        for (u32 i = 0; i < n; i++) {
            const u32 shift = big ? 8 * (n - 1 - i) : 8 * i;
            b->push_back(u8(v >> shift));
        }
    }
    // Pads with zeros to n bytes. Build has already held the text to n - 1 characters, so at least
    // one zero ends it.
    void Text(const std::string& s, u32 n) {
        for (u32 i = 0; i < n; i++)
            b->push_back(i < s.size() ? u8(s[i]) : 0);
    }
};

struct In {
    const Bytes& b;
    bool big;
    size_t at = 0;
    bool Get(u32 n, u32* v) {
        // at moves only after a check like this one, so it never passes b.size() and the unsigned
        // subtraction cannot wrap. When too few bytes are left, neither at nor *v changes.
        if (b.size() - at < n) return false;
        *v = 0;
        for (u32 i = 0; i < n; i++) {
            const u32 shift = big ? 8 * (n - 1 - i) : 8 * i;
            *v |= u32(b[at + i]) << shift;
        }
        at += n;
        return true;
    }
    bool Text(std::string* s, u32 n) {
        if (b.size() - at < n) return false;
        const char* p = reinterpret_cast<const char*>(&b[at]);
        s->assign(p, strnlen(p, n - 1)); // an unterminated text is cut at its field's end
        // The whole field is skipped whatever the length of the text, which keeps later fields in
        // step; bytes after the first zero are not kept.
        at += n;
        return true;
    }
};

u32 Width(Kind k) {
    return k == U8 ? 1 : k == U16 ? 2 : 4;
}

// ---------------------------------------------------------------- text

std::string Word(u32 bits) {
    const f32 v = Float(bits);
    char buf[32];
    // Nine significant digits are enough to bring a finite f32 back: 0.1f prints as 0.100000001.
    // The text is still read back and compared bit by bit; a mismatch, an infinity or a NaN is
    // written as hex instead.
    std::snprintf(buf, sizeof buf, "%.9g", double(v));
    if (std::isfinite(v) && Bits(f32(std::strtod(buf, nullptr))) == bits) return buf;
    std::snprintf(buf, sizeof buf, "0x%08x", bits);
    return buf;
}

// Hex digits are the raw bits and anything else is a number, so "1" and "0x3f800000" give the same
// word. The integer word 1 has to be written as 0x00000001 or as the denormal that Word prints for
// it.
bool ParseWord(const std::string& s, u32* bits) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        const unsigned long long v = std::strtoull(s.c_str(), &end, 16);
        if (*end || errno || v > 0xFFFFFFFFull) return false;
        *bits = u32(v);
        return true;
    }
    // Through a double, as Word checks its text: denormals are numbers too.
    const double v = std::strtod(s.c_str(), &end);
    if (*end || (errno == ERANGE && std::isinf(v))) return false;
    *bits = Bits(f32(v));
    return true;
}

// Base 0 takes decimal, 0x hex and a leading 0 as octal, so "010" is 8. The minus sign is refused
// up front because strtoull accepts it and wraps the value round.
bool ParseUnsigned(const std::string& s, u32 max, u32* out) {
    if (s.empty() || s[0] == '-') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), &end, 0);
    if (*end || errno || v > max) return false;
    *out = u32(v);
    return true;
}

u32 MaxOf(Kind k) {
    return k == U8 ? 0xFF : k == U16 ? 0xFFFF : 0xFFFFFFFFu;
}

} // namespace

// ---------------------------------------------------------------- build and read

bool Build(const Desc& desc, bool bigEndian, Bytes* out, std::string* why) {
    Desc d = desc;
    const bool old = IsOld(d.version);
    if (d.version.size() > 7) return *why = "version: at most 7 characters", false;
    if (d.name.size() > 31) return *why = "name: at most 31 characters", false;
    if (d.texName.size() > 31) return *why = "texName: at most 31 characters", false;
    if (d.numColors > 32) return *why = "numColors: at most 32", false;
    if (d.nodes.size() > 32) return *why = "at most 32 nodes", false;
    // In the current layout numColors is all a reader has to find the ramp's end, so a wrong count
    // would shift every later field. The old ramp has a fixed size, and there the two may differ.
    if (!old && d.nodes.size() != d.numColors)
        return *why = "numColors must match the nodes (" + std::to_string(d.nodes.size()) + ")", false;
    Bytes b;
    Out o = {&b, bigEndian};
    for (const Field& f : kFields) {
        void* p = f.at(d);
        switch (f.kind) {
        case TEXT:
            o.Text(*static_cast<std::string*>(p), f.count);
            break;
        case U8:
        case U16:
        case U32:
            for (u32 i = 0; i < f.count; i++)
                o.Put(static_cast<u32*>(p)[i], Width(f.kind));
            break;
        case ENUM:
            o.Put(*static_cast<u32*>(p), 4);
            break;
        case F32:
            for (u32 i = 0; i < f.count; i++)
                o.Put(Bits(static_cast<f32*>(p)[i]), 4);
            break;
        case RAMP: {
            // The old ramp is 2 + 128 + 32 * 16 = 642 bytes whatever the number of nodes; the
            // current one is 16 per node, so 48 for three.
            if (old) {
                o.Put(d.rampPad, 2);
                b.insert(b.end(), 128, 0);
            }
            const u32 n = old ? 32 : d.numColors;
            for (u32 i = 0; i < n; i++) {
                const Node z = i < d.nodes.size() ? d.nodes[i] : Node{};
                o.Put(Bits(z.pos), 4);
                o.Put(Bits(z.r), 4);
                o.Put(Bits(z.g), 4);
                o.Put(Bits(z.b), 4);
            }
            break;
        }
        case EMITTER:
        case COLLIDER:
            for (u32 i = 0; i < f.count; i++)
                o.Put(static_cast<u32*>(p)[i], 4);
            break;
        }
    }
    *out = std::move(b);
    return true;
}

bool Read(const Bytes& file, bool bigEndian, Desc* out, std::string* why) {
    Desc d;
    d.version.clear();
    In in = {file, bigEndian};
    bool old = false;
    for (const Field& f : kFields) {
        void* p = f.at(d);
        bool ok = true;
        switch (f.kind) {
        case TEXT:
            ok = in.Text(static_cast<std::string*>(p), f.count);
            if (ok && std::strcmp(f.name, "version") == 0) old = IsOld(d.version);
            break;
        case U8:
        case U16:
        case U32:
        case ENUM:
        case EMITTER:
        case COLLIDER:
            for (u32 i = 0; i < f.count && ok; i++)
                ok = in.Get(f.kind == ENUM || f.kind == EMITTER || f.kind == COLLIDER ? 4 : Width(f.kind),
                            &static_cast<u32*>(p)[i]);
            break;
        case F32:
            for (u32 i = 0; i < f.count && ok; i++) {
                u32 v = 0;
                ok = in.Get(4, &v);
                static_cast<f32*>(p)[i] = Float(v);
            }
            break;
        case RAMP: {
            // Also stops a file with colours that is read in the wrong byte order: a count of 3
            // stored as 03 00 reads as 0x0300, 768, and any count from 1 to 32 is at least 256
            // when swapped.
            if (d.numColors > 32)
                return *why = "numColors " + std::to_string(d.numColors) + " is above 32", false;
            if (old) {
                // Get moves in.at before the second half measures what is left. The 128 bytes are
                // skipped without being looked at, so they do not reach Desc, and Build writes
                // zeros in their place.
                ok = in.Get(2, &d.rampPad) && file.size() - in.at >= 128;
                if (ok) in.at += 128;
            }
            const u32 n = old ? 32 : d.numColors;
            for (u32 i = 0; i < n && ok; i++) {
                u32 w[4] = {};
                for (u32& x : w)
                    ok = ok && in.Get(4, &x);
                d.nodes.push_back({Float(w[0]), Float(w[1]), Float(w[2]), Float(w[3])});
            }
            // Bits are compared so that a node holding -0.0 is kept, which a float comparison
            // would take for zero. Two used nodes and 30 zero ones leave two; Build fills up to 32
            // again, so the stored ramp is the same.
            if (old) // trailing zero nodes are the layout's padding
                while (!d.nodes.empty() && Bits(d.nodes.back().pos) == 0 && Bits(d.nodes.back().r) == 0 &&
                       Bits(d.nodes.back().g) == 0 && Bits(d.nodes.back().b) == 0)
                    d.nodes.pop_back();
            break;
        }
        }
        if (!ok) return *why = std::string("the file ends inside ") + f.name, false;
    }
    if (in.at != file.size())
        return *why = std::to_string(file.size() - in.at) + " bytes follow the parameter set", false;
    *out = d;
    return true;
}

// ---------------------------------------------------------------- text

std::string Describe(const Desc& desc) {
    Desc d = desc;
    std::ostringstream o;
    o << "psys\n";
    for (const Field& f : kFields) {
        void* p = f.at(d);
        switch (f.kind) {
        case TEXT: {
            const std::string& s = *static_cast<std::string*>(p);
            if (!s.empty()) o << f.name << ' ' << s << '\n';
            break;
        }
        case ENUM: {
            // A value past the end of the list is written as a number, which Parse also accepts:
            // with the three names of kInterp, 2 prints as "smooth" and 5 as 5.
            const u32 v = *static_cast<u32*>(p);
            u32 n = 0;
            while (f.names[n])
                n++;
            o << f.name << ' ';
            if (v < n)
                o << f.names[v];
            else
                o << v;
            o << '\n';
            break;
        }
        case U8:
        case U16:
        case U32:
            o << f.name;
            for (u32 i = 0; i < f.count; i++)
                o << ' ' << static_cast<u32*>(p)[i];
            o << '\n';
            break;
        case F32:
            o << f.name;
            for (u32 i = 0; i < f.count; i++)
                o << ' ' << Word(Bits(static_cast<f32*>(p)[i]));
            o << '\n';
            break;
        case RAMP:
            // Neither rampPad nor node is a name in kFields, so Parse handles both before its
            // table search. rampPad is left out when 0, which is its default.
            if (IsOld(d.version) && d.rampPad) o << "rampPad " << d.rampPad << '\n';
            for (const Node& n : d.nodes)
                o << "node " << Word(Bits(n.pos)) << ' ' << Word(Bits(n.r)) << ' ' << Word(Bits(n.g)) << ' '
                  << Word(Bits(n.b)) << '\n';
            break;
        case EMITTER:
        case COLLIDER: {
            const u32* w = static_cast<u32*>(p);
            u32 n = f.count;
            // Only trailing zeros are cut, so positions hold: 1.0, 0, 2.0 and then zeros print as
            // "1 0 2", and Parse leaves the rest at Desc's zeros. A block of zeros gets no line.
            while (n > 0 && w[n - 1] == 0)
                n--;
            if (n == 0) break;
            o << f.name;
            for (u32 i = 0; i < n; i++)
                o << ' ' << Word(w[i]);
            o << '\n';
            break;
        }
        }
    }
    return o.str();
}

bool Parse(const std::string& text, Desc* out, std::string* why) {
    // Fields without a statement keep Desc's defaults, so a description with no version line gets
    // "1.0b" and the current layout. *out is set only when the whole text has passed.
    Desc d;
    std::istringstream in(text);
    std::string line;
    u32 lineNo = 0;
    bool first = true;
    while (std::getline(in, line)) {
        lineNo++;
        const size_t hash = line.find('#');
        // Cuts from the first # wherever it stands, even inside a word, so no value can contain
        // one.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream ls(line);
        std::vector<std::string> t;
        for (std::string w; ls >> w;)
            t.push_back(w);
        if (t.empty()) continue;
        auto fail = [&](const std::string& m) {
            return *why = "line " + std::to_string(lineNo) + ": " + m, false;
        };
        if (first) {
            if (t.size() != 1 || t[0] != "psys") return fail("the first statement must be \"psys\"");
            first = false;
            continue;
        }
        const std::string& key = t[0];
        const u32 nv = u32(t.size() - 1);
        if (key == "node") {
            if (nv != 4) return fail("node takes a position and three colour values");
            u32 w[4];
            for (u32 i = 0; i < 4; i++)
                if (!ParseWord(t[i + 1], &w[i])) return fail("bad number " + t[i + 1]);
            // Nodes are appended in the order of their lines. numColors is not counted from them;
            // a mismatch in the current layout comes out in Build, not here.
            if (d.nodes.size() >= 32) return fail("at most 32 nodes");
            d.nodes.push_back({Float(w[0]), Float(w[1]), Float(w[2]), Float(w[3])});
            continue;
        }
        if (key == "rampPad") {
            if (nv != 1 || !ParseUnsigned(t[1], 0xFFFF, &d.rampPad))
                return fail("rampPad takes a 16-bit count");
            continue;
        }
        const Field* f = nullptr;
        // The ramp entry is passed over, so a line with that keyword is unknown rather than
        // reaching the empty case below.
        for (const Field& g : kFields)
            if (key == g.name && g.kind != RAMP) f = &g;
        if (!f) return fail("unknown statement " + key);
        void* p = f->at(d);
        switch (f->kind) {
        case TEXT: {
            if (nv != 1) return fail(key + " takes one word");
            // One byte of the field is kept for the closing zero: 7 characters for version, 31 for
            // name and texName.
            if (t[1].size() > f->count - 1)
                return fail(key + ": at most " + std::to_string(f->count - 1) + " characters");
            *static_cast<std::string*>(p) = t[1];
            break;
        }
        case ENUM: {
            if (nv != 1) return fail(key + " takes one value");
            u32 v = 0;
            bool found = false;
            for (u32 i = 0; f->names[i]; i++)
                if (t[1] == f->names[i]) v = i, found = true;
            if (!found && !ParseUnsigned(t[1], 0xFFFFFFFFu, &v)) return fail("unknown " + key + " " + t[1]);
            *static_cast<u32*>(p) = v;
            break;
        }
        case U8:
        case U16:
        case U32:
            if (nv != f->count) return fail(key + " takes " + std::to_string(f->count) + " value(s)");
            for (u32 i = 0; i < nv; i++)
                if (!ParseUnsigned(t[i + 1], MaxOf(f->kind), &static_cast<u32*>(p)[i]))
                    return fail("bad value " + t[i + 1] + " for " + key);
            break;
        case F32:
            if (nv != f->count) return fail(key + " takes " + std::to_string(f->count) + " value(s)");
            for (u32 i = 0; i < nv; i++) {
                u32 w;
                if (!ParseWord(t[i + 1], &w)) return fail("bad number " + t[i + 1] + " for " + key);
                static_cast<f32*>(p)[i] = Float(w);
            }
            break;
        case EMITTER:
        case COLLIDER:
            if (nv > f->count) return fail(key + " takes at most " + std::to_string(f->count) + " words");
            // A plain 1 stores 0x3f800000, since ParseWord reads it as a float. Fewer words than
            // the block holds are allowed, as Describe cuts trailing zeros.
            for (u32 i = 0; i < nv; i++)
                if (!ParseWord(t[i + 1], &static_cast<u32*>(p)[i])) return fail("bad number " + t[i + 1]);
            break;
        case RAMP:
            break;
        }
    }
    if (first) return *why = "empty description", false;
    *out = d;
    return true;
}

} // namespace mkpsys
