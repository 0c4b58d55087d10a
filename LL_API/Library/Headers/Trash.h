// Deferred frees: container nodes and heap blocks released once per rendered
// frame, when the graphics processor is done with them.
#pragma once

#include "types.h"

struct DSNodeHPriv_t;

struct TrashDSNode_t {
    DSNodeHPriv_t* pNodeHandler; // the node pool
    void* pData;                 // the node
};

struct TrashMem_t {
    u32 iHeap;
    void* pData;
};

struct TrashInfoT {
    TrashDSNode_t* pDSNodes;
    u32 CurDSNode; // next slot to fill
    u32 EndDSNode; // next slot to release
    u32 DSNodeMask;
    TrashMem_t* pMemNodes;
    u32 CurMemNode;
    u32 EndMemNode;
    u32 MemNodeMask;
    u8 bInitialized;
    u32 nLatency; // frames to wait before the next flush
};

extern TrashInfoT _Trash;

// Ring sizes must be non-zero powers of two; a ring holds size - 1 entries.
// False when a size is not, the module is already initialised or the rings
// cannot be allocated.
bool TrashInit(u32 nDSNodes, u32 nMemNodes);
// Releases whatever is still queued and frees the rings.
void TrashShutdown(void);
// Queue a release; false (nothing queued) when inactive or the ring is full.
bool TrashAddDSNode(DSNodeHPriv_t* pNodeHandler, void* pData);
bool TrashAddMem(u32 iHeap, void* pData);
void TrashFlushFrame(void);
