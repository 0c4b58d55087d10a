// Memory-card flow group (group 7): runs the save-file layer's operations as
// stages, polled once a frame, for a starter that installs two callbacks.
// Nothing in the running game starts it.
#pragma once

#include "FlowMan.h"
#include "memorycard/memorycard.h"
#include "types.h"

// Declares the flow group that carries out memory-card operations and the shared records it works
// with: one for the operation in hand, one for what is known of the cards. A user such as the
// autosave group sets the port and, for a save, the names, queues a stage of this group, then
// polls for the result before it queues the next operation.
struct _NgmcOp_t {
    s32 iHandle;
    char cFilename[14];
    char cUniqueName[33];
    char cPath[66];
    char AltID[8];
    char cLastAction[8];
    u8 bCorrupted;
    u8 uSlot;
};

struct _NgmcCardInfo_t {
    u32 uFreeSpace;
    u32 uFreeEntries;
    u32 uNumFiles;
    MemCTypeE eType[MEMC_PORT_MAX];
};

typedef void (*MemoryCardStartFn)(s32 stage);
typedef void (*MemoryCardStopFn)(s32 stage, s32 result);

class FGMemoryCardC : public FlowGroupC {
  public:
    ~FGMemoryCardC() override {}
    void GSProcess() override;
    u8 GSTransition(s32 from, s32 to) override;
    FlowStageT* GSGetStageList() const override;
    FlowStageTransitionT* GSGetTransitionList() const override;
    FlowModuleListEntryT* GSGetStageModuleList(s32 stageId) const override;
    const char* GSGetGroupName() const override;
};

extern _NgmcOp_t _Ngmc_Op;
extern _NgmcCardInfo_t _Ngmc_CardInfo;
extern s8 PollingEnabled;

void MemoryCardSetCallbacks(MemoryCardStartFn start, MemoryCardStopFn stop);
void MemoryCardStartGroup(void);
void MemoryCardStopGroup(void);
void MemoryCardEnablePolling(u8 on);
void MemoryCardSetPollingType(s32 stage);
// Autosave calls this only while the group is idle or waiting, and takes a negative result as a
// failure.
u8 MemoryCardReturnValueAvailable(s32* result);
void MemoryCardSetPort(MemCPortE port);
MemCPortE MemoryCardGetPort(void);
u32 MemoryCardGetFreeSpace(void);
u32 MemoryCardGetNumFiles(void);
u32 MemoryCardGetFreeEntries(void);
MemCTypeE MemoryCardGetType(MemCPortE port);
u8 MemoryCardGetFileSlot(void);
// Autosave passes a null name and gives only the unique name and slot.
void MemoryCardSetFileName(const char* name, const char* uniqueName, u8 slot);
const char* MemoryCardGetLastAction(void);
