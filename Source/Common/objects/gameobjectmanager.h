// The game object manager: the object tables of the item file and of the
// track's game-object file name the race world's objects; it builds a
// render factory and a physics factory per resource they name, places an
// entity at every locator of the track model, adds the collection events'
// pickups along the line, and places the weapons the items throw.
//
// Tables and locators come from files: both are decoded at load into native
// records, and a damaged table or locator chunk places nothing.
#pragma once

#include <map>

#include "Maths.h"
#include "Vector.h"
#include "types.h"

namespace Zo {
namespace Allocator {
class ICoreAllocator;
}
} // namespace Zo

class GameEntity;
class PhysicsAssemblyFactory;
class RenderObjectFactory;

// One entry of an object table: 48 bytes big-endian in the file.
struct LookupTableEntry {
    char mName[32];
    s32 mRenderIndex;
    s32 mPhysicsIndex;
    s32 mSoundIndex;
    s32 mFlags;
};

enum : u32 {
    GAMEOBJ_ENTRY_BYTES = 48,
    GAMEOBJ_LOCATOR_BYTES = 40,
    GAMEOBJ_DEVICE = 44,
    GAMEOBJ_HEAP = 0x40000000u,
};

// A locator of the track model's "Loca" chunk: Y-up feet and degrees.
struct GameObjLocator {
    f32 pos[3];
    f32 rot[3];
    char name[16];
};

// The locators of a "Loca" chunk of len bytes; false (and none) when a count
// passes the chunk, a name is unterminated or a value is not finite.
bool GameObjDecodeLocators(const u8* chunk, u32 len, GameObjLocator* out, u32 max, u32* count);
// The table of resource 0 of size bytes; false (and none) when the size is
// not a multiple of 48, a name is unterminated or an index is past the
// file's numResources.
bool GameObjDecodeTable(const u8* data, u32 size, u32 numResources, LookupTableEntry* out, u32 max,
                        u32* count);

// Deletes a placed entity, its render object first (an entity never
// deletes its own).
void GameObjDeleteEntity(GameEntity* e);

class GameObjectManager {
  public:
    static GameObjectManager* GetInstance();
    void Init(Zo::Allocator::ICoreAllocator* allocator, u8 trackId);
    void Shutdown();
    GameEntity* CreateEntityFromString(const char* name);
    static s32 GetPhysTypeFromString(const char* name);
    u8 SetupEntityInstance(GameEntity* entity, const char* name, Vec4_t& pos, Orient3_t& orient);
    void GenerateEventItems();

    // One object file: its table and factories.
    struct ObjectFile {
        void* file = nullptr;
        u32 size = 0;
        LookupTableEntry* table = nullptr;
        std::map<s32, PhysicsAssemblyFactory*> physics;
        std::map<s32, RenderObjectFactory*> render;
    };
    // Loads an object file by name into of; false when it cannot.
    bool LoadObjectFile(const char* name, ObjectFile* of);
    void UnloadObjectFile(ObjectFile* of);
    // The entry of a name in the tables loaded (item table first).
    const LookupTableEntry* Find(const char* name, ObjectFile** of);

    Zo::Allocator::ICoreAllocator* m_pAllocator = nullptr;
    ObjectFile mItems;
    ObjectFile mTrack;
    std::map<u32, GameEntity*> mGameObjectEntities;
};
