// Physics archives through the game's factory: a live physics manager takes
// every input's assembly in active and static, refreshes its boxes, removes
// both and is destroyed; every block must come back to the heap.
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

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool up = terf::HostHeaps();
    if (!up) std::abort();
    if (size > 1u << 20) return 0;
    const u64 before = terf::HostHeapInUse();
    PhysicsManager::CreateInstance(Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1));
    PhysicsManager* m = PhysicsManager::GetInstance();
    if (!m || !m->GetWorld()) std::abort();
    {
        PhysicsAssemblyFactory* factory =
            new (MemHAllocMem(0, sizeof(PhysicsAssemblyFactory), 0, 0)) PhysicsAssemblyFactory(0x80000000u);
        const bool ok = factory->LoadFromMemory(data, u32(size), nullptr);
        if (!ok && (factory->mNumPhysicsObjects != 0 || factory->mpaAssemblyDefinition)) std::abort();
        qk::physics::Assembly* active = factory->CreatePhysicsAssembly();
        qk::physics::Assembly* fixed = factory->CreatePhysicsAssembly();
        const bool activeIn = active && m->AddPhysRep(active, qk::physics::ACTIVE_BODY);
        const bool fixedIn = fixed && m->AddPhysRep(fixed, qk::physics::STATIC_BODY);
        m->UpdateOctree();
        if (activeIn) m->RemovePhysRep(active);
        if (fixedIn) m->RemovePhysRep(fixed);
        PhysicsWorld* w = m->GetWorld();
        if (w->m_assemblyCount != 0 || w->m_partCount != 0 || w->m_jointCount != 0 || w->m_driveCount != 0)
            std::abort();
        MemFree(active);
        MemFree(fixed);
        delete factory;
    }
    PhysicsManager::DestroyInstance();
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
    for (const auto& e : std::filesystem::directory_iterator(fixtures))
        if (e.path().extension() == ".txt" && !Build(e.path(), out / e.path().stem())) return 1;
    std::vector<mkdisc::Bytes> tracks, collision;
    std::string err;
    if (!mkdisc::ReadTracks(data.string(), &tracks, &err, &collision)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    for (size_t i = 0; i < collision.size(); ++i)
        if (!Save(out / ("track" + std::to_string(i)), collision[i])) return 1;
    return 0;
}

#endif
