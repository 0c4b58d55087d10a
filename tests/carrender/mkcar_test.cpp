// mkcar: the car's levels stand on their wheels inside the level-of-detail
// box once turned into the game's axes, every output loads through the
// game's readers, and mkdisc refuses data breaking its car rules.
#include "Matrix.h"
#include "mkcar.h"
#include "mkdisccar.h"
#include "mkmodel.h"
#include "mktex.h"
#include "support.h"
#include "vdbimage.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using Bytes = std::vector<u8>;

// Assembles the value from the high byte down, so the result doesn't depend on the host's byte
// order. The bits are copied with memcpy because a pointer cast would break the aliasing rules.
// The caller must have four readable bytes at p; 3F 80 00 00 gives 1.0f.
f32 BeF32(const u8* p) {
    const u32 v = u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3];
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Builds the turn from model axes to the game's axes on the shared matrix stack. The reset
// discards whatever the stack held, and the top matrix must be copied out before MatPop releases
// it.
Mat_t ModelToLocal() {
    MatResetStack();
    MatPushUnit();
    MatRotZYX(1 << 23, 0, 1 << 22);
    const Mat_t m = _Mat_pCurStack->pStack[_Mat_pCurStack->TopOfStack];
    MatPop();
    return m;
}

// Each level is built to bytes and read back, so the extents come from the stored vertices and not
// from the description.
TEST(MkCar, EveryLevelStandsOnItsWheelsInsideTheBox) {
    const mkcar::CarDesc d;
    const Mat_t m = ModelToLocal();
    for (s32 level = 0; level < mkcar::CAR_LEVELS; level++) {
        Bytes bytes;
        std::string why;
        ASSERT_TRUE(mkcar::BuildLevel(d, level, &bytes, &why)) << why;
        mkmodel::Model model;
        ASSERT_TRUE(mkmodel::Read(bytes, &model, &why)) << why;
        // These point into model.chunks, so the model must stay unchanged while they are in use.
        const mkmodel::Chunk* geom = nullptr;
        const mkmodel::Chunk* skel = nullptr;
        for (const mkmodel::Chunk& c : model.chunks) {
            if (c.id == "Geom") geom = &c;
            if (c.id == "Skel") skel = &c;
        }
        ASSERT_TRUE(geom && skel);
        // The extents start inverted so that the first vertex replaces them. If batch 8 had no
        // vertex with positive model z, bodyFront would stay at -1e9 and the headlight check would
        // fail instead of passing on nothing.
        f32 lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f}, wheelLow = 1e9f, bodyFront = -1e9f;
        for (size_t b = 0; b < geom->geometry.batches.size(); b++) {
            const mkmodel::Channel& ch = geom->geometry.channels[geom->geometry.batches[b].channel];
            f32 off[3] = {};
            // Tyre vertices are stored relative to their joint, so the bone position is added to
            // put them in the car's space. Without it all four tyres would be measured around the
            // origin, and the ground check would mean nothing.
            if (b < 4) // a tyre about its joint
                std::memcpy(off, skel->skeleton.bones[size_t(mkcar::TyreBone(s32(b)))].pos, sizeof off);
            // A vertex is three big-endian floats, 12 bytes; the bound stops before a partial one
            // at the end.
            for (size_t i = 0; i + 12 <= ch.data.size(); i += 12) {
                const f32 v[3] = {BeF32(&ch.data[i]) + off[0], BeF32(&ch.data[i + 4]) + off[1],
                                  BeF32(&ch.data[i + 8]) + off[2]};
                f32 l[3];
                for (s32 r = 0; r < 3; r++) {
                    // Only the rotation part of row r is applied; the fourth element of the row is
                    // left out.
                    l[r] = m.m[4 * r] * v[0] + m.m[4 * r + 1] * v[1] + m.m[4 * r + 2] * v[2];
                    lo[r] = std::min(lo[r], l[r]);
                    hi[r] = std::max(hi[r], l[r]);
                }
                if (b < 4) wheelLow = std::min(wheelLow, l[2]);
                // The side is picked by z in model axes, before the turn, while the distance is
                // taken along y after it. The check therefore also proves that model +z becomes
                // the game's +y.
                if (b == 8 && v[2] > 0) bodyFront = std::max(bodyFront, l[1]); // the headlights
            }
        }
        const std::string at = "level " + std::to_string(level);
        // The box is centred in x and y but rises from the ground in z, so the height runs from 0
        // to 3.28 and not from -1.64 to 1.64.
        EXPECT_GE(lo[0], -3.2808399f) << at;
        EXPECT_LE(hi[0], 3.2808399f) << at;
        EXPECT_GE(lo[1], -6.5616798f) << at;
        EXPECT_LE(hi[1], 6.5616798f) << at;
        EXPECT_GE(lo[2], -1e-4f) << at;
        EXPECT_LE(hi[2], 3.2808399f) << at;
        EXPECT_NEAR(wheelLow, 0.0f, 1e-4f) << at << ": the wheels touch the ground";
        EXPECT_GT(bodyFront, 6.0f) << at << ": the headlights face forward (+y)";
    }
}

// Only the two ends of the range are measured: level 0 must have 340 to 460 triangles, level 4
// fewer than 120.
TEST(MkCar, TheFinestLevelHasSomeFourHundredTriangles) {
    const mkcar::CarDesc d;
    for (s32 level : {0, 4}) {
        Bytes bytes;
        ASSERT_TRUE(mkcar::BuildLevel(d, level, &bytes, nullptr));
        mkmodel::Model model;
        ASSERT_TRUE(mkmodel::Read(bytes, &model, nullptr));
        u32 tris = 0;
        for (const mkmodel::Chunk& c : model.chunks)
            if (c.id == "Geom")
                for (const mkmodel::Batch& b : c.geometry.batches)
                    tris += b.tris;
        if (level == 0) {
            EXPECT_NEAR(double(tris), 400.0, 60.0);
        } else {
            EXPECT_LT(tris, 120u);
        }
    }
}

// The tyres are skinned and drawn between rigid batches: their matrices go
// to slot 1, so slot 0 still holds the car's model-to-view for the body
// panels drawn after them.
TEST(MkCar, SkinnedBatchesLeaveSlotZeroToTheRigidOnes) {
    for (s32 level = 0; level < 5; level++) {
        std::string text, why;
        ASSERT_TRUE(mkcar::LevelText(mkcar::CarDesc{}, level, &text, &why)) << why;
        u32 skinned = 0;
        // The newline in the pattern limits matches to the start of a line; at + 1 then steps over
        // it.
        for (size_t at = text.find("\nmatrix "); at != std::string::npos;
             at = text.find("\nmatrix ", at + 1)) {
            const std::string line = text.substr(at + 1, text.find('\n', at + 1) - at - 1);
            // The substring keeps the space before the last number, so a slot such as 11 can't
            // pass for 1.
            EXPECT_EQ(line.substr(line.rfind(' ')), " 1") << level << ": " << line;
            skinned++;
        }
        EXPECT_EQ(skinned, 4u) << level; // one per tyre
        EXPECT_EQ(text.find("/0"), std::string::npos) << level;
    }
}

// Entries are addressed by fixed position up to 21, so CarData has to return at least 22 of them,
// empty ones included.
TEST(MkCar, OutputsLoadThroughTheGamesReaders) {
    std::vector<Bytes> entries;
    std::string why;
    ASSERT_TRUE(mkcar::CarData(mkcar::CarDesc{}, &entries, &why)) << why;
    for (s32 l = 1; l <= 5; l++)
        EXPECT_TRUE(mkdisc::CheckCarLevel(entries[size_t(l)], &why)) << "level " << l << ": " << why;
    EXPECT_TRUE(mkdisc::CheckCarShadow(entries[6], &why)) << why;
    // The entry is present but empty, which keeps the later entries at their own indices.
    EXPECT_TRUE(entries[8].empty()) << "the physics archive's place";
    for (s32 t : {7, 9, 10, 11, 12, 13, 14, 16, 19, 21}) {
        mktex::Resource r;
        EXPECT_TRUE(mktex::Read(entries[size_t(t)], &r, &why)) << "entry " << t << ": " << why;
    }
    mkcar::Paint p;
    p.number = "42";
    for (const Bytes& skin : {mkcar::CarSkin(p), mkcar::DriverSkin(p)}) {
        mktex::Resource r;
        EXPECT_TRUE(mktex::Read(skin, &r, &why)) << why;
    }
}

// The description and message are fresh for each text, so a non-empty message must come from that
// refusal. The valid text at the end shows that the parser doesn't simply refuse everything.
TEST(MkCar, BadDescriptionsAreRefused) {
    const char* cases[] = {"length 40\n", "sections 16 12 8\n",   "sections 16 12 8 5 1\n",
                           "wobble 3\n",  "roof 1\nshoulder 2\n", "track 6\nwheel_width 1.5\n",
                           "length x\n"};
    for (const char* text : cases) {
        mkcar::CarDesc d;
        std::string why;
        EXPECT_FALSE(mkcar::ParseCar(text, &d, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
    }
    mkcar::CarDesc d;
    std::string why;
    EXPECT_TRUE(mkcar::ParseCar("# the sample\nlength 12\n", &d, &why)) << why;
}

// A level whose node 9 draws nothing, and one without its material
// definitions, fail the level rule.
TEST(MkDiscCar, BrokenLevelsAreRefused) {
    // The unedited text is built once, and each case changes the first match in its own copy, so
    // the faults never add up.
    std::string text, why;
    ASSERT_TRUE(mkcar::LevelText(mkcar::CarDesc{}, 0, &text, &why));
    const struct {
        const char* name;
        std::string from, to;
    } cases[] = {
        {"node 9 without geometry", "node lights\nstate on refs 8", "node lights\nstate on refs"},
        {"a definition renamed", "material DecalLo ", "material DecalLow "},
    };
    for (const auto& c : cases) {
        std::string t = text;
        const size_t at = t.find(c.from);
        // A pattern that no longer matches the generated text must stop the test here, since
        // replace throws when given npos.
        ASSERT_NE(at, std::string::npos) << c.name;
        t.replace(at, c.from.size(), c.to);
        mkmodel::Model m;
        Bytes bytes;
        // The edited text must still parse and build, so that the refusal below comes from the
        // level rule and not from the syntax.
        ASSERT_TRUE(mkmodel::Parse(t, &m, &why) && mkmodel::Build(m, &bytes, &why)) << why;
        EXPECT_FALSE(mkdisc::CheckCarLevel(bytes, &why)) << c.name;
    }
}

// The sample database with one 'KSRC' row changed fails the skin rule.
TEST(MkDiscCar, BrokenSkinRowsAreRefused) {
    std::ifstream in(std::string(DATA_DIR) + "/db/torvik.vdb");
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The custom car's row pairs 200 with -201, its bitwise complement (-200 - 1), and the last
    // case replaces that with 5. The trailing spaces make each pattern match whole numbers.
    const struct {
        const char* name;
        std::string from, to;
    } cases[] = {
        {"a skin id used twice", "row 1 1 301 4 ", "row 1 1 301 0 "},
        {"a skin id below 0", "row 1 1 301 4 ", "row 1 1 301 -3 "},
        {"a custom car's id not the complement", "row 0 200 190 -201 ", "row 0 200 190 5 "},
    };
    vdbtool::Database db;
    std::string why;
    ASSERT_TRUE(vdbtool::ParseText(text, &db, &why)) << why;
    std::map<s32, mkcar::Paint> skins;
    // The unchanged database has to pass first; otherwise the refusals below could have a cause
    // other than the edited row. The count is 28 * 4 + 1 = 113.
    ASSERT_TRUE(mkdisc::CheckCarSkins(db, &skins, &why)) << why;
    EXPECT_EQ(skins.size(), 113u) << "28 cars of four rows and the pace car";
    for (const auto& c : cases) {
        std::string t = text;
        const size_t at = t.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        t.replace(at, c.from.size(), c.to);
        vdbtool::Database broken;
        ASSERT_TRUE(vdbtool::ParseText(t, &broken, &why)) << why;
        std::map<s32, mkcar::Paint> s;
        EXPECT_FALSE(mkdisc::CheckCarSkins(broken, &s, &why)) << c.name;
    }
}

} // namespace
