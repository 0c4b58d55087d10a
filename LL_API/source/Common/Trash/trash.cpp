// Deferred frees: rings of container nodes and heap blocks released once per
// rendered frame.
#include "Trash.h"
#include "DS.h"
#include "Mem.h"

// The Cur indexes name the slot the next add writes, the End indexes the oldest entry not yet
// freed; equal indexes mean an empty ring.
TrashInfoT _Trash;

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, 6 & 5 is 4.
static bool _IsPowerOfTwo(u32 n) {
    return n != 0 && (n & (n - 1)) == 0;
}

// Sizes must be powers of two because wrapping is done with a mask of size - 1: 8 slots give mask
// 7.
bool TrashInit(u32 nDSNodes, u32 nMemNodes) {
    if (_Trash.bInitialized || !_IsPowerOfTwo(nDSNodes) || !_IsPowerOfTwo(nMemNodes)) {
        return false;
    }
    auto* dsNodes =
        static_cast<TrashDSNode_t*>(MemHAllocMem(MEM_HEAP_HI, nDSNodes * u32(sizeof(TrashDSNode_t)), 0, 0));
    auto* memNodes =
        static_cast<TrashMem_t*>(MemHAllocMem(MEM_HEAP_HI, nMemNodes * u32(sizeof(TrashMem_t)), 0, 0));
    // _Trash is written only once both arrays exist, so a failed start leaves it uninitialized and
    // may be retried.
    if (!dsNodes || !memNodes) {
        MemFree(dsNodes);
        MemFree(memNodes);
        return false;
    }
    _Trash.pDSNodes = dsNodes;
    _Trash.CurDSNode = _Trash.EndDSNode = 0;
    _Trash.DSNodeMask = nDSNodes - 1;
    _Trash.pMemNodes = memNodes;
    _Trash.CurMemNode = _Trash.EndMemNode = 0;
    _Trash.MemNodeMask = nMemNodes - 1;
    _Trash.nLatency = 0;
    _Trash.bInitialized = 1;
    return true;
}

void TrashShutdown(void) {
    if (!_Trash.bInitialized) {
        return;
    }
    // With latency left over, the flush would only count down, and the entries would be lost with
    // their arrays.
    _Trash.nLatency = 0;
    TrashFlushFrame();
    MemFree(_Trash.pDSNodes);
    MemFree(_Trash.pMemNodes);
    _Trash = TrashInfoT{};
}

// One slot stays empty so that a full ring is told apart from an empty one.
bool TrashAddDSNode(DSNodeHPriv_t* pNodeHandler, void* pData) {
    // With mask 7, Cur 7 and End 0, (7 + 1) & 7 equals End, so the add is refused. On false
    // nothing was recorded and the caller still has to free the data.
    if (!_Trash.bInitialized || ((_Trash.CurDSNode + 1) & _Trash.DSNodeMask) == _Trash.EndDSNode) {
        return false;
    }
    _Trash.pDSNodes[_Trash.CurDSNode] = {pNodeHandler, pData};
    _Trash.CurDSNode = (_Trash.CurDSNode + 1) & _Trash.DSNodeMask;
    return true;
}

bool TrashAddMem(u32 iHeap, void* pData) {
    if (!_Trash.bInitialized || ((_Trash.CurMemNode + 1) & _Trash.MemNodeMask) == _Trash.EndMemNode) {
        return false;
    }
    _Trash.pMemNodes[_Trash.CurMemNode] = {iHeap, pData};
    _Trash.CurMemNode = (_Trash.CurMemNode + 1) & _Trash.MemNodeMask;
    return true;
}

void TrashFlushFrame(void) {
    if (!_Trash.bInitialized) {
        return;
    }
    // A latency of 2 makes two calls only count down; the third frees everything, including
    // entries added meanwhile.
    if (_Trash.nLatency > 0) {
        _Trash.nLatency--;
        return;
    }
    while (_Trash.EndMemNode != _Trash.CurMemNode) {
        MemFree(_Trash.pMemNodes[_Trash.EndMemNode].pData);
        _Trash.EndMemNode = (_Trash.EndMemNode + 1) & _Trash.MemNodeMask;
    }
    while (_Trash.EndDSNode != _Trash.CurDSNode) {
        const TrashDSNode_t& node = _Trash.pDSNodes[_Trash.EndDSNode];
        DSDelNode(node.pNodeHandler, node.pData);
        // The slot is given up only after the delete, since node refers straight into the ring.
        _Trash.EndDSNode = (_Trash.EndDSNode + 1) & _Trash.DSNodeMask;
    }
}
