// The game object manager (see gameobjectmanager.h).
#include "objects/gameobjectmanager.h"

#include <cmath>
#include <cstring>
#include <strings.h>

#include "FileIO.h"
#include "Mem.h"
#include "Resource.h"
#include "System.h"
#include "TMModel.h"
#include "ai/aicar.h"
#include "entities/entityutil.h"
#include "entities/gameentity.h"
#include "gamemanager/GameManager.h"
#include "items/itemobjects/weaponentities.h"
#include "llobjects/renderobjectfactory.h"
#include "mathbasic/mathbasic.h"
#include "objects/pickups.h"
#include "physics/PhysRep.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"
#include "race/EventManager.h"
#include "racemon/racemon.h"
#include "render/trackobj.h"
#include "track/ptrack.h"

namespace {

// Places a race's objects and removes them again. Init loads two object files, one for items and
// one for the track; each holds a table that maps a name to physics, render and sound indexes,
// from which factories are built. It then decodes the track's locators, creates an entity for each
// by name, and lets SetupEntityInstance fit it out from the table. Collection events add further
// items along the lap. Placed entities are kept by id until Shutdown, which deletes them before it
// unloads the files.
enum : u32 { kMaxLocators = 1024, kMaxEntries = 4096 };

// Assembles the value byte by byte, so neither the processor's byte order nor the alignment of p
// matters: 00 00 01 02 gives 258. Four readable bytes are required.
u32 ReadBE32(const u8* p) {
    return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]);
}

// Copies the bit pattern instead of converting the number: 3F 80 00 00 reads as 1.0, not as
// 1065353216.
f32 ReadBEF32(const u8* p) {
    const u32 v = ReadBE32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

// Tells whether a fixed-width name ends within its n bytes, which must hold before it is compared
// as a C string.
bool Terminated(const u8* p, u32 n) {
    return std::memchr(p, 0, n) != nullptr;
}

// Names match without regard to letter case.
bool Same(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

// Degrees to a 24-bit angle: truncated toward zero, NaN as 0, saturated.
s32 Angle(f32 degrees) {
    // A full turn is 16777216 units, so 90 degrees gives 4194304 and -90 gives -4194304.
    return EntityTruncate(16777216.0f * degrees / 360.0f);
}

} // namespace

// ---------------------------------------------------------------- decoding

bool GameObjDecodeTable(const u8* data, u32 size, u32 numResources, LookupTableEntry* out, u32 max,
                        u32* count) {
    *count = 0;
    // A size that is not a whole number of entries is refused, not cut short; size 0 with non-null
    // data succeeds with a count of 0. The count stays 0 until the last entry has passed, so after
    // a failure the contents of out are not to be used.
    if (!data || size % GAMEOBJ_ENTRY_BYTES != 0 || size / GAMEOBJ_ENTRY_BYTES > max) return false;
    const u32 n = size / GAMEOBJ_ENTRY_BYTES;
    for (u32 i = 0; i < n; i++) {
        const u8* p = data + i * GAMEOBJ_ENTRY_BYTES;
        if (!Terminated(p, 32)) return false;
        LookupTableEntry& e = out[i];
        std::memcpy(e.mName, p, 32);
        e.mRenderIndex = s32(ReadBE32(p + 32));
        e.mPhysicsIndex = s32(ReadBE32(p + 36));
        e.mSoundIndex = s32(ReadBE32(p + 40));
        e.mFlags = s32(ReadBE32(p + 44));
        // An index of -1 means the object has no such part. Otherwise it must name a resource in
        // the file: with 5 resources, 0 to 4 pass and 5 fails the whole table. The sound index is
        // not checked here.
        for (s32 idx : {e.mRenderIndex, e.mPhysicsIndex})
            if (idx != -1 && (idx < 0 || u32(idx) >= numResources)) return false;
    }
    *count = n;
    return true;
}

// Reads a big-endian count, then that many records of position, rotation and a 16-byte name. One
// bad record fails the whole chunk and leaves the count at 0.
bool GameObjDecodeLocators(const u8* chunk, u32 len, GameObjLocator* out, u32 max, u32* count) {
    *count = 0;
    if (!chunk || len < 4) return false;
    const u32 n = ReadBE32(chunk);
    // Dividing the remaining length avoids the overflow that multiplying a damaged count could
    // cause. Bytes left over after the last record are accepted.
    if (n > max || n > (len - 4) / GAMEOBJ_LOCATOR_BYTES) return false;
    for (u32 i = 0; i < n; i++) {
        const u8* p = chunk + 4 + i * GAMEOBJ_LOCATOR_BYTES;
        GameObjLocator& l = out[i];
        for (s32 k = 0; k < 3; k++) {
            l.pos[k] = ReadBEF32(p + 4 * k);
            l.rot[k] = ReadBEF32(p + 12 + 4 * k);
            // A NaN or infinity would otherwise carry into the entity's position.
            if (!std::isfinite(l.pos[k]) || !std::isfinite(l.rot[k])) return false;
        }
        if (!Terminated(p + 24, 16)) return false;
        std::memcpy(l.name, p + 24, 16);
    }
    *count = n;
    return true;
}

// ---------------------------------------------------------------- files

GameObjectManager* GameObjectManager::GetInstance() {
    static GameObjectManager s_instance;
    return &s_instance;
}

// Opens a file, decodes the table in its resource 0 and builds a factory per index used. On
// failure it closes the file, frees the table and leaves the ObjectFile untouched; on success the
// ObjectFile owns both until UnloadObjectFile.
bool GameObjectManager::LoadObjectFile(const char* name, ObjectFile* of) {
    void* file = ResOpenDevice(name, s32(GAMEOBJ_DEVICE));
    if (!file) {
        OSReport("GameObjectManager: %s is missing, empty or not a resource file\n", name);
        return false;
    }
    const u32 bytes = ResGetSize(file, 0);
    const u32 resources = ResGetNumResources(file);
    const u8* data = bytes > 0 ? static_cast<const u8*>(ResLoad(file, 0, GAMEOBJ_HEAP)) : nullptr;
    // Rounds down, so a resource shorter than one entry gives 0, no table is allocated and the
    // load fails below.
    const u32 max = bytes / GAMEOBJ_ENTRY_BYTES;
    LookupTableEntry* table = max ? static_cast<LookupTableEntry*>(
                                        MemHAllocMem(MEM_HEAP_HI, u32(max * sizeof(LookupTableEntry)), 0, 0))
                                  : nullptr;
    u32 n = 0;
    if (!data || !table || !GameObjDecodeTable(data, bytes, resources, table, max, &n)) {
        OSReport("GameObjectManager: %s has no usable object table (empty or damaged)\n", name);
        if (table) MemFree(table);
        ResUnLoad(file, 0);
        ResClose(file);
        return false;
    }
    // The decoded table holds its own copies, so the raw bytes can go before the file's resources
    // are loaded for the factories.
    ResUnLoad(file, 0);
    ResLoadAll(file, GAMEOBJ_HEAP, 1);
    of->file = file;
    of->size = n;
    of->table = table;
    PhysicsManager* pm = PhysicsManager::GetInstance();
    for (u32 i = 0; i < n; i++) {
        const LookupTableEntry& e = table[i];
        if (e.mPhysicsIndex != -1 && pm) {
            PhysicsAssemblyFactory* f = pm->CreatePhysicsAssemblyFactoryFromResource(file, e.mPhysicsIndex);
            // An archive that made no definition places nothing.
            if (f && !f->mpaAssemblyDefinition) {
                delete f;
                f = nullptr;
            }
            // Several entries may share an index. The newer factory replaces the older, which is
            // deleted so that it does not leak. A null is stored as well, and SetupEntityInstance
            // then refuses the objects that need it.
            auto it = of->physics.find(e.mPhysicsIndex);
            if (it != of->physics.end()) {
                delete it->second;
                it->second = f;
            } else {
                of->physics[e.mPhysicsIndex] = f;
            }
        }
        if (e.mRenderIndex != -1) {
            RenderObjectFactory* r = new RenderObjectFactory(file, u32(e.mRenderIndex));
            auto it = of->render.find(e.mRenderIndex);
            if (it != of->render.end()) {
                delete it->second;
                it->second = r;
            } else {
                of->render[e.mRenderIndex] = r;
            }
        }
    }
    return true;
}

// Deletes the factories before closing the file they were built from. The fields are reset along
// the way, so a second call finds nothing left to free.
void GameObjectManager::UnloadObjectFile(ObjectFile* of) {
    for (auto& [idx, f] : of->physics)
        delete f;
    of->physics.clear();
    for (auto& [idx, r] : of->render)
        delete r;
    of->render.clear();
    if (of->table) MemFree(of->table);
    of->table = nullptr;
    of->size = 0;
    if (of->file) {
        ResUnLoadAll(of->file);
        ResClose(of->file);
    }
    of->file = nullptr;
}

// Searches the item table before the track's, so a name in both resolves to the item file. The
// file is handed back too, because an entry's indexes have meaning just within that file's
// factories.
const LookupTableEntry* GameObjectManager::Find(const char* name, ObjectFile** of) {
    for (ObjectFile* f : {&mItems, &mTrack})
        for (u32 i = 0; i < f->size; i++)
            if (Same(f->table[i].mName, name)) {
                *of = f;
                return &f->table[i];
            }
    return nullptr;
}

// ---------------------------------------------------------------- entities

GameEntity* GameObjectManager::CreateEntityFromString(const char* name) {
    for (const char* b : {"bouldera", "boulderb", "leftarm", "rightarm", "bigarm"})
        if (Same(name, b)) return new BoulderEntity;
    if (Same(name, "cone")) return new ConeEntity; // its hit timer starts now
    if (Same(name, "powerup")) return new PickupEntity;
    if (Same(name, "collection_item")) return new CollectionEventPickupEntity;
    if (Same(name, "fuel_challenge_gas_can")) return new TimedCollectionEventPickupEntity;
    if (Same(name, "oilslick")) return new OilSlickEntity(OilSlickEntity::DO_NOT_SHOW_TRANSITION_PARTICLES);
    if (Same(name, "boomstick")) return new BoomstickEntity;
    if (Same(name, "TankSideOfRoad") || Same(name, "TankMidOfRoad")) return new TankEntity;
    if (Same(name, "helicopter")) return new HelicopterEntity;
    if (Same(name, "crowd")) return new CrowdEntity;
    // A name without a class of its own still gets an entity; whether it can be placed is left to
    // the table lookup in SetupEntityInstance.
    return new GameEntity;
}

// The result selects the body in SetupEntityInstance: 1 a phantom, 2 a static body, 0 an active
// body. A new name that is not added here therefore becomes an active body.
s32 GameObjectManager::GetPhysTypeFromString(const char* name) {
    for (const char* n : {"powerup", "collection_item", "fuel_challenge_gas_can", "bouldera", "boulderb",
                          "leftarm", "rightarm", "bigarm"})
        if (Same(name, n)) return 1;
    if (Same(name, "TankSideOfRoad") || Same(name, "TankMidOfRoad")) return 2;
    return 0;
}

u8 GameObjectManager::SetupEntityInstance(GameEntity* entity, const char* name, Vec4_t& pos,
                                          Orient3_t& orient) {
    // A return of 0 means the entity was not added to the entity manager's list and the caller
    // still has to delete it, even if it already has a physics body.
    if (!entity || !name) return 0;
    // Without either table (a file missing or damaged) nothing is placed.
    if (!mItems.table || !mTrack.table) return 0;
    ObjectFile* of = nullptr;
    const LookupTableEntry* e = Find(name, &of);
    if (!e) return 0;
    if (e->mFlags & GAME_ENTITY_FLAG_RACEONLY) {
        // Without an event manager the type is EVENTTYPE_INVALID, so race-only objects are left
        // out.
        const EventManager* events = EventManager::sEventManagerInstance;
        const EventTypeE t = events ? events->mEventType : EVENTTYPE_INVALID;
        if (t != EVENTTYPE_RACE && t != EVENTTYPE_RACE_REVERSE) return 0;
    }
    if (e->mPhysicsIndex != -1) {
        auto it = of->physics.find(e->mPhysicsIndex);
        PhysicsAssemblyFactory* f = it != of->physics.end() ? it->second : nullptr;
        if (!f) return 0;
        PhysRep* rep = nullptr;
        switch (GetPhysTypeFromString(name)) {
        case 1:
            rep = new PhysRepPhantom(f);
            break;
        case 2:
            rep = new PhysRepRB(f, qk::physics::STATIC_BODY);
            break;
        default:
            rep = new PhysRepRB(f, qk::physics::ACTIVE_BODY);
            break;
        }
        if (!rep) return 0;
        entity->SetPhysRep(rep);
    }
    if (e->mRenderIndex != -1) {
        auto it = of->render.find(e->mRenderIndex);
        // A missing render factory leaves the entity without a model but still placed, whereas a
        // missing physics factory above rejects it.
        if (it != of->render.end() && it->second) {
            const RenderObjectFactory* r = it->second;
            entity->SetRenderObj(r->NewInstance());
            entity->SetCurveAnimation(r->mpaAnim[0], 0);
            entity->SetCurveAnimation(r->mpaAnim[1], 1);
            entity->SetTextureXforms(r->mpTextureTransforms);
        }
    }
    if (e->mSoundIndex != -1) entity->SetSoundEffectIndex(e->mSoundIndex);
    entity->mFlags = e->mFlags;
    entity->SetInitialPosAndOrient(&pos, &orient);
    // Reset runs after the parts, flags and initial pose are set, and before the entity joins the
    // manager's list.
    entity->Reset();
    if (GameEntityManager* m = GameEntityManager::GetInstance()) m->AddEntityToList(entity);
    return 1;
}

void GameObjDeleteEntity(GameEntity* e) {
    GameEntityManager::DeleteWithRenderObject(e);
}

void GameObjectManager::Init(Zo::Allocator::ICoreAllocator* allocator, u8) {
    m_pAllocator = allocator;
    LoadObjectFile("item_objects.dat", &mItems);
    const char* trackFile = nullptr;
    TMModelResChunkHdr_t* hdr = nullptr;
    const u8* chunk =
        static_cast<const u8*>(TMModelResGetChunk(LLTrackObjGetTrackHeader(), TMChunkId("Loca"), &hdr));
    // Without the locator chunk the track's object file is not loaded either. Its table then stays
    // null, and SetupEntityInstance turns down event items as well.
    if (chunk && hdr) {
        trackFile = TrackGetTrackGameObjectsFilename();
        if (trackFile && FileExistsFileDevice(trackFile, s32(GAMEOBJ_DEVICE)) == 0)
            LoadObjectFile(trackFile, &mTrack);
        else if (trackFile)
            OSReport("GameObjectManager: %s is missing, empty or not a file\n", trackFile);
        // Static storage keeps the 1024 records off the stack. If decoding fails, n is still 0 and
        // the loop places nothing.
        static GameObjLocator s_locators[kMaxLocators];
        u32 n = 0;
        if (!GameObjDecodeLocators(chunk, u32(hdr->Length), s_locators, kMaxLocators, &n))
            OSReport("GameObjectManager: the track's locators are damaged: none placed\n");
        for (u32 i = 0; i < n; i++) {
            const GameObjLocator& l = s_locators[i];
            // Turns the file's y-up axes into the game's z-up ones: (1, 2, 3) becomes (1, -3, 2).
            Vec4_t pos = {l.pos[0], -l.pos[2], l.pos[1], 1.0f};
            const Orient3_t yUp = {Angle(l.rot[0]), Angle(l.rot[1]), Angle(l.rot[2])};
            Orient3_t orient;
            OrientFromYUpToZUp(&yUp, &orient);
            // The replaced name is used from here on, so a star gets the class, physics type and
            // table entry of a powerup.
            const char* name = Same(l.name, "star") ? "powerup" : l.name;
            GameEntity* e = CreateEntityFromString(name);
            if (!e) continue;
            // Accepted entities are recorded by id so that Shutdown can delete them; a refused one
            // is deleted at once.
            if (SetupEntityInstance(e, name, pos, orient))
                mGameObjectEntities[e->mID] = e;
            else
                GameObjDeleteEntity(e);
        }
    }
    if (!mItems.table || !mTrack.table)
        OSReport("GameObjectManager: %s%s%s is missing or damaged: the race runs without objects\n",
                 mItems.table ? "" : "item_objects.dat", !mItems.table && !mTrack.table ? " or " : "",
                 mTrack.table ? ""
                 : trackFile  ? trackFile
                              : "tk_rend.dat (the track's object locators)");
    // Comes last because its items need both tables loaded.
    GenerateEventItems();
}

// Spreads items at equal fractions of the lap in collection events, skips slots without ground,
// and reports how many were placed. Other event types return before any count is reported.
void GameObjectManager::GenerateEventItems() {
    const EventManager* events = EventManager::sEventManagerInstance;
    const EventTypeE t = events ? events->mEventType : EVENTTYPE_INVALID;
    const char* name;
    f32 height, spacing;
    if (t == EVENTTYPE_COLLECTION || t == EVENTTYPE_COLLECTION_REVERSE) {
        name = "collection_item";
        height = 10.858f;
        spacing = 0.019f;
    } else if (t == EVENTTYPE_TIMEDCOLLECTION || t == EVENTTYPE_TIMEDCOLLECTION_REVERSE) {
        name = "fuel_challenge_gas_can";
        height = 3.0f;
        spacing = 0.01f;
    } else {
        return;
    }
    PhysicsManager* pm = PhysicsManager::GetInstance();
    if (!pm) return;
    // The ground under a point, from `above` feet over it down to `below` under.
    auto ground = [pm](const Vec3_t& p, f32 above, f32 below, LineQueryResult* hit) {
        Vec3_t a = {p.vx, p.vy, p.vz + above}, b = {p.vx, p.vy, p.vz - below};
        return pm->LineQuery(&a, &b, hit, 0, nullptr, 1, 1, 1) != 0;
    };
    // Truncates: 1 / 0.019 is about 52.6, so n is 52 and slots 1 to 51 run from 0.019 to 0.969 of
    // the lap. A spacing of 0.01 gives 99 slots. Slot 0, the start of the lap, is left out.
    const s32 n = s32(1.0f / spacing);
    s32 placed = 0;
    for (s32 i = 1; i < n; i++) {
        bool gap = false;
        // Probes the stretch from the previous slot to this one in quarters. For slot 2 at spacing
        // 0.01 that is 0.0125, 0.015, 0.0175 and 0.02; one probe without ground drops the slot.
        for (s32 k = 1; k <= 4 && !gap; k++) {
            Vec3_t q;
            Vec2_t lat;
            GetPointOnCurveAtLapPercentage(f32(i - 1) * spacing + f32(k) * spacing / 4.0f, &q, &lat);
            LineQueryResult hit;
            gap = !ground(q, 100.0f, 400.0f, &hit);
        }
        if (gap) continue;
        Vec3_t p;
        Vec2_t lat;
        GetPointOnCurveAtLapPercentage(f32(i) * spacing, &p, &lat);
        Vec4_t pos = {p.vx, p.vy, p.vz + height, 1.0f};
        AILine_t nearest = {};
        // Supplies the heading: the angle of the pace line's nearest point becomes the item's turn
        // about the vertical axis.
        AILineCalcNearestPoint(-1, PTK_AILINE_PACE, 0, &nearest, &pos);
        LineQueryResult hit;
        const Vec3_t at = {pos.vx, pos.vy, pos.vz};
        if (!ground(at, 10.0f, 490.0f, &hit)) continue;
        // Measures the height from the ground that was hit, not from the curve: ground at 20 puts
        // a gas can at 23.
        pos.vz = hit.mPosition.vz + height;
        const Orient3_t yUp = {0, nearest.angle, 0};
        Orient3_t orient;
        OrientFromYUpToZUp(&yUp, &orient);
        GameEntity* e = CreateEntityFromString(name);
        if (!e) continue;
        if (SetupEntityInstance(e, name, pos, orient)) {
            mGameObjectEntities[e->mID] = e;
            placed++;
        } else {
            GameObjDeleteEntity(e);
        }
    }
    // Reports the items really placed, since gaps and refused entities make this smaller than the
    // number of slots.
    RMOSetNumberOfCollectionItems(placed);
}

// Removes the entities first, then unloads the files whose factories supplied their parts.
void GameObjectManager::Shutdown() {
    GameEntityManager* m = GameEntityManager::GetInstance();
    for (auto it = mGameObjectEntities.begin(); it != mGameObjectEntities.end();) {
        GameEntity* e = it->second;
        // Leaves the manager's list before deletion, so the list does not keep a pointer to a
        // freed entity.
        if (m) m->RemoveEntityFromList(e);
        // Erasing returns the next iterator, which keeps the walk valid while the map shrinks.
        it = mGameObjectEntities.erase(it);
        GameObjDeleteEntity(e);
    }
    UnloadObjectFile(&mTrack);
    UnloadObjectFile(&mItems);
    m_pAllocator = nullptr;
}
