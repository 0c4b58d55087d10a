// The save-load adapter: the save screens' window on the profile manager:
// save status, creating, deleting and loading the save, the four profile
// slots, space checks, the autosave, and the reset and home-menu switches
// around a save.
#include "interface/adapters/SaveLoadAdapter.h"

#include "System.h"
#include "interface/HomeMenu.h"
#include "interface/adapters/AdapterKit.h"
#include "memorycard/ProfileManager.h"

using namespace AdapterKit;

namespace {

// Passes the save screens' requests to the single ProfileManager and turns its answers into script
// values. Calls without an argument are mostly generated by the three PM_ macros; calls about one
// profile go through Slot and then check the range themselves. Both routes test that the manager
// exists before using it, and give undefined when it does not. Scripts have to pair
// DisableResetAndHomeMenu with RestoreResetAndHomeMenu, handing the number returned by the first
// to the second.
ProfileManager* PM() {
    return ProfileManager::GetInstance();
}

// A method of no argument answering the profile manager's integer.
#define PM_INT(Name, Expr)                                                                                   \
    KytValue* sMethod_##Name(KytValue*, int n) {                                                             \
        if (n != 0 || !PM()) return Undefined();                                                             \
        return Integer(s32(Expr));                                                                           \
    }
// Comparing with 0 turns any nonzero answer into true, and the brackets keep Expr whole if it
// contains operators of its own.
#define PM_BOOL(Name, Expr)                                                                                  \
    KytValue* sMethod_##Name(KytValue*, int n) {                                                             \
        if (n != 0 || !PM()) return Undefined();                                                             \
        return Boolean((Expr) != 0);                                                                         \
    }
// Expr is pasted in as a statement after the checks, so its PM()-> is not evaluated when there is
// no manager. The script gets undefined whether the action ran or was refused, and so cannot learn
// the outcome from the result.
#define PM_ACT(Name, Expr)                                                                                   \
    KytValue* sMethod_##Name(KytValue*, int n) {                                                             \
        if (n != 0 || !PM()) return Undefined();                                                             \
        Expr;                                                                                                \
        return Undefined();                                                                                  \
    }

// Each line defines one sMethod_ function, which must also be listed in kMethods to reach scripts.
// GetSaveFileSizeInBlocks answers one more than the manager's figure: 12 is reported as 13.
PM_INT(GetSaveStatus, PM()->CheckSaveData())
PM_ACT(CreateNewSave, PM()->CreateNewSaveData())
PM_ACT(RepairSave, PM()->RepairSaveData())
PM_ACT(DeleteSaveData, PM()->DeleteSaveData())
PM_ACT(LoadSavedFile, PM()->RefreshHeadersFromSave())
PM_ACT(EnableSaving, PM()->EnableSaving())
PM_ACT(DisableSaving, PM()->DisableSaving())
PM_BOOL(IsSavingEnabled, PM()->IsSavingEnabled())
PM_BOOL(HasSufficientUserSpaceForNewSave, PM()->HasSufficientUserSpaceForNewSave())
PM_BOOL(HasSufficientUserInodesForNewSave, PM()->HasSufficientUserInodesForNewSave())
PM_BOOL(HasSufficientHomeSpaceForNewSave, PM()->HasSufficientHomeSpaceForNewSave())
PM_BOOL(HasSufficientHomeInodesForNewSave, PM()->HasSufficientHomeInodesForNewSave())
PM_INT(GetSaveFileSizeInBlocks, PM()->GetSizeOfSaveFile() + 1)
PM_INT(GetActiveProfile, PM()->GetActiveProfile())

// The slot argument; false when missing or outside the four slots.
bool Slot(int n, s32* pSlot) {
    // Checks the count, the manager and the conversion to an integer, in that order, and leaves
    // the range to the callers. Each caller must therefore apply InRange(slot, kSlots) before
    // passing the slot on.
    return n == 1 && PM() && Int(0, pSlot);
}

KytValue* sMethod_DeleteProfile(KytValue*, int n) {
    s32 slot;
    if (!Slot(n, &slot)) return Undefined();
    if (InRange(slot, kSlots)) PM()->DeleteProfile(slot);
    return Undefined();
}

// An empty slot gets a new profile before it is selected.
KytValue* sMethod_SelectProfileSlot(KytValue*, int n) {
    s32 slot;
    if (!Slot(n, &slot)) return Undefined();
    if (!InRange(slot, kSlots)) return Undefined();
    // Creation depends on the slot being empty, so selecting a used slot keeps its profile. It
    // comes first so that SelectProfile is not asked for a slot nobody has tried to fill.
    if (!PM()->DoesProfileExist(slot)) PM()->CreateProfile(slot);
    PM()->SelectProfile(slot);
    return Undefined();
}

KytValue* sMethod_GetProfileDriver(KytValue*, int n) {
    s32 slot;
    if (!Slot(n, &slot)) return Undefined();
    // An integer outside the slots gives -1, while a missing argument gives undefined; the
    // teammate and trophy counts below follow the same rule.
    return Integer(InRange(slot, kSlots) ? PM()->GetProfileDriver(slot) : -1);
}

KytValue* sMethod_GetProfileTeammate(KytValue*, int n) {
    s32 slot;
    if (!Slot(n, &slot)) return Undefined();
    return Integer(InRange(slot, kSlots) ? PM()->GetProfileTeammate(slot) : -1);
}

KytValue* sMethod_GetProfileNumTrophies(KytValue*, int n) {
    s32 slot;
    if (!Slot(n, &slot)) return Undefined();
    return Integer(InRange(slot, kSlots) ? PM()->GetProfileNumTrophies(slot) : -1);
}

// Every trophy that exists, whatever the slot.
KytValue* sMethod_GetProfileTotalTrophies(KytValue*, int n) {
    s32 slot;
    // The argument must be present and an integer, but its value is not used. The count comes
    // straight from the 'HPRT' table, so this works without a profile manager, and -1 means the
    // query wrote nothing.
    if (n != 1 || !Int(0, &slot)) return Undefined();
    s32 count = -1;
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'HPRT'\n", &count);
    return Integer(count);
}

KytValue* sMethod_GetProfileExists(KytValue*, int n) {
    s32 slot;
    if (!Slot(n, &slot)) return Undefined();
    // The range test comes first and stops the evaluation, so a slot out of range answers false
    // without reaching the manager.
    return Boolean(InRange(slot, kSlots) && PM()->DoesProfileExist(slot) != 0);
}

// The line the player is shown for a refused profile; empty for a whole one.
KytValue* sMethod_GetProfileDamage(KytValue*, int n) {
    s32 slot;
    if (!Slot(n, &slot)) return Undefined();
    // Starts empty, so an undamaged profile and a slot out of range both return an empty string.
    char line[PROFILE_DAMAGE_TEXT] = "";
    if (InRange(slot, kSlots) && PM()->IsProfileDamaged(slot)) PM()->FormatDamage(slot, line, sizeof line);
    return String(line);
}

// The only writer of the profile files: a changed profile reaches the
// flash storage when a script asks for it, and only while saving is on.
KytValue* sMethod_DoAutosaveLogic(KytValue*, int n) {
    if (n != 0 || !PM()) return Undefined();
    // Leaving here does not touch the profile, so changes made while saving is off can still be
    // written by a later call once EnableSaving has run.
    if (!PM()->IsSavingEnabled()) return Undefined();
    const s32 slot = PM()->GetActiveProfile();
    // An unchanged profile is not written, so scripts can call this often without causing a write
    // each time.
    if (PM()->ProfileIsDirty(slot)) PM()->UpdateProfileFiles(slot);
    return Undefined();
}

// Bit 0: reset was on; bit 1: the home menu was on.
KytValue* sMethod_DisableResetAndHomeMenu(KytValue*, int n) {
    if (n != 0) return Undefined();
    const bool reset = SysEnableReset(false);
    const u8 home = HomeMenu::sInstance ? HomeMenu::sInstance->EnableHomeMenu(0) : 0;
    // With both on before the call the result is 1 + 2 = 3; with only the home menu on it is 2.
    // Without a HomeMenu instance bit 1 stays clear. A second call before the restore finds both
    // already off and returns 0, so the script must keep the first result.
    return Integer((reset ? 1 : 0) + (home == 1 ? 2 : 0));
}

KytValue* sMethod_RestoreResetAndHomeMenu(KytValue*, int n) {
    s32 code;
    if (n != 1 || !Int(0, &code)) return Undefined();
    // Takes the number apart again: for 2, (2 >> 1) & 1 = 1 turns the home menu on, and 2 & 1 = 0
    // leaves reset off. What was off before the save therefore stays off.
    if (HomeMenu::sInstance) HomeMenu::sInstance->EnableHomeMenu(u8((code >> 1) & 1));
    SysEnableReset((code & 1) != 0);
    return Undefined();
}

#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {
    M(GetSaveStatus),
    M(CreateNewSave),
    M(DeleteSaveData),
    M(LoadSavedFile),
    M(DeleteProfile),
    M(SelectProfileSlot),
    M(EnableSaving),
    M(DisableSaving),
    M(IsSavingEnabled),
    M(HasSufficientUserSpaceForNewSave),
    M(HasSufficientUserInodesForNewSave),
    M(HasSufficientHomeSpaceForNewSave),
    M(HasSufficientHomeInodesForNewSave),
    M(GetSaveFileSizeInBlocks),
    M(GetProfileDriver),
    M(GetProfileTeammate),
    M(GetProfileNumTrophies),
    M(GetProfileTotalTrophies),
    M(GetProfileExists),
    M(DoAutosaveLogic),
    M(GetActiveProfile),
    M(DisableResetAndHomeMenu),
    M(RestoreResetAndHomeMenu),
    M(RepairSave),
    M(GetProfileDamage),
};
#undef M

} // namespace

SaveLoadAdapter::SaveLoadAdapter() : KytExtObject(22) {}

const char* SaveLoadAdapter::GetName() {
    return "SaveLoadAdapter";
}

void SaveLoadAdapter::Initialize() {
    // The count is worked out from the array, so it follows the list when entries are added or
    // removed.
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
