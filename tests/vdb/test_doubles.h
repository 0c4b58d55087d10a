// Recording doubles for what the database's storage layer calls outside it:
// the heap manager and the query layer's upkeep.
#pragma once

#include <vector>

#include "V3DbInt.h"

namespace vdbtest {

struct MemLog {
    u32 lastHeap = 0;
    u32 lastFlags = 0;
    u32 allocs = 0;
    s32 live = 0;
    // Allocations still allowed before every later one fails; -1: no limit.
    s32 failAfter = -1;
};
extern MemLog g_mem;

struct FixCall {
    VDbIndex_t* index;
    VDbIndexNode_t* oldNode;
    VDbIndexNode_t* newNode;
};

struct QryLog {
    u32 clearModFlags = 0;
    u32 callTriggers = 0;
    std::vector<VDbQryIdx_t*> rebuilt;
    std::vector<FixCall> fixes;
};
extern QryLog g_qry;

inline void ResetDoubles() {
    g_mem = MemLog{};
    g_qry = QryLog{};
}

} // namespace vdbtest
