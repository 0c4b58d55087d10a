// mkcar: the race car's data. The model levels are written as mkmodel text
// and built by mkmodel, so they pass the same checks as every other model.
#include "mkcar.h"

#include "mkcarparts.h"
#include "mkmodel.h"
#include "mktex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace mkcar {

namespace {

// Builds the car's data from a text description: a table of binary entries, plus skins made
// separately from a driver's paint bytes. ParseCar fills a CarDesc, and CarData runs it through
// the level, shadow and texture builders into fixed entry numbers. For a level, the mesh functions
// fill Mesh objects, EmitBatch turns them into text, and BuildLevel has that text parsed and
// built. Materials find their textures by name, so the names in kMaterials must match those given
// in CarData, CarSkin and DriverSkin.
bool Fail(std::string* why, const std::string& s) {
    if (why) *why = s;
    return false;
}

// The eight material definitions every level carries, in the race's order.
const char* const kMaterials[] = {
    "material Universal shader car/CarUnivL textures UNIVERSAL",
    "material UniversalTire shader car/CarUnivL textures UNIV_TIRE",
    "material UniversalTireBlur shader car/CarUnivL textures UNIV_TIRE_BLUR",
    "material UniversalWindow shader car/CarLowWinL textures UNIV_WINDOW ENVMAP",
    "material DecalHi shader car/CarDecalL textures decal ENVMAP",
    "material DecalLo shader car/CarLowDecalL textures decal ENVMAP",
    "material Suit_MAT shader car/CarUnivL textures Suit_TEX",
    "material Helmet_MAT shader car/CarLowDecalL textures Helmet_TEX ENVMAP",
};
// Indices into kMaterials, written as numbers into the batch lines; reordering that table means
// changing these too.
enum { MAT_UNIV = 0, MAT_TIRE = 1, MAT_WINDOW = 3, MAT_DECAL_HI = 4, MAT_DECAL_LO = 5 };

// One batch: vertices with normal and texture coordinate, triangles.
struct Mesh {
    // Flat parallel arrays: vertex i owns pos[3i..3i+2], nrm[3i..3i+2] and uv[2i..2i+1]. Vertex
    // keeps them in step, so add vertices through it.
    std::vector<f32> pos, nrm, uv;
    std::vector<u32> tris;
    // Appends one vertex and returns its index. Normals may be passed at any length, since they
    // are scaled to unit length here; callers rely on this and pass plain offsets from an axis.
    u32 Vertex(f32 x, f32 y, f32 z, f32 nx, f32 ny, f32 nz, f32 u, f32 v) {
        const f32 l = std::sqrt(nx * nx + ny * ny + nz * nz);
        // A zero normal stays zero instead of being divided by zero.
        if (l > 0) nx /= l, ny /= l, nz /= l;
        pos.insert(pos.end(), {x, y, z});
        nrm.insert(nrm.end(), {nx, ny, nz});
        uv.insert(uv.end(), {u, v});
        return u32(pos.size() / 3 - 1);
    }
    void Tri(u32 a, u32 b, u32 c) { tris.insert(tris.end(), {a, b, c}); }
    // The corners must follow the outline in order, because the split runs along the diagonal a-c.
    // Both triangles keep the winding of a, b, c, d.
    void Quad(u32 a, u32 b, u32 c, u32 d) {
        Tri(a, b, c);
        Tri(a, c, d);
    }
    u32 Count() const { return u32(pos.size() / 3); }
};

// An axis-aligned box of six faces, each with its own vertices.
void Box(Mesh* m, const f32 lo[3], const f32 hi[3]) {
    // A 0 takes the coordinate from lo and a 1 from hi. Row f belongs to row f of kNormals, and
    // its corners run counter-clockwise seen from outside; the other mesh functions wind their
    // faces the same way. The box comes to 24 vertices and 12 triangles, with unshared corners so
    // that the edges stay hard.
    static const s32 kFaces[6][4][3] = {
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}};
    static const f32 kNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static const f32 kUV[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (s32 f = 0; f < 6; ++f) {
        u32 v[4];
        for (s32 k = 0; k < 4; ++k) {
            const s32* c = kFaces[f][k];
            v[k] = m->Vertex(c[0] ? hi[0] : lo[0], c[1] ? hi[1] : lo[1], c[2] ? hi[2] : lo[2], kNormals[f][0],
                             kNormals[f][1], kNormals[f][2], kUV[k][0], kUV[k][1]);
        }
        m->Quad(v[0], v[1], v[2], v[3]);
    }
}

// A tyre about its bone: a cylinder along x with `sides` faces; 4 sides or
// fewer is a box.
void Tyre(Mesh* m, const CarDesc& d, s32 sides) {
    const f32 r = d.wheelRadius, hw = d.wheelWidth / 2;
    if (sides <= 4) {
        // Centred on the origin, since the wheel's place on the car comes from its bone.
        const f32 lo[3] = {-hw, -r, -r}, hi[3] = {hw, r, r};
        Box(m, lo, hi);
        return;
    }
    std::vector<u32> ring[2];
    for (s32 side = 0; side < 2; ++side)
        for (s32 i = 0; i <= sides; ++i) {
            // The loop runs to i == sides, so the seam has two vertices at the same place, one
            // with u = 0 and one with u = 1. Sharing them would squeeze the whole texture
            // backwards into the last face.
            const f32 a = 6.2831853f * f32(i) / f32(sides);
            const f32 y = r * std::cos(a), z = r * std::sin(a);
            ring[side].push_back(m->Vertex(side ? hw : -hw, y, z, 0, y, z, f32(i) / f32(sides), f32(side)));
        }
    for (s32 i = 0; i < sides; ++i)
        m->Quad(ring[0][size_t(i)], ring[0][size_t(i) + 1], ring[1][size_t(i) + 1], ring[1][size_t(i)]);
    for (s32 side = 0; side < 2; ++side) {
        const f32 x = side ? hw : -hw;
        // The caps get vertices of their own because their normals point along x while those of
        // the wall point outwards. With 12 sides the tyre has 2 x 13 + 2 x 12 = 50 vertices and 24
        // + 2 x 10 = 44 triangles.
        std::vector<u32> cap;
        for (s32 i = 0; i < sides; ++i) {
            const f32 a = 6.2831853f * f32(i) / f32(sides);
            cap.push_back(m->Vertex(x, r * std::cos(a), r * std::sin(a), x, 0, 0, 0.5f + 0.5f * std::cos(a),
                                    0.5f + 0.5f * std::sin(a)));
        }
        // A fan from cap[0]. The two ends face opposite ways, so the cap at -hw swaps its last two
        // corners.
        for (s32 i = 1; i + 1 < sides; ++i)
            side ? m->Tri(cap[0], cap[size_t(i)], cap[size_t(i) + 1])
                 : m->Tri(cap[0], cap[size_t(i) + 1], cap[size_t(i)]);
    }
}

// The body: rings of six points lofted along z, closed by a fan at each end.
// Two sections make a box. Texture u runs around the ring, v along the car.
void Body(Mesh* m, const CarDesc& d, s32 sections) {
    // Keeps the divisor sections - 1 below from being zero.
    if (sections < 2) sections = 2;
    const f32 hw = d.width / 2, hl = d.length / 2;
    std::vector<std::vector<u32>> rings;
    for (s32 s = 0; s < sections; ++s) {
        // t runs from 0 at z = -length/2 to 1 at z = +length/2 and is also the texture's v. With 5
        // sections the rings lie at t = 0, 0.25, 0.5, 0.75 and 1.
        const f32 t = f32(s) / f32(sections - 1);
        const f32 z = -hl + d.length * t;
        // A ring belongs to the cabin when its own t falls in the range, so a coarse level can
        // miss a short cabin: 3 sections test just 0, 0.5 and 1.
        const bool cabin = sections > 2 && t >= d.cabinFront && t <= d.cabinRear;
        const f32 top = sections == 2 ? d.shoulder : cabin ? d.roof : d.shoulder + 0.15f;
        const f32 roofHalf = cabin ? hw * 0.75f : hw * 0.95f;
        // The seventh point repeats the first one so that u can end at 1 instead of jumping back
        // to 0. Each edge of the ring takes a sixth of the texture's width.
        const f32 pts[7][2] = {{hw, d.sill},      {hw, d.shoulder}, {roofHalf, top}, {-roofHalf, top},
                               {-hw, d.shoulder}, {-hw, d.sill},    {hw, d.sill}};
        std::vector<u32> ring;
        for (s32 k = 0; k < 7; ++k)
            ring.push_back(m->Vertex(pts[k][0], pts[k][1], z, pts[k][0], pts[k][1] - (d.sill + top) / 2, 0,
                                     f32(k) / 6.0f, t));
        rings.push_back(ring);
    }
    for (size_t s = 0; s + 1 < rings.size(); ++s)
        for (size_t k = 0; k < 6; ++k)
            m->Quad(rings[s][k], rings[s][k + 1], rings[s + 1][k + 1], rings[s + 1][k]);
    // The end fans reuse the ring vertices and so their outward normals, which have no z part. Six
    // points give four triangles; the repeated seventh is left out.
    for (s32 end = 0; end < 2; ++end) {
        const std::vector<u32>& r = end ? rings.back() : rings.front();
        for (size_t k = 1; k + 1 < 6; ++k)
            end ? m->Tri(r[0], r[k], r[k + 1]) : m->Tri(r[0], r[k + 1], r[k]);
    }
}

// Window panes just outside the cabin: windscreen, rear window and sides.
void Glass(Mesh* m, const CarDesc& d) {
    const f32 hw = d.width / 2, hl = d.length / 2, rh = hw * 0.75f - 0.02f;
    // z grows with t, so the larger fraction cabinRear gives the larger z. ParseCar makes sure
    // that cabinFront is the smaller of the two.
    const f32 zf = -hl + d.length * d.cabinRear, zr = -hl + d.length * d.cabinFront;
    const f32 lo = d.shoulder + 0.1f, hi = d.roof - 0.1f;
    // An upright rectangle standing on the line from (x0, z0) to (x1, z1). The order of these two
    // ends decides which way it faces, which is why opposite panes below are given in opposite
    // directions. The 0.3 tilts the normal upwards a little.
    auto pane = [&](f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1, f32 nx, f32 nz) {
        const u32 a = m->Vertex(x0, y0, z0, nx, 0.3f, nz, 0, 0),
                  b = m->Vertex(x1, y0, z1, nx, 0.3f, nz, 1, 0);
        const u32 c = m->Vertex(x1, y1, z1, nx, 0.3f, nz, 1, 1),
                  e = m->Vertex(x0, y1, z0, nx, 0.3f, nz, 0, 1);
        m->Quad(a, b, c, e);
    };
    pane(-rh, lo, zf + 0.01f, rh, hi, zf + 0.01f, 0, 1);
    pane(rh, lo, zr - 0.01f, -rh, hi, zr - 0.01f, 0, -1);
    pane(rh + 0.02f, lo, zf - 0.3f, rh + 0.02f, hi, zr + 0.3f, 1, 0);
    pane(-rh - 0.02f, lo, zr + 0.3f, -rh - 0.02f, hi, zf - 0.3f, -1, 0);
}

void Lights(Mesh* m, const CarDesc& d) {
    const f32 hw = d.width / 2, hl = d.length / 2, y0 = d.shoulder - 0.5f, y1 = d.shoulder - 0.2f;
    for (s32 end = 0; end < 2; ++end) {
        // Just beyond the end of the hull, so that the lights do not share a plane with the fan
        // that closes the body.
        const f32 z = end ? hl + 0.01f : -hl - 0.01f;
        for (s32 side = 0; side < 2; ++side) {
            const f32 x0 = side ? hw * 0.5f : -hw * 0.9f, x1 = side ? hw * 0.9f : -hw * 0.5f;
            const u32 a = m->Vertex(x0, y0, z, 0, 0, end ? 1.f : -1.f, 0, 0);
            const u32 b = m->Vertex(x1, y0, z, 0, 0, end ? 1.f : -1.f, 1, 0);
            const u32 c = m->Vertex(x1, y1, z, 0, 0, end ? 1.f : -1.f, 1, 1);
            const u32 e = m->Vertex(x0, y1, z, 0, 0, end ? 1.f : -1.f, 0, 1);
            // x0 is below x1 at both ends, so the quad at -z has to be walked the other way round
            // to face outwards.
            end ? m->Quad(a, b, c, e) : m->Quad(a, e, c, b);
        }
    }
}

std::string Floats(const std::vector<f32>& v) {
    std::string s;
    char buf[32];
    for (f32 f : v) {
        // Each number brings its own leading space, so the result can be put straight after a
        // keyword. Six significant digits fit easily in the buffer.
        std::snprintf(buf, sizeof buf, " %.6g", double(f));
        s += buf;
    }
    return s;
}

// The batch's three channels (position, normal, texture coordinate) and the
// batch itself; a skinned batch draws through cluster `cluster` in slot 1:
// slot 0 keeps the car's model-to-view, which the rigid batches drawn after
// the tyres still need.
void EmitBatch(std::ostringstream& channels, std::ostringstream& batches, u32* nChannels, const Mesh& m,
               s32 material, s32 cluster) {
    // Channels and batches go to separate streams because LevelText writes the channels of the
    // whole level before the first batch.
    channels << "channel attr 9 stride 12 cnt 1 type 4 desc 2 data f32" << Floats(m.pos) << "\n";
    channels << "channel attr 10 stride 12 cnt 0 type 4 desc 2 data f32" << Floats(m.nrm) << "\n";
    channels << "channel attr 13 stride 8 cnt 1 type 4 desc 2 data f32" << Floats(m.uv) << "\n";
    // Names the first of this batch's three channels, so it must be written before the counter
    // moves on: the first batch says 0, the second 3, the third 6.
    batches << "batch material " << material << " extent -1 channels " << *nChannels << " 3";
    if (cluster >= 0) batches << " flags 1\nmatrix " << cluster << " 1";
    batches << "\ntris";
    for (u32 i : m.tris) {
        batches << " " << i;
        // Each index of a skinned batch carries the matrix slot it uses, matching the slot 1 set
        // above.
        if (cluster >= 0) batches << "/1";
    }
    batches << "\n";
    *nChannels += 3;
}

// Which side and axle wheel i sits on: 0 left front, 1 right front, 2 left
// rear, 3 right rear (left is +x in the model's axes).
void WheelPos(const CarDesc& d, s32 i, f32 out[3]) {
    out[0] = (i & 1) ? -d.track / 2 : d.track / 2;
    // The hub sits one radius up, which puts the bottom of the tyre at y = 0.
    out[1] = d.wheelRadius;
    out[2] = (i < 2) ? d.wheelBase / 2 : -d.wheelBase / 2;
}

// The tyre node of skeleton bones 1-4 (front right, front left, rear right,
// rear left), and the bone of tyre node i.
const s32 kTyreNode[4] = {1, 0, 3, 2};

bool ParseFloat(const std::string& s, f32* out) {
    char* end = nullptr;
    const f32 v = std::strtof(s.c_str(), &end);
    // The whole token has to be a finite number: "3x", "inf" and "nan" are refused, and *out is
    // then left alone.
    if (s.empty() || *end || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

Bytes BuildTex(mktex::Resource res) {
    Bytes out;
    std::string why;
    // Failure comes back as an empty buffer and the reason is dropped, so a caller that wants to
    // report it must test for empty, as CarData does for the common textures.
    if (!mktex::Build(res, &out, &why)) return {};
    return out;
}

mktex::Material Rgba(const std::string& name, u32 w, u32 h, const std::vector<u32>& px) {
    mktex::Material m;
    m.name = name;
    mktex::FormatByName("RGBA8", &m.format);
    m.width = u16(w);
    m.height = u16(h);
    std::string why;
    // The pixels must already be in mktex's channel order; CommonTexture passes them through the
    // other Rgba first.
    mktex::EncodeTexels(m.format, px, w, h, 1, &m.texels, &why);
    return m;
}

// 0xAARRGGBB to mktex's r | g << 8 | b << 16 | a << 24.
u32 Rgba(u32 argb) {
    // Red and blue change places while green and alpha stay: 0xFF112233 becomes 0xFF332211.
    return ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16) | (argb & 0xFF000000);
}

// 3 x 5 digits, a row a nibble's low three bits.
const u8 kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                           {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                           {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

} // namespace

// The inverse of kTyreNode: nodes 0, 1, 2, 3 give bones 2, 1, 4, 3. Other nodes give 0, the root
// bone.
s32 TyreBone(s32 node) {
    for (s32 b = 0; b < 4; ++b)
        if (kTyreNode[b] == node) return b + 1;
    return 0;
}

bool ParseCar(const std::string& text, CarDesc* out, std::string* why) {
    // Statements change this local copy, so fields that are not mentioned keep the defaults of
    // CarDesc, and *out is written only once the whole text has passed.
    CarDesc d;
    std::istringstream in(text);
    std::string line;
    for (s32 n = 1; std::getline(in, line); ++n) {
        if (const size_t h = line.find('#'); h != std::string::npos) line.resize(h);
        std::istringstream ls(line);
        std::vector<std::string> t;
        for (std::string w; ls >> w;)
            t.push_back(w);
        if (t.empty()) continue;
        const std::string at = "line " + std::to_string(n) + ": ";
        struct Field {
            const char* name;
            f32* v;
            f32 lo, hi;
        };
        // The table points into d and both limits are allowed values. A number is stored before
        // its range is tested, which does no harm because a failure throws d away.
        const Field fields[] = {{"length", &d.length, 2, 13.1f},
                                {"width", &d.width, 1, 6.5f},
                                {"sill", &d.sill, 0.1f, 2},
                                {"shoulder", &d.shoulder, 0.5f, 3},
                                {"roof", &d.roof, 0.5f, 3.28f},
                                {"cabin_front", &d.cabinFront, 0, 1},
                                {"cabin_rear", &d.cabinRear, 0, 1},
                                {"wheel_radius", &d.wheelRadius, 0.3f, 1.6f},
                                {"wheel_width", &d.wheelWidth, 0.2f, 1.5f},
                                {"wheel_base", &d.wheelBase, 1, 12},
                                {"track", &d.track, 1, 6}};
        bool known = false;
        for (const Field& f : fields)
            if (t[0] == f.name) {
                known = true;
                if (t.size() != 2 || !ParseFloat(t[1], f.v) || *f.v < f.lo || *f.v > f.hi)
                    return Fail(why, at + t[0] + " takes one number from " + std::to_string(f.lo) + " to " +
                                         std::to_string(f.hi));
            }
        if (known) continue;
        if (t[0] == "sections" || t[0] == "wheel_sides") {
            if (t.size() != 1 + CAR_LEVELS) return Fail(why, at + t[0] + " takes five counts, finest first");
            for (s32 l = 0; l < CAR_LEVELS; ++l) {
                // Text that is not a number reads as 0 and is refused by the range test.
                const long v = std::strtol(t[size_t(l) + 1].c_str(), nullptr, 10);
                if (v < 2 || v > 24) return Fail(why, at + t[0] + ": counts from 2 to 24");
                (t[0] == "sections" ? d.sections : d.wheelSides)[l] = s32(v);
            }
            continue;
        }
        if (t[0] == "body" || t[0] == "tyre" || t[0] == "glass" || t[0] == "light" || t[0] == "under") {
            if (t.size() != 2) return Fail(why, at + t[0] + " takes one colour 0xAARRGGBB");
            // Base 0 takes the value as hex only with the 0x prefix.
            const u32 c = u32(std::strtoul(t[1].c_str(), nullptr, 0));
            (t[0] == "body"    ? d.body
             : t[0] == "tyre"  ? d.tyre
             : t[0] == "glass" ? d.glass
             : t[0] == "light" ? d.light
                               : d.under) = c;
            continue;
        }
        return Fail(why, at + "unknown statement '" + t[0] + "'");
    }
    // Relations between fields wait until the end, because statements may come in any order and
    // defaults count as well.
    if (d.cabinFront >= d.cabinRear) return Fail(why, "cabin_front must lie before cabin_rear");
    if (d.sill >= d.shoulder || d.shoulder >= d.roof) return Fail(why, "sill, shoulder and roof must rise");
    // Values that pass alone can fail together: a track of 6 with wheels 0.6 wide reaches 3 + 0.3
    // = 3.3, beyond the half width of 3.28.
    if (d.track / 2 + d.wheelWidth / 2 > 3.28f || d.wheelBase / 2 + d.wheelRadius > 6.56f)
        return Fail(why, "the wheels reach outside the car's 6.56 x 13.1 ft box");
    *out = d;
    return true;
}

bool LevelText(const CarDesc& d, s32 level, std::string* out, std::string* why) {
    if (level < 0 || level >= CAR_LEVELS) return Fail(why, "level " + std::to_string(level) + " is not 0-4");
    // s takes the text in its final order, while ch and bt collect the channels and batches until
    // the Geom chunk joins them.
    std::ostringstream s, ch, bt;
    s << "model\nchunk Info\nname car_lod" << level << "\nchunk Matl\n";
    for (const char* m : kMaterials)
        s << m << "\n";
    // The car entity's joints by name: the root, the four tyres, where the
    // driver sits, and the body's lift and lean.
    s << "chunk Skel\nbone main 0 0 0 -1 0 0 0 0\n";
    static const char* const kTyreJoint[4] = {"Tire_FRJ", "Tire_FLJ", "Tire_RRJ", "Tire_RLJ"};
    for (s32 b = 1; b <= 4; ++b) {
        f32 p[3];
        // Bones are written in bone order but WheelPos counts in node order, so kTyreNode
        // translates. The order of the names above must agree with it.
        WheelPos(d, kTyreNode[b - 1], p);
        s << "bone " << kTyreJoint[b - 1] << " " << p[0] << " " << p[1] << " " << p[2] << " 0 0 0 0 0\n";
    }
    s << "bone driverPos " << d.width * 0.15f << " " << d.sill + 0.3f << " " << -d.length * 0.05f
      << " 0 0 0 0 0\nbone lift 0 0 0 0 0 0 0 0\nbone bodyJ 0 0 0 6 0 0 0 0\n";
    // The clusters are numbered like bones 0-4, which lets the tyre batches below pass the result
    // of TyreBone as their cluster.
    s << "chunk Clst\ncluster 0 0 4096\n";
    for (s32 i = 1; i <= 4; ++i)
        s << "cluster " << i << " 0 4096\n";
    // Batches in node order: tyres 0-3, body 4, underbody 5, glass 6,
    // spoiler 7, lights 9 (node 8 draws nothing).
    u32 nCh = 0;
    for (s32 i = 0; i < 4; ++i) {
        Mesh m;
        Tyre(&m, d, d.wheelSides[level]);
        EmitBatch(ch, bt, &nCh, m, MAT_TIRE, TyreBone(i));
    }
    {
        Mesh m;
        Body(&m, d, d.sections[level]);
        // Levels 0 to 2 use the finer decal material, 3 and 4 the low one. The cluster of -1 makes
        // this a rigid batch, already in car coordinates.
        EmitBatch(ch, bt, &nCh, m, level <= 2 ? MAT_DECAL_HI : MAT_DECAL_LO, -1);
    }
    {
        Mesh m;
        const f32 lo[3] = {-d.width * 0.45f, 0.5f, -d.length * 0.45f},
                  hi[3] = {d.width * 0.45f, d.sill, d.length * 0.45f};
        Box(&m, lo, hi);
        EmitBatch(ch, bt, &nCh, m, MAT_UNIV, -1);
    }
    {
        Mesh m;
        Glass(&m, d);
        EmitBatch(ch, bt, &nCh, m, MAT_WINDOW, -1);
    }
    {
        Mesh m;
        // From 0.2 to 0.9 ft inside the end at -z, which is the rear, as the rear axle lies at
        // negative z too.
        const f32 lo[3] = {-d.width * 0.45f, d.shoulder + 0.35f, -d.length / 2 + 0.2f},
                  hi[3] = {d.width * 0.45f, d.shoulder + 0.5f, -d.length / 2 + 0.9f};
        Box(&m, lo, hi);
        EmitBatch(ch, bt, &nCh, m, MAT_UNIV, -1);
    }
    {
        Mesh m;
        Lights(&m, d);
        EmitBatch(ch, bt, &nCh, m, MAT_UNIV, -1);
    }
    s << "chunk Geom\n" << ch.str() << bt.str();
    // The half width is that of the hull or of the outer tyre faces, whichever is larger. The
    // extra 0.02 in length covers the lights, which stand 0.01 off the hull.
    const f32 hx = std::max(d.width / 2, d.track / 2 + d.wheelWidth / 2), hz = d.length / 2 + 0.02f;
    // Half the diagonal of the box, measured from its centre at height top / 2. With hx = 2, hz =
    // 6 and top = 3 this is the root of 4 + 36 + 2.25, or 6.5.
    const f32 top = d.roof, r = std::sqrt(hx * hx + hz * hz + top * top / 4);
    s << "chunk Extn\nextent " << -hx << " 0 " << -hz << " 1 " << hx << " " << top << " " << hz << " 1 0 "
      << top / 2 << " 0 1 " << r << "\n";
    s << "chunk Swap\n";
    static const char* const kNodes[10] = {"tyreLF", "tyreRF", "tyreLR",  "tyreRR", "body",
                                           "under",  "glass",  "spoiler", "none",   "lights"};
    // Batch numbers follow the order of the EmitBatch calls above, so a batch added or moved there
    // must be matched here. Node 8 has no batch, which is why the lights at node 9 use batch 8.
    const s32 batchOf[10] = {0, 1, 2, 3, 4, 5, 6, 7, -1, 8};
    for (s32 n = 0; n < 10; ++n) {
        s << "node " << kNodes[n] << "\nstate on refs";
        // A node without a batch still gets its entry, with an empty list, so that the later nodes
        // keep their numbers.
        if (batchOf[n] >= 0) s << " " << batchOf[n];
        s << "\n";
    }
    *out = s.str();
    return true;
}

bool BuildLevel(const CarDesc& d, s32 level, Bytes* out, std::string* why) {
    std::string text;
    if (!LevelText(d, level, &text, why)) return false;
    mkmodel::Model m;
    // The reason is gathered apart from why so that the level can be put in front of it.
    std::string err;
    if (!mkmodel::Parse(text, &m, &err)) return Fail(why, "level " + std::to_string(level) + ": " + err);
    if (!mkmodel::Build(m, out, &err)) return Fail(why, "level " + std::to_string(level) + ": " + err);
    return true;
}

// ---------------------------------------------------------------- shadow

Bytes ShadowModel(const CarDesc& d) {
    // Positions in the car's local axes, before the draw's 4/3 x 0.8 scale:
    // a 3 x 2 grid under the car (rows rear, middle, front), and four
    // small quads at the wheels. The grid reaches 2 ft past the hull on
    // every side: the texture's soft rim must lie beyond the body, or the
    // car hides its whole shadow.
    const f32 margin = 2.0f;
    // Divides out the draw's scale so that the margin comes out in real feet. A car 6 wide and 12
    // long gives hx = 5 x 0.75 = 3.75 and hy = 8 / 0.8 = 10, which the draw turns back into 5 and
    // 8.
    const f32 hx = (d.width / 2 + margin) * 0.75f, hy = (d.length / 2 + margin) / 0.8f;
    std::vector<f32> pos = {-hx, -hy, 0, hx, -hy, 0, -hx, 0, 0, hx, 0, 0, -hx, hy, 0, hx, hy, 0};
    std::vector<f32> uv = {0, 0, 1, 0, 0, 0.5f, 1, 0.5f, 0, 1, 1, 1};
    std::vector<s8> pmap = {0, 1, 2, 3, 4, 5};
    struct T {
        const char* name;
        // uv and pmap are the indices of the template's first entries in the shared lists, and
        // verts says how many follow. Being bytes, they limit both lists to starts of at most 255.
        u8 verts, uv, pmap;
    };
    std::vector<T> tmpl;
    const char* const kNames[SHADOW_TEMPLATES] = {"carSdwRF",    "carSdwLF",       "carSdwLR",
                                                  "carSdwRR",    "carSdwFadeF",    "carSdwBot",
                                                  "carSdwFadeB", "carSdwBotFlipL", "carSdwBotFlipR"};
    for (s32 i = 0; i < SHADOW_TEMPLATES; ++i) {
        if (i == 5) {
            // Draws the whole grid with the six entries that both lists begin with, so it adds
            // none of its own.
            tmpl.push_back({kNames[i], 6, 0, 0});
            continue;
        }
        // A four-vertex strip of its own: corners of the whole grid, the
        // last one without a position (-1) for the fade templates.
        const u8 uvAt = u8(uv.size() / 2), pmAt = u8(pmap.size());
        // Grid points 0, 1, 4 and 5 are the outer corners; 2 and 3 form the middle row. Their
        // order matches the u and v made from k below: (0,0), (1,0), (0,1), (1,1).
        const s8 corners[4] = {0, 1, 4, 5};
        for (s32 k = 0; k < 4; ++k) {
            pmap.push_back(i == 4 || i == 6 ? (k == 3 ? s8(-1) : corners[k]) : corners[k]);
            uv.push_back(f32(k & 1));
            uv.push_back(f32(k >> 1));
        }
        tmpl.push_back({kNames[i], 4, uvAt, pmAt});
    }
    // Space for the header. Its offsets are filled in as each section is about to be appended, so
    // the sections must be written in this order.
    Bytes b(32, 0);
    // Stores the high byte first, whatever the machine's own order: 32 becomes 00 00 00 20.
    // append32 does the same at the end of the buffer.
    auto put32 = [&](size_t at, u32 v) {
        for (s32 k = 0; k < 4; ++k)
            b[at + size_t(k)] = u8(v >> (24 - 8 * k));
    };
    auto append32 = [&](u32 v) {
        for (s32 k = 0; k < 4; ++k)
            b.push_back(u8(v >> (24 - 8 * k)));
    };
    auto align = [&] {
        while (b.size() % 4)
            b.push_back(0);
    };
    std::memcpy(b.data(), "MSDW", 4);
    // The counts are 16 bits wide, high byte first, and are written here with a high byte of 0, so
    // neither may exceed 255.
    b[4] = 0, b[5] = u8(tmpl.size());
    b[6] = 0, b[7] = u8(pos.size() / 3);
    put32(8, u32(b.size()));
    for (f32 f : pos) {
        u32 v;
        std::memcpy(&v, &f, 4);
        append32(v);
    }
    // The header's 32 bytes and six positions of 12 bytes put this section at offset 104.
    put32(12, u32(b.size()));
    for (f32 f : uv) {
        u32 v;
        std::memcpy(&v, &f, 4);
        append32(v);
    }
    put32(16, u32(b.size())); // the byte map: one zero per map entry
    b.insert(b.end(), pmap.size(), 0);
    // The maps hold single bytes, so their lengths need not be multiples of 4; the padding brings
    // the next section back to a 4-byte boundary.
    align();
    put32(20, u32(b.size()));
    // The missing position -1 goes out as the byte 0xFF.
    for (s8 p : pmap)
        b.push_back(u8(p));
    align();
    put32(24, 0); // no custom floats
    put32(28, u32(b.size()));
    for (const T& t : tmpl) {
        char name[16] = {};
        // Copies at most 15 characters into a zeroed field of 16, so the name stays terminated.
        // With the eight bytes after it, a template takes 24 bytes.
        std::strncpy(name, t.name, 15);
        b.insert(b.end(), name, name + 16);
        b.push_back(t.verts);
        b.push_back(t.uv);
        b.push_back(t.pmap); // the byte map runs beside the position map
        b.push_back(t.pmap);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
        b.push_back(0);
    }
    return b;
}

Bytes ShadowTexture() {
    const u32 n = 32;
    mktex::Material m;
    m.name = "CARSHADOW";
    mktex::FormatByName("IA8", &m.format);
    m.width = m.height = u16(n);
    std::vector<u32> px(n * n);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            // Distance to the nearest edge, 0 at the rim to 1 inside the soft border.
            const f32 ex = std::min(f32(x) + 0.5f, f32(n) - 0.5f - f32(x)) / 6.f;
            const f32 ey = std::min(f32(y) + 0.5f, f32(n) - 0.5f - f32(y)) / 6.f;
            // The nearer edge decides. The outermost texel lies 0.5 from the rim and gets 0.5 / 6
            // of full alpha, 21 of 255; from 6 texels in, the value is capped at 1.
            const f32 a = std::min(1.f, std::min(ex, ey));
            // Only alpha varies; the colour stays black.
            px[y * n + x] = Rgba(u32(a * 255.f) << 24);
        }
    std::string why;
    mktex::EncodeTexels(m.format, px, n, n, 1, &m.texels, &why);
    mktex::Resource r;
    r.materials.push_back(std::move(m));
    return BuildTex(std::move(r));
}

Bytes CommonTexture(const std::string& name, u32 argb) {
    const u32 n = 16;
    std::vector<u32> px(n * n);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            // A faint check so the texture's orientation shows.
            const u32 shade = ((x / 4 + y / 4) & 1) ? 0x00101010u : 0;
            const u32 c = argb & 0xFF000000u;
            u32 rgb = 0;
            for (s32 k = 0; k < 3; ++k) {
                // The channels are added one at a time and capped, so a bright one cannot carry
                // into its neighbour: 0xF8 + 0x10 stays at 0xFF. Alpha is left out of the sum.
                const u32 ch = (argb >> (8 * k)) & 0xFF, s = (shade >> (8 * k)) & 0xFF;
                rgb |= std::min(255u, ch + s) << (8 * k);
            }
            px[y * n + x] = Rgba(c | rgb);
        }
    mktex::Resource r;
    r.materials.push_back(Rgba(name, n, n, px));
    return BuildTex(std::move(r));
}

bool CarData(const CarDesc& d, std::vector<Bytes>* entries, std::string* why) {
    // Drops whatever the caller had in the table. Entries that are not filled below stay empty,
    // and after a failure the table may be partly filled.
    entries->assign(CARDATA_ENTRIES, Bytes());
    for (s32 l = 0; l < CAR_LEVELS; ++l)
        if (!BuildLevel(d, l, &(*entries)[size_t(1 + l)], why)) return false;
    (*entries)[6] = ShadowModel(d);
    (*entries)[7] = ShadowTexture();
    struct Common {
        s32 id;
        const char* name;
        u32 argb;
    };
    // The ids are entry numbers and leave gaps on purpose of the table's layout: 15, for one, gets
    // nothing here.
    const Common common[] = {{9, "UNIVERSAL", d.under},      {10, "UNIV_TIRE", d.tyre},
                             {11, "UNIV_TIRE_BLUR", d.tyre}, {12, "UNIV_WINDOW", d.glass},
                             {13, "TIREMARK", 0xC0181818u},  {14, "ENVMAP", 0xFFA0B8D0u},
                             {16, "ENVMAPWIN", 0xFF8098B8u}, {19, "WINSPEC", 0xFFFFFFFFu}};
    for (const Common& c : common) {
        (*entries)[size_t(c.id)] = CommonTexture(c.name, c.argb);
        if ((*entries)[size_t(c.id)].empty())
            return Fail(why, std::string("texture ") + c.name + " did not build");
    }
    (*entries)[21] = mkcarparts::BodyTemplate8();
    return true;
}

// ---------------------------------------------------------------- skins

u32 PaintColour(u8 b) {
    // Hue from the top five bits, brightness from the low three.
    const f32 h = f32(b >> 3) / 32.f * 6.f, v = 0.45f + 0.55f * f32(b & 7) / 7.f;
    // h reaches at most 31 / 32 x 6 = 5.8125, so i is one of the six sectors of the colour circle
    // and f the position within it.
    const s32 i = s32(h);
    // p is the weakest channel at a fifth of v, so no paint is fully saturated. Across a sector q
    // falls from v to p while t rises from p to v, which makes neighbouring sectors meet without a
    // jump. Byte 7 gives hue 0 at full brightness: red 1, green and blue 0.2.
    const f32 f = h - f32(i), p = 0.2f * v, q = v * (1 - 0.8f * f), t = v * (0.2f + 0.8f * f);
    f32 rgb[3];
    switch (i % 6) {
    case 0:
        rgb[0] = v, rgb[1] = t, rgb[2] = p;
        break;
    case 1:
        rgb[0] = q, rgb[1] = v, rgb[2] = p;
        break;
    case 2:
        rgb[0] = p, rgb[1] = v, rgb[2] = t;
        break;
    case 3:
        rgb[0] = p, rgb[1] = q, rgb[2] = v;
        break;
    case 4:
        rgb[0] = t, rgb[1] = p, rgb[2] = v;
        break;
    default:
        rgb[0] = v, rgb[1] = p, rgb[2] = q;
        break;
    }
    return 0xFF000000u | u32(rgb[0] * 255.f) << 16 | u32(rgb[1] * 255.f) << 8 | u32(rgb[2] * 255.f);
}

namespace {

// A C8 texture of `name` with palette entries 0-3 the given colours.
mktex::Material Indexed(const std::string& name, u32 n, const std::vector<u32>& idx, const u32 colours[4]) {
    mktex::Material m;
    m.name = name;
    mktex::FormatByName("C8", &m.format);
    m.width = m.height = u16(n);
    std::string why;
    mktex::EncodeTexels(m.format, idx, n, n, 1, &m.texels, &why);
    // Entries from 4 up are opaque black, so idx should hold values from 0 to 3 to show one of the
    // given colours.
    std::vector<u32> pal(256, Rgba(0xFF000000u));
    for (s32 k = 0; k < 4; ++k)
        pal[size_t(k)] = Rgba(colours[k]);
    mktex::Palette p;
    mktex::PalFormatByName("RGB5A3", &p.format);
    p.data = mktex::EncodePalette(p.format, pal, 256);
    m.palettes.push_back(std::move(p));
    return m;
}

} // namespace

Bytes CarSkin(const Paint& p) {
    const u32 n = SKIN_SIZE;
    // The order fixes what the indices below mean: 0 base paint, 1 stripe, 2 number field, 3
    // digits.
    const u32 colours[4] = {PaintColour(p.bytes[0]), PaintColour(p.bytes[1]), PaintColour(p.bytes[2]),
                            PaintColour(p.bytes[3])};
    // u runs around the body (sides at 0-1/6 and 5/6-1, roof in the middle),
    // v along it: primary paint, a secondary stripe over the roof and a
    // number on a roundel on each side.
    std::vector<u32> idx(n * n, 0);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            // Taken at the texel's centre, so that the stripe keeps its place at any texture size.
            const f32 u = (f32(x) + 0.5f) / f32(n);
            if (u > 0.42f && u < 0.58f) idx[y * n + x] = 1;
        }
    // Integer division throughout: an n of 128 would give centres at 10 and 118, cy = 64 and rad =
    // 12.
    const u32 cx[2] = {n / 12, n - n / 12}, cy = n / 2, rad = n / 10;
    for (u32 side = 0; side < 2; ++side) {
        for (u32 y = cy - rad; y <= cy + rad; ++y)
            for (u32 x = cx[side] - rad / 2; x <= cx[side] + rad / 2 && x < n; ++x)
                idx[y * n + x] = 2;
        // The digits, 2 texels a cell, standing along v.
        const size_t len = std::min<size_t>(p.number.size(), 3);
        for (size_t k = 0; k < len; ++k) {
            const char c = p.number[k];
            // A character that is not a digit is skipped but keeps its place, since k still counts
            // it.
            if (c < '0' || c > '9') continue;
            for (u32 row = 0; row < 5; ++row)
                for (u32 col = 0; col < 3; ++col)
                    if (kDigits[c - '0'][row] & (4 >> col))
                        for (u32 dy = 0; dy < 2; ++dy)
                            for (u32 dx = 0; dx < 2; ++dx) {
                                // Column 0 is the highest of the three bits. A digit covers 6
                                // texels across, from cx - 4 to cx + 1.
                                const u32 x = cx[side] - 4 + col * 2 + dx;
                                // Digits are 10 texels high and start 12 apart, which leaves a gap
                                // of 2. The second one begins at cy - rad + 14.
                                const u32 y = cy - rad + 2 + u32(k) * 12 + row * 2 + dy;
                                // The coordinates are unsigned, so one that fell below zero would
                                // wrap to a huge value and be dropped here as well.
                                if (x < n && y < n) idx[y * n + x] = 3;
                            }
        }
    }
    mktex::Resource r;
    r.materials.push_back(Indexed("decal", n, idx, colours));
    return BuildTex(std::move(r));
}

Bytes DriverSkin(const Paint& p) {
    const u32 n = DRIVER_SKIN_SIZE;
    // One set of four colours serves both textures: the suit uses indices 0 and 1, the helmet 2
    // and 3, taken from paint bytes 4 and 5.
    const u32 colours[4] = {PaintColour(p.bytes[0]), PaintColour(p.bytes[1]), PaintColour(p.bytes[4]),
                            PaintColour(p.bytes[5])};
    std::vector<u32> suit(n * n, 0), helmet(n * n, 2);
    for (u32 y = 0; y < n; ++y)
        for (u32 x = 0; x < n; ++x) {
            // A stripe four texels wide down the middle of the suit; the helmet gets a band four
            // rows high, from n/2 - 3 to n/2.
            if (x >= n / 2 - 2 && x < n / 2 + 2) suit[y * n + x] = 1;
            if (y >= n / 2 - 3 && y < n / 2 + 1) helmet[y * n + x] = 3;
        }
    mktex::Resource r;
    r.materials.push_back(Indexed("Suit_TEX", n, suit, colours));
    r.materials.push_back(Indexed("Helmet_TEX", n, helmet, colours));
    return BuildTex(std::move(r));
}

} // namespace mkcar
