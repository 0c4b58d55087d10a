// Depth-ordered lists of placed holders. The root list of the player state
// holds the levels.
#pragma once

#include <cstddef>

#include "types.h"
#include "Kyt/KytValue.h"

class KytCIH;
class KytRenderingContext;
struct KytControlPlaceObject2;
struct KytControlRemoveObject2;

class KytDisplayListState {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    // Links pItem after the last holder of lower depth, with a reference,
    // and stores the depth (script depth + 16384) in it.
    KytCIH* insert(int nDepth, KytCIH* pItem);
    // Unlinks only.
    KytCIH* remove(KytCIH* pItem);
    // The first holder at exactly nDepth, or null.
    KytCIH* findDepth(int nDepth) const;
    void RegisterReferences(const KytValue* pOwner);

    KytCIH* pHead = nullptr;
};

class KytDisplayList {
  public:
    KytDisplayList();
    ~KytDisplayList();
    KytDisplayList(const KytDisplayList&) = delete;
    KytDisplayList& operator=(const KytDisplayList&) = delete;

    void PreDestroy();
    KytDisplayListState* getState() const { return pState; }
    void clear(bool bClean);
    void removeObject(KytCIH* pItem);
    void tick();
    void render(KytRenderingContext* pContext, int eMaskOperation);

    KytDisplayListState* pState;
};
