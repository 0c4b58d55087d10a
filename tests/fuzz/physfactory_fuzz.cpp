// Physics archives through the game's factory: a live physics manager takes
// every input's assembly in active and static, refreshes its boxes, drops a
// box on each for 10 steps, casts 10 line queries through them, removes
// everything and is destroyed; every block must come back to the heap.
// With FUZZ_SEED_WRITER: physfactory_fuzz_seeds OUTDIR DATA FIXTURES writes
// the car, the qkarchive fixtures and the tracks' collision archives.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AllocManager/AllocManager.h"
#include "Mem.h"
#include "physics/PhysicsAssemblyFactory.h"
#ifdef FUZZ_SEED_WRITER
#include "mkdisclib.h"
#endif
#include "physics/PhysicsManager.h"
#include "qkarchivetext.h"
#include "terflib.h"

#ifndef FUZZ_SEED_WRITER

namespace {

// A 1 m box of 1 kg.
const char* kBox =
    "version 2\nrecord 0x80001 1 1 \"box\"\nwrapper 1\ndescriptor 1\nid 10\nobject 1\ngroupID 0\n"
    "surfaceID 0\nm_flags 1\nradius 0\ntransform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\nvTable 4\n"
    "boxData 0.5 0.5 0.5\nrecord 0x40007 1 1 \"def\"\nwrapper 1\ndescriptor 1 1 0 0\nid 100\n"
    "object 1 1 0 0\nm_cullingTable 0\nm_partDef 1\npart.m_volume 10\n"
    "part.m_inverseBodyLTM 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\n"
    "part.m_inertia 1 1 6 6 6 1 1 100 50 0 0\npart.m_material 1 0.5 0.3 0\n"
    "part.m_hasInverseBodyLTM 0\npart.m_isStaticBody 0\npart.ids 1000 1001 1002\n"
    "hashedPartName 43968\nm_jointParts 1\nm_jointLimits 1\nm_jointFrames 1\nm_driveParts 1\n"
    "m_driveDynamics 1\nm_driveFrames 1\nrecord 0x40009 1 1 \"\"\n";

// Written as a negated range test so that NaN fails too: every comparison with NaN is false, so
// the function returns false. Infinities and coordinates beyond 4000 either way are also turned
// down.
bool Finite(const qk::collision::AABBox& b) {
    for (int k = 0; k < 3; ++k)
        if (!(b.m_min[k] >= -4000.0f && b.m_max[k] <= 4000.0f)) return false;
    return true;
}

// A box dropped 1 m above each assembly's box, 10 steps, then 10 vertical
// line queries across them; the boxes are taken out again.
void DropAndProbe(PhysicsManager* m, PhysicsAssemblyFactory* boxes,
                  std::initializer_list<qk::physics::Assembly*> on) {
    PhysicsWorld* w = m->GetWorld();
    std::vector<qk::physics::Assembly*> dropped;
    std::vector<qk::collision::AABBox> under;
    for (qk::physics::Assembly* a : on) {
        // A null entry is an assembly the caller could not add. The bit tells whether the world
        // holds a box for this index; without it the stored box must not be read.
        if (!a || !w->m_assemblyHasBBox.GetBit(a->m_worldIndex)) continue;
        // Taken by value, so the queries later aim at where the assembly was before the steps
        // moved it.
        const qk::collision::AABBox b = w->m_assemblyBBox[a->m_worldIndex];
        if (!Finite(b)) continue;
        // Recorded before the box is made, so the assembly is still queried if no box can be
        // dropped on it.
        under.push_back(b);
        qk::physics::Assembly* box = boxes->CreatePhysicsAssembly();
        if (!box) continue;
        // The position is the box's centre and its half height is 0.5, so 1.5 leaves a gap of 1:
        // over a top at y = 2 the centre is at 3.5 and the underside at 3. It is set before the
        // box enters the world.
        box->Part(0)->m_partTM.wAxis = qk::collision::Vector3(
            0.5f * (b.m_min.x + b.m_max.x), b.m_max.y + 1.5f, 0.5f * (b.m_min.z + b.m_max.z));
        // A box the world refuses is still owned here and is freed at once; an accepted one is
        // kept for removal after the queries.
        if (m->AddPhysRep(box, qk::physics::ACTIVE_BODY))
            dropped.push_back(box);
        else
            MemFree(box);
    }
    for (int tick = 0; tick < 10; ++tick)
        m->UpdateFrame();
    for (int i = 0; i < 10 && !under.empty(); ++i) {
        // Takes the boxes in turn: with two of them, even i uses the first and odd i the second.
        const qk::collision::AABBox& b = under[size_t(i) % under.size()];
        // f goes from 0 to 1 over the ten queries. x rises from its minimum while z falls from its
        // maximum, so the lines cross the box along a diagonal.
        const float f = float(i) / 9.0f;
        const float x = b.m_min.x + f * (b.m_max.x - b.m_min.x), z = b.m_max.z - f * (b.m_max.z - b.m_min.z);
        // Converts metres with y up to feet with z up: (x, y, z) becomes (x, -z, y) times 3.28084,
        // so (1, 2, 3) becomes about (3.28, -9.84, 6.56). The line runs from 3 m above the box to
        // 3 m below it.
        Vec3_t from{x * 3.28084f, -z * 3.28084f, (b.m_max.y + 3.0f) * 3.28084f};
        Vec3_t to{x * 3.28084f, -z * 3.28084f, (b.m_min.y - 3.0f) * 3.28084f};
        LineQueryResult r;
        // The low three bits of i switch the last three arguments, so i = 0 to 7 covers all eight
        // on and off combinations and 8 and 9 repeat the first two.
        m->LineQuery(&from, &to, &r, 0, nullptr, u8(i & 1), u8(i & 2), u8(i & 4));
    }
    for (qk::physics::Assembly* box : dropped) {
        // Taken out of the world before the memory goes, so the world is not left with a pointer
        // to a freed box.
        m->RemovePhysRep(box);
        MemFree(box);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool up = terf::HostHeaps();
    if (!up) std::abort();
    if (size > 1u << 20) return 0;
    // Measured before the manager exists, so the comparison at the end also covers the manager's
    // own blocks.
    const u64 before = terf::HostHeapInUse();
    PhysicsManager::CreateInstance(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
    PhysicsManager* m = PhysicsManager::GetInstance();
    if (!m || !m->GetWorld()) std::abort();
    {
        PhysicsAssemblyFactory* factory =
            new (MemHAllocMem(0, sizeof(PhysicsAssemblyFactory), 0, 0)) PhysicsAssemblyFactory(0x80000000u);
        const bool ok = factory->LoadFromMemory(data, u32(size), nullptr);
        // A refused load must leave the factory empty, with no count and no definition from a
        // half-read archive.
        if (!ok && (factory->mNumPhysicsObjects != 0 || factory->mpaAssemblyDefinition)) std::abort();
        // Two separate instances of one definition, so the same assembly is tried as an active and
        // as a static body. Either may be null, and the code goes on without it.
        qk::physics::Assembly* active = factory->CreatePhysicsAssembly();
        qk::physics::Assembly* fixed = factory->CreatePhysicsAssembly();
        const bool activeIn = active && m->AddPhysRep(active, qk::physics::ACTIVE_BODY);
        const bool fixedIn = fixed && m->AddPhysRep(fixed, qk::physics::STATIC_BODY);
        // Comes before DropAndProbe, which places its boxes by the bounds stored in the world.
        m->UpdateOctree();
        {
            std::vector<u8> boxArchive;
            std::string err;
            // The box text is fixed, so a failure here or in its load cannot be blamed on the
            // input and stops the run.
            if (!qkarchive::BuildArchive(kBox, boxArchive, err, 0, "")) std::abort();
            PhysicsAssemblyFactory* boxes = new (MemHAllocMem(0, sizeof(PhysicsAssemblyFactory), 0, 0))
                PhysicsAssemblyFactory(0x80000000u);
            if (!boxes->LoadFromMemory(boxArchive.data(), u32(boxArchive.size()), nullptr)) std::abort();
            DropAndProbe(m, boxes, {activeIn ? active : nullptr, fixedIn ? fixed : nullptr});
            // DropAndProbe has already removed and freed every box it made, so no assembly
            // outlives the factory it came from.
            delete boxes;
        }
        // Just what was really added is removed; an assembly that was refused has no place in the
        // world to give up.
        if (activeIn) m->RemovePhysRep(active);
        if (fixedIn) m->RemovePhysRep(fixed);
        PhysicsWorld* w = m->GetWorld();
        // With the dropped boxes and both assemblies out, anything still counted is a part, joint
        // or drive that removal left behind.
        if (w->m_assemblyCount != 0 || w->m_partCount != 0 || w->m_jointCount != 0 || w->m_driveCount != 0)
            std::abort();
        // Removal does not free: the memory stays owned here, whether or not the world accepted
        // the assembly.
        MemFree(active);
        MemFree(fixed);
        delete factory;
    }
    PhysicsManager::DestroyInstance();
    // Compared after the manager is destroyed, since its own blocks count as in use until then.
    if (terf::HostHeapInUse() != before) std::abort();
    return 0;
}

#else

namespace {

bool Save(const std::filesystem::path& path, const std::vector<u8>& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

bool Build(const std::filesystem::path& text, const std::filesystem::path& out) {
    std::ifstream in(text);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<u8> bytes;
    std::string err;
    // Reading through stream buffer iterators leaves the stream's state alone, so !in here means
    // the file did not open; err is then still empty.
    if (!in || !qkarchive::BuildArchive(s, bytes, err, 0, text.parent_path().string())) {
        std::fprintf(stderr, "%s: %s\n", text.c_str(), err.c_str());
        return false;
    }
    return Save(out, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: physfactory_fuzz_seeds OUTDIR DATA FIXTURES\n");
        return 1;
    }
    const std::filesystem::path out = argv[1], data = argv[2], fixtures = argv[3];
    std::filesystem::create_directories(out);
    if (!Build(data / "physics" / "car.txt", out / "car")) return 1;
    // Other extensions are skipped, and the seed is named by the stem, so a.txt becomes a. A
    // fixture called car.txt would replace the car seed written above.
    for (const auto& e : std::filesystem::directory_iterator(fixtures))
        if (e.path().extension() == ".txt" && !Build(e.path(), out / e.path().stem())) return 1;
    std::vector<mkdisc::Bytes> tracks, collision;
    std::string err;
    // Fills both lists, but just the collision archives are saved, as track0, track1 and so on.
    if (!mkdisc::ReadTracks(data.string(), &tracks, &err, &collision)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    for (size_t i = 0; i < collision.size(); ++i)
        if (!Save(out / ("track" + std::to_string(i)), collision[i])) return 1;
    return 0;
}

#endif
