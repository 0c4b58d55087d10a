// The archive factory over resource files: the objects it keeps, its
// refusals, the track subset of clustered meshes, and assemblies made from
// its definition, also after the manager is gone.
#include "support.h"

#include <cstring>

#include "Mem.h"
#include "Resource.h"
#include "qkarchivetext.h"
#include "terflib.h"
#include <functional>
#include "AllocManager/AllocManager.h"
#include "qk/collision/clusteredmesh.h"

using namespace physicstest;
using Zo::Physics::ObjectPtr;

namespace {

std::string Fixture(const std::string& name) {
    return std::string(QKARCHIVE_FIXTURES) + "/" + name;
}

std::string ReadText(const std::string& path) {
    terf::Bytes b;
    EXPECT_TRUE(terf::ReadFile(path, &b));
    return std::string(b.begin(), b.end());
}

// A format string with one argument, the record's id. Callers number their volumes differently
// within an archive.
const char* kVolume =
    "record 0x80001 1 1 \"v\"\nwrapper 1\ndescriptor 1\nid %u\nobject 1\ngroupID 0\n"
    "surfaceID 0\nm_flags 1\nradius 0.25\ntransform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\nvTable 1\n";

// The filled text is far shorter than the buffer even with the longest id, so nothing is cut off.
std::string Volume(u32 id) {
    char b[512];
    std::snprintf(b, sizeof b, kVolume, id);
    return b;
}

// The definition records of a BoxDefinition text, without its file and end lines.
std::string Records(const std::string& text) {
    // Drops the version line and then everything from the last end record on. What remains can be
    // joined with other records behind a single version line.
    std::string s = text.substr(text.find('\n') + 1);
    return s.substr(0, s.rfind("record 0x40009"));
}

class FactoryTest : public ManagerTest {
  protected:
    // A factory over resource 0 of a fresh resource file holding the bytes.
    PhysicsAssemblyFactory* FromResource(const std::vector<u8>& bytes, s32 index = 0) {
        // Counts on across all tests of the process, so each call gets a file name of its own.
        static int files = 0;
        // The file holds a single resource, so any index other than 0 asks for one that is not
        // there.
        void* file = OpenResourceFile("archive" + std::to_string(files++) + ".dat", {bytes});
        EXPECT_NE(file, nullptr);
        PhysicsAssemblyFactory* f = Manager()->CreatePhysicsAssemblyFactoryFromResource(file, index);
        // Closed before the factory is returned, so the tests also show that its objects do not
        // need the open file.
        ResClose(file);
        m_factories.push_back(f);
        return f;
    }
};

} // namespace

TEST_F(FactoryTest, ObjectsInArchiveOrder) {
    // A definition of one default box loads as two objects, the box's volume and then the
    // definition. This is why the definition is expected at entry 1 in the rows below.
    const std::string def = Records(BoxDefinition({{}}));
    const struct {
        const char* name;
        std::string text;
        std::vector<u32> types;
        u32 definition; // entry of mpaAssemblyDefinition, or 99 for none
    } cases[] = {
        {"definition and two volumes",
         "version 2\n" + def + Volume(20) + Volume(21) + "record 0x40009 1 1 \"\"\n",
         {0x80001, 0x40007, 0x80001, 0x80001},
         1},
        {"a skip marker is not counted",
         "version 2\n" + def + "record 0x40008 1 1 \"skip\"\n" + Volume(20) + "record 0x40009 1 1 \"\"\n",
         {0x80001, 0x40007, 0x80001},
         1},
        {"two definitions: the first is used",
         "version 2\n" + def + Records(BoxDefinition({{}, {}}, false, false, 5000)) +
             "record 0x40009 1 1 \"\"\n",
         {0x80001, 0x40007, 0x80001, 0x80001, 0x40007},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& text = c.text;
        PhysicsAssemblyFactory* f = FromResource(Archive(text));
        // Must hold before the loop, which reads as many entries as the row expects.
        ASSERT_EQ(f->mNumPhysicsObjects, c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i)
            EXPECT_EQ(f->mPhysicsObjects[i].m_type, c.types[i]);
        // Compares addresses: the factory points at the object in its own table and keeps no
        // second copy.
        EXPECT_EQ(f->mpaAssemblyDefinition, f->mPhysicsObjects[c.definition].m_pointer);
        // In the row with two definitions the second has two parts, so a count of 1 shows that the
        // first was taken.
        EXPECT_EQ(f->mpaAssemblyDefinition->m_numParts, 1u);
        qk::physics::Assembly* a = f->CreatePhysicsAssembly();
        ASSERT_NE(a, nullptr);
        // The assembly refers to the factory's definition and does not carry its own, so it is
        // freed here while the factory still exists.
        EXPECT_EQ(a->m_definition, f->mpaAssemblyDefinition);
        MemFree(a);
    }
}

TEST_F(FactoryTest, FiftyObjectsAtMost) {
    std::string text = "version 2\n";
    // One volume more than the factory keeps, with ids 20 to 70.
    for (u32 i = 0; i < 51; ++i)
        text += Volume(20 + i);
    text += "record 0x40009 1 1 \"\"\n";
    PhysicsAssemblyFactory* f = FromResource(Archive(text));
    // The object over the limit is left out and the first fifty stay; the archive is not refused.
    // As all are volumes, no definition is found and no assembly can be made.
    EXPECT_EQ(f->mNumPhysicsObjects, 50u);
    EXPECT_EQ(f->mpaAssemblyDefinition, nullptr);
    EXPECT_EQ(f->CreatePhysicsAssembly(), nullptr);
}

TEST_F(FactoryTest, RefusedWholeWithTheReasonLogged) {
    const std::vector<u8> good = Archive(BoxDefinition({{}}));
    std::vector<u8> tag = good;
    // Overwrites the four bytes of the byte-order tag and leaves the rest of the archive good.
    std::memcpy(&tag[8], "LITE", 4);
    std::vector<u8> cut(good.begin(), good.begin() + good.size() / 2);
    // Kept out of the table below because it is not refused: it loads, and only making an assembly
    // fails.
    std::vector<u8> zeroParts = Archive(BoxDefinition({}));
    const struct {
        const char* name;
        std::vector<u8> bytes;
        s32 index;
        const char* log;
    } cases[] = {
        {"wrong byte-order tag", tag, 0, "physics archive 0 refused"},
        {"cut short", cut, 0, "physics archive 0 refused"},
        {"no data for the resource", good, 3, "physics archive 3: no data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The capture encloses just the load, so the log text checked below belongs to this row.
        testing::internal::CaptureStdout();
        PhysicsAssemblyFactory* f = FromResource(c.bytes, c.index);
        const std::string out = testing::internal::GetCapturedStdout();
        // A refusal still returns a factory, an empty one. Callers tell it by the missing
        // definition and not by a null factory.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->mNumPhysicsObjects, 0u);
        EXPECT_EQ(f->mpaAssemblyDefinition, nullptr);
        EXPECT_EQ(f->CreatePhysicsAssembly(), nullptr);
        EXPECT_NE(out.find(c.log), std::string::npos) << out;
    }
    // A definition of no parts makes no assembly.
    PhysicsAssemblyFactory* f = FromResource(zeroParts);
    // Unlike the refused archives this one leaves a definition behind, so a definition alone does
    // not promise an assembly.
    ASSERT_NE(f->mpaAssemblyDefinition, nullptr);
    EXPECT_EQ(f->mpaAssemblyDefinition->m_numParts, 0u);
    EXPECT_EQ(f->CreatePhysicsAssembly(), nullptr);
}

TEST_F(FactoryTest, TrackSubset) {
    PhysicsAssemblyFactory* f = FromResource(Archive(ReadText(Fixture("track.txt")), QKARCHIVE_FIXTURES));
    ASSERT_GT(f->mNumPhysicsObjects, 0u);
    // Checked before the cast below, which trusts the type of entry 0.
    ASSERT_EQ(f->mPhysicsObjects[0].m_type, u32(Zo::Physics::QKCOBJECTTYPE_CLUSTEREDMESH));
    auto* mesh = static_cast<qk::collision::ClusteredMesh*>(f->mPhysicsObjects[0].m_pointer);
    EXPECT_EQ(PhysicsAssemblyFactory::TrackSubsetViolation(*mesh), nullptr);
    // The rule is tested on the loaded mesh itself, so the const is cast away and single fields
    // are changed in place.
    auto& cluster = const_cast<qk::collision::ClusteredMeshCluster&>(mesh->GetCluster(0));
    // Points at the first byte of the first unit. Its low four bits give the unit's type, 1 in
    // this mesh and 2 for a quad, and the bits 0x20 and 0x40 mark edge codes and a group id.
    u8* unit0 = const_cast<u8*>(cluster.UnitData());
    qk::collision::KDTree::NodeRef* leaves = mesh->mKDTree->m_branchNodes[0].m_childRefs;
    // Makes sure the tree has the expected shape before its leaves are changed: two runs of 6,
    // with the second starting where the first ends.
    ASSERT_EQ(leaves[0].m_content, 6u);
    const struct {
        const char* name;
        // Mend must undo spoil exactly, since all rows share one mesh and a leftover change would
        // make the next row fail for the wrong reason.
        std::function<void()> spoil, mend;
    } cases[] = {
        {"a compressed cluster", [&] { cluster.compressionMode = 1; }, [&] { cluster.compressionMode = 0; }},
        {"a quad unit", [&] { unit0[0] = (unit0[0] & 0xF0) | 2; }, [&] { unit0[0] = (unit0[0] & 0xF0) | 1; }},
        {"a unit without edge codes", [&] { unit0[0] &= ~0x20; }, [&] { unit0[0] |= 0x20; }},
        {"a unit with a group id", [&] { unit0[0] |= 0x40; }, [&] { unit0[0] &= ~0x40; }},
        {"2-byte surface ids", [&] { mesh->mClusterParams.mSurfaceIdSize = 2; },
         [&] { mesh->mClusterParams.mSurfaceIdSize = 1; }},
        {"20-bit unit offsets", [&] { mesh->mClusterParams.mFlags |= 0x4; },
         [&] { mesh->mClusterParams.mFlags &= ~0x4; }},
        {"sibling leaves apart", [&] { leaves[1].m_index -= 8; }, [&] { leaves[1].m_index += 8; }},
        {"a run past the units", [&] { leaves[1].m_content += 1; }, [&] { leaves[1].m_content -= 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil();
        EXPECT_NE(PhysicsAssemblyFactory::TrackSubsetViolation(*mesh), nullptr);
        c.mend();
        // Shows that the mesh is whole again, so that each row is refused for its own change only.
        EXPECT_EQ(PhysicsAssemblyFactory::TrackSubsetViolation(*mesh), nullptr);
    }

    // Through the archive: sibling leaves the validator takes as one run, but
    // not adjacent, refuse the whole archive.
    std::vector<u8> bytes = Archive(ReadText(Fixture("track.txt")), QKARCHIVE_FIXTURES);
    PhysicsAssemblyFactory probe(0x80000000u);
    const char* why = nullptr;
    // The unchanged archive must load first. This shows that the later refusal comes from the
    // edit, and it fills the probe so that the final count of 0 proves it was emptied.
    ASSERT_TRUE(probe.LoadFromMemory(bytes.data(), u32(bytes.size()), &why));
    std::string dump;
    std::string err;
    ASSERT_TRUE(qkarchive::DumpArchive(bytes, dump, err)) << err;
    const std::string node = "node 0 0 1 6 0 6 48 ";
    const size_t at = dump.find(node);
    // The replacement below needs a valid position, so a dump that no longer has this node line
    // stops the test here.
    ASSERT_NE(at, std::string::npos);
    // Moves the start of the second leaf from 48 to 40, so the two runs no longer join; the node
    // line is otherwise the same.
    dump.replace(at, node.size(), "node 0 0 1 6 0 6 40 ");
    bytes = Archive(dump, QKARCHIVE_FIXTURES);
    // The same factory is loaded again, and the refusal must come with the exact reason.
    EXPECT_FALSE(probe.LoadFromMemory(bytes.data(), u32(bytes.size()), &why));
    EXPECT_STREQ(why, "clustered mesh: sibling leaves do not hold adjacent runs");
    EXPECT_EQ(probe.mNumPhysicsObjects, 0u);
}

// Does without the shared fixture because the manager has to be created and destroyed in the
// middle of the test.
TEST(PhysicsFactoryLife, OutlivesTheManager) {
    HostUp();
    // In place before the manager is created, so the count at the end covers the manager, the
    // factory and the assembly.
    RecordingHeap heap;
    PhysicsManager::CreateInstance(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
    const std::vector<u8> bytes = Archive(BoxDefinition({{}}));
    void* file = OpenResourceFile("outlive.dat", {bytes});
    PhysicsAssemblyFactory* f =
        PhysicsManager::GetInstance()->CreatePhysicsAssemblyFactoryFromResource(file, 0);
    ResClose(file);
    ASSERT_EQ(f->mNumPhysicsObjects, 2u);
    qk::physics::Assembly* a = f->CreatePhysicsAssembly();
    ASSERT_NE(a, nullptr);
    // The manager goes first on purpose: the assembly and the factory are released after it and
    // must not need it for that.
    PhysicsManager::DestroyInstance();
    // Freed before the factory, whose definition it refers to.
    MemFree(a);
    delete f;
    // Nothing may be left once all three are gone, in this order of release.
    EXPECT_EQ(heap.Live(), 0u);
}
