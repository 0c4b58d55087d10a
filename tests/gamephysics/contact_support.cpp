// Worlds for the contact, line-query and representation tests.
#include "contact_support.h"

#include <cstdio>

#include "terflib.h"

namespace physicstest {

namespace {

// Writes the archive text that the factories read and builds the representations the contact tests
// work with. Track goes from triangles through an .obj file and TrackText to a factory; BoxText
// starts from the stock box definition and edits it. Rigid and Phantom turn a factory into a
// placed and perhaps bound representation, which m_reps owns until TearDown or an explicit clear.
// This transform text serves both the track's volume and its part.
const char* kIdentity = "1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0";

// Nine significant digits bring a float back unchanged when the text is read.
std::string F(float v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

} // namespace

// Splits along the diagonal from p0 to p2 and keeps the corner order in both halves, so they face
// the same way.
void AddQuad(std::vector<Tri>& soup, const Vector3& p0, const Vector3& p1, const Vector3& p2,
             const Vector3& p3, u8 surface) {
    soup.push_back({p0, p1, p2, surface});
    soup.push_back({p0, p2, p3, surface});
}

std::string TrackText(const std::vector<Tri>& soup, const std::string& name) {
    std::string obj;
    u32 n = 0;
    for (const Tri& t : soup) {
        obj += "usemtl " + std::to_string(t.surface) + "\n";
        for (const Vector3& v : {t.a, t.b, t.c})
            obj += "v " + F(v.x) + " " + F(v.y) + " " + F(v.z) + "\n";
        // Wavefront indices start at 1 and vertices are not shared, so the first triangle is 1 2 3
        // and the second 4 5 6.
        obj +=
            "f " + std::to_string(n + 1) + " " + std::to_string(n + 2) + " " + std::to_string(n + 3) + "\n";
        n += 3;
    }
    EXPECT_TRUE(terf::WriteFile(ScratchDir() + "/" + name + ".obj", terf::Bytes(obj.begin(), obj.end())));
    return "version 2\nrecord 0x80006 1 1 \"mesh\"\nmesh " + name +
           ".obj 1\nrecord 0x80001 1 1 \"road\"\nwrapper 1\ndescriptor 1\nid 2\nobject 1\ngroupID 0\n"
           "surfaceID 0\nm_flags 1\nradius 0\ntransform " +
           kIdentity +
           "\nvTable 6\naggregate 1\nrecord 0x40007 1 1 \"trackdef\"\nwrapper 1\ndescriptor 1 1 0 0\nid 3\n"
           "object 1 1 0 0\nm_cullingTable 0\nm_partDef 1\npart.m_volume 2\npart.m_inverseBodyLTM " +
           kIdentity +
           "\npart.m_inertia 1 1 2 3 4 0.75 0.5 100 50 0.1 0.2\npart.m_material 1 0 0 0\n"
           "part.m_hasInverseBodyLTM 0\npart.m_isStaticBody 1\npart.ids 1001 1002 1003\nhashedPartName "
           "43968\n"
           "m_jointParts 1\nm_jointLimits 1\nm_jointFrames 1\nm_driveParts 1\nm_driveDynamics 1\n"
           "m_driveFrames 1\nrecord 0x40009 1 1 \"\"\n";
}

std::string BoxText(float hx, float hy, float hz, u32 surface, float mus, float mud, float res) {
    std::string s = BoxDefinition({{hx, hy, hz, false}});
    const auto replace = [&s](const std::string& from, const std::string& to) {
        const size_t at = s.find(from);
        // An EXPECT, as ASSERT needs a function that returns void. A pattern that no longer
        // matches fails the test and leaves the text as it was.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
    };
    replace("surfaceID 0\n", "surfaceID " + std::to_string(surface) + "\n");
    // The pattern holds the stock friction and restitution and must match them to the letter. With
    // the default arguments the new text reads 0.5 0.300000012 0, since F prints the float's
    // digits.
    replace("part.m_material 1 0.5 0.3 0\n",
            "part.m_material 1 " + F(mus) + " " + F(mud) + " " + F(res) + "\n");
    return s;
}

void PlaceAt(qk::physics::Assembly* a, const Vector3& p) {
    qk::physics::Part* part = a->Part(0);
    // Part and body hold the position separately, so both are set; moving one alone would leave
    // them apart.
    part->m_partTM.wAxis = p;
    if (part->m_body) part->m_body->mCom = p;
}

void ContactTest::SetUp() {
    ManagerTest::SetUp();
    EntityDoublesReset();
}

void ContactTest::TearDown() {
    // The representations go while the manager is still up, because the base TearDown comes last.
    m_reps.clear();
    EntityDoublesReset();
    ManagerTest::TearDown();
}

PhysicsAssemblyFactory* ContactTest::Track(const std::vector<Tri>& soup, const std::string& name) {
    return Factory(TrackText(soup, name), ScratchDir());
}

PhysRep* ContactTest::Rigid(PhysicsAssemblyFactory* factory, GameEntity* entity, const Vector3& p,
                            qk::physics::BodyState state) {
    m_reps.emplace_back(new PhysRepRB(factory, state));
    PhysRep* rep = m_reps.back().get();
    // Without an assembly there is nothing to place or bind; the caller gets the representation
    // back with a null mPhysRep.
    if (!rep->mPhysRep) return rep;
    PlaceAt(rep->mPhysRep, p);
    if (entity) {
        rep->Reset();
        rep->Bind(entity);
    }
    return rep;
}

PhysRep* ContactTest::Phantom(PhysicsAssemblyFactory* factory, GameEntity* entity, const Vector3& p) {
    m_reps.emplace_back(new PhysRepPhantom(factory));
    PhysRep* rep = m_reps.back().get();
    if (!rep->mPhysRep) return rep;
    PlaceAt(rep->mPhysRep, p);
    // With no entity both calls are left out, which is how the tests get an unbound
    // representation.
    if (entity) {
        rep->Reset();
        rep->Bind(entity);
    }
    return rep;
}

} // namespace physicstest
