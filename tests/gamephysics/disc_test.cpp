// The physics archives of the sample disc and mkdisc's rule over them: the
// car at entry 8 of "cardata.dat" loads through the manager's factory and
// makes an assembly the world takes; the rule refuses one broken set per
// part.
#include "support.h"

#include <filesystem>
#include <fstream>

#include "Mem.h"
#include "Resource.h"
#include "mkdisclib.h"
#include "mktracklib.h"
#include "qkarchivetext.h"
#include "terflib.h"

using namespace physicstest;

namespace {

// A failed read is recorded against the path but does not stop the caller, which goes on with
// whatever bytes arrived.
std::string Text(const std::string& path) {
    terf::Bytes b;
    EXPECT_TRUE(terf::ReadFile(path, &b)) << path;
    return std::string(b.begin(), b.end());
}

std::string FixtureText(const std::string& name) {
    return Text(std::string(QKARCHIVE_FIXTURES) + "/" + name);
}

// A build error is recorded with its message and the archive returned as it stands, so a typo in a
// test's text shows up here and not only as a puzzling result later.
std::vector<u8> FixtureArchive(const std::string& text) {
    std::vector<u8> out;
    std::string err;
    EXPECT_TRUE(qkarchive::BuildArchive(text, out, err, 0, QKARCHIVE_FIXTURES)) << err;
    return out;
}

// Changes the first occurrence only. A pattern that is not found fails the test, so an edit that
// no longer matches the fixture cannot pass as a broken archive while leaving the text unchanged.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// The track fixture as a collision entry: its static part without an
// inverse body transform.
std::string GoodTrack() {
    // The fixture as it stands has the flag set, and the refusal test below uses it in that state
    // as one of its broken tracks.
    return Replace(FixtureText("track.txt"), "part.m_hasInverseBodyLTM 1", "part.m_hasInverseBodyLTM 0");
}

} // namespace

TEST_F(ManagerTest, DiscCarLoadsAndInserts) {
    // The resource is opened by its bare name, so the disc's file is first put into the scratch
    // directory.
    const std::string to = ScratchDir() + "/cardata.dat";
    std::filesystem::copy_file(std::string(GAME_DISC_DIR) + "/cardata.dat", to,
                               std::filesystem::copy_options::overwrite_existing);
    void* file = ResOpenDevice("cardata.dat", 44);
    ASSERT_NE(file, nullptr);
    // The physics archive is entry 8; the car's render data follows it.
    EXPECT_EQ(ResGetNumResources(file), 22u);
    PhysicsAssemblyFactory* f = Manager()->CreatePhysicsAssemblyFactoryFromResource(file, 8);
    // Closed before anything is looked at: all checks below read the factory's own objects, which
    // have to outlast the file.
    ResClose(file);
    // Handed to the fixture's list before the first ASSERT on its contents can leave the test
    // early.
    m_factories.push_back(f);
    ASSERT_NE(f->mpaAssemblyDefinition, nullptr);
    const qk::physics::AssemblyDefinition& def = *f->mpaAssemblyDefinition;
    ASSERT_EQ(def.m_numParts, 1u);
    const qk::physics::PartDefinition& part = def.m_partDef[0];
    // The mass is kept as its inverse, so 43 kg comes back through a division and is compared with
    // float tolerance, while the friction and restitution values are compared exactly.
    EXPECT_FLOAT_EQ(1.0f / part.m_inertia.mInvMass, 43.0f);
    EXPECT_EQ(part.m_material.m_mus, 0.0f);
    EXPECT_EQ(part.m_material.m_mud, 0.0f);
    EXPECT_EQ(part.m_material.m_res, 0.0f);
    ASSERT_TRUE(part.m_hasInverseBodyLTM);
    // The part's origin lies half a metre under its body. That is why the insertion below at
    // height 9.5 must give a centre of mass at 10.
    EXPECT_EQ(part.m_inverseBodyLTM.wAxis.y, -0.5f);

    // Body at 10 m up: the box is centred on it, 2 x 1 x 4 m.
    qk::physics::Assembly* car = Insert(f, 0, 9.5f, 0, qk::physics::ACTIVE_BODY);
    ASSERT_NE(car, nullptr);
    EXPECT_FLOAT_EQ(car->Part(0)->m_body->mCom.y, 10.0f);
    // The boxes are read from the world's arrays, so they are brought up to date after the
    // insertion first.
    Manager()->UpdateOctree();
    const PhysicsWorldBox& box = World()->m_partBBox[car->Part(0)->m_worldIndex];
    // The world's box is wider than the shape by both margins, 0.06 m on each side: for the 2 m
    // width that gives -1.06 to 1.06, and for the height 9.44 to 10.56.
    const float pad = 0.01f + 0.05f;
    EXPECT_NEAR(box.m_min.x, -1.0f - pad, 3e-3f);
    EXPECT_NEAR(box.m_max.x, 1.0f + pad, 3e-3f);
    EXPECT_NEAR(box.m_min.y, 9.5f - pad, 3e-3f);
    EXPECT_NEAR(box.m_max.y, 10.5f + pad, 3e-3f);
    EXPECT_NEAR(box.m_max.z, 2.0f + pad, 3e-3f);
}

namespace {

// The sample tracks' soups, built as mkdisc builds them.
std::vector<std::vector<mktrack::Triangle>> SampleSoups() {
    // ReadTracks fills the track entries as well, but only the soups are kept. Their order is the
    // track order, which the test below relies on to pair them with resources.
    std::vector<mkdisc::Bytes> entries;
    std::vector<std::vector<mktrack::Triangle>> soups;
    std::string err;
    EXPECT_TRUE(mkdisc::ReadTracks(DATA_DIR, &entries, &err, nullptr, &soups)) << err;
    return soups;
}

} // namespace

TEST_F(ManagerTest, DiscTracksLoadStaticWithTheirSoupInTheirBox) {
    // Every sample track's collision entry loads; inserted static, its box holds its soup.
    const std::vector<std::vector<mktrack::Triangle>> soups = SampleSoups();
    // The soup count is also the loop's bound and the expected number of resources, so an empty
    // list has to stop the test here or the loop would check nothing.
    ASSERT_EQ(soups.size(), 12u);
    std::filesystem::copy_file(std::string(GAME_DISC_DIR) + "/tk_collision.dat",
                               ScratchDir() + "/tk_collision.dat",
                               std::filesystem::copy_options::overwrite_existing);
    void* file = ResOpenDevice("tk_collision.dat", 44);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(ResGetNumResources(file), soups.size());
    for (u32 i = 0; i < soups.size(); ++i) {
        SCOPED_TRACE("track " + std::to_string(i));
        // Resource i must be the collision entry of soup i; a shifted order would show as vertices
        // outside the box.
        PhysicsAssemblyFactory* f = Manager()->CreatePhysicsAssemblyFactoryFromResource(file, s32(i));
        m_factories.push_back(f);
        ASSERT_NE(f->mpaAssemblyDefinition, nullptr);
        qk::physics::Assembly* track = f->CreatePhysicsAssembly();
        ASSERT_NE(track, nullptr);
        ASSERT_TRUE(Manager()->AddPhysRep(track, qk::physics::STATIC_BODY));
        m_assemblies.push_back(track);
        Manager()->UpdateOctree();
        const u32 p = track->Part(0)->m_worldIndex;
        EXPECT_TRUE(World()->m_isStatic.GetBit(p));
        // The box entry is read only once this bit says the assembly has one.
        ASSERT_TRUE(World()->m_assemblyHasBBox.GetBit(track->m_worldIndex));
        const PhysicsWorldBox& box = World()->m_assemblyBBox[track->m_worldIndex];
        for (const mktrack::Triangle& t : soups[i])
            for (const Vec3_t& v : t.v) {
                // Gives the vertex's coordinates an index, so that one loop can compare each axis
                // with the box. Soup and box are both in physics axes and metres here, with no
                // conversion between them.
                const float c[3] = {v.vx, v.vy, v.vz};
                for (int k = 0; k < 3; ++k) {
                    // The cooked mesh's floats may differ from the soup's in the last digits.
                    ASSERT_GE(c[k], box.m_min[k] - 1e-3f);
                    ASSERT_LE(c[k], box.m_max[k] + 1e-3f);
                }
            }
        // Each track leaves the world before the next one is inserted, so the tracks are checked
        // one at a time.
        Remove(track);
    }
    ResClose(file);
}

TEST(MkdiscPhysicsRule, AcceptsTheCarAndATrack) {
    HostUp();
    mkdisc::Bytes car;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadCarArchive(DATA_DIR, &car, &err)) << err;
    // The smallest accepted set: the sample car with one track made from the fixture.
    EXPECT_TRUE(mkdisc::CheckPhysicsRules(car, {FixtureArchive(GoodTrack())}, &err)) << err;
    // And every sample track.
    std::vector<mkdisc::Bytes> tracks, collision;
    // The fourth argument collects the collision archives, which are what the rule takes; the
    // track entries themselves are not used.
    ASSERT_TRUE(mkdisc::ReadTracks(DATA_DIR, &tracks, &err, &collision)) << err;
    ASSERT_EQ(collision.size(), 12u);
    EXPECT_TRUE(mkdisc::CheckPhysicsRules(car, collision, &err)) << err;
}

TEST(MkdiscPhysicsRule, RefusesOneBrokenSetPerPart) {
    HostUp();
    mkdisc::Bytes car;
    std::string err;
    ASSERT_TRUE(mkdisc::ReadCarArchive(DATA_DIR, &car, &err)) << err;
    const std::string track = GoodTrack();
    const mkdisc::Bytes goodTrack = FixtureArchive(track);
    // The first half of a good archive, so its start is intact and the data ends too early.
    mkdisc::Bytes cut(car.begin(), car.begin() + car.size() / 2);
    std::string dump;
    // The mesh case needs to edit one node of the tree, and the dump is the text in which that
    // node line is matched.
    ASSERT_TRUE(qkarchive::DumpArchive(goodTrack, dump, err)) << err;
    // Each row spoils either the car or the track and leaves the other side as it was, so the
    // expected message can only come from the part named.
    const struct {
        const char* name;
        mkdisc::Bytes car;
        std::string track; // empty: the good track
        const char* message;
    } cases[] = {
        {"damaged car", cut, "", "cardata.dat entry 8: physics rule"},
        {"car without a definition", Archive(BoxDefinition({})), "", "no assembly definition with a part"},
        {"track without a definition", car,
         track.substr(0, track.find("record 0x40007")) + "record 0x40009 1 1 \"\"\n",
         "tk_collision.dat entry 1: physics rule: no assembly definition"},
        {"track of two parts", car, BoxDefinition({{0.5f, 0.5f, 0.5f, true}, {0.5f, 0.5f, 0.5f, true}}),
         "not exactly one part"},
        {"moving track", car, Replace(track, "part.m_isStaticBody 1", "part.m_isStaticBody 0"), "not static"},
        {"track with an inverse body transform", car, FixtureText("track.txt"), "inverse body transform"},
        {"track of a box", car, BoxDefinition({{0.5f, 0.5f, 0.5f, true}}),
         "not an aggregate over a clustered mesh"},
        {"mesh outside the track subset", car, Replace(dump, "node 0 0 1 6 0 6 48 ", "node 0 0 1 6 0 6 40 "),
         "sibling leaves"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<mkdisc::Bytes> tracks;
        // A broken track is placed behind a good one. The rule therefore has to get past entry 0,
        // and a message naming entry 1 shows that it reports the right position. The car rows run
        // with an empty track list.
        if (!c.track.empty()) tracks = {goodTrack, FixtureArchive(c.track)};
        std::string why;
        EXPECT_FALSE(mkdisc::CheckPhysicsRules(c.car, tracks, &why));
        // The refusal alone is not enough: the text must contain the row's reason, otherwise a set
        // refused for some other fault would pass.
        EXPECT_NE(why.find(c.message), std::string::npos) << why;
    }
}
