// Memory-card flow group: one stage per step of a storage operation, each
// polling the storage once a frame and moving on when the step completes.
#include "nflowgroups/fgmemorycard.h"

#include <cstdio>
#include <cstring>

#include "interface/UIListener.h"
#include "memorycard/LLMemCard.h"
#include "memorycard/MemCard.h"
#include "nflowman/gsflowman.h"

// Carries out storage operations as chains of stages: GSProcess issues an asynchronous call in one
// stage, and a later stage collects its result with Done. Chains begin in a WAITTOSTART stage,
// which holds until Free says the storage is not busy. Results leave by two roads, the stop
// callback and a single result slot that MemoryCardReturnValueAvailable empties. The chains share
// _Ngmc_Op, the selected port and that slot, so the design carries one operation at a time.
// Between operations, IDLE and SCAN may probe the ports in the background, paced by
// PollingEnabled.
_NgmcOp_t _Ngmc_Op;
// The port types are filled in by SCAN and PROBE_PROBE; free space, free entries and file count
// come from the FREESPACE, FREEENTRIES and GETFILES chain.
_NgmcCardInfo_t _Ngmc_CardInfo;
// Negative turns background probing off, 0 lets Background act on this call, and a positive value
// is the number of calls still to skip. It starts off, and starting the group does not change
// that.
s8 PollingEnabled = -1;

namespace {

// Also the stage that PROBE_PROBE goes to once its result is stored.
s32 _Ngmc_ePollingMode = FLOW_STAGE_MEMCARD_IDLE;
MemCPortE _Ngmc_ePort = MEMC_PORT_INVALID;
// The port SCAN is probing now, kept apart from _Ngmc_ePort, the port the operations work on.
MemCPortE _Ngmc_eScanPort = MEMC_PORT_FIRST;
// This flag and the next mark that the background stage itself started a probe. SCAN relies on its
// flag so as not to store another operation's result as a port type.
u8 _Ngmc_OperationStartedFromIdle = 0;
u8 _Ngmc_OperationStartedFromScan = 0;
s32 MemCardResult = 0;
// Raised when MemCardResult may be read. It is separate from the result because GETFILES_GETLIST
// stores the count long before the listing is complete.
u8 MemCardAvailableResult = 0;
s32 MemCardCursor = 0;
MemoryCardStartFn _StartOperation = nullptr;
MemoryCardStopFn _StopOperation = nullptr;

#define STAGE(name, text)                                                                                    \
    { FLOW_STAGE_MEMCARD_##name, text }
// The stage list is handed out as a bare pointer without a length, so the closing -1 entry marks
// its end and must stay last.
FlowStageT s_stages[] = {
    STAGE(IDLE, "MemCard Idle"),
    STAGE(SCAN, "MemCard Scan"),
    STAGE(WAIT, "MemCard Wait"),
    STAGE(FORMAT_WAITTOSTART, "MemCard Format Poll Sync"),
    STAGE(FORMAT_START, "MemCard Format Start"),
    STAGE(FORMAT_FORMAT, "MemCard Format"),
    STAGE(LOAD_WAITTOSTART, "MemCard Load Poll Sync"),
    STAGE(LOAD_OPENFILE, "MemCard Load Open File"),
    STAGE(LOAD_LOADFROMMC, "MemCard Load from MemCard"),
    STAGE(LOAD_FLUSHFILE, "MemCard Load Flush File"),
    STAGE(LOAD_CLOSEFILE, "MemCard Load Close File"),
    STAGE(OVERWRITE_START, "MemCard Overwrite Start"),
    STAGE(OVERWRITE_WAITTOSTART, "MemCard Overwrite Poll Sync"),
    STAGE(OVERWRITE_DELETESYS, "MemCard Overwrite Delete Icon Sys"),
    STAGE(SAVE_WAITTOSTART, "MemCard Save Poll Sync"),
    STAGE(SAVE_OPENFILE, "MemCard Save Open File"),
    STAGE(SAVE_WRITEFILE, "MemCard Save Write File"),
    STAGE(SAVE_FLUSHFILE, "MemCard Save Flush File"),
    STAGE(SAVE_CLOSEFILE, "MemCard Save Close File"),
    STAGE(SAVE_SAVESYS, "MemCard Save Save Sys"),
    STAGE(DELETE_START, "MemCard Delete Start"),
    STAGE(DELETE_WAITTOSTART, "MemCard Delete Poll Sync"),
    STAGE(DELETE_FILE, "MemCard Delete File"),
    STAGE(GETFILES_WAITTOSTART, "MemCard Getfiles Poll Sync"),
    STAGE(GETFILES_GETLIST, "MemCard Getfiles Get List"),
    STAGE(GETFILES_GETNAMES, "MemCard Getfiles Get Names"),
    STAGE(GETFILES_OPEN, "MemCard Getfiles Open Sys"),
    STAGE(GETFILES_READ, "MemCard Getfiles Read Sys"),
    STAGE(GETFILES_CLOSE, "MemCard Getfiles Close Sys"),
    STAGE(FREESPACE_WAITTOSTART, "MemCard FREESPACE Poll Sync"),
    STAGE(FREESPACE_CHECK, "MemCard FREESPACE Check"),
    STAGE(FREEENTRIES_WAITTOSTART, "MemCard FREEENTRIES Poll Sync"),
    STAGE(FREEENTRIES_CHECK, "MemCard FREEENTRIES Check"),
    STAGE(PROBE_WAITTOSTART, "MemCard Probe Poll Sync"),
    STAGE(PROBE_PROBE, "MemCard Probe"),
    STAGE(MOUNT_WAITTOSTART, "MemCard Mount Poll Sync"),
    STAGE(MOUNT_MOUNT, "MemCard Mount"),
    STAGE(MOUNTALT_WAITTOSTART, "MemCard Mount Alternate title Poll Sync"),
    STAGE(MOUNTALT_MOUNT, "MemCard Mount Alternate title"),
    STAGE(CHECK_WAITTOSTART, "MemCard Check Poll Sync"),
    STAGE(CHECK_CHECK, "MemCard Check"),
    {-1, nullptr},
};
#undef STAGE

#define T(from, to)                                                                                          \
    { FLOW_STAGE_MEMCARD_##from, FLOW_STAGE_MEMCARD_##to }
// Pairs of from and to stages, ended by the -1 pair for the same reason as the stage list.
FlowStageTransitionT s_transitions[] = {
    T(SCAN, IDLE),
    T(SCAN, FORMAT_WAITTOSTART),
    T(SCAN, FREESPACE_WAITTOSTART),
    T(SCAN, FREEENTRIES_WAITTOSTART),
    T(SCAN, MOUNT_WAITTOSTART),
    T(SCAN, MOUNTALT_WAITTOSTART),
    T(SCAN, CHECK_WAITTOSTART),
    T(IDLE, SCAN),
    T(IDLE, FORMAT_WAITTOSTART),
    T(IDLE, LOAD_WAITTOSTART),
    T(IDLE, OVERWRITE_WAITTOSTART),
    T(IDLE, SAVE_WAITTOSTART),
    T(IDLE, DELETE_WAITTOSTART),
    T(IDLE, GETFILES_WAITTOSTART),
    T(IDLE, FREESPACE_WAITTOSTART),
    T(IDLE, FREEENTRIES_WAITTOSTART),
    T(IDLE, PROBE_WAITTOSTART),
    T(IDLE, MOUNT_WAITTOSTART),
    T(IDLE, MOUNTALT_WAITTOSTART),
    T(IDLE, CHECK_WAITTOSTART),
    T(FORMAT_WAITTOSTART, WAIT),
    T(WAIT, FORMAT_START),
    T(WAIT, OVERWRITE_START),
    T(WAIT, DELETE_START),
    T(WAIT, FREESPACE_WAITTOSTART),
    T(FORMAT_START, FORMAT_FORMAT),
    T(FORMAT_FORMAT, WAIT),
    T(FORMAT_FORMAT, SCAN),
    T(LOAD_WAITTOSTART, LOAD_OPENFILE),
    T(LOAD_OPENFILE, LOAD_LOADFROMMC),
    T(LOAD_OPENFILE, IDLE),
    T(LOAD_OPENFILE, WAIT),
    T(LOAD_LOADFROMMC, LOAD_FLUSHFILE),
    T(LOAD_LOADFROMMC, IDLE),
    T(LOAD_LOADFROMMC, WAIT),
    T(LOAD_FLUSHFILE, LOAD_CLOSEFILE),
    T(LOAD_FLUSHFILE, IDLE),
    T(LOAD_FLUSHFILE, WAIT),
    T(LOAD_CLOSEFILE, IDLE),
    T(LOAD_CLOSEFILE, WAIT),
    T(OVERWRITE_WAITTOSTART, WAIT),
    T(OVERWRITE_START, OVERWRITE_DELETESYS),
    T(OVERWRITE_DELETESYS, SAVE_OPENFILE),
    T(OVERWRITE_DELETESYS, IDLE),
    T(SAVE_WAITTOSTART, SAVE_OPENFILE),
    T(SAVE_OPENFILE, SAVE_WRITEFILE),
    T(SAVE_OPENFILE, IDLE),
    T(SAVE_WRITEFILE, SAVE_FLUSHFILE),
    T(SAVE_WRITEFILE, IDLE),
    T(SAVE_FLUSHFILE, SAVE_SAVESYS),
    T(SAVE_FLUSHFILE, IDLE),
    T(SAVE_SAVESYS, SAVE_CLOSEFILE),
    T(SAVE_SAVESYS, IDLE),
    T(SAVE_CLOSEFILE, IDLE),
    T(SAVE_CLOSEFILE, WAIT),
    T(DELETE_WAITTOSTART, WAIT),
    T(DELETE_START, DELETE_FILE),
    T(DELETE_FILE, WAIT),
    T(GETFILES_WAITTOSTART, GETFILES_GETLIST),
    T(GETFILES_GETLIST, GETFILES_GETNAMES),
    T(GETFILES_GETLIST, IDLE),
    T(GETFILES_GETNAMES, GETFILES_OPEN),
    T(GETFILES_GETNAMES, IDLE),
    T(GETFILES_OPEN, GETFILES_READ),
    T(GETFILES_OPEN, GETFILES_GETNAMES),
    T(GETFILES_OPEN, IDLE),
    T(GETFILES_READ, GETFILES_CLOSE),
    T(GETFILES_READ, GETFILES_GETNAMES),
    T(GETFILES_READ, IDLE),
    T(GETFILES_CLOSE, GETFILES_GETNAMES),
    T(GETFILES_CLOSE, IDLE),
    T(FREESPACE_WAITTOSTART, FREESPACE_CHECK),
    T(FREESPACE_CHECK, IDLE),
    T(FREESPACE_CHECK, SCAN),
    T(FREESPACE_CHECK, FREEENTRIES_WAITTOSTART),
    T(FREEENTRIES_WAITTOSTART, FREEENTRIES_CHECK),
    T(FREEENTRIES_CHECK, IDLE),
    T(FREEENTRIES_CHECK, SCAN),
    T(FREEENTRIES_CHECK, GETFILES_WAITTOSTART),
    T(PROBE_WAITTOSTART, PROBE_PROBE),
    T(PROBE_PROBE, IDLE),
    T(MOUNT_WAITTOSTART, MOUNT_MOUNT),
    T(MOUNT_MOUNT, IDLE),
    T(MOUNT_MOUNT, SCAN),
    T(MOUNT_MOUNT, CHECK_WAITTOSTART),
    T(MOUNTALT_WAITTOSTART, MOUNTALT_MOUNT),
    T(MOUNTALT_MOUNT, IDLE),
    T(MOUNTALT_MOUNT, SCAN),
    T(CHECK_WAITTOSTART, CHECK_CHECK),
    T(CHECK_CHECK, IDLE),
    T(CHECK_CHECK, SCAN),
    {-1, -1},
};
#undef T

// One list with nothing but its null terminator, returned for every stage.
FlowModuleListEntryT s_noModules[] = {{nullptr}};

// The change is queued, not made here: code after a Queue call in GSProcess still runs with the
// old value of stage.
void Queue(s32 stage) {
    flowManager.QueueTransition(FLOW_GROUP_MEMORYCARD, stage);
}

void SetAction(const char* action) {
    std::snprintf(_Ngmc_Op.cLastAction, sizeof _Ngmc_Op.cLastAction, "%s", action);
}

// The callback is optional; with none set the operation runs on without notice.
void Started(s32 stage) {
    if (_StartOperation) _StartOperation(stage);
}

void Stopped(s32 stage, s32 result) {
    if (_StopOperation) _StopOperation(stage, result);
}

// There is a single slot: a second result stored before the first is fetched replaces it.
void Available(s32 result) {
    MemCardResult = result;
    MemCardAvailableResult = 1;
}

// Frees the I/O buffer before publishing the error, so no storage call that uses the buffer may
// still be running when this is called.
void Fail(s32 result) {
    MemCardFreeIOBuffer();
    Available(result);
}

// The path is built from cUniqueName, not cFilename, and is cut to the size of cPath. It has to be
// formed again whenever cUniqueName changes.
void FormPath() {
    std::snprintf(_Ngmc_Op.cPath, sizeof _Ngmc_Op.cPath, "%s%s", "", _Ngmc_Op.cUniqueName);
}

// Any poll answer but 0 means the storage is not busy, whether an operation has just finished or
// none was running. The result is dropped, so a stage that needs it must use Done instead.
bool Free() {
    s32 r;
    return MemCAsyncPoll(&r) != 0;
}

// Answers true with the result when the running operation has finished.
bool Done(s32* r) {
    // Stricter than Free: only 1 comes with a result, so a stage waiting on Done stays put for any
    // other answer.
    return MemCAsyncPoll(r) == 1;
}

// Only two messages exist here: one for a missing card and one shared by every other error.
void MessageFor(s32 r) {
    UIListenerQueueMessageById(r == MEMC_ERROR_NOCARD ? 6 : 7, 0);
}

// Prepares what the write stages need, in order: icon resource, buffer for the current save type,
// path, then the save data put into the buffer. The buffer outlives this call and is released in
// SAVE_CLOSEFILE or through Fail.
u8 BuildImage() {
    LLmcOpenIconResource();
    MemCardAllocateIOBuffer(0, MemCardGetCurrentSaveType());
    FormPath();
    return MemCardSaveToBuffer(_Ngmc_Op.cFilename);
}

// Needs the path that BuildImage formed, so it is called after it.
void OpenForWrite() {
    MemCAsyncOpen(_Ngmc_ePort, _Ngmc_Op.cPath, 2, 1, MemCardGetFileSize());
}

// Spaces out the probes. With PollingEnabled at 6, six calls count it down to 0 and the seventh
// does the work and sets it again; SCAN sets 1 and so works on every second call.
void Background(s32 stage) {
    SetAction("Check");
    if (PollingEnabled > 0) {
        PollingEnabled--;
        return;
    }
    if (PollingEnabled != 0) return;
    s32 r = 0;
    const s32 poll = MemCAsyncPoll(&r);
    if (stage == FLOW_STAGE_MEMCARD_IDLE) {
        const bool ownDone = poll == 1 && _Ngmc_OperationStartedFromIdle;
        // While idle, the flash port is the only one probed, and the answer is not stored: r is
        // read but goes no further.
        if ((poll != 0 || ownDone) && _Ngmc_ePort == MEMC_PORT_FLASH) {
            _Ngmc_OperationStartedFromIdle = 1;
            MemCAsyncProbe(_Ngmc_ePort);
        }
        PollingEnabled = 6;
        return;
    }
    if (poll == 1 && _Ngmc_OperationStartedFromScan) {
        // A failed probe is stored as type 0 instead of its negative error, so eType does not hold
        // error codes.
        _Ngmc_CardInfo.eType[_Ngmc_eScanPort] = static_cast<MemCTypeE>(r < 0 ? 0 : r);
        // With no port selected, the first port whose probe finishes becomes the selected one,
        // whatever the probe answered. A port that is already set is left alone.
        if (_Ngmc_ePort == MEMC_PORT_INVALID) _Ngmc_ePort = _Ngmc_eScanPort;
        // Moves on to the next port and returns to 0 after the last, so the scan goes round for as
        // long as the stage is active.
        _Ngmc_eScanPort =
            static_cast<MemCPortE>(_Ngmc_eScanPort + 1 >= MEMC_PORT_MAX ? 0 : _Ngmc_eScanPort + 1);
        MemCAsyncProbe(_Ngmc_eScanPort);
    } else if (poll != 0) {
        // Reached on the first pass after entering SCAN, when the flag is still clear: a finished
        // result here belongs to something else, so it is ignored and the round starts at the
        // first port.
        _Ngmc_eScanPort = MEMC_PORT_FIRST;
        _Ngmc_OperationStartedFromScan = 1;
        MemCAsyncProbe(_Ngmc_eScanPort);
    }
    PollingEnabled = 1;
}

} // namespace

// ---- the group ----

FlowStageT* FGMemoryCardC::GSGetStageList() const {
    return s_stages;
}

FlowStageTransitionT* FGMemoryCardC::GSGetTransitionList() const {
    return s_transitions;
}

FlowModuleListEntryT* FGMemoryCardC::GSGetStageModuleList(s32) const {
    return s_noModules;
}

const char* FGMemoryCardC::GSGetGroupName() const {
    return "MemoryCard";
}

// Clears the flag of the background stage being entered, so that a result left from the operation
// before is not taken for the stage's own probe. Every change is answered with 1.
u8 FGMemoryCardC::GSTransition(s32, s32 to) {
    if (to == FLOW_STAGE_MEMCARD_SCAN) _Ngmc_OperationStartedFromScan = 0;
    if (to == FLOW_STAGE_MEMCARD_IDLE) _Ngmc_OperationStartedFromIdle = 0;
    return 1;
}

void FGMemoryCardC::GSProcess() {
    const s32 stage = GetActiveStage();
    s32 r = 0;
    switch (stage) {
    case FLOW_STAGE_MEMCARD_IDLE:
    case FLOW_STAGE_MEMCARD_SCAN:
        Background(stage);
        break;

    case FLOW_STAGE_MEMCARD_FORMAT_WAITTOSTART:
        // Format, overwrite and delete come in two halves. This first half announces the operation
        // and parks the group in WAIT, for which GSProcess has no case; the storage is not touched
        // until the matching START stage is queued.
        if (!Free()) break;
        SetAction("Format");
        Started(stage);
        Queue(FLOW_STAGE_MEMCARD_WAIT);
        break;
    case FLOW_STAGE_MEMCARD_FORMAT_START:
        if (!Free()) break;
        MemCAsyncFormat(_Ngmc_ePort);
        Queue(FLOW_STAGE_MEMCARD_FORMAT_FORMAT);
        break;
    case FLOW_STAGE_MEMCARD_FORMAT_FORMAT:
        if (!Done(&r)) break;
        // Errors pass through as they are and any success becomes 1, so whoever reads the result
        // need only tell 1 from a negative value.
        r = r < 0 ? r : 1;
        Available(r);
        Stopped(stage, r);
        Queue(FLOW_STAGE_MEMCARD_WAIT);
        break;

    case FLOW_STAGE_MEMCARD_LOAD_WAITTOSTART:
        if (!Free()) break;
        SetAction("Load");
        Started(stage);
        // The buffer and path must be ready before the open, whose size argument is taken from
        // MemCardGetFileSize for the current save type.
        LLmcOpenIconResource();
        MemCardAllocateIOBuffer(0, MemCardGetCurrentSaveType());
        FormPath();
        MemCAsyncOpen(_Ngmc_ePort, _Ngmc_Op.cPath, 1, 0, MemCardGetFileSize());
        Queue(FLOW_STAGE_MEMCARD_LOAD_OPENFILE);
        break;
    // Four steps share the wait and the error exit, and each then starts the call whose result the
    // next one collects: open, read, flush, close.
    case FLOW_STAGE_MEMCARD_LOAD_OPENFILE:
    case FLOW_STAGE_MEMCARD_LOAD_LOADFROMMC:
    case FLOW_STAGE_MEMCARD_LOAD_FLUSHFILE:
    case FLOW_STAGE_MEMCARD_LOAD_CLOSEFILE:
        if (!Done(&r)) break;
        if (r < 0) {
            Fail(r);
            Stopped(stage, r);
            Queue(FLOW_STAGE_MEMCARD_WAIT);
            break;
        }
        if (stage == FLOW_STAGE_MEMCARD_LOAD_OPENFILE) {
            _Ngmc_Op.iHandle = 0;
            // The slot is the one given to MemoryCardSetFileName.
            MemCardLoadRead(_Ngmc_Op.iHandle, _Ngmc_Op.uSlot);
            Queue(FLOW_STAGE_MEMCARD_LOAD_LOADFROMMC);
        } else if (stage == FLOW_STAGE_MEMCARD_LOAD_LOADFROMMC) {
            // Here r is the answer of the read. The verdict is only noted: a corrupted file is
            // still flushed and closed, and the failure is reported at the end.
            _Ngmc_Op.bCorrupted = MemCardValidateChecksum(r);
            MemCAsyncFlush(_Ngmc_Op.iHandle);
            Queue(FLOW_STAGE_MEMCARD_LOAD_FLUSHFILE);
        } else if (stage == FLOW_STAGE_MEMCARD_LOAD_FLUSHFILE) {
            MemCAsyncClose(_Ngmc_Op.iHandle);
            Queue(FLOW_STAGE_MEMCARD_LOAD_CLOSEFILE);
        } else {
            _Ngmc_Op.iHandle = -1;
            // The buffer is unpacked only when the checksum held, so corrupted data does not reach
            // the game. A bad checksum and a failed unpack both end as MEMC_ERROR_UNKNOWN; success
            // is 0, not 1 as for format and delete.
            const s32 result = !_Ngmc_Op.bCorrupted && MemCardLoadFromBuffer() ? 0 : MEMC_ERROR_UNKNOWN;
            // Must follow MemCardLoadFromBuffer, which still needs the buffer.
            MemCardFreeIOBuffer();
            Stopped(stage, result);
            Available(result);
            Queue(FLOW_STAGE_MEMCARD_WAIT);
        }
        break;

    case FLOW_STAGE_MEMCARD_OVERWRITE_WAITTOSTART:
        if (!Free()) break;
        SetAction("Save");
        Started(stage);
        Queue(FLOW_STAGE_MEMCARD_WAIT);
        break;
    case FLOW_STAGE_MEMCARD_OVERWRITE_START:
        if (!Free()) break;
        MemCardAllocateIOBuffer(0, MemCardGetCurrentSaveType());
        FormPath();
        MemCAsyncDelete(_Ngmc_ePort, _Ngmc_Op.cPath);
        Queue(FLOW_STAGE_MEMCARD_OVERWRITE_DELETESYS);
        break;
    case FLOW_STAGE_MEMCARD_OVERWRITE_DELETESYS:
        if (!Done(&r)) break;
        if (r < 0) {
            Fail(r);
            Queue(FLOW_STAGE_MEMCARD_SCAN);
            break;
        }
        if (!BuildImage()) {
            MemCardFreeIOBuffer();
            Available(MEMC_ERROR_UNKNOWN);
            Queue(FLOW_STAGE_MEMCARD_SCAN);
            break;
        }
        // From here an overwrite joins the plain save: SAVE_OPENFILE and the stages after it serve
        // both.
        OpenForWrite();
        Queue(FLOW_STAGE_MEMCARD_SAVE_OPENFILE);
        break;

    case FLOW_STAGE_MEMCARD_SAVE_WAITTOSTART:
        if (!Free()) break;
        SetAction("Save");
        Started(stage);
        if (BuildImage()) {
            OpenForWrite();
            Queue(FLOW_STAGE_MEMCARD_SAVE_OPENFILE);
        }
        break;
    // The order is open, write, flush, LLmcWriteSys, close. As in loading, r belongs to the call
    // started by the stage before, so an error seen in SAVE_FLUSHFILE is the flush's own, and one
    // seen in SAVE_WRITEFILE is the write's.
    case FLOW_STAGE_MEMCARD_SAVE_OPENFILE:
    case FLOW_STAGE_MEMCARD_SAVE_WRITEFILE:
    case FLOW_STAGE_MEMCARD_SAVE_FLUSHFILE:
    case FLOW_STAGE_MEMCARD_SAVE_SAVESYS:
        if (!Done(&r)) break;
        if (r < 0) {
            // The open file is closed: the storage keeps the old file.
            MemCAsyncClose(_Ngmc_Op.iHandle);
            // Waits inside this frame rather than in a stage of its own, because Fail frees the
            // buffer next and the storage must be finished by then. The close's answer is
            // discarded, so r still holds the error that caused the exit.
            while (MemCAsyncPoll(nullptr) == 0)
                MemCWaitCompletion();
            Fail(r);
            Stopped(stage, r);
            Queue(FLOW_STAGE_MEMCARD_SCAN);
            break;
        }
        if (stage == FLOW_STAGE_MEMCARD_SAVE_OPENFILE) {
            _Ngmc_Op.iHandle = 0;
            // The checksum must be worked out after BuildImage has filled the buffer and before
            // the write sends it.
            MemCardCalculateChecksum();
            MemCardSaveWrite(_Ngmc_Op.iHandle, _Ngmc_Op.cFilename);
            Queue(FLOW_STAGE_MEMCARD_SAVE_WRITEFILE);
        } else if (stage == FLOW_STAGE_MEMCARD_SAVE_WRITEFILE) {
            MemCAsyncFlush(_Ngmc_Op.iHandle);
            Queue(FLOW_STAGE_MEMCARD_SAVE_FLUSHFILE);
        } else if (stage == FLOW_STAGE_MEMCARD_SAVE_FLUSHFILE) {
            LLmcWriteSys(_Ngmc_Op.iHandle, _Ngmc_Op.cFilename);
            Queue(FLOW_STAGE_MEMCARD_SAVE_SAVESYS);
        } else {
            MemCAsyncClose(_Ngmc_Op.iHandle);
            Queue(FLOW_STAGE_MEMCARD_SAVE_CLOSEFILE);
        }
        break;
    // A failed close takes the same way out as a good one: the error is reported in r, and the
    // buffer and icon resource are released either way.
    case FLOW_STAGE_MEMCARD_SAVE_CLOSEFILE:
        if (!Done(&r)) break;
        _Ngmc_Op.iHandle = -1;
        // The stop callback is told SAVE_CLOSESYS, not the stage that is running. A callback that
        // looks for the end of a save must compare with that value.
        Stopped(FLOW_STAGE_MEMCARD_SAVE_CLOSESYS, r);
        Available(r);
        MemCardFreeIOBuffer();
        LLmcCloseIconResource();
        Queue(FLOW_STAGE_MEMCARD_WAIT);
        break;

    case FLOW_STAGE_MEMCARD_DELETE_WAITTOSTART:
        if (!Free()) break;
        SetAction("Delete");
        Started(stage);
        Queue(FLOW_STAGE_MEMCARD_WAIT);
        break;
    case FLOW_STAGE_MEMCARD_DELETE_START:
        if (!Free()) break;
        FormPath();
        MemCAsyncDelete(_Ngmc_ePort, _Ngmc_Op.cPath);
        Queue(FLOW_STAGE_MEMCARD_DELETE_FILE);
        break;
    case FLOW_STAGE_MEMCARD_DELETE_FILE:
        if (!Done(&r)) break;
        // A file that was not there counts as deleted: 0 and MEMC_ERROR_NOFILE both become 1,
        // while another error such as MEMC_ERROR_NOCARD is passed on unchanged.
        r = r == 0 || r == MEMC_ERROR_NOFILE ? 1 : r;
        Stopped(stage, r);
        Available(r);
        Queue(FLOW_STAGE_MEMCARD_WAIT);
        break;

    case FLOW_STAGE_MEMCARD_GETFILES_WAITTOSTART:
        if (!Free()) break;
        SetAction("Check");
        MemCardAsyncGetDir(_Ngmc_ePort, _Ngmc_Op.AltID);
        Queue(FLOW_STAGE_MEMCARD_GETFILES_GETLIST);
        break;
    case FLOW_STAGE_MEMCARD_GETFILES_GETLIST:
        if (!Done(&r)) break;
        if (r < 0) {
            MessageFor(r);
            Queue(FLOW_STAGE_MEMCARD_SCAN);
            break;
        }
        // When it is not an error, r is the number of files found. The list is sorted before the
        // cursor starts, since the header results are stored by position in it.
        MemCardSortFileList(r);
        // Stored without raising the available flag: the count is published only when
        // GETFILES_GETNAMES has gone through the whole list.
        MemCardResult = r;
        _Ngmc_CardInfo.uNumFiles = static_cast<u32>(r);
        MemCardCursor = 0;
        Queue(FLOW_STAGE_MEMCARD_GETFILES_GETNAMES);
        break;
    case FLOW_STAGE_MEMCARD_GETFILES_GETNAMES: {
        // The cursor indexes aLibList, so the count is limited to MEMCARD_MAX_FILES. The reported
        // result and uNumFiles keep the full number and may be larger than the number of headers
        // read.
        const s32 count = _Ngmc_CardInfo.uNumFiles < MEMCARD_MAX_FILES ? s32(_Ngmc_CardInfo.uNumFiles)
                                                                       : s32(MEMCARD_MAX_FILES);
        if (MemCardCursor < count) {
            // Overwrites the name set by MemoryCardSetFileName. After a listing, cUniqueName and
            // cPath hold the last file visited, so the name must be set again before a load, save
            // or delete.
            std::snprintf(_Ngmc_Op.cUniqueName, sizeof _Ngmc_Op.cUniqueName, "%s",
                          _MemCardData.aLibList[MemCardCursor].EntryName);
            FormPath();
            MemCAsyncOpen(_Ngmc_ePort, _Ngmc_Op.cPath, 1, 0, 0);
            Queue(FLOW_STAGE_MEMCARD_GETFILES_OPEN);
        } else {
            // An empty list comes straight here, with 0 as its result. With three files the loop
            // ends when the cursor reaches 3.
            Stopped(stage, MemCardResult);
            MemCardAvailableResult = 1;
            Queue(FLOW_STAGE_MEMCARD_SCAN);
        }
        break;
    }
    case FLOW_STAGE_MEMCARD_GETFILES_OPEN:
    case FLOW_STAGE_MEMCARD_GETFILES_READ:
    case FLOW_STAGE_MEMCARD_GETFILES_CLOSE:
        if (!Done(&r)) break;
        // A missing card ends the listing at whichever step notices it, since the remaining files
        // could not be read either. Other errors cost just the file concerned.
        if (r == MEMC_ERROR_NOCARD) {
            Available(r);
            Queue(FLOW_STAGE_MEMCARD_SCAN);
        } else if (stage == FLOW_STAGE_MEMCARD_GETFILES_CLOSE ||
                   (stage == FLOW_STAGE_MEMCARD_GETFILES_OPEN && r < 0)) {
            // Reached after a close, whatever its result, or after a failed open, where there is
            // nothing to close. If the second of three files does not open, the cursor goes from 1
            // to 2 and the third is still read.
            MemCardCursor++;
            Queue(FLOW_STAGE_MEMCARD_GETFILES_GETNAMES);
        } else if (stage == FLOW_STAGE_MEMCARD_GETFILES_OPEN) {
            MemCardReadHdr(0);
            Queue(FLOW_STAGE_MEMCARD_GETFILES_READ);
        } else {
            // A failed read leaves the entry without validation, but the file is closed all the
            // same so that the next one can be opened.
            if (r >= 0) MemCardValidateHdr(MemCardCursor, r);
            MemCAsyncClose(0);
            Queue(FLOW_STAGE_MEMCARD_GETFILES_CLOSE);
        }
        break;

    case FLOW_STAGE_MEMCARD_PROBE_WAITTOSTART:
        if (!Free()) break;
        SetAction("Check");
        MemCAsyncProbe(_Ngmc_ePort);
        Queue(FLOW_STAGE_MEMCARD_PROBE_PROBE);
        break;
    case FLOW_STAGE_MEMCARD_PROBE_PROBE:
        if (!Done(&r)) break;
        // The selected port may still be MEMC_PORT_INVALID, which must not be used as an index.
        if (_Ngmc_ePort >= 0 && _Ngmc_ePort < MEMC_PORT_MAX)
            _Ngmc_CardInfo.eType[_Ngmc_ePort] = static_cast<MemCTypeE>(r < 0 ? 0 : r);
        Available(r);
        // Returns to the background stage in use, so a probe asked for during scanning goes back
        // to scanning.
        Queue(_Ngmc_ePollingMode);
        break;

    case FLOW_STAGE_MEMCARD_MOUNT_WAITTOSTART:
    case FLOW_STAGE_MEMCARD_MOUNTALT_WAITTOSTART:
    case FLOW_STAGE_MEMCARD_CHECK_WAITTOSTART:
        if (!Free()) break;
        if (stage == FLOW_STAGE_MEMCARD_MOUNTALT_WAITTOSTART) {
            MemCAsyncMountAlt(_Ngmc_ePort, _Ngmc_Op.AltID);
        } else {
            SetAction("Check");
            if (stage == FLOW_STAGE_MEMCARD_MOUNT_WAITTOSTART)
                MemCAsyncMount(_Ngmc_ePort);
            else
                MemCAsyncCheck(_Ngmc_ePort);
        }
        // Relies on the order of the stage values: MOUNT_MOUNT, MOUNTALT_MOUNT and CHECK_CHECK
        // must each be one above their WAITTOSTART stage.
        Queue(stage + 1);
        break;
    case FLOW_STAGE_MEMCARD_MOUNT_MOUNT:
        if (!Done(&r)) break;
        // Mount answers 0 and 1 both lead on to the check, whose result is then the one published.
        // Any other answer is published at once and the check is skipped.
        if (r == 0 || r == 1) {
            Queue(FLOW_STAGE_MEMCARD_CHECK_WAITTOSTART);
        } else {
            Available(r);
            Queue(FLOW_STAGE_MEMCARD_SCAN);
        }
        break;
    // An alternate mount ends here without the check that follows an ordinary mount.
    case FLOW_STAGE_MEMCARD_MOUNTALT_MOUNT:
    case FLOW_STAGE_MEMCARD_CHECK_CHECK:
        if (!Done(&r)) break;
        Available(r);
        Queue(FLOW_STAGE_MEMCARD_SCAN);
        break;

    case FLOW_STAGE_MEMCARD_FREESPACE_WAITTOSTART:
        if (!Free()) break;
        SetAction("Check");
        MemCAsyncGetFreeSpace(_Ngmc_ePort);
        // The start callback is given the CHECK stage here, unlike the format, load, save and
        // delete chains, which pass their WAITTOSTART stage.
        Started(FLOW_STAGE_MEMCARD_FREESPACE_CHECK);
        Queue(FLOW_STAGE_MEMCARD_FREESPACE_CHECK);
        break;
    case FLOW_STAGE_MEMCARD_FREESPACE_CHECK:
        if (!Done(&r)) break;
        _Ngmc_CardInfo.uFreeSpace = static_cast<u32>(r);
        if (r < 0) {
            MessageFor(r);
            Queue(FLOW_STAGE_MEMCARD_WAITFORINPUT);
        } else {
            // Asking for free space runs the whole survey: free space, then free entries, then the
            // file list. Entering at FREEENTRIES_WAITTOSTART or GETFILES_WAITTOSTART runs the rest
            // from that point.
            Queue(FLOW_STAGE_MEMCARD_FREEENTRIES_WAITTOSTART);
        }
        break;
    case FLOW_STAGE_MEMCARD_FREEENTRIES_WAITTOSTART:
        if (!Free()) break;
        MemCAsyncGetFreeEntries(_Ngmc_ePort);
        Queue(FLOW_STAGE_MEMCARD_FREEENTRIES_CHECK);
        break;
    case FLOW_STAGE_MEMCARD_FREEENTRIES_CHECK:
        if (!Done(&r)) break;
        _Ngmc_CardInfo.uFreeEntries = static_cast<u32>(r);
        if (r < 0) {
            MessageFor(r);
            Queue(FLOW_STAGE_MEMCARD_SCAN);
        } else {
            Queue(FLOW_STAGE_MEMCARD_GETFILES_WAITTOSTART);
        }
        break;

    case FLOW_STAGE_MEMCARD_WAITFORINPUT: {
        UIListenerReplyE reply = UILISTENER_NONE;
        // The three replies are treated alike; with no input, or another reply, the stage stays
        // and asks again on the next call.
        if (UIListenerGetUserInput(&reply) &&
            (reply == UILISTENER_YES || reply == UILISTENER_NO || reply == UILISTENER_CANCEL))
            Queue(-1);
        break;
    }
    default:
        break;
    }
}

// ---- the starter's functions ----

void MemoryCardSetCallbacks(MemoryCardStartFn start, MemoryCardStopFn stop) {
    // Either may be null to go without that notice. Starting and stopping the group leave both in
    // place.
    _StartOperation = start;
    _StopOperation = stop;
}

void MemoryCardStartGroup(void) {
    flowManager.StartGroup(FLOW_GROUP_MEMORYCARD, FLOW_STAGE_MEMCARD_IDLE);
    _Ngmc_ePollingMode = FLOW_STAGE_MEMCARD_IDLE;
    // The resets that follow forget the handle, the port and any probe of an earlier run, so a
    // port must be set again, or found by SCAN, after each start.
    MemCardInit(nullptr);
    _Ngmc_Op.iHandle = -1;
    _Ngmc_ePort = MEMC_PORT_INVALID;
    _Ngmc_OperationStartedFromIdle = 0;
    _Ngmc_OperationStartedFromScan = 0;
}

void MemoryCardStopGroup(void) {
    // Blocks until the storage is no longer busy, because MemCardShutdown must not come while an
    // operation is still running.
    while (MemCAsyncPoll(nullptr) == 0)
        MemCWaitCompletion();
    flowManager.StopGroup(FLOW_GROUP_MEMORYCARD);
    MemCardShutdown();
    _Ngmc_ePort = MEMC_PORT_INVALID;
    _Ngmc_OperationStartedFromIdle = 0;
    _Ngmc_OperationStartedFromScan = 0;
}

void MemoryCardEnablePolling(u8 on) {
    // The first wait matches the one Background uses, 6 for idle and 1 otherwise. It is taken from
    // the mode at this moment, so the polling type should be set before polling is enabled.
    PollingEnabled = !on ? -1 : _Ngmc_ePollingMode == FLOW_STAGE_MEMCARD_IDLE ? 6 : 1;
}

void MemoryCardSetPollingType(s32 stage) {
    // Any stage is accepted as the place to go after a probe, but only IDLE and SCAN are entered
    // from here, and not when already active, as entering again would clear the probe flag.
    _Ngmc_ePollingMode = stage;
    if ((stage == FLOW_STAGE_MEMCARD_IDLE || stage == FLOW_STAGE_MEMCARD_SCAN) &&
        flowManager.GetActiveStage(FLOW_GROUP_MEMORYCARD) != stage)
        Queue(stage);
}

u8 MemoryCardReturnValueAvailable(s32* result) {
    if (!MemCardAvailableResult) return 0;
    if (result) *result = MemCardResult;
    // A result is handed out once; the next call answers 0 until a new one is stored. Passing null
    // for result discards it.
    MemCardAvailableResult = 0;
    return 1;
}

void MemoryCardSetPort(MemCPortE port) {
    _Ngmc_ePort = port;
}

MemCPortE MemoryCardGetPort(void) {
    return _Ngmc_ePort;
}

u32 MemoryCardGetFreeSpace(void) {
    return _Ngmc_CardInfo.uFreeSpace;
}

u32 MemoryCardGetNumFiles(void) {
    return _Ngmc_CardInfo.uNumFiles;
}

u32 MemoryCardGetFreeEntries(void) {
    return _Ngmc_CardInfo.uFreeEntries;
}

MemCTypeE MemoryCardGetType(MemCPortE port) {
    // The range test makes MEMC_PORT_INVALID a permitted argument, answered with
    // MEMC_TYPE_INVALID.
    return port >= 0 && port < MEMC_PORT_MAX ? _Ngmc_CardInfo.eType[port] : MEMC_TYPE_INVALID;
}

u8 MemoryCardGetFileSlot(void) {
    return _Ngmc_Op.uSlot;
}

void MemoryCardSetFileName(const char* name, const char* uniqueName, u8 slot) {
    // A null name keeps the one set before, whereas the slot is replaced on every call. Names too
    // long for their fields are cut.
    if (name) std::snprintf(_Ngmc_Op.cFilename, sizeof _Ngmc_Op.cFilename, "%s", name);
    if (uniqueName) std::snprintf(_Ngmc_Op.cUniqueName, sizeof _Ngmc_Op.cUniqueName, "%s", uniqueName);
    _Ngmc_Op.uSlot = slot;
}

const char* MemoryCardGetLastAction(void) {
    return _Ngmc_Op.cLastAction;
}
