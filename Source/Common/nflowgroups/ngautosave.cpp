// Autosave group (nothing starts it): probe, mount, check, file list, free
// space, free entries and save of the memory-card group, every failure
// answered with a message and a choice of stages.
#include "db/dbuserfile.h"
#include "interface/UIListener.h"
#include "memorycard/MemCard.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"

// Writes the user file to the card through a chain of memory-card operations, driven by
// FGAutosaveC::GSProcess. Each step queues a stage of the memory-card group and a matching stage
// of its own, then polls CardResult until a result decides the next step. Trouble goes through
// Ask, which queues a message, stores up to three follow-up stages in the globals below and parks
// the group in its wait-for-input stage until an answer picks one. There is one shared set of
// choices, so only one question can be open at a time.
s32 _FGAutosave_e1stChoice = -1;
s32 _FGAutosave_e2ndChoice = -1;
s32 _FGAutosave_e3rdChoice = -1;
s32 _FGAutosave_eWait = -1;

namespace {

// Set by a probe with a result of 0 or more and not cleared again. In that branch, device changes
// therefore lead to the error answer only until the first such probe has passed.
bool s_firstCheckDone = false;

FlowStageT s_stages[] = {{FLOW_STAGE_AUTOSAVE_WAITTOSTART, "Autosave WaitToStart"},
                         {FLOW_STAGE_AUTOSAVE_BEGIN, "Autosave Begin"},
                         {FLOW_STAGE_AUTOSAVE_PROBE, "Autosave Probe"},
                         {FLOW_STAGE_AUTOSAVE_MOUNT, "Autosave Mount"},
                         {FLOW_STAGE_AUTOSAVE_CHECK, "Autosave Check"},
                         {FLOW_STAGE_AUTOSAVE_GETFILES, "Autosave GetFiles"},
                         {FLOW_STAGE_AUTOSAVE_GETFREESPACE, "Autosave GetFreeSpace"},
                         {FLOW_STAGE_AUTOSAVE_GETFREEENTRIES, "Autosave GetFreeEntries"},
                         {FLOW_STAGE_AUTOSAVE_FORMAT_START, "Autosave FormatStart"},
                         {FLOW_STAGE_AUTOSAVE_FORMAT_CONFIRMED, "Autosave FormatConfirmed"},
                         {FLOW_STAGE_AUTOSAVE_FORMAT, "Autosave Format"},
                         {FLOW_STAGE_AUTOSAVE_SAVE, "Autosave Save"},
                         {FLOW_STAGE_AUTOSAVE_WAITFORINPUT, "Autosave WaitForInput"},
                         {FLOW_STAGE_AUTOSAVE_WAITFORTIMER, "Autosave WaitForTimer"},
                         {FLOW_STAGE_AUTOSAVE_DISABLED, "Autosave Disabled"},
                         {FLOW_STAGE_AUTOSAVE_END, "Autosave End"},
                         {FLOW_STAGE_AUTOSAVE_SHUTDOWN, "Autosave Shutdown"},
                         {-1, nullptr}};

FlowStageTransitionT s_transitions[] = {
    {120, 121}, {121, 135}, {121, 122}, {122, 123}, {123, 124}, {124, 125}, {125, 126}, {126, 127},
    {127, 134}, {134, 135}, {129, 130}, {128, 130}, {130, 121}, {122, 132}, {123, 132}, {124, 132},
    {125, 132}, {126, 132}, {127, 132}, {134, 132}, {128, 132}, {130, 132}, {133, 132}, {132, 121},
    {132, 128}, {132, 129}, {132, 133}, {132, 135}, {135, 136}, {-1, -1}};

FlowModuleListEntryT s_modules[] = {{&FMMemoryCardTorvik}, {nullptr}};

// A negative stage means no choice: nothing is queued and the group stays where it is. An answer
// mapped to -1 therefore leaves the wait-for-input stage waiting.
void Queue(s32 stage) {
    if (stage >= 0) flowManager.QueueTransition(FLOW_GROUP_AUTOSAVE, stage);
}

void QueueCard(s32 stage) {
    flowManager.QueueTransition(FLOW_GROUP_MEMORYCARD, stage);
}

// Asks message m (blocking) and waits for the player's answer.
void Ask(s32 message, s32 yes, s32 no, s32 cancel) {
    UIListenerQueueMessageById(message, 1);
    _FGAutosave_e1stChoice = yes;
    _FGAutosave_e2ndChoice = no;
    _FGAutosave_e3rdChoice = cancel;
    Queue(FLOW_STAGE_AUTOSAVE_WAITFORINPUT);
}

void ClearRemovalAndSlot() {
    DbUserFileClearRemoval();
    DbUserFileClearSlot();
}

// The memory-card group's result, once it is idle or waiting with one.
bool CardResult(s32* r) {
    const s32 stage = flowManager.GetActiveStage(FLOW_GROUP_MEMORYCARD);
    // In any other stage the card group counts as busy and r is left untouched, so callers must
    // not use it after false.
    if (stage != FLOW_STAGE_MEMCARD_IDLE && stage != FLOW_STAGE_MEMCARD_WAIT) return false;
    return MemoryCardReturnValueAvailable(r);
}

// Names the save and starts writing it into a slot.
void StartSave(u8 slot, s32 cardStage) {
    char unique[33];
    MemCardGenerateUniqueName("TORVIKT", slot, unique, 32);
    MemCardCreateSys();
    MemoryCardSetFileName(nullptr, unique, slot);
    UIListenerQueueMessageById(2, 0);
    QueueCard(cardStage);
    Queue(FLOW_STAGE_AUTOSAVE_SAVE);
}

// Splits the probe's result three ways: 0 or more goes on by card type, -2 is answered by the
// known location and slot and by device changes, and other negative values go straight to
// FGAutosaveHandleErrors. Only type 1 leads on to the mount; the other paths end in a question.
void Probe(s32 r) {
    s32 changed = 0, removed = 0;
    MemCGetDeviceChanges(&changed, &removed);
    if (r >= 0) {
        if (!DbUserFileValidLocation() || (changed > 0 && !s_firstCheckDone)) {
            FGAutosaveHandleErrors(1);
        } else {
            switch (MemCardGetGenericType(MemoryCardGetType(MemoryCardGetPort()))) {
            case 1:
                UIListenerQueueMessageById(0, 0);
                QueueCard(FLOW_STAGE_MEMCARD_MOUNT_WAITTOSTART);
                Queue(FLOW_STAGE_AUTOSAVE_MOUNT);
                break;
            case -3:
                Ask(92, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
                break;
            case -2:
                Ask(93, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
                break;
            default:
                if (removed) {
                    FGAutosaveHandleErrors(1);
                } else {
                    DbUserFileClearSlot();
                    Ask(94, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
                }
                break;
            }
        }
        s_firstCheckDone = true;
    } else if (r == -2) {
        if (DbUserFileValidLocation() && DbUserFileValidSlot()) {
            if (changed <= 0 && removed <= 0) {
                DbUserFileClearSlot();
                Ask(94, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
            } else {
                FGAutosaveHandleErrors(1);
            }
        } else if (removed == 0) {
            ClearRemovalAndSlot();
            Ask(94, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
        } else {
            FGAutosaveHandleErrors(1);
        }
    } else {
        FGAutosaveHandleErrors(r);
    }
}

// Mount and check share their answers to an unformatted or damaged card.
bool MountOrCheckAnswer(s32 r) {
    if (r == 2 || r == 3) {
        ClearRemovalAndSlot();
        // The only question here with a stage for cancel, which leads to formatting. Returning
        // true tells the caller that the next stage is already queued, so it must queue none
        // itself.
        Ask(96, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, FLOW_STAGE_AUTOSAVE_FORMAT_START);
        return true;
    }
    if (r == 4) {
        ClearRemovalAndSlot();
        Ask(95, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
        return true;
    }
    return false;
}

// Picks the slot to write. A valid slot from the user file is overwritten with no test of free
// space or file count. A new save needs both: with 98 files it goes ahead in the first available
// slot, with 99 the player gets message 63.
void FreeEntries(s32 r) {
    if (r < 0) {
        FGAutosaveHandleErrors(r);
    } else if (DbUserFileValidSlot()) {
        StartSave(u8(DbUserFileGetFile()->uSlot), FLOW_STAGE_MEMCARD_OVERWRITE_WAITTOSTART);
    } else if (!MemCardEnoughSpace(MemoryCardGetFreeEntries(), MemoryCardGetFreeSpace())) {
        Ask(97, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
    } else if (MemoryCardGetNumFiles() < 99) {
        StartSave(u8(MemCardGetFirstAvailableSlot()), FLOW_STAGE_MEMCARD_SAVE_WAITTOSTART);
    } else {
        Ask(63, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
    }
}

} // namespace

// Clears the removal mark and the slot before asking, whatever the code. For 2, -11 and codes not
// listed the question has only a first choice, so the sole way on is the disabled stage; the
// others also offer a fresh start from the begin stage.
void FGAutosaveHandleErrors(s32 error) {
    ClearRemovalAndSlot();
    switch (error) {
    case -2:
        MemCUnMount(MemoryCardGetPort());
        // The caller's stage is still the active one, so a -2 during formatting can be told from a
        // -2 elsewhere: message 100 against 6.
        Ask(flowManager.GetActiveStage(FLOW_GROUP_AUTOSAVE) == FLOW_STAGE_AUTOSAVE_FORMAT ? 100 : 6,
            FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
        break;
    case 1:
        Ask(66, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
        break;
    case 2:
        Ask(6, FLOW_STAGE_AUTOSAVE_DISABLED, -1, -1);
        break;
    case -11:
        Ask(54, FLOW_STAGE_AUTOSAVE_DISABLED, -1, -1);
        break;
    case -10:
        Ask(95, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
        break;
    case -4:
        Ask(97, FLOW_STAGE_AUTOSAVE_DISABLED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
        break;
    default:
        Ask(98, FLOW_STAGE_AUTOSAVE_DISABLED, -1, -1);
        break;
    }
}

GS_FLOW_GROUP_TABLES(FGAutosaveC, "AutoSave_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGAutosaveC::GSGetStageModuleList(s32) const {
    return s_modules;
}

void FGAutosaveC::GSProcess() {
    s32 r = 0;
    switch (GetActiveStage()) {
    case FLOW_STAGE_AUTOSAVE_BEGIN:
        MemoryCardSetCallbacks(nullptr, nullptr);
        // With autosave off, or the file already saved, the whole chain is skipped for the end
        // stage. The checksum is worked out before any card stage is queued.
        if (DbUserFileAutoSaveEnabled() && !DbUserFileSaved()) {
            DbUserFileCalculateCRC(DbUserFileGetFile(), 0);
            MemoryCardSetPort(MEMC_PORT_FLASH);
            QueueCard(FLOW_STAGE_MEMCARD_PROBE_WAITTOSTART);
            Queue(FLOW_STAGE_AUTOSAVE_PROBE);
        } else {
            Queue(FLOW_STAGE_AUTOSAVE_END);
        }
        break;
    case FLOW_STAGE_AUTOSAVE_PROBE:
        if (CardResult(&r)) Probe(r);
        break;
    case FLOW_STAGE_AUTOSAVE_MOUNT:
        if (!CardResult(&r) || MountOrCheckAnswer(r)) break;
        if (r == 0 || r == 1) {
            QueueCard(FLOW_STAGE_MEMCARD_CHECK_WAITTOSTART);
            Queue(FLOW_STAGE_AUTOSAVE_CHECK);
        } else {
            FGAutosaveHandleErrors(r);
        }
        break;
    case FLOW_STAGE_AUTOSAVE_CHECK:
        // A 3 skips the shared answer here and ends in the handler's default, message 98, whereas
        // after a mount the same 3 offers formatting. Only 0 goes on, so the 1 that a mount
        // accepts is an error here.
        if (!CardResult(&r) || (r != 3 && MountOrCheckAnswer(r))) break;
        if (r == 0) {
            MemCardSetFilterType(MEMCARD_TYPE_GAME);
            QueueCard(FLOW_STAGE_MEMCARD_GETFILES_WAITTOSTART);
            Queue(FLOW_STAGE_AUTOSAVE_GETFILES);
        } else {
            FGAutosaveHandleErrors(r);
        }
        break;
    case FLOW_STAGE_AUTOSAVE_GETFILES:
    case FLOW_STAGE_AUTOSAVE_GETFREESPACE:
        if (!CardResult(&r)) break;
        if (r < 0) {
            FGAutosaveHandleErrors(r);
        } else if (GetActiveStage() == FLOW_STAGE_AUTOSAVE_GETFILES) {
            QueueCard(FLOW_STAGE_MEMCARD_FREESPACE_WAITTOSTART);
            Queue(FLOW_STAGE_AUTOSAVE_GETFREESPACE);
        } else {
            QueueCard(FLOW_STAGE_MEMCARD_FREEENTRIES_WAITTOSTART);
            Queue(FLOW_STAGE_AUTOSAVE_GETFREEENTRIES);
        }
        break;
    case FLOW_STAGE_AUTOSAVE_GETFREEENTRIES:
        // The minimum time is tested first, so the result is not acted on, and the message on show
        // not followed by another, before that time is over.
        if (UIListenerMinWaitTimeIsOver() && CardResult(&r)) FreeEntries(r);
        break;
    case FLOW_STAGE_AUTOSAVE_FORMAT_START:
        Ask(42, FLOW_STAGE_AUTOSAVE_FORMAT_CONFIRMED, FLOW_STAGE_AUTOSAVE_BEGIN, -1);
        // The card group waits in its format stage while the question is open; the confirmed stage
        // queues the start itself.
        QueueCard(FLOW_STAGE_MEMCARD_FORMAT_WAITTOSTART);
        break;
    case FLOW_STAGE_AUTOSAVE_FORMAT_CONFIRMED:
        UIListenerQueueMessageById(20, 0);
        QueueCard(FLOW_STAGE_MEMCARD_FORMAT_START);
        Queue(FLOW_STAGE_AUTOSAVE_FORMAT);
        break;
    case FLOW_STAGE_AUTOSAVE_FORMAT:
        if (!UIListenerMinWaitTimeIsOver() || !CardResult(&r)) break;
        MemoryCardSetCallbacks(nullptr, nullptr);
        // A finished format goes back to the begin stage, so the card is probed, mounted and
        // checked again before the save.
        if (r < 0)
            FGAutosaveHandleErrors(r);
        else
            Queue(FLOW_STAGE_AUTOSAVE_BEGIN);
        break;
    case FLOW_STAGE_AUTOSAVE_WAITFORINPUT: {
        UIListenerReplyE reply;
        if (!UIListenerGetUserInput(&reply)) break;
        if (reply == UILISTENER_YES)
            Queue(_FGAutosave_e1stChoice);
        else if (reply == UILISTENER_NO)
            Queue(_FGAutosave_e2ndChoice);
        else if (reply == UILISTENER_CANCEL)
            Queue(_FGAutosave_e3rdChoice);
        break;
    }
    case FLOW_STAGE_AUTOSAVE_WAITFORTIMER:
        // Nothing sets the stage it waits for; none queues nothing.
        Queue(_FGAutosave_eWait);
        break;
    case FLOW_STAGE_AUTOSAVE_DISABLED:
        // The begin stage tests this setting, so later runs skip the chain until autosave is
        // enabled again.
        DbUserFileSetAutoSave(0);
        Ask(91, FLOW_STAGE_AUTOSAVE_END, -1, -1);
        break;
    case FLOW_STAGE_AUTOSAVE_SAVE:
        if (!UIListenerMinWaitTimeIsOver() || !CardResult(&r)) break;
        // A -2 is passed on as 2. Both ask message 6, but 2 does not unmount the port and offers
        // only the disabled stage, with no retry.
        if (r < 0)
            FGAutosaveHandleErrors(r == -2 ? 2 : r);
        else
            Queue(FLOW_STAGE_AUTOSAVE_END);
        break;
    case FLOW_STAGE_AUTOSAVE_END:
        UIListenerStop();
        break;
    case FLOW_STAGE_AUTOSAVE_SHUTDOWN:
        flowManager.StopGroup(FLOW_GROUP_AUTOSAVE);
        break;
    default:
        break;
    }
    // Reached in every stage, since the breaks above leave only the switch. It comes last, so a
    // message queued by the stage is already in the queue when this runs.
    UIListenerProcessQueue();
}

u8 FGAutosaveC::GSTransition(s32, s32) {
    return 1;
}
