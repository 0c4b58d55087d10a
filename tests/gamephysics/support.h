// The game's physics world tests: real heaps and resource files (the host
// bring-up of the tools), physics archives written as qkarchive text, and
// the entities' base members from the race-service doubles.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GeneralPlusSOAAllocator/GenSOAAlloc.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"

namespace physicstest {

// Heaps, files and resources up once; the disc root is a scratch folder.
void HostUp();
std::string ScratchDir();

// Writes name in the scratch folder as a resource file of the given
// resources (entry i = resources[i]) and opens it.
void* OpenResourceFile(const std::string& name, const std::vector<std::vector<u8>>& resources);

// qkarchive text to archive bytes (fails the test when it does not build).
std::vector<u8> Archive(const std::string& text, const std::string& baseDir = "");

// One box part of a definition: half extents (metres) and static flag.
struct BoxPart {
    float hx = 0.5f, hy = 0.5f, hz = 0.5f;
    bool isStatic = false;
};
// A definition of box parts, with a joint and a drive between parts 0 and
// 1 when asked; an end record closes it.
// Ids start from idBase, so two definitions can share an archive.
std::string BoxDefinition(const std::vector<BoxPart>& parts, bool joint = false, bool drive = false,
                          u32 idBase = 0);

// A manager created over the high heap's allocator for each test, and
// destroyed after it with every factory and assembly the test made.
class ManagerTest : public ::testing::Test {
  public:
    void SetUp() override;
    void TearDown() override;

    PhysicsManager* Manager() const { return PhysicsManager::GetInstance(); }
    PhysicsWorld* World() const { return Manager()->m_world; }

    // A factory over the text's archive (kept until tear-down).
    PhysicsAssemblyFactory* Factory(const std::string& text, const std::string& baseDir = "");
    // A new assembly of the factory placed at (x, y, z) (part j's offset
    // added), inserted with the state; null when refused.
    qk::physics::Assembly* Insert(PhysicsAssemblyFactory* factory, float x, float y, float z,
                                  qk::physics::BodyState state);
    // Removes it from the world and frees it.
    void Remove(qk::physics::Assembly* assembly);

    std::vector<PhysicsAssemblyFactory*> m_factories;
    std::vector<qk::physics::Assembly*> m_assemblies;
};

} // namespace physicstest

namespace physicstest {

// The host's heap with a record of every request and a chosen request that
// fails; installed as both game heaps while it lives.
class RecordingHeap : public Zo::KQ::GenSOAAlloc {
  public:
    RecordingHeap();
    ~RecordingHeap() override;
    void* Alloc(u32 size, const char* name, u32 flags, u32 align, u32 alignOffset) override;
    using Zo::KQ::GenSOAAlloc::Alloc;

    struct Request {
        u32 size;
        u32 align;
    };
    std::vector<Request> requests;
    s32 failAt = -1; // the request (0-based) that gets no block
    // Blocks handed out and not yet freed.
    u32 Live() const;

  private:
    Zo::Allocator::ICoreAllocator* m_previous[2];
    std::vector<void*> m_given;
};

} // namespace physicstest
