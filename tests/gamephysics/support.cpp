// Heaps, resource files and archive text for the physics world tests.
#include "support.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "AllocManager/AllocManager.h"
#include "Mem.h"
#include "GCmp.h"
#include "Resource.h"
#include "qkarchivetext.h"
#include "terflib.h"

namespace physicstest {

std::string ScratchDir() {
    // Made once per process on first use. The process id in the name keeps test programs running
    // side by side out of each other's files.
    static const std::string dir = [] {
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("gamephysics_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return dir;
}

void HostUp() {
    static bool up = false;
    if (up) return;
    // A failed ASSERT returns from here with the flag still false, so the next SetUp tries again.
    // After a success the host stays up for the rest of the process.
    ASSERT_TRUE(terf::HostInit(ScratchDir()));
    up = true;
}

// Packs the resources uncompressed under the names r0, r1 and so on, writes the file and opens it.
// The open uses the bare name because HostInit was given the scratch directory, so HostUp must
// have run.
void* OpenResourceFile(const std::string& name, const std::vector<std::vector<u8>>& resources) {
    std::vector<terf::Entry> entries;
    std::string err;
    for (size_t i = 0; i < resources.size(); ++i) {
        terf::Entry e;
        EXPECT_TRUE(terf::MakeEntry("r" + std::to_string(i), resources[i], GCMP_NONE, &e, &err)) << err;
        entries.push_back(std::move(e));
    }
    terf::Bytes file;
    EXPECT_TRUE(terf::Build(entries, terf::PackOptions{}, &file, &err)) << err;
    EXPECT_TRUE(terf::WriteFile(ScratchDir() + "/" + name, file));
    return ResOpenDevice(name.c_str(), 44);
}

std::vector<u8> Archive(const std::string& text, const std::string& baseDir) {
    std::vector<u8> out;
    std::string err;
    // A text that does not build fails the test and is printed with the error, but the function
    // still returns what it has.
    EXPECT_TRUE(qkarchive::BuildArchive(text, out, err, 0, baseDir)) << err << "\n" << text;
    return out;
}

namespace {

// A transform as archive text; the last three numbers are its translation. BoxFactory in
// physrep_test.cpp searches for this same spelling, so the two must change together.
const char* kIdentity = "1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0";

std::string F(float v) {
    char b[32];
    // Nine significant digits are enough to read any float back unchanged; 0.1f is written as
    // 0.100000001.
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

} // namespace

// Writes the volumes first, then the definition that refers to them by id, then the closing
// record. A joint or drive connects parts 0 and 1, so asking for either needs two parts. Different
// values of idBase keep the ids of several definitions apart.
std::string BoxDefinition(const std::vector<BoxPart>& parts, bool joint, bool drive, u32 idBase) {
    auto id = [idBase](size_t n) { return std::to_string(idBase + n); };
    const size_t n = parts.size();
    std::string s = "version 2\n";
    for (size_t i = 0; i < n; ++i) {
        s += "record 0x80001 1 1 \"box\"\nwrapper 1\ndescriptor 1\nid " + id(10 + i) +
             "\nobject 1\ngroupID 0\nsurfaceID 0\nm_flags 1\nradius 0\ntransform " + kIdentity +
             "\nvTable 4\nboxData " + F(parts[i].hx) + " " + F(parts[i].hy) + " " + F(parts[i].hz) + "\n";
    }
    // The counts of parts, joints and drives appear in both the descriptor and the object line and
    // must agree with the records written below.
    const std::string counts = std::to_string(n) + " " + (joint ? "1" : "0") + " " + (drive ? "1" : "0");
    s += "record 0x40007 1 1 \"def\"\nwrapper 1\ndescriptor 1 " + counts + "\nid " + id(100) + "\nobject 1 " +
         counts + "\nm_cullingTable 0\nm_partDef 1\n";
    for (size_t i = 0; i < n; ++i) {
        // The volume id repeats the 10 + i used above, which ties each part to its own box. The
        // part's own three ids start at 1000 and go up by 3.
        s += "part.m_volume " + id(10 + i) + "\npart.m_inverseBodyLTM " + kIdentity +
             "\npart.m_inertia 1 1 6 6 6 1 1 100 50 0 0\npart.m_material 1 0.5 0.3 0\n"
             "part.m_hasInverseBodyLTM 0\npart.m_isStaticBody " +
             std::string(parts[i].isStatic ? "1" : "0") + "\npart.ids " + id(1000 + 3 * i) + " " +
             id(1001 + 3 * i) + " " + id(1002 + 3 * i) + "\n";
    }
    for (size_t i = 0; i < n; ++i)
        s += "hashedPartName " + std::to_string(43968 + i) + "\n";
    // The heading of each joint and drive array is written even when the array is empty; just the
    // entries depend on the arguments.
    s += "m_jointParts 1\n";
    if (joint) s += "pair 0 1\n";
    s += "m_jointLimits 1\n";
    if (joint) s += "limits 1 0.1 0.2 0.3 1 1 1 1 0 1 2 3 4 5 2 1\n";
    s += "m_jointFrames 1\n";
    if (joint) s += "mQuatA 1 0 0 0 1\nmPosA 1 1 0 0\nmQuatB 1 0 0 0 1\nmPosB 1 -1 0 0\nmQuatL 1 0 0 0 1\n";
    s += "m_driveParts 1\n";
    if (drive) s += "pair 1 0\n";
    s += "m_driveDynamics 1\n";
    if (drive) s += "mLinear 1 10 1 5 1\nmAngular 1 20 2 6 2\n";
    s += "m_driveFrames 1\n";
    if (drive) s += "mQuatA 1 0 0 0 1\nmPosA 1 0 1 0\nmQuatB 1 0 0 0 1\nmPosB 1 0 -1 0\n";
    // The ids for joints come before those for drives. They start at 1200, so with a joint the
    // part ids stay clear of them for up to 66 parts.
    if (joint) s += "id " + id(1200) + "\nid " + id(1300) + "\n";
    if (drive) s += "id " + id(1400) + "\nid " + id(1500) + "\n";
    s += "record 0x40009 1 1 \"\"\n";
    return s;
}

void ManagerTest::SetUp() {
    HostUp();
    // The host must be up first, because the manager is built on one of its allocators.
    PhysicsManager::CreateInstance(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
    ASSERT_NE(Manager(), nullptr);
    ASSERT_NE(World(), nullptr);
}

void ManagerTest::TearDown() {
    // Assemblies leave the world while the manager still exists, then the manager goes, then the
    // factories. Remove sets entries to null without erasing them, so this loop can go on over the
    // list and skips those a test removed itself.
    for (qk::physics::Assembly* a : m_assemblies)
        if (a) Remove(a);
    m_assemblies.clear();
    PhysicsManager::DestroyInstance();
    for (PhysicsAssemblyFactory* f : m_factories)
        delete f;
    m_factories.clear();
}

// Needs a live manager for the heap id. A load failure is reported with the loader's reason, and
// the factory is still listed and returned so that teardown deletes it.
PhysicsAssemblyFactory* ManagerTest::Factory(const std::string& text, const std::string& baseDir) {
    const std::vector<u8> bytes = Archive(text, baseDir);
    PhysicsAssemblyFactory* f = new (MemHAllocMem(0, sizeof(PhysicsAssemblyFactory), 0, 0))
        PhysicsAssemblyFactory(Manager()->m_resourceAllocator.GetHeapId());
    const char* why = nullptr;
    EXPECT_TRUE(f->LoadFromMemory(bytes.data(), u32(bytes.size()), &why)) << (why ? why : "");
    m_factories.push_back(f);
    return f;
}

qk::physics::Assembly* ManagerTest::Insert(PhysicsAssemblyFactory* factory, float x, float y, float z,
                                           qk::physics::BodyState state) {
    qk::physics::Assembly* a = factory->CreatePhysicsAssembly();
    if (!a) return nullptr;
    for (u32 j = 0; j < a->m_numParts; ++j)
        a->Part(j)->m_partTM.wAxis = qk::physics::Vector3(x + 3.0f * float(j), y, z);
    // When the manager refuses the assembly it is freed here and not listed, so the caller has
    // nothing to clean up after a null.
    if (!Manager()->AddPhysRep(a, state)) {
        MemFree(a);
        return nullptr;
    }
    m_assemblies.push_back(a);
    return a;
}

void ManagerTest::Remove(qk::physics::Assembly* assembly) {
    // The world must let go of the assembly before its memory is released.
    Manager()->RemovePhysRep(assembly);
    MemFree(assembly);
    for (qk::physics::Assembly*& a : m_assemblies)
        if (a == assembly) a = nullptr;
}

} // namespace physicstest

#include "KWMalloc/ZoGeneralAllocator.h"

namespace physicstest {

RecordingHeap::RecordingHeap() {
    using Zo::KQ::AllocManagerC;
    AllocManagerC* m = AllocManagerC::GetInstance();
    // Both allocators are remembered for the destructor. This one then shares the second one's
    // general allocator, so it draws on the same memory, and it is ready before Init puts it in
    // both places.
    m_previous[0] = m->GetAllocator(0);
    m_previous[1] = m->GetAllocator(1);
    SetGeneralAllocator(static_cast<Zo::KQ::GenSOAAlloc*>(m_previous[1])->GetGeneralAllocator());
    m->Init(this, AllocManagerC::kGenSOAAlloc, this, AllocManagerC::kGenSOAAlloc);
}

RecordingHeap::~RecordingHeap() {
    using Zo::KQ::AllocManagerC;
    AllocManagerC::GetInstance()->Init(m_previous[0], AllocManagerC::kGenSOAAlloc, m_previous[1],
                                       AllocManagerC::kGenSOAAlloc);
}

void* RecordingHeap::Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset) {
    // Requests are numbered from 0 and recorded before the failure check, so the refused one is
    // counted too. With failAt at 2 the third request gets null and later ones succeed again.
    const s32 n = s32(requests.size());
    requests.push_back({size, align});
    if (n == failAt) return nullptr;
    void* p = GenSOAAlloc::Alloc(size, name, flags, align, alignOffset);
    if (p) m_given.push_back(p);
    return p;
}

// Frees are not recorded; instead each address handed out is looked up in the general allocator,
// and those it still reports as allocated are counted.
u32 RecordingHeap::Live() const {
    u32 n = 0;
    for (void* p : m_given)
        if (GetGeneralAllocator()->ValidateAddress(p, Zo::Allocator::GeneralAllocator::kAddressTypeAllocated))
            ++n;
    return n;
}

} // namespace physicstest
