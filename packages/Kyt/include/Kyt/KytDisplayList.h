// Depth-ordered lists of placed holders. The root list of the player state
// holds the levels.
#pragma once

#include <cstddef>

#include "types.h"
#include "Kyt/KytValue.h"

class KytCIH;
class KytRenderingContext;
struct KytControlPlaceObject2;
struct KytControl;
struct KytCharacter;
struct KytRect;
struct KytnCXForm;
class KytNativeHash;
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
    // With a name: the not-defined holder of that name; else by depth
    // (ppPrev the last holder of lower depth, ppItem the one at it or null).
    void findInst(int nDepth, const ZoStringC* pName, KytCIH** ppPrev, KytCIH** ppItem) const;
    void RegisterReferences(const KytValue* pOwner);

    KytCIH* pHead = nullptr;
};

// One entry of the state of a frame computed during a jump.
struct KytPseudoData_t {
    KytCharacter* pCharacter;
    const KytMatrix* matrix;
    const KytnCXForm* ncxform;
    KytEventActionSet* pActions;
    float fRatio;
    s32 eFlags;
    s32 nFrameCreated;
    s32 nClipDepth;
};

struct KytPseudoCIH_t {
    const KytControl* pControl;
    KytPseudoData_t* pControlInfo; // PlaceObject2 only
    KytPseudoCIH_t* pNext;
    KytPseudoCIH_t* pPrev;
    s32 nDepth;
};

class KytPseudoDisplayList {
  public:
    explicit KytPseudoDisplayList(KytCIH* pParent);
    ~KytPseudoDisplayList();
    KytPseudoDisplayList(const KytPseudoDisplayList&) = delete;
    KytPseudoDisplayList& operator=(const KytPseudoDisplayList&) = delete;

    // A new entry (null when out of memory).
    static KytPseudoCIH_t* NewItem(const KytControl* pControl, int nFrame, int nDepth,
                                   KytCharacter* pCharacter);
    void FindInst(int nDepth, KytPseudoCIH_t** ppPrev, KytPseudoCIH_t** ppItem);
    // Replaces any entry at the item's depth.
    void Insert(KytPseudoCIH_t* pItem);
    void ClearList();
    KytPseudoCIH_t* GetFirstItem() { return mHead.pNext; }
    KytCIH* GetParentSprite() { return pParentCIH; }

    KytPseudoCIH_t mHead;
    KytCIH* pParentCIH;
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
    // One timeline place record during normal play.
    KytCIH* placeObject(const KytControlPlaceObject2* pPlace, KytCIH* pParent);
    // The holder at the record's depth.
    void removeObject(const KytControl* pRemove);
    void tick();
    void render(KytRenderingContext* pContext, int eMaskOperation);
    void _getBoundingRect(KytRenderingContext* pContext, KytRect* pRect);
    // Brings the list to the state of a jump's target frame; holders at
    // depth 16384 and above are never touched.
    void mergeState(KytPseudoDisplayList* pNewState, KytNativeHash* pOrigObject, bool bJumpAhead);
    KytCIH* AddToDisplayList(KytNativeHash* pHash, KytPseudoCIH_t* pNewControl, KytCIH* pParentCIH);
    void ReplaceDisplyListItem(KytNativeHash* pHash, KytCIH* pItem, KytPseudoCIH_t* pNewItem,
                               KytCIH* pParent);
    void RemoveFromDisplayList(KytNativeHash* pHash, KytCIH* pItem);
    void instantiateCharacter(int nTargetDepth, KytCharacter* pCharacter, ZoStringC* pName, KytCIH* pParent,
                              int bForceNewInstance, int nClipDepth, KytCIH** ppCIH, int* pbNeedNewInst);
    void _addToSetCaches(KytCIH* pItem, int bQueueClipEvents);

    KytDisplayListState* pState;
};
