// The baking factory: one queue of bake items, run one small step per call
// so that composing a texture never takes more than a frame's share.
#pragma once

#include "types.h"

enum FactoryStatusE : s32 { FACTORY_IDLE = 0, FACTORY_BAKING = 1, FACTORY_DONE = 2, FACTORY_ONHOLD = 3 };
enum BakeableStatusE : s32 {
    BAKEABLE_STATUS_IDLE = 0,
    BAKEABLE_STATUS_QUEUED = 1,
    BAKEABLE_STATUS_BAKING = 2,
    BAKEABLE_STATUS_DONE = 3,
    BAKEABLE_STATUS_DROPPED = 4,
};

class BakingFactoryC;

// A bake item: started by the factory, then stepped until it reports done.
class IBakeable {
  public:
    virtual void Process() = 0;
    virtual void Start() = 0;
    virtual void Cancel() = 0;
    // Queues the item in the factory (BakingFactoryC::_pInstance).
    virtual void QueueItem() = 0;
    virtual void SetQueueFlag() = 0;
    virtual ~IBakeable() {}

    BakingFactoryC* pFactory = nullptr;
    BakeableStatusE m_eStatus = BAKEABLE_STATUS_IDLE;

  protected:
    // The queueing every item type shares.
    void QueueInFactory();
    // BAKING becomes DROPPED, anything else IDLE.
    void CancelStatus();
};

class BakingFactoryC {
  public:
    enum : u8 { MAX_ITEMS = 9 };

    static void Init();
    static void Shutdown();
    static BakingFactoryC* _pInstance;

    void Process();
    // Appends an item (moved to the back and restarted when already queued);
    // false for a tenth distinct item, which stays idle.
    bool Queue(IBakeable* pItem);

    u8 m_uMaxItems = MAX_ITEMS;
    u8 m_uNumItems = 0;
    IBakeable** m_pItems = nullptr;
    u8 m_uItemBaking = 0;
    FactoryStatusE m_eStatus = FACTORY_IDLE;

  private:
    s32 Find(const IBakeable* pItem) const;
    void Remove(s32 index);
};
