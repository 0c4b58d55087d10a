// mktrack: stadium ovals and road courses as track file entries and soups.
#include "mktracklib.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "qkarchivelib.h"
#include "qkarchivetext.h"
#include "qkmeshlib.h"
#include "terflib.h"

namespace mktrack {

namespace {

// Builds a closed race track from a few shape options and writes it as a physics entry, a
// collision archive and a text soup. Build turns the shape into quadratic segments of a reference
// line, and the driving lines, start grid and triangles are all derived from these, so they agree
// on where the road lies. Course geometry is in feet with z up, the soup in metres with y up.
// Build casts rays at its own soup before cooking the mesh and refuses a track that fails. Decode
// and Info go the other way, from entry bytes to a printed summary.
constexpr f64 kPi = 3.14159265358979323846;
constexpr f64 kSegmentStraight = 200.0;  // ft per straight segment at most
constexpr f64 kSegmentSweep = kPi / 8.0; // radians per turn segment at most
// The start line's distance into its straight, in ft. The last of the 12 grid slots stands 10 + 25
// * 11 = 285 ft behind the line, so 300 keeps the whole grid on the straight.
constexpr f64 kStartIntoStraight = 300.0;
// In ft. EdgesHeld searches 5 ft past this width, so the inside wall at the apron's far edge stays
// within its reach when the width is changed.
constexpr f64 kApronWidth = 15.0;
constexpr f64 kWallHeight = 4.0;          // ft, the inside wall beyond the apron
constexpr f64 kOuterWallHeight = 15.0;    // ft, the outside wall with its catch fence, measured square
                                          // to the road
constexpr f64 kBoostRunout = 900.0;       // ft of straight a boosted car needs before a turn
constexpr f64 kDeathPlaneDepth = 100.0;   // ft below the track's lowest point
constexpr f64 kDeathPlaneMargin = 1000.0; // ft beyond the track on every side
constexpr u32 kGridSlots = 12;

struct P2 {
    f64 x, y;
};
P2 Add(P2 a, P2 b) {
    return {a.x + b.x, a.y + b.y};
}
P2 Sub(P2 a, P2 b) {
    return {a.x - b.x, a.y - b.y};
}
P2 Mul(P2 a, f64 s) {
    return {a.x * s, a.y * s};
}
f64 Len(P2 a) {
    return std::sqrt(a.x * a.x + a.y * a.y);
}
// A zero vector gives +y instead of a division by zero.
P2 Unit(P2 a) {
    const f64 l = Len(a);
    return l > 0 ? Mul(a, 1.0 / l) : P2{0, 1};
}
// Right of travel.
P2 Right(P2 d) {
    // A quarter turn clockwise: travel along (1, 0) gives (0, -1). Positive offsets across the
    // road lie on this side throughout.
    return {d.y, -d.x};
}

// One quadratic segment of the reference line, flat coordinates plus the
// bank factor at its ends and the sound section it belongs to.
struct Seg {
    // Both ends with the control point between them. p[2] has to match the next segment's p[0],
    // because the driving lines take each segment's end from the one that follows.
    P2 p[3];
    f64 f0 = 0, f2 = 0;
    s32 section = PTK_SOUND_SECTION_FRONTSTRETCH;
    f64 arcLen = 0;     // a turn's segment: the whole turn's length, ft; 0 on a straight
    f64 radius = 0;     // a turn's segment: the turn's radius, ft
    f64 x0 = 0, x1 = 0; // the share of its turn at the segment's ends
};

// The bank factor a share x of a turn of length L into it: 0 at both ends,
// 1 in the middle, rising and falling along a smoothstep over D ft (at most
// 1000 ft and under half the turn), so the road's grade changes gently
// enough for a car at top speed to stay on it.
f64 BankProfile(f64 x, f64 L) {
    // The factor 0.45 keeps D under half the turn, so the rise is over before the fall begins.
    // With L = 1000, D is 450: at x = 0.225, d = 225 gives smooth(0.5) = 0.5, and at x = 0.5 both
    // factors are 1. L must be above 0, which BankAt ensures.
    const f64 D = std::min(1000.0, 0.45 * L);
    auto smooth = [](f64 u) {
        u = std::max(0.0, std::min(1.0, u));
        return u * u * (3 - 2 * u);
    };
    const f64 d = x * L;
    return smooth(d / D) * smooth((L - d) / D);
}

// The bank factor t of the way along a segment.
f64 BankAt(const Seg& s, f64 t) {
    return s.arcLen > 0 ? BankProfile(s.x0 + (s.x1 - s.x0) * t, s.arcLen) : 0.0;
}

P2 Bez(const P2 p[3], f64 t) {
    const f64 u = 1 - t;
    return {u * u * p[0].x + 2 * t * u * p[1].x + t * t * p[2].x,
            u * u * p[0].y + 2 * t * u * p[1].y + t * t * p[2].y};
}
// The derivative by t, not a unit vector. Callers that want a direction normalise it, while
// Build's curvature test needs its true length.
P2 BezD(const P2 p[3], f64 t) {
    return {2 * ((t - 1) * p[0].x + (1 - 2 * t) * p[1].x + t * p[2].x),
            2 * ((t - 1) * p[0].y + (1 - 2 * t) * p[1].y + t * p[2].y)};
}

void AddStraight(std::vector<Seg>* segs, P2 a, P2 b, s32 section) {
    const f64 l = Len(Sub(b, a));
    // 1000 ft gives 5 pieces of 200 ft, and 700 ft gives 4 pieces of 175 ft.
    const s32 k = std::max(1, s32(std::ceil(l / kSegmentStraight)));
    for (s32 i = 0; i < k; ++i) {
        Seg s;
        s.p[0] = Add(a, Mul(Sub(b, a), f64(i) / k));
        s.p[2] = Add(a, Mul(Sub(b, a), f64(i + 1) / k));
        // With the control point at the midpoint the piece is a line run at constant speed, so its
        // length grows in step with t.
        s.p[1] = Mul(Add(s.p[0], s.p[2]), 0.5);
        s.section = section;
        segs->push_back(s);
    }
}

// An arc from angle a0 sweeping `sweep` (signed) about c; banking follows
// BankProfile along it. Sections: first half, second half.
void AddArc(std::vector<Seg>* segs, P2 c, f64 r, f64 a0, f64 sweep, s32 sectionA, s32 sectionB) {
    // A half turn gives pi / (pi / 8) = 8 segments of 22.5 degrees. At least two are made, so that
    // sectionA and sectionB both get one.
    const s32 k = std::max(2, s32(std::ceil(std::fabs(sweep) / kSegmentSweep)));
    const f64 d = sweep / k;
    for (s32 i = 0; i < k; ++i) {
        const f64 a = a0 + d * i;
        Seg s;
        s.p[0] = Add(c, P2{r * std::cos(a), r * std::sin(a)});
        s.p[2] = Add(c, P2{r * std::cos(a + d), r * std::sin(a + d)});
        // The control point lies where the tangents at the two ends cross, r / cos(d / 2) from the
        // centre. For r = 1000 and 22.5 degrees that is 1019.6 ft. Neighbouring segments then
        // share a tangent, and the line has no kink at the joint.
        const f64 rm = r / std::cos(d / 2);
        s.p[1] = Add(c, P2{rm * std::cos(a + d / 2), rm * std::sin(a + d / 2)});
        s.arcLen = std::fabs(sweep) * r;
        s.radius = r;
        s.x0 = f64(i) / k;
        s.x1 = f64(i + 1) / k;
        // BankAt reads arcLen, x0 and x1, so the two factors can only be set after those.
        s.f0 = BankAt(s, 0);
        s.f2 = BankAt(s, 1);
        s.section = i < k / 2 ? sectionA : sectionB;
        segs->push_back(s);
    }
}

// Arc length of a 3D quadratic from t = 0 to t (Simpson, 64 panels).
f64 ArcLength(const Vec3_t cv[3], f64 t) {
    // The length of the curve's derivative at u; its integral over u is the arc length.
    auto speed = [&](f64 u) {
        const f64 dx = 2 * ((u - 1) * cv[0].vx + (1 - 2 * u) * cv[1].vx + u * cv[2].vx);
        const f64 dy = 2 * ((u - 1) * cv[0].vy + (1 - 2 * u) * cv[1].vy + u * cv[2].vy);
        const f64 dz = 2 * ((u - 1) * cv[0].vz + (1 - 2 * u) * cv[1].vz + u * cv[2].vz);
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    // Simpson's rule needs an even number of panels. The two ends weigh 1, odd points 4 and the
    // even points between them 2.
    const s32 n = 64;
    const f64 h = t / n;
    f64 sum = speed(0) + speed(t);
    for (s32 i = 1; i < n; ++i)
        sum += speed(h * i) * (i & 1 ? 4 : 2);
    return sum * h / 3;
}

// Least-squares c0, c1 with c2 = length - c0 - c1, so L(1) is the length.
void FitArc(const Vec3_t cv[3], f32 length, f32 c[3], f64* worst) {
    f64 saa = 0, sab = 0, sbb = 0, sar = 0, sbr = 0;
    const s32 n = 32;
    // actual[0] stays unset. Both loops start at k = 1, since the cubic has no constant term and
    // is 0 at t = 0 whatever its coefficients are.
    f64 actual[n + 1];
    for (s32 k = 1; k <= n; ++k) {
        const f64 t = f64(k) / n;
        actual[k] = ArcLength(cv, t);
        // With c2 replaced, L(t) - length * t becomes c0 * (t^3 - t) + c1 * (t^2 - t). So a and b
        // are the two basis functions, and r is the part of the measured length they have to
        // explain. Both are 0 at t = 0 and t = 1, which pins the ends of the fit.
        const f64 a = t * t * t - t, b = t * t - t, r = actual[k] - f64(length) * t;
        saa += a * a;
        sab += a * b;
        sbb += b * b;
        sar += a * r;
        sbr += b * r;
    }
    const f64 det = saa * sbb - sab * sab;
    f64 c0 = 0, c1 = 0;
    // Cramer's rule for the two normal equations. If they are singular, c0 and c1 stay 0 and the
    // fit is simply length * t.
    if (std::fabs(det) > 1e-12) {
        c0 = (sar * sbb - sbr * sab) / det;
        c1 = (saa * sbr - sab * sar) / det;
    }
    c[0] = f32(c0);
    c[1] = f32(c1);
    // Uses the rounded f32 values of c0 and c1, not the f64 ones, so that the three stored numbers
    // add up to length as closely as f32 allows.
    c[2] = f32(f64(length) - f64(c[0]) - f64(c[1]));
    // worst only ever grows here, so one variable can collect the largest error over many
    // segments. The caller has to start it at 0.
    for (s32 k = 1; k <= n; ++k) {
        const f64 t = f64(k) / n;
        const f64 fit = ((f64(c[0]) * t + c[1]) * t + c[2]) * t;
        *worst = std::max(*worst, std::fabs(fit - actual[k]));
    }
}

// Most significant byte first, as in Put16: 0x01020304 goes out as 01 02 03 04.
void Put32(std::vector<u8>* b, u32 v) {
    b->push_back(u8(v >> 24));
    b->push_back(u8(v >> 16));
    b->push_back(u8(v >> 8));
    b->push_back(u8(v));
}
void Put16(std::vector<u8>* b, u16 v) {
    b->push_back(u8(v >> 8));
    b->push_back(u8(v));
}
void PutF(std::vector<u8>* b, f32 f) {
    u32 u;
    // Copies the float's bits so that Put32 can order its bytes; a cast to u32 would convert the
    // value instead.
    std::memcpy(&u, &f, 4);
    Put32(b, u);
}
void PutV3(std::vector<u8>* b, const Vec3_t& v) {
    PutF(b, v.vx);
    PutF(b, v.vy);
    PutF(b, v.vz);
}
void PutV4(std::vector<u8>* b, const Vec4_t& v) {
    PutF(b, v.vx);
    PutF(b, v.vy);
    PutF(b, v.vz);
    PutF(b, v.vw);
}

bool ParseFloat(const std::string& s, f32* out) {
    char* end = nullptr;
    const f64 v = std::strtod(s.c_str(), &end);
    // An empty string and trailing text such as "12ft" fail, and so do "inf" and "nan", which
    // strtod itself accepts.
    if (s.empty() || *end != '\0' || !std::isfinite(v)) return false;
    *out = f32(v);
    return true;
}

} // namespace

// Walks the words once and sets only the fields that an option names, so o must arrive with its
// defaults in place. Ranges are left to Build. If both --oval and --road are given, the later one
// decides the shape.
bool ParseOptions(const std::vector<std::string>& a, Options* o, std::string* outDir, std::string* why) {
    bool shape = false;
    outDir->clear();
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string& w = a[i];
        // Reads the word after w and moves i onto it, so that the loop's own ++i then steps past
        // both. On failure i stays where it was.
        auto value = [&](f32* v) {
            if (i + 1 >= a.size() || !ParseFloat(a[i + 1], v)) {
                *why = w + " needs a number";
                return false;
            }
            ++i;
            return true;
        };
        if (w == "--oval") {
            o->road = false;
            shape = true;
        } else if (w == "--road") {
            if (i + 1 >= a.size()) {
                *why = "--road needs \"X,Y,R ...\"";
                return false;
            }
            std::istringstream in(a[++i]);
            std::string corner;
            // A second --road replaces the corners of the first instead of adding to them.
            o->corners.clear();
            while (in >> corner) {
                f32 v[3];
                size_t p0 = 0;
                for (s32 k = 0; k < 3; ++k) {
                    // The third number runs to the end of the word, so "100,200,300,4" fails
                    // because "300,4" is no number. An empty list passes here and is refused by
                    // Build, which wants at least 3 corners.
                    const size_t p1 = k < 2 ? corner.find(',', p0) : corner.size();
                    if (p1 == std::string::npos || !ParseFloat(corner.substr(p0, p1 - p0), &v[k])) {
                        *why = "bad corner \"" + corner + "\" (want X,Y,R)";
                        return false;
                    }
                    p0 = p1 + 1;
                }
                // vz carries the corner's fillet radius, not a height.
                o->corners.push_back(Vec3_t{v[0], v[1], v[2]});
            }
            o->road = true;
            shape = true;
        } else if (w == "--straight") {
            if (!value(&o->straight)) return false;
        } else if (w == "--radius") {
            if (!value(&o->radius)) return false;
        } else if (w == "--width") {
            if (!value(&o->width)) return false;
        } else if (w == "--bank") {
            if (!value(&o->bank)) return false;
        } else if (w == "--clockwise") {
            o->clockwise = true;
        } else if (w == "--lights") {
            o->lights = true;
        } else if (w == "--shadow") {
            o->shadow = true;
        } else if (w == "-o") {
            if (i + 1 >= a.size()) {
                *why = "-o needs a folder";
                return false;
            }
            *outDir = a[++i];
        } else {
            *why = "unknown option " + w;
            return false;
        }
    }
    if (!shape) {
        *why = "give --oval or --road";
        return false;
    }
    return true;
}

// The steps depend on each other in this order: reference segments, curvature check, seven lines
// with their tables, slots and lights, the encoded entry, then the soup and its ray checks. The
// later ones read segs, cvs, segLens and refLap. After a false return, out may already hold the
// entry and part or all of the soup, so the caller must not use it.
bool Build(const Options& o, Track* out, std::string* why) {
    const f64 W = o.width;
    // The negated range test also refuses a NaN, which a plain W < 20 || W > 200 would let
    // through.
    if (!(W >= 20.0 && W <= 200.0)) {
        *why = "--width must lie in [20, 200] ft";
        return false;
    }
    if (!(o.bank >= 0.0f && o.bank <= 40.0f)) {
        *why = "--bank must lie in [0, 40] degrees";
        return false;
    }
    if (o.road && o.bank != 0.0f) {
        *why = "--bank is for ovals";
        return false;
    }
    std::vector<Seg> segs;
    f64 outsideSign = 1; // the side the banking rises to: right of travel on a left-turning oval
    if (!o.road) {
        const f64 L = o.straight, R = o.radius;
        if (!(L >= kStartIntoStraight + 50.0 && L <= 20000.0)) {
            *why = "--straight must lie in [350, 20000] ft";
            return false;
        }
        if (!(R >= W && R <= 20000.0)) {
            *why = "--radius must lie in [width, 20000] ft";
            return false;
        }
        // The oval is centred on the origin and runs counter-clockwise, with its front stretch
        // along y = -R towards +x. For a straight of 1000 ft, start lies at x = -500 + 300 = -200.
        const P2 frontStart{-L / 2, -R}, frontEnd{L / 2, -R}, start{-L / 2 + kStartIntoStraight, -R};
        AddStraight(&segs, start, frontEnd, PTK_SOUND_SECTION_FRONTSTRETCH);
        AddArc(&segs, P2{L / 2, 0}, R, -kPi / 2, kPi, PTK_SOUND_SECTION_TURN1, PTK_SOUND_SECTION_TURN2);
        AddStraight(&segs, P2{L / 2, R}, P2{-L / 2, R}, PTK_SOUND_SECTION_BACKSTRETCH);
        AddArc(&segs, P2{-L / 2, 0}, R, kPi / 2, kPi, PTK_SOUND_SECTION_TURN3, PTK_SOUND_SECTION_TURN4);
        // Closes the loop from the end of the second half turn to the start point. With a straight
        // of 1000 ft the five calls add 4 + 8 + 5 + 8 + 2 = 27 segments.
        AddStraight(&segs, frontStart, start, PTK_SOUND_SECTION_FRONTSTRETCH);
        // Mirroring y makes every left turn a right turn, while cars still leave the start towards
        // +x. The outside is then left of travel, so outsideSign has to change with it.
        if (o.clockwise) {
            for (Seg& s : segs)
                for (P2& p : s.p)
                    p.y = -p.y;
            outsideSign = -1;
        }
    } else {
        std::vector<Vec3_t> c = o.corners;
        const size_t n = c.size();
        if (n < 3 || n > 64) {
            *why = "a road needs 3 to 64 corners";
            return false;
        }
        // Corner geometry: turn angle, tangent distance, arc.
        struct Corner {
            P2 tin, tout, centre;
            f64 r, a0, sweep;
        };
        std::vector<Corner> k(n);
        f64 total = 0;
        for (size_t i = 0; i < n; ++i) {
            // The neighbours wrap round, so the last corner comes before the first and the course
            // closes by itself.
            const Vec3_t& p = c[(i + n - 1) % n];
            const Vec3_t& q = c[i];
            const Vec3_t& r = c[(i + 1) % n];
            const P2 din = Sub(P2{q.vx, q.vy}, P2{p.vx, p.vy}), dout = Sub(P2{r.vx, r.vy}, P2{q.vx, q.vy});
            if (Len(din) < 1.0 || Len(dout) < 1.0) {
                *why = "two corners coincide";
                return false;
            }
            const P2 ui = Unit(din), uo = Unit(dout);
            // The signed angle from the way in to the way out, taken from their cross and dot
            // products; positive turns left. Arriving along +x and leaving along +y gives pi / 2.
            const f64 th = std::atan2(ui.x * uo.y - ui.y * uo.x, ui.x * uo.x + ui.y * uo.y);
            // Near 0 there is no turn to round off, and near pi the tangent of the half angle used
            // below grows without limit.
            if (std::fabs(th) < 1e-3 || std::fabs(th) > kPi - 0.05) {
                *why = "a corner is straight or turns back on itself";
                return false;
            }
            if (!(q.vz >= W / 2 + 10.0 && q.vz <= 20000.0)) {
                *why = "a fillet radius must lie in [width / 2 + 10, 20000] ft";
                return false;
            }
            // The arc touches both edges at this distance from the corner. A 90-degree corner with
            // a radius of 600 ft gives 600 * tan(45 degrees) = 600 ft.
            const f64 td = q.vz * std::tan(std::fabs(th) / 2);
            Corner& ck = k[i];
            ck.r = q.vz;
            ck.tin = Sub(P2{q.vx, q.vy}, Mul(ui, td));
            ck.tout = Add(P2{q.vx, q.vy}, Mul(uo, td));
            const P2 left{-ui.y, ui.x};
            // The centre lies one radius square to the way in, on the side the road turns towards.
            // a0 is then the angle from the centre back to tin, where AddArc starts its sweep.
            ck.centre = Add(ck.tin, Mul(left, th > 0 ? q.vz : -q.vz));
            ck.a0 = std::atan2(ck.tin.y - ck.centre.y, ck.tin.x - ck.centre.x);
            ck.sweep = th;
            total += th;
        }
        // The turns of a loop that goes round once add up to 2 * pi, to the left or to the right.
        // A figure of eight adds up to 0 and fails here.
        if (std::fabs(std::fabs(total) - 2 * kPi) > 1e-3) {
            *why = "the corners do not make a simple closed course";
            return false;
        }
        // Straights between corners, each must fit both tangent lengths.
        size_t longest = 0;
        f64 longestLen = -1;
        for (size_t i = 0; i < n; ++i) {
            const f64 l = Len(Sub(k[(i + 1) % n].tin, k[i].tout));
            const P2 dir = Sub(P2{c[(i + 1) % n].vx, c[(i + 1) % n].vy}, P2{c[i].vx, c[i].vy});
            const P2 got = Sub(k[(i + 1) % n].tin, k[i].tout);
            // Along an edge, tout of one corner has to come before tin of the next. On an edge of
            // 1000 ft with tangent lengths of 600 ft at both ends, the two points pass each other
            // by 200 ft, got points against dir and the product is negative.
            if (got.x * dir.x + got.y * dir.y < 0) {
                *why = "fillets overlap on an edge";
                return false;
            }
            if (l > longestLen) {
                longestLen = l;
                longest = i;
            }
        }
        if (longestLen < kStartIntoStraight + 50.0) {
            *why = "no straight of 350 ft for the start";
            return false;
        }
        const bool ccw = total > 0;
        outsideSign = ccw ? 1 : -1;
        // From the start point 300 ft into the longest straight, once around.
        // A course run the other way round enters that straight at its far
        // end, so its start is measured from there.
        const P2 sa = k[longest].tout, sb = k[(longest + 1) % n].tin;
        const P2 start = o.clockwise ? Add(sb, Mul(Unit(Sub(sa, sb)), kStartIntoStraight))
                                     : Add(sa, Mul(Unit(Sub(sb, sa)), kStartIntoStraight));
        AddStraight(&segs, start, sb, PTK_SOUND_SECTION_FRONTSTRETCH);
        // The loop starts at the corner after the longest straight. At j = n it is back at corner
        // longest, whose exit is the near end of that straight, so the last piece runs up to start
        // and closes the course.
        for (size_t j = 1; j <= n; ++j) {
            const size_t i = (longest + j) % n;
            const Corner& ck = k[i];
            AddArc(&segs, ck.centre, ck.r, ck.a0, ck.sweep, PTK_SOUND_SECTION_TURN, PTK_SOUND_SECTION_TURN);
            const size_t nx = (i + 1) % n;
            if (j < n)
                AddStraight(&segs, ck.tout, k[nx].tin, PTK_SOUND_SECTION_BACKSTRETCH);
            else
                AddStraight(&segs, ck.tout, start, PTK_SOUND_SECTION_FRONTSTRETCH);
        }
        // BankAt still returns a factor above 0 in these turns, as it goes by arcLen. The heights
        // stay 0 because a road's bank must be 0, and tanb with it.
        for (Seg& s : segs)
            s.f0 = s.f2 = 0;
        if (o.clockwise) {
            // Run the course the other way round, from the same start.
            std::vector<Seg> r(segs.rbegin(), segs.rend());
            // Reversing the order of the segments is not enough. Each one also swaps its ends,
            // along with the bank factors and turn shares that belong to them; the control point
            // stays in the middle.
            for (Seg& s : r) {
                std::swap(s.p[0], s.p[2]);
                std::swap(s.f0, s.f2);
                std::swap(s.x0, s.x1);
            }
            segs = r;
            // Left and right of travel change places when the course is run backwards.
            outsideSign = -outsideSign;
        }
        (void)outsideSign;
    }
    const u32 n = u32(segs.size());
    // At 4000 segments NumCVs is 2 * 4000 + 1 = 8001, so both counts fit their u16 casts below.
    if (n > 4000) {
        *why = "the course needs too many segments";
        return false;
    }
    // The racing line must be one a car follows at top speed.
    for (u32 i = 0; i < n; ++i)
        for (const f64 t : {0.0, 0.5, 1.0}) {
            // The radius of curvature is |d|^3 / |d x dd|, where dd is constant over a quadratic.
            // An exactly straight piece has cross = 0 and no radius to test. On an arc the middle
            // sample is the tightest: a 22.5-degree segment turns there on r * cos(11.25 degrees),
            // so an arc of 1000 ft reads as about 981 ft.
            const P2 d = BezD(segs[i].p, t);
            const P2 dd{2 * (segs[i].p[0].x - 2 * segs[i].p[1].x + segs[i].p[2].x),
                        2 * (segs[i].p[0].y - 2 * segs[i].p[1].y + segs[i].p[2].y)};
            const f64 cross = std::fabs(d.x * dd.y - d.y * dd.x), speed = Len(d);
            // A 1 % margin for the quadratic's approximation of an arc.
            if (cross > 0 && speed * speed * speed / cross < 0.99 * MinRacingRadius()) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "the racing line turns on a radius of %.0f ft; a car at top speed follows no "
                              "less than %.0f ft",
                              speed * speed * speed / cross, MinRacingRadius());
                *why = buf;
                return false;
            }
        }
    const f64 tanb = std::tan(f64(o.bank) * kPi / 180.0);
    // The road's height at offset w for bank factor f: 0 at the inside edge, f * tanb * W at the
    // outside one. A road of 60 ft banked 20 degrees, with f = 1, has its centre at 10.9 ft and
    // its outside edge at 21.8 ft.
    auto surfaceZ = [&](f64 w, f64 f) { return f * tanb * (outsideSign * w + W / 2); };

    // Lines: the reference, then six offsets from it.
    const f64 offsets[7] = {0, -3 * W / 7, -2 * W / 7, -W / 7, W / 7, 2 * W / 7, 3 * W / 7};
    // S counts the segments of all lines, m the curb samples of one line. Encode works the array
    // lengths out again from the tables, and its 7 * S + T has to equal T * m here.
    const u32 T = 7, S = T * n, m = 7 * n + 1;
    std::vector<ptrack_AI_table_t> tables(T);
    std::vector<f32> segLens(S), totals(S), coeffs(3 * S), lapPos(S + T);
    std::vector<s16> inOuts(T * m), inner(T * m), outer(T * m);
    std::vector<PTrackAINode_t> nodes;
    std::vector<Vec3_t> cvs(T * (2 * n + 1));
    std::vector<Vec4_t> segCoeff(4 * S, Vec4_t{0, 0, 0, 0});
    f64 worst = 0;
    // Section ends, as segment index + t.
    std::vector<std::pair<f32, s32>> sections;
    // An entry records where a section ends, so a change shows by looking one segment ahead. The
    // 27-segment oval gives ends at 4, 8, 12, 17, 21, 25 and 27. The last segment closes its
    // section even though the front stretch carries on past the start line.
    for (u32 i = 0; i < n; ++i)
        if (i + 1 == n || segs[i + 1].section != segs[i].section)
            sections.push_back({f32(i + 1), segs[i].section});
    std::vector<f32> refLap(n + 1);
    for (u32 line = 0; line < T; ++line) {
        const f64 off = offsets[line];
        // Neighbouring segments share their end points, so a line takes 2 * n + 1 points and
        // segment i uses cv[2 * i] to cv[2 * i + 2].
        Vec3_t* cv = &cvs[line * (2 * n + 1)];
        for (u32 i = 0; i < n; ++i) {
            const Seg& s = segs[i];
            const P2 l0 = Unit(Right(BezD(s.p, 0))), l2 = Unit(Right(BezD(s.p, 1)));
            const P2 lm = Unit(Add(l0, l2));
            // lm halves the angle between the two end normals, and ch is the cosine of that half
            // angle. Dividing by it pushes the control point out far enough that both legs of the
            // control polygon move by exactly off, so the offset curve keeps the end tangents of
            // the reference.
            const f64 ch = l0.x * lm.x + l0.y * lm.y;
            const P2 q0 = Add(s.p[0], Mul(l0, off));
            const P2 q1 = Add(s.p[1], Mul(lm, off / ch));
            const f64 z0 = surfaceZ(off, s.f0) + kLineLift, z2 = surfaceZ(off, s.f2) + kLineLift;
            cv[2 * i] = Vec3_t{f32(q0.x), f32(q0.y), f32(z0)};
            // The middle height puts the curve's middle on the road's, so
            // the line follows the banking as it rises and falls.
            const f64 zm = surfaceZ(off, BankAt(s, 0.5)) + kLineLift;
            // A quadratic passes its middle at (z0 + 2 * c + z2) / 4, solved here for c. With ends
            // at 0 and 10 and a middle of 7, c = 14 - 5 = 9, and (0 + 18 + 10) / 4 is 7 again.
            cv[2 * i + 1] = Vec3_t{f32(q1.x), f32(q1.y), f32(2 * zm - (z0 + z2) / 2)};
            // The last point copies the first, so the loop closes without a rounding gap. The
            // other segments end at the point their successor writes.
            if (i + 1 == n) cv[2 * n] = cv[0];
        }
        const u32 base = line * n;
        f32 sum = 0;
        // Needs a loop of its own: the end point of segment i is written only in step i + 1 of the
        // loop above.
        for (u32 i = 0; i < n; ++i) {
            const f32 len = f32(ArcLength(&cv[2 * i], 1.0));
            segLens[base + i] = len;
            FitArc(&cv[2 * i], len, &coeffs[3 * (base + i)], &worst);
            sum += len;
            totals[base + i] = sum;
        }
        // Lap positions take n + 1 entries a line, one more than the segments, so each line starts
        // one entry further on than base.
        f32* lap = &lapPos[base + line];
        // The reference line has to come first, as it alone sets refLap. The other six copy it, so
        // matching segment ends have the same lap position on every line although the lines differ
        // in length.
        if (line == 0) {
            refLap[0] = 0;
            for (u32 i = 1; i < n; ++i)
                refLap[i] = totals[i - 1] / sum;
            refLap[n] = 0; // closed: 0.0 at both ends
            out->referenceLength = sum;
        }
        for (u32 i = 0; i <= n; ++i)
            lap[i] = refLap[i];
        const u32 sbase = line * m;
        for (u32 k = 0; k < m; ++k) {
            // Whole inches, positive to the right of travel: this line's offset from the
            // reference, then the way from this line to the road's left and right edges. On a 70
            // ft road the line at -30 ft gets -360, -60 and 780. On the widest road, 200 ft, the
            // largest value is 2229, well inside s16.
            inOuts[sbase + k] = s16(std::lround(off * 12));
            inner[sbase + k] = s16(std::lround((-W / 2 - off) * 12));
            outer[sbase + k] = s16(std::lround((W / 2 - off) * 12));
        }
        ptrack_AI_table_t& t = tables[line];
        t = ptrack_AI_table_t{};
        t.NumSegs = u16(n);
        t.NumCVs = u16(2 * n + 1);
        t.NumAINodes[PTRACK_SOUND_NODE_LIST] = u32(sections.size());
        for (const auto& sec : sections) {
            PTrackAINode_t nd{};
            // sec.first counts segments from the start, so the section's last segment is one less,
            // and that segment's end point is at 2 * si + 2. For the final section this is cv[2 *
            // n], the start point again.
            const u32 si = u32(sec.first) - 1;
            nd.Pos = cv[2 * si + 2];
            nd.tVal = sec.first;
            nd.NodeValue = sec.second;
            nodes.push_back(nd);
        }
    }
    out->fitErrorBound = f32(worst);

    // Slots: the grid behind the line in rows 25 ft apart at -15 / +15 ft,
    // the pace car ahead of it.
    const P2 c0 = segs[0].p[0];
    // segs[0] begins at the start line, so its direction and right side serve as axes for all
    // slots and lights.
    const P2 fwd = Unit(BezD(segs[0].p, 0)), lat = Right(fwd);
    auto slot = [&](f64 along, f64 across) {
        ptrack_car_pos_t p{};
        const P2 at = Add(Add(c0, Mul(fwd, along)), Mul(lat, across));
        // Bank factor 0 is right because the slots stand on the start straight, where the road is
        // level.
        p.Pos = Vec3_t{f32(at.x), f32(at.y), f32(surfaceZ(across, 0))};
        p.OrientX = Vec3_t{f32(lat.x), f32(lat.y), 0};
        p.OrientY = Vec3_t{f32(fwd.x), f32(fwd.y), 0};
        p.OrientZ = Vec3_t{0, 0, 1};
        return p;
    };
    std::vector<ptrack_car_pos_t> grid, pace;
    // Slot 0 stands 10 ft behind the line on the left, slot 1 at 35 ft on the right, and so on
    // back to slot 11 at 285 ft.
    for (u32 i = 0; i < kGridSlots; ++i)
        grid.push_back(slot(-(10.0 + 25.0 * i), i % 2 == 0 ? -15.0 : 15.0));
    pace.push_back(slot(30.0, 0.0));

    std::vector<PTrackLight_t> lights;
    std::vector<Vec3_t> outLights;
    if (o.lights) {
        // Types 0 to 3 once each, then type 1 again, this time with a cone and a spread. They
        // stand 40 ft apart from the start line onwards, 10 ft beyond the right edge and 30 ft up.
        for (u32 type = 0; type < 5; ++type) {
            PTrackLight_t l{};
            l.LightType = type < 4 ? type : 1;
            l.Diffuse = Vec4_t{1, 1, 1, 1};
            l.Specular = Vec4_t{1, 1, 1, 1};
            l.ShadowColor = Vec4_t{0, 0, 0, 0.5f};
            l.Intensity = 1;
            l.DecayParams = Vec4_t{1, 0, 0, 0};
            if (type == 4) {
                l.Cone = 20;
                l.Spread = 40;
            }
            const P2 at = Add(Add(c0, Mul(fwd, 40.0 * type)), Mul(lat, W / 2 + 10));
            l.Translation = Vec3_t{f32(at.x), f32(at.y), 30};
            l.Rotation = Vec3_t{-90, 0, 0};
            lights.push_back(l);
        }
        outLights.push_back(Vec3_t{f32(c0.x), f32(c0.y), 80});
        // The first light's place mirrored through the origin. An oval is centred there, so this
        // one stands over the back stretch.
        outLights.push_back(Vec3_t{f32(-c0.x), f32(-c0.y), 80});
    }

    // h borrows the local vectors through bare pointers, so it is good only until Build returns,
    // and none of them may grow once its data() has been taken. Encode copies everything into
    // out->entry before that.
    ptrack_t h{};
    h.NumIntroPos = kGridSlots;
    h.NumPaceIntroPos = 1;
    h.NumLights = u32(lights.size());
    h.NumAICurves[0] = 1;
    h.NumAICurves[1] = T - 1;
    h.pCarIntroPos = grid.data();
    h.pPaceIntroPos = pace.data();
    h.pGenericLocatorNodes = nullptr;
    h.hAICurveArray[0] = h.pAIBezierArray = tables.data();
    // The tables lie in one run with the reference line first, so the second group starts one
    // table in. Encode ignores the groups and walks the whole run from pAIBezierArray.
    h.hAICurveArray[1] = tables.data() + 1;
    h.pSegLens = segLens.data();
    h.pTotalLens = totals.data();
    h.pSegLenCoeffs = coeffs.data();
    h.pLapPosArray = lapPos.data();
    h.pInOutsArrayInches = inOuts.data();
    h.pInnerCurbArrayInches = inner.data();
    h.pOuterCurbArrayInches = outer.data();
    h.pAINodes = nodes.data();
    h.pCVArray = cvs.data();
    h.pSegCoeffArray = segCoeff.data();
    h.pLightArray = lights.data();
    h.NumOutLights = u32(outLights.size());
    h.pOutLightPosArray = outLights.data();
    h.pShadowChunk = o.shadow ? 1u : 0u;
    out->entry = Encode(&h);

    // The soup, sampled four times a segment on the reference line.
    out->soup.clear();
    const f64 insideSign = -outsideSign;
    // Feet with z up become metres with y up: (100, 200, 10) gives (30.48, 3.048, -60.96). The
    // minus sign keeps the axes right-handed, so windings are not mirrored.
    auto phys = [](f64 x, f64 y, f64 z) {
        return Vec3_t{f32(0.3048 * x), f32(0.3048 * z), f32(-0.3048 * y)};
    };
    // The boost patch: on the straight segment nearest half a lap from which
    // a boosted car takes the next turn: one wide enough for 1.3 times the
    // top speed, or kBoostRunout ft of straight before it (a boosted car
    // cannot brake until its boost ends); none when no straight has either.
    s32 boostSeg = -1;
    f64 boostDist = 2.0;
    for (u32 i = 0; i < n; ++i) {
        if (segs[i].arcLen > 0) continue;
        // The patch covers the middle half of its segment, which leaves a quarter after it. The
        // straight segments that follow are added up to the next turn, across the start line if
        // need be. On a 1200 ft back stretch of six segments the first has 50 + 1000 = 1050 ft,
        // enough for kBoostRunout, and the second only 850 ft.
        f64 runout = 0.25 * segLens[i];
        u32 k = 1;
        for (; k < n && segs[(i + k) % n].arcLen == 0; ++k)
            runout += segLens[(i + k) % n];
        // k has stopped at the first segment of the next turn, which carries that turn's radius.
        const bool wide = segs[(i + k) % n].radius >= 1.3 * MinRacingRadius();
        const f64 d = std::fabs(f64(refLap[i]) - 0.5);
        // boostDist starts at 2, more than the largest possible distance of 0.5, so the first
        // straight that qualifies is always taken. On a tie the earlier one stays.
        if ((wide || runout >= kBoostRunout) && d < boostDist) {
            boostDist = d;
            boostSeg = s32(i);
        }
    }
    auto emit = [&](Vec3_t a, Vec3_t b, Vec3_t c, u32 surface, Vec3_t want) {
        // Wind so the normal faces `want` (physics axes).
        const Vec3_t u{b.vx - a.vx, b.vy - a.vy, b.vz - a.vz}, v{c.vx - a.vx, c.vy - a.vy, c.vz - a.vz};
        const f64 nx = f64(u.vy) * v.vz - f64(u.vz) * v.vy, ny = f64(u.vz) * v.vx - f64(u.vx) * v.vz,
                  nz = f64(u.vx) * v.vy - f64(u.vy) * v.vx;
        Triangle t;
        t.surface = surface;
        t.v[0] = a;
        // If the normal points away from want, swapping b and c turns it round, so callers may
        // give the corners in either order. The mesh is cooked one-sided, so a triangle wound the
        // other way would face away from the cars.
        if (nx * want.vx + ny * want.vy + nz * want.vz >= 0) {
            t.v[1] = b;
            t.v[2] = c;
        } else {
            t.v[1] = c;
            t.v[2] = b;
        }
        out->soup.push_back(t);
    };
    const Vec3_t up{0, 1, 0};
    for (u32 i = 0; i < n; ++i) {
        const Seg& s = segs[i];
        // Four samples a segment; sixteen where the banking changes, so the
        // road follows its smooth profile.
        const bool ramp = tanb > 0 && s.arcLen > 0 && (s.f0 < 1.0 || s.f2 < 1.0);
        const s32 per = ramp ? 16 : 4;
        for (s32 j = 0; j < per; ++j) {
            const f64 ta = f64(j) / per, tb = f64(j + 1) / per;
            const P2 ca = Bez(s.p, ta), cb = Bez(s.p, tb);
            const P2 la = Unit(Right(BezD(s.p, ta))), lb = Unit(Right(BezD(s.p, tb)));
            const f64 fa = BankAt(s, ta), fb = BankAt(s, tb);
            auto at = [&](bool first, f64 w, f64 dz) {
                const P2 c = first ? ca : cb;
                const P2 l = first ? la : lb;
                const f64 f = first ? fa : fb;
                // Past the road's edge the height stays that of the edge, so the apron runs on
                // level instead of following the banking's slope downwards.
                const f64 we = std::max(-W / 2, std::min(W / 2, w));
                const P2 p = Add(c, Mul(l, w));
                return phys(p.x, p.y, surfaceZ(we, f) + dz);
            };
            // The patch takes the middle half of the segment. A straight has four samples, so
            // these are j = 1 and j = 2, matching the quarter of a segment counted as run-out
            // above.
            const u32 road = (s32(i) == boostSeg && j >= per / 4 && j < 3 * per / 4) ? SURFACE_TYPE_BOOST
                                                                                     : SURFACE_TYPE_ROAD;
            // Road.
            emit(at(true, -W / 2, 0), at(true, W / 2, 0), at(false, W / 2, 0), road, up);
            emit(at(true, -W / 2, 0), at(false, W / 2, 0), at(false, -W / 2, 0), road, up);
            // Apron on the inside, flat from the road's inside edge.
            const f64 e = insideSign * W / 2, a = insideSign * (W / 2 + kApronWidth);
            emit(at(true, e, 0), at(true, a, 0), at(false, a, 0), SURFACE_TYPE_OFFROAD_GRASS, up);
            emit(at(true, e, 0), at(false, a, 0), at(false, e, 0), SURFACE_TYPE_OFFROAD_GRASS, up);
            // A wall along the apron's far edge, facing the road: a car that
            // runs wide of the inside stays in the world.
            const Vec3_t outward = phys(Mul(la, -insideSign).x, Mul(la, -insideSign).y, 0);
            emit(at(true, a, 0), at(false, a, 0), at(false, a, kWallHeight), SURFACE_TYPE_WALL, outward);
            emit(at(true, a, 0), at(false, a, kWallHeight), at(true, a, kWallHeight), SURFACE_TYPE_WALL,
                 outward);
            // Wall on the outside, facing the road and standing square to
            // it: on a banking it leans in as the road tilts, so a car
            // pushed up the slope into it loses the climb with the push,
            // where an upright wall would stop only the sideways part and
            // throw the car up off the road.
            const f64 o2 = outsideSign * W / 2;
            const P2 inward = Mul(la, -outsideSign);
            const Vec3_t want = phys(inward.x, inward.y, 0);
            auto wallTop = [&](bool first) {
                const P2 l = first ? la : lb;
                const f64 f = first ? fa : fb;
                // Splits the wall's 15 ft by the road's tilt: up is 15 * cos and the lean towards
                // the road, slope * up, is 15 * sin. At 20 degrees that is 14.1 ft up and 5.1 ft
                // in; on a level road it is 15 and 0.
                const f64 slope = f * tanb, up = kOuterWallHeight / std::sqrt(1.0 + slope * slope);
                const P2 p = Add(Add(first ? ca : cb, Mul(l, o2)), Mul(l, -outsideSign * slope * up));
                return phys(p.x, p.y, surfaceZ(o2, f) + up);
            };
            emit(at(true, o2, 0), at(false, o2, 0), wallTop(false), SURFACE_TYPE_WALL, want);
            emit(at(true, o2, 0), wallTop(false), wallTop(true), SURFACE_TYPE_WALL, want);
        }
    }
    // The death plane: one flat square under the whole track, 100 ft below
    // its lowest point and 1000 ft wider on every side, so a car that falls
    // out of the course is found over it and put back on the racing line.
    f32 lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const Triangle& t : out->soup)
        for (const Vec3_t& v : t.v) {
            const f32 c[3] = {v.vx, v.vy, v.vz};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], c[k]);
                hi[k] = std::max(hi[k], c[k]);
            }
        }
    const f32 margin = f32(0.3048 * kDeathPlaneMargin), y = lo[1] - f32(0.3048 * kDeathPlaneDepth);
    const Vec3_t d0{lo[0] - margin, y, lo[2] - margin}, d1{hi[0] + margin, y, lo[2] - margin},
        d2{hi[0] + margin, y, hi[2] + margin}, d3{lo[0] - margin, y, hi[2] + margin};
    emit(d0, d1, d2, SURFACE_TYPE_DEATH, up);
    emit(d0, d2, d3, SURFACE_TYPE_DEATH, up);
    // The checks need the complete soup and run before it is cooked. cvs starts with the reference
    // line, the one EdgesHeld expects; LineOverRoad is then run for each of the seven.
    if (!EdgesHeld(out->soup, cvs.data(), n, f32(W), why)) return false;
    for (u32 line = 0; line < T; ++line)
        if (!LineOverRoad(out->soup, &cvs[line * (2 * n + 1)], n, line, why)) return false;
    return CollisionArchive(out->soup, &out->collision, why);
}

// Writes the header, slots, locators and line tables, then the arrays shared by all lines, then
// the lights, big-endian throughout. The arrays carry no lengths of their own: these follow from
// the counts in h and its tables, so every array behind h must be at least as long as the counts
// say. The order of the blocks is the format and can't be changed here alone.
std::vector<u8> Encode(const ptrack_t* h) {
    std::vector<u8> b;
    const u32 T = h->NumAICurves[0] + h->NumAICurves[1];
    // Segments, nodes and control points summed over all lines, which may differ in size.
    u64 S = 0, K = 0, C = 0;
    for (u32 i = 0; i < T; ++i) {
        const ptrack_AI_table_t& t = h->pAIBezierArray[i];
        S += t.NumSegs;
        C += t.NumCVs;
        for (u32 k = 0; k < PTRACK_NUM_NODE_LISTS; ++k)
            K += t.NumAINodes[k];
    }
    Put32(&b, h->NumIntroPos);
    Put32(&b, h->NumPaceIntroPos);
    Put32(&b, h->TotalNumGenericLocatorNodes);
    Put32(&b, h->NumLights);
    Put32(&b, h->NumCrowdFlashPolys);
    Put32(&b, h->NumAICurves[0]);
    Put32(&b, h->NumAICurves[1]);
    // An address means nothing outside this process, so these words go out as 0 and only hold the
    // later fields at their offsets.
    for (s32 i = 0; i < 17; ++i)
        Put32(&b, 0); // pointer words 28..92
    Put32(&b, h->NumOutLights);
    Put32(&b, 0);
    Put32(&b, h->pCrowdFlashPolys);
    Put32(&b, h->pShadowChunk);
    // Writes 60 bytes: twelve floats, two words, then one 16-bit and two 8-bit values that fill
    // the last word.
    auto pos = [&](const ptrack_car_pos_t& p) {
        PutV3(&b, p.Pos);
        PutV3(&b, p.OrientX);
        PutV3(&b, p.OrientY);
        PutV3(&b, p.OrientZ);
        Put32(&b, p.uSliceWord);
        Put32(&b, p.Loc.PolyType);
        Put16(&b, p.Loc.Poly);
        b.push_back(p.Loc.skippedDblCheck);
        b.push_back(p.Loc.pad);
    };
    for (u32 i = 0; i < h->NumIntroPos; ++i)
        pos(h->pCarIntroPos[i]);
    for (u32 i = 0; i < h->NumPaceIntroPos; ++i)
        pos(h->pPaceIntroPos[i]);
    for (u32 i = 0; i < h->TotalNumGenericLocatorNodes; ++i) {
        const GenericLocatorData_t& g = h->pGenericLocatorNodes[i];
        Put32(&b, g.uType);
        PutV3(&b, g.Translation);
        PutV3(&b, g.Rotation);
        PutF(&b, g.fLocData);
    }
    for (u32 i = 0; i < T; ++i) {
        const ptrack_AI_table_t& t = h->pAIBezierArray[i];
        Put16(&b, t.NumSegs);
        Put16(&b, t.NumCVs);
        for (u32 k = 0; k < PTRACK_NUM_NODE_LISTS; ++k)
            Put32(&b, t.NumAINodes[k]);
        for (s32 k = 0; k < 20; ++k)
            Put32(&b, 0); // pointer words 48..124
    }
    for (u64 i = 0; i < S; ++i)
        PutF(&b, h->pSegLens[i]);
    for (u64 i = 0; i < S; ++i)
        PutF(&b, h->pTotalLens[i]);
    for (u64 i = 0; i < 3 * S; ++i)
        PutF(&b, h->pSegLenCoeffs[i]);
    for (u64 i = 0; i < S + T; ++i)
        PutF(&b, h->pLapPosArray[i]);
    // Seven samples a segment plus one more for each line, the sum of Build's m = 7 * n + 1 over
    // the lines.
    const u64 m = 7 * S + T;
    for (u64 i = 0; i < m; ++i)
        Put16(&b, u16(h->pInOutsArrayInches[i]));
    for (u64 i = 0; i < m; ++i)
        Put16(&b, u16(h->pInnerCurbArrayInches[i]));
    for (u64 i = 0; i < m; ++i)
        Put16(&b, u16(h->pOuterCurbArrayInches[i]));
    // Three arrays of m 16-bit values end 2 bytes off a multiple of 4 when m is odd. Seven lines
    // of 28 segments give m = 7 * 196 + 7 = 1379 and 8274 bytes, so 2 are added; with 27 segments
    // m is 1330 and nothing is.
    if (b.size() % 4) Put16(&b, 0);
    for (u64 i = 0; i < K; ++i) {
        const PTrackAINode_t& nd = h->pAINodes[i];
        PutV3(&b, nd.Pos);
        PutF(&b, nd.tVal);
        Put32(&b, u32(nd.NodeValue));
        Put32(&b, 0);
        Put32(&b, 0);
    }
    for (u64 i = 0; i < C; ++i)
        PutV3(&b, h->pCVArray[i]);
    for (u64 i = 0; i < 4 * S; ++i)
        PutV4(&b, h->pSegCoeffArray[i]);
    for (u32 i = 0; i < h->NumLights; ++i) {
        const PTrackLight_t& l = h->pLightArray[i];
        Put32(&b, l.LightType);
        PutV4(&b, l.Diffuse);
        PutV4(&b, l.Specular);
        PutV4(&b, l.ShadowColor);
        PutF(&b, l.Intensity);
        PutV4(&b, l.DecayParams);
        PutF(&b, l.Cone);
        PutF(&b, l.Spread);
        PutV3(&b, l.Translation);
        PutV3(&b, l.Rotation);
    }
    // The count goes out a second time, directly before its list; the header holds the first copy.
    Put32(&b, h->NumOutLights);
    for (u32 i = 0; i < h->NumOutLights; ++i)
        PutV3(&b, h->pOutLightPosArray[i]);
    return b;
}

// PTrackCheck has to come first, since it fills c, from which the memory is sized and the entry
// decoded. out->hdr points into out->mem, so mem must stay alive and must not be resized while the
// header is in use.
bool Decode(const std::vector<u8>& entry, bool reverse, Decoded* out, std::string* why) {
    PTrackCounts_t c;
    const char* reason = nullptr;
    if (!PTrackCheck(entry.data(), entry.size(), &c, &reason)) {
        *why = reason;
        return false;
    }
    out->mem.assign(c.nativeSize + 16, 0);
    // Rounds the address up to a multiple of 16. That skips at most 15 bytes, which the 16 spare
    // ones cover.
    void* aligned = reinterpret_cast<void*>((reinterpret_cast<uptr>(out->mem.data()) + 15) & ~uptr(15));
    out->hdr = PTrackDecode(entry.data(), &c, aligned, reverse);
    return true;
}

bool CollisionArchive(const std::vector<Triangle>& soup, std::vector<u8>* out, std::string* why) {
    qkmesh::Soup mesh;
    mesh.reserve(soup.size());
    for (const Triangle& t : soup) {
        // Tested before the cast to u8 below, which would quietly turn 256 into 0.
        if (t.surface > 0xFF) {
            *why = "surface id " + std::to_string(t.surface) + " does not fit the mesh's byte";
            return false;
        }
        qkmesh::Triangle m;
        for (int k = 0; k < 3; ++k)
            m.v[k] = qk::collision::Vector3(t.v[k].vx, t.v[k].vy, t.v[k].vz);
        m.surface = u8(t.surface);
        mesh.push_back(m);
    }
    // The defaults are the track form: float vertices, one triangle per unit,
    // one-sided, file and object version 2.
    const qkmesh::CookOptions options;
    qkmesh::CookedMesh cooked;
    if (!qkmesh::Cook(mesh, options, cooked, *why)) {
        *why = "track mesh: " + *why;
        return false;
    }
    qkarchive::Writer w(options.fileVersion);
    w.FileHeader();
    // Taken while w holds nothing but the file header, so this is the number of bytes to cut from
    // the front of the second archive.
    const size_t headerSize = w.Data().size();
    qkarchive::WriteClusteredMesh(w, *cooked.mesh, 1, options.objectVersion, "trackmesh");

    // The rest through the archive text, whose schema knows each record's
    // value order: the aggregate volume (id 2) over the mesh (id 1), and the
    // static part's definition (id 3), unmoved (identity transforms, no
    // inverse body transform, zero inverse mass and tensor).
    static const char kRest[] = "version 2\n"
                                "record 0x80001 1 1 \"track\"\n"
                                "wrapper 1\n"
                                "descriptor 1\n"
                                "id 2\n"
                                "object 1\n"
                                "groupID 0\n"
                                "surfaceID 0\n"
                                "m_flags 1\n"
                                "radius 0\n"
                                "transform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\n"
                                "vTable 6\n"
                                "aggregate 1\n"
                                "record 0x40007 1 1 \"trackdef\"\n"
                                "wrapper 1\n"
                                "descriptor 1 1 0 0\n"
                                "id 3\n"
                                "object 1 1 0 0\n"
                                "m_cullingTable 0\n"
                                "m_partDef 1\n"
                                "part.m_volume 2\n"
                                "part.m_inverseBodyLTM 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\n"
                                "part.m_inertia 1 1 0 0 0 0 0 0 0 0 0\n"
                                "part.m_material 1 0 0 0\n"
                                "part.m_hasInverseBodyLTM 0\n"
                                "part.m_isStaticBody 1\n"
                                "part.ids 1001 1002 1003\n"
                                "hashedPartName 0\n"
                                "m_jointParts 1\n"
                                "m_jointLimits 1\n"
                                "m_jointFrames 1\n"
                                "m_driveParts 1\n"
                                "m_driveDynamics 1\n"
                                "m_driveFrames 1\n"
                                "record 0x40009 1 1 \"\"\n";
    std::vector<u8> rest;
    std::string err;
    if (!qkarchive::BuildArchive(kRest, rest, err, options.fileVersion)) {
        *why = "track archive: " + err;
        return false;
    }
    *out = w.Data();
    // BuildArchive returns a whole archive with a file header of its own. That header is skipped,
    // so the result has one header, then the mesh record, then the records from the text. Both
    // parts have to be written with the same options.fileVersion for the cut to fit.
    out->insert(out->end(), rest.begin() + std::ptrdiff_t(headerSize), rest.end());
    return true;
}

// Each triangle writes its own three vertices, so none has to be looked up, and triangle k,
// counted from 0, uses 3 * k + 1 to 3 * k + 3, as OBJ numbers vertices from 1. Nine significant
// digits are enough to read an f32 back unchanged.
std::string SoupObj(const std::vector<Triangle>& soup) {
    std::string s = "# track soup: physics coordinates (metres, Y up), materials are surface ids\n";
    char line[160];
    // Starts above every id that CollisionArchive accepts, so the first triangle writes a usemtl
    // line too.
    u32 cur = 0xFFFFFFFFu;
    size_t v = 1;
    for (const Triangle& t : soup) {
        if (t.surface != cur) {
            cur = t.surface;
            std::snprintf(line, sizeof line, "usemtl %u\n", cur);
            s += line;
        }
        for (const Vec3_t& p : t.v) {
            std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", f64(p.vx), f64(p.vy), f64(p.vz));
            s += line;
        }
        std::snprintf(line, sizeof line, "f %zu %zu %zu\n", v, v + 1, v + 2);
        s += line;
        v += 3;
    }
    return s;
}

// Tries 257 values of t on each reference segment and keeps the point nearest in plan view, so the
// result is as fine as a 256th of a segment, about 0.8 ft on one of 200 ft. It reads the control
// points through the table's own pointer, which Build leaves null, so h has to come from Decode.
f32 LapPositionOfPoint(const ptrack_t* h, const Vec3_t& p) {
    ptrack_t* saved = PTrack_pHdr;
    // PtkGetLapPos is not handed a header, so the global points at h for the call and is put back
    // afterwards. An early return in between would leave it changed, and no other thread may use
    // it meanwhile.
    PTrack_pHdr = const_cast<ptrack_t*>(h);
    const ptrack_AI_table_t* l = h->hAICurveArray[0];
    f64 best = 1e300;
    u32 bestSeg = 0;
    f32 bestT = 0;
    for (u32 i = 0; i < l->NumSegs; ++i) {
        const Vec3_t* c = &l->pCVs[2 * i];
        for (s32 k = 0; k <= 256; ++k) {
            const f32 t = f32(k) / 256, u = 1 - t;
            const f64 x = u * u * c[0].vx + 2 * t * u * c[1].vx + t * t * c[2].vx - p.vx;
            const f64 y = u * u * c[0].vy + 2 * t * u * c[1].vy + t * t * c[2].vy - p.vy;
            // The strict test keeps the earlier segment when two meet in the nearest point.
            if (x * x + y * y < best) {
                best = x * x + y * y;
                bestSeg = i;
                bestT = t;
            }
        }
    }
    const f32 r = PtkGetLapPos(PTK_AILINE_PACE, bestSeg, bestT);
    PTrack_pHdr = saved;
    return r;
}

// A car at speed v turning at rate w runs on a radius of v / w, with w in radians. To show the
// scale, 300 ft/s at 20 degrees a second would give 300 / 0.349 = 859 ft.
f64 MinRacingRadius() {
    return kTopSpeed / (kTopTurnRate * kPi / 180.0);
}

namespace {

// Where the ray from o along d (physics metres) meets the triangle, as the
// fraction of d; negative when it misses. Either face counts.
f64 RayHit(const Vec3_t& o, const Vec3_t& d, const Triangle& t) {
    const f64 e1[3] = {f64(t.v[1].vx) - t.v[0].vx, f64(t.v[1].vy) - t.v[0].vy, f64(t.v[1].vz) - t.v[0].vz};
    const f64 e2[3] = {f64(t.v[2].vx) - t.v[0].vx, f64(t.v[2].vy) - t.v[0].vy, f64(t.v[2].vz) - t.v[0].vz};
    const f64 dv[3] = {d.vx, d.vy, d.vz};
    const f64 p[3] = {dv[1] * e2[2] - dv[2] * e2[1], dv[2] * e2[0] - dv[0] * e2[2],
                      dv[0] * e2[1] - dv[1] * e2[0]};
    const f64 det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    // A ray parallel to the triangle, or a triangle without area, has no single meeting point.
    // Testing the absolute value is what lets both faces count.
    if (std::fabs(det) < 1e-12) return -1;
    const f64 s[3] = {f64(o.vx) - t.v[0].vx, f64(o.vy) - t.v[0].vy, f64(o.vz) - t.v[0].vz};
    const f64 u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
    if (u < 0 || u > 1) return -1;
    const f64 q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    const f64 v = (dv[0] * q[0] + dv[1] * q[1] + dv[2] * q[2]) / det;
    if (v < 0 || u + v > 1) return -1;
    const f64 f = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
    // A hit beyond the end of d counts as a miss, so callers set the search range through the
    // length of d.
    return f >= 0 && f <= 1 ? f : -1;
}

} // namespace

// Takes one cross-section a segment, at its middle. On either side a ray from above finds the
// road's height near the edge, and a level ray sent outwards from there has to meet a wall. refCVs
// must hold 2 * numSegs + 1 points, laid out like a line in Build.
bool EdgesHeld(const std::vector<Triangle>& soup, const Vec3_t* refCVs, u32 numSegs, f32 roadWidth,
               std::string* why) {
    std::vector<const Triangle*> walls, road;
    for (const Triangle& t : soup) {
        if (t.surface == SURFACE_TYPE_WALL) walls.push_back(&t);
        if (t.surface == SURFACE_TYPE_ROAD || t.surface == SURFACE_TYPE_BOOST) road.push_back(&t);
    }
    auto phys = [](f64 x, f64 y, f64 z) {
        return Vec3_t{f32(0.3048 * x), f32(0.3048 * z), f32(-0.3048 * y)};
    };
    const f64 reach = kApronWidth + 5.0; // ft beyond the edge a wall must stand within
    for (u32 k = 0; k < numSegs; ++k) {
        const Vec3_t* c = &refCVs[2 * k];
        // The weights of a quadratic at t = 0.5. Its direction there is that of the chord between
        // the ends, so dx and dy need no derivative.
        const f64 mx = 0.25 * c[0].vx + 0.5 * c[1].vx + 0.25 * c[2].vx;
        const f64 my = 0.25 * c[0].vy + 0.5 * c[1].vy + 0.25 * c[2].vy;
        const f64 dx = f64(c[2].vx) - c[0].vx, dy = f64(c[2].vy) - c[0].vy, dl = std::hypot(dx, dy);
        if (!(dl > 0)) continue;
        const f64 rx = dy / dl, ry = -dx / dl; // right of travel
        for (const f64 side : {-1.0, 1.0}) {
            // The road's height half a foot inside the edge, from above.
            const f64 ex = mx + side * rx * (roadWidth / 2 - 0.5),
                      ey = my + side * ry * (roadWidth / 2 - 0.5);
            const Vec3_t top = phys(ex, ey, 1000.0), down = Vec3_t{0, f32(-0.3048 * 2000.0), 0};
            f64 best = -1;
            for (const Triangle* t : road) {
                const f64 f = RayHit(top, down, *t);
                // The ray points down, so the smallest fraction belongs to the highest road
                // surface.
                if (f >= 0 && (best < 0 || f < best)) best = f;
            }
            if (best < 0) continue; // no road under this sample (cannot happen on a built track)
            // The ray runs from 1000 ft down to -1000 ft: a hit at 0.49 means z = 1000 - 980 = 20
            // ft.
            const f64 z = 1000.0 - best * 2000.0;
            const Vec3_t from = phys(ex, ey, z + 1.0);
            // The ray starts half a foot inside the edge, so the added 0.5 makes it end 20 ft
            // beyond the edge. At 1 ft above the road it passes well below the top of the 4 ft
            // inside wall.
            const Vec3_t to = phys(ex + side * rx * (reach + 0.5), ey + side * ry * (reach + 0.5), z + 1.0);
            const Vec3_t dir{to.vx - from.vx, to.vy - from.vy, to.vz - from.vz};
            bool held = false;
            for (const Triangle* t : walls)
                if (RayHit(from, dir, *t) >= 0) {
                    held = true;
                    break;
                }
            if (!held) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "segment %u of the racing line has no wall within %.0f ft beyond its %s edge",
                              k, reach, side > 0 ? "right" : "left");
                *why = buf;
                return false;
            }
        }
    }
    return true;
}

// Drops a ray from eight points a segment of one line. All surfaces in the soup take part, and the
// nearest one below must be road or boost, so grass or a wall in between fails just as a miss
// does. cvs points at that line's first control point.
bool LineOverRoad(const std::vector<Triangle>& soup, const Vec3_t* cvs, u32 numSegs, u32 line,
                  std::string* why) {
    constexpr f64 kDepth = 1000.0;           // ft, the carried car's query
    constexpr f64 kPastStart = 1.1920929e-7; // the query's nearest accepted hit, as a fraction
    constexpr s32 kSamples = 8;              // per segment
    for (u32 k = 0; k < numSegs; ++k) {
        const Vec3_t* c = &cvs[2 * k];
        for (s32 j = 0; j < kSamples; ++j) {
            // Off the soup's sample boundaries, where a ray may slip between
            // two triangles.
            const f64 t = (j + 0.3) / kSamples, u = 1 - t;
            const f64 x = u * u * c[0].vx + 2 * t * u * c[1].vx + t * t * c[2].vx;
            const f64 y = u * u * c[0].vy + 2 * t * u * c[1].vy + t * t * c[2].vy;
            const f64 z = u * u * c[0].vz + 2 * t * u * c[1].vz + t * t * c[2].vz;
            const Vec3_t from{f32(0.3048 * x), f32(0.3048 * z), f32(-0.3048 * y)};
            const Vec3_t down{0, f32(-0.3048 * kDepth), 0};
            f64 best = -1;
            u32 surface = 0;
            for (const Triangle& tri : soup) {
                const f64 f = RayHit(from, down, tri);
                // The soup is in no order of height, so all triangles are tried and the nearest
                // hit is kept. Hits at the very start of the ray don't count.
                if (f > kPastStart && (best < 0 || f < best)) {
                    best = f;
                    surface = tri.surface;
                }
            }
            if (best < 0 || (surface != SURFACE_TYPE_ROAD && surface != SURFACE_TYPE_BOOST)) {
                char buf[200];
                std::snprintf(
                    buf, sizeof buf,
                    "line %u segment %u at t %.3f (%.1f, %.1f, %.2f): the ground found below the line is "
                    "not the road (surface %d)",
                    line, k, t, x, y, z, best < 0 ? -1 : s32(surface));
                *why = buf;
                return false;
            }
        }
    }
    return true;
}

// The shoelace sum over 16 chords a segment, in plan view. The result is twice the area, positive
// for a counter-clockwise line: a square with sides of 10 gives 200. No closing edge is added, so
// the line's last point must be its first.
f64 SignedArea(const ptrack_AI_table_t* line) {
    f64 twice = 0;
    Vec3_t prev = line->pCVs[0];
    for (u32 k = 0; k < line->NumSegs; ++k) {
        const Vec3_t* c = &line->pCVs[2 * k];
        for (int s = 1; s <= 16; ++s) {
            const f64 t = s / 16.0, u = 1 - t;
            const Vec3_t p{f32(u * u * c[0].vx + 2 * t * u * c[1].vx + t * t * c[2].vx),
                           f32(u * u * c[0].vy + 2 * t * u * c[1].vy + t * t * c[2].vy), 0};
            twice += f64(prev.vx) * p.vy - f64(p.vx) * prev.vy;
            prev = p;
        }
    }
    return twice;
}

// Needs a header from Decode, whose tables have their pointers filled in, and at least one segment
// in each line, as entry n - 1 is read.
std::string Info(const ptrack_t* h) {
    std::ostringstream o;
    char buf[200];
    const u32 T = h->NumAICurves[0] + h->NumAICurves[1];
    std::snprintf(
        buf, sizeof buf,
        "grid slots %u, pace slots %u, locators %u, lights %u, out-lights %u, pace lines %u, fast lines %u, "
        "shadow %s\n",
        h->NumIntroPos, h->NumPaceIntroPos, h->TotalNumGenericLocatorNodes, h->NumLights, h->NumOutLights,
        h->NumAICurves[0], h->NumAICurves[1], h->pShadowChunk ? "yes" : "no");
    o << buf;
    for (u32 i = 0; i < T; ++i) {
        const ptrack_AI_table_t& t = h->pAIBezierArray[i];
        const u32 n = t.NumSegs;
        bool rising = true;
        // Entry n is left out because a closed line falls back to its first value there; the
        // closed or open test below looks at that one.
        for (u32 k = 1; k < n; ++k)
            if (!(t.pLapPos[k] > t.pLapPos[k - 1])) rising = false;
        const f64 turn = SignedArea(&t);
        std::snprintf(
            buf, sizeof buf, "%s line %u: %u segments, length %.3f ft, %s, lap positions %s, turns %s\n",
            i < h->NumAICurves[0] ? "pace" : "fast", i < h->NumAICurves[0] ? i : i - h->NumAICurves[0], n,
            f64(t.pSegTotalLens[n - 1]), t.pLapPos[0] == t.pLapPos[n] ? "closed" : "open",
            rising ? "rising" : "NOT rising", turn >= 0 ? "left (counter-clockwise)" : "right (clockwise)");
        o << buf;
    }
    // Slots stand behind the start line, so their positions come out just under 1: 10 ft back on a
    // lap of 5000 ft reads about 0.998.
    for (u32 i = 0; i < h->NumIntroPos; ++i) {
        const Vec3_t& p = h->pCarIntroPos[i].Pos;
        std::snprintf(buf, sizeof buf, "grid slot %u: (%.2f, %.2f, %.2f) lap position %.5f\n", i, f64(p.vx),
                      f64(p.vy), f64(p.vz), f64(LapPositionOfPoint(h, p)));
        o << buf;
    }
    return o.str();
}

// Writes the physics file, the collision file and the soup text in turn and stops at the first
// failure, so files written before that stay in the folder. Each .dat is a container with a single
// entry named "track".
bool WriteFiles(const std::string& dir, const Track& t, std::string* why) {
    std::error_code ec;
    // A folder that exists already is no error here. The is_directory test then catches a path
    // that names something else.
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir)) {
        *why = dir + ": cannot make the folder";
        return false;
    }
    terf::Entry e;
    if (!terf::MakeEntry("track", t.entry, 0, &e, why)) return false;
    terf::Bytes file;
    if (!terf::Build({e}, terf::PackOptions{}, &file, why)) return false;
    if (!terf::WriteFile(dir + "/tk_phys.dat", file)) {
        *why = "cannot write " + dir + "/tk_phys.dat";
        return false;
    }
    terf::Entry c;
    if (!terf::MakeEntry("track", t.collision, 0, &c, why)) return false;
    terf::Bytes collision;
    if (!terf::Build({c}, terf::PackOptions{}, &collision, why)) return false;
    if (!terf::WriteFile(dir + "/tk_collision.dat", collision)) {
        *why = "cannot write " + dir + "/tk_collision.dat";
        return false;
    }
    const std::string obj = SoupObj(t.soup);
    if (!terf::WriteFile(dir + "/track.obj", terf::Bytes(obj.begin(), obj.end()))) {
        *why = "cannot write " + dir + "/track.obj";
        return false;
    }
    return true;
}

} // namespace mktrack
