// The game entity manager (see gameentity.h): the map of entities by id, the
// passes over it in id order, and the AI's obstacle list.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Mem.h"
#include "entityutil.h"
#include "gameentity.h"

// Keeps entities in a map keyed by mID and runs each pass by walking that map. Entities that
// GameEntityIsObstacle accepts also go into mObstacles, an array that doubles when full and that
// GetClosestObstacles sorts in place. AddEntityToList and RemoveEntityFromList update both, while
// ResetAll and ShutdownAll delete the entities that are not permanent.
GameEntityManager* GameEntityManager::sInstance = nullptr;

// ---------------------------------------------------------------- obstacle list

EntityObstacleList::~EntityObstacleList() {
    if (OnHeap()) MemFree(mData);
}

bool EntityObstacleList::PushBack(GameEntity* e) {
    if (mSize == mCapacity) {
        const u32 cap = mCapacity * 2;
        auto* grown =
            static_cast<GameEntity**>(MemHAllocMem(MEM_HEAP_HI, cap * u32(sizeof(GameEntity*)), 0, 0));
        // On a failed allocation the old array, size and capacity are still intact.
        if (!grown) return false;
        std::memcpy(grown, mData, mSize * sizeof(GameEntity*));
        // OnHeap() is asked while mData still names the old array, and the free comes after the
        // copy out of it.
        if (OnHeap()) MemFree(mData);
        mData = grown;
        mCapacity = cap;
    }
    mData[mSize++] = e;
    return true;
}

void EntityObstacleList::RemoveAll(GameEntity* e) {
    // std::remove closes the gaps and keeps the order of the rest, dropping duplicates of e too;
    // without a match the size stays the same.
    GameEntity** end = std::remove(mData, mData + mSize, e);
    mSize = u32(end - mData);
}

// ---------------------------------------------------------------- the singleton

void* GameEntityManager::operator new(size_t size) noexcept {
    // Being noexcept, a null result makes the new expression skip the constructor, so
    // CreateInstance leaves sInstance null.
    return MemHAllocMem(MEM_HEAP_HI, u32(size), MEM_FLAG_ALIGN16, 0);
}
void GameEntityManager::operator delete(void* p) noexcept {
    MemFree(p);
}

void GameEntityManager::CreateInstance() {
    if (!sInstance) sInstance = new GameEntityManager();
}

// The entities stay: their creators own them.
void GameEntityManager::DestroyInstance() {
    delete sInstance;
    sInstance = nullptr;
}

GameEntity* GameEntityManager::Find(u32 id) const {
    const auto it = mEntityMap.find(id);
    return it == mEntityMap.end() ? nullptr : it->second;
}

void GameEntityManager::AddEntityToList(GameEntity* entity) {
    if (!entity) return;
    // If the id is already mapped, emplace keeps the entity that is there.
    mEntityMap.emplace(entity->mID, entity);
    if (GameEntityIsObstacle(entity)) mObstacles.PushBack(entity);
}

void GameEntityManager::RemoveEntityFromList(GameEntity* entity) {
    if (!entity) return;
    const auto it = mEntityMap.find(entity->mID);
    if (it != mEntityMap.end()) mEntityMap.erase(it);
    if (GameEntityIsObstacle(entity)) mObstacles.RemoveAll(entity);
}

// ---------------------------------------------------------------- passes

void GameEntityManager::ProcessAll(u32 ticks, GameEntity::ProcessType type) {
    for (auto& [id, e] : mEntityMap)
        if (e) e->Process(ticks, type);
}

void GameEntityManager::ProcessDeathBehavior() {
    for (auto& [id, e] : mEntityMap)
        if (e && e->IsDead()) e->DoDeathBehavior();
}

void GameEntityManager::ProcessPerViewport(u32 ticks, u32 vpt) {
    for (auto& [id, e] : mEntityMap)
        if (e) e->ProcessPerViewport(ticks, vpt);
}

// The thrown weapons go; everything else returns to its start.
void GameEntityManager::DeleteWithRenderObject(GameEntity* e) {
    if (!e) return;
    if (IRenderObject* r = e->GetRenderObj()) {
        // Detached first, so the entity's destructor does not find a pointer to a deleted render
        // object.
        e->SetRenderObj(nullptr);
        delete r;
    }
    delete e;
}

void GameEntityManager::ResetAll() {
    for (auto it = mEntityMap.begin(); it != mEntityMap.end();) {
        GameEntity* e = it->second;
        if (e && !e->mIsPermanent) {
            // The entry goes before the entity is deleted, and erase supplies the next valid
            // iterator.
            it = mEntityMap.erase(it);
            DeleteWithRenderObject(e);
        } else {
            ++it;
        }
    }
    for (auto& [id, e] : mEntityMap)
        if (e) e->Reset();
}

void GameEntityManager::ShutdownAll() {
    // Starting from begin() each time keeps no iterator across a delete. Permanent entities leave
    // the map but are not deleted.
    while (!mEntityMap.empty()) {
        const auto it = mEntityMap.begin();
        GameEntity* e = it->second;
        mEntityMap.erase(it);
        if (e && !e->mIsPermanent) DeleteWithRenderObject(e);
    }
}

// The obstacles nearest the entity first; the list keeps that order.
void GameEntityManager::GetClosestObstacles(GameEntity* pEntity, GameEntity** obstacleList, u32 listSize) {
    // Returning here leaves obstacleList unwritten, as are the slots past the last obstacle: with
    // 3 obstacles and a listSize of 5, slots 3 and 4 keep their contents.
    if (mObstacles.Size() == 0 || !pEntity) return;
    const Vec4_t p = pEntity->GetPos();
    auto dist2 = [&p](GameEntity* o) {
        const Vec4_t q = o->GetPos();
        const f32 dx = q.vx - p.vx, dy = q.vy - p.vy, dz = q.vz - p.vz;
        // The squared distance gives the same order without a root.
        const f32 d = dx * dx + dy * dy + dz * dz;
        // A position that is not a number sorts last, so the order stays strict.
        return std::isnan(d) ? HUGE_VALF : d;
    };
    GameEntity** data = mObstacles.Data();
    std::sort(data, data + mObstacles.Size(),
              [&dist2](GameEntity* a, GameEntity* b) { return dist2(a) < dist2(b); });
    for (u32 i = 0; i < listSize && i < mObstacles.Size(); i++)
        obstacleList[i] = data[i];
}
