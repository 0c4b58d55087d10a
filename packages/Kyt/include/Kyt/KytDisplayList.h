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
struct KytCharacter;
struct KytCXForm;
struct KytMatrix;
struct KytEventActionSet;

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
    // Removes the holder found at pItem's depth (a clone made by script).
    void removeClonedObject(KytCIH* pItem);
    // The general placement; the placed holder or null.
    KytCIH* placeObject(KytCIH* pItem, int nDepth, KytCharacter* pCharacter, ZoStringC* pName,
                        KytCIH* pParent, int bForceNewInstance, int nClipDepth, KytCXForm* pCXForm,
                        KytMatrix* pMatrix, KytEventActionSet* pActions, float fRatio, KytValue* pInitObject);
    void tick();
    void render(KytRenderingContext* pContext, int eMaskOperation);

    KytDisplayListState* pState;
};
