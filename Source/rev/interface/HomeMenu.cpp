// The home-button menu wrapper over the host menu library (hbm.h). Opening
// loads everything the menu needs before it pauses anything, so a missing
// or damaged file opens nothing and changes nothing.
#include "interface/HomeMenu.h"

#include <cstdio>

#include "FileIO.h"
#include "GLib.h"
#include "Mem.h"
#include "QZLLInput.h"
#include "Resource.h"
#include "System.h"
#include "Viewport.h"
#include "gametime/gametime.h"
#include "hostlog.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/flash.h"
#include "nflowman/gsflowman.h"
#include "os.h"
#include "render/RaceRender.h"
#include "sc.h"
#include "sound/nsndgame.h"
#include "wpad.h"

#include <string>

HomeMenu* HomeMenu::sInstance = nullptr;

namespace {

constexpr char kFileName[] = "HOME_MENU.DAT";
enum : s32 { kResSpeaker = 3, kResSound = 4, kResConfig = 5, kResMessages = 6 };
constexpr u32 kHeap = MEM_HEAP_HI;
constexpr u32 kWorkSize = 0x80000;
constexpr u32 kSoundBufferSize = 100096;
// A stick value of 1.0 moves the cursor by 1 / 28.444445 = 0.03515625 per call, the same distance
// as kStep.
constexpr f32 kStickToCursor = 28.444445f;
// The diagonal step is about kStep over the square root of two, so a slanted move covers the same
// distance as a straight one.
constexpr f32 kStep = 0.03515625f, kDiagonal = 0.024858983f;

f32 Clamp1(f32 v) {
    return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
}

// Probe results for which the remote is read.
bool Readable(s32 probe) {
    return probe == 0 || probe == -2 || probe == -3 || probe == -4 || probe == -7;
}

} // namespace

s32 SoundCallback(s32, s32) {
    return 0;
}

u8 calcDigitalCursorPos(u32 buttons, Vec2* pos) {
    f32 dx = 0.0f, dy = 0.0f;
    // The mask keeps the four direction bits, so other held buttons do not disturb the match.
    // Opposite directions held together fit no case: the answer is 0 and pos stays as it was.
    switch (buttons & 0xC003) {
    case WPAD_CL_BUTTON_UP:
        dy = -kStep;
        break;
    case WPAD_CL_BUTTON_LEFT:
        dx = -kStep;
        break;
    case WPAD_CL_BUTTON_DOWN:
        dy = kStep;
        break;
    case WPAD_CL_BUTTON_RIGHT:
        dx = kStep;
        break;
    case WPAD_CL_BUTTON_UP | WPAD_CL_BUTTON_LEFT:
        dx = -kDiagonal, dy = -kDiagonal;
        break;
    case WPAD_CL_BUTTON_DOWN | WPAD_CL_BUTTON_LEFT:
        dx = -kDiagonal, dy = kDiagonal;
        break;
    case WPAD_CL_BUTTON_UP | WPAD_CL_BUTTON_RIGHT:
        dx = kDiagonal, dy = -kDiagonal;
        break;
    case WPAD_CL_BUTTON_DOWN | WPAD_CL_BUTTON_RIGHT:
        dx = kDiagonal, dy = kDiagonal;
        break;
    default:
        return 0;
    }
    pos->x = Clamp1(pos->x + dx);
    pos->y = Clamp1(pos->y + dy);
    return 1;
}

void HomeMenu::CreateInstance() {
    if (!sInstance) sInstance = new HomeMenu;
}

void HomeMenu::DestroyInstance() {
    if (!sInstance) return;
    // Closing first frees the menu's buffers and resumes the game while the record that holds them
    // still exists; with no menu open it does nothing.
    sInstance->HideHomeMenu();
    delete sInstance;
    sInstance = nullptr;
}

u8 HomeMenu::IsActive() {
    return sInstance ? sInstance->mIsActive : 0;
}

u8 HomeMenu::EnableHomeMenu(u8 enable) {
    const u8 previous = mIsEnabled;
    mIsEnabled = enable;
    return previous;
}

bool HomeMenu::InitHomeButtonInfo() {
    // Cleared before any load, so that the release after a partial failure frees what this attempt
    // obtained and no leftover pointer.
    mHbmInfo = {};
    mResFile = ResOpenDevice(kFileName, FILE_DEVICE_DEFAULT);
    if (!mResFile) {
        std::fprintf(stderr, "%s: cannot be opened; the HOME menu does not open\n", kFileName);
        return false;
    }
    const u8 language = SCGetLanguage();
    s32 layout = 0;
    mHbmInfo.region = language;
    if (language == SC_LANG_ENGLISH) {
        layout = 0;
    } else if (language == SC_LANG_FRENCH) {
        layout = 1;
    } else if (language == SC_LANG_SPANISH) {
        layout = 2;
    } else {
        // Any other language takes layout 0 and also reports English as the region, which keeps
        // the two in step.
        layout = 0;
        mHbmInfo.region = SC_LANG_ENGLISH;
    }
    // The loads are not checked one by one: a failed one leaves null here and a size of 0, and the
    // single test at the end catches it.
    mHbmInfo.layoutBuf = ResLoad(mResFile, layout, kHeap);
    mHbmInfo.layoutBufSize = mHbmInfo.layoutBuf ? ResGetSize(mResFile, layout) : 0;
    mHbmInfo.spkSeBuf = ResLoad(mResFile, kResSpeaker, kHeap);
    mHbmInfo.msgBuf = ResLoad(mResFile, kResMessages, kHeap);
    mHbmInfo.configBuf = ResLoad(mResFile, kResConfig, kHeap);
    mHbmInfo.configBufSize = mHbmInfo.configBuf ? ResGetSize(mResFile, kResConfig) : 0;
    mHbmInfo.mem = MemAllocMem(kWorkSize, MEM_FLAG_ALIGN32, 0);
    mHbmInfo.memSize = kWorkSize;
    mHbmInfo.sound_callback = SoundCallback;
    mHbmInfo.backFlag = 1;
    mHbmInfo.cursor = 0;
    mHbmInfo.messageFlag = 0;
    mHbmInfo.frameDelta = 1.0f;
    mHbmInfo.adjust = GlibGetWidescreenMode() == 1 ? Vec2{1.3684211f, 1.0f} : Vec2{1.0f, 1.0f};
    mHbmInfo.pAllocator = nullptr;
    if (!mHbmInfo.layoutBuf || !mHbmInfo.spkSeBuf || !mHbmInfo.msgBuf || !mHbmInfo.configBuf ||
        !mHbmInfo.mem) {
        // One release serves every partial failure, because it skips a null work block and closes
        // the file together with whatever was loaded.
        ReleaseHomeButtonInfo();
        return false;
    }
    return true;
}

void HomeMenu::ReleaseHomeButtonInfo() {
    if (mHbmInfo.mem) MemFree(mHbmInfo.mem);
    if (mResFile) ResClose(mResFile);
    mResFile = nullptr;
    // Clearing the record drops the pointers into the closed file and makes a second release
    // harmless.
    mHbmInfo = {};
}

void HomeMenu::UpdateStatusForController(s32 chan) {
    if (chan < 0 || chan >= 4) return;
    HBMKPadData& pad = mConData.remoteCon[chan];
    u32 type = 0;
    const s32 probe = WPADProbe(chan, &type);
    pad.use_devtype = type;
    if (!Readable(probe)) {
        // The old sample stays in mKpadStatus but is no longer pointed to, so after a reconnect
        // the controller counts again only once a fresh read succeeds.
        pad.kpad = nullptr;
        return;
    }
    // Read into a local first, so a failed read leaves the kept sample whole.
    KPADStatus sample;
    if (KPADRead(chan, &sample, 1) > 0) {
        mKpadStatus[chan] = sample;
        pad.kpad = &mKpadStatus[chan];
    } else {
        // The kept sample's presses were seen when it was read: kept, it
        // holds its buttons but presses nothing again (the Home press
        // that opened the menu would close it at once).
        KPADStatus& kept = mKpadStatus[chan];
        kept.trig = kept.release = 0;
        kept.ex_status.cl.trig = kept.ex_status.cl.release = 0;
    }
    if (!pad.kpad) return;
    const KPADStatus& k = *pad.kpad;
    // Buttons and stick add up within one call, each sum clamped to -1 to 1. A stick x of 0.5 adds
    // about 0.0176.
    bool moved = calcDigitalCursorPos(k.ex_status.cl.hold, &pad.pos) != 0;
    const f32 sx = Clamp1(k.ex_status.cl.lstick.x / kStickToCursor);
    const f32 sy = Clamp1(k.ex_status.cl.lstick.y / kStickToCursor);
    if (sx != 0.0f || sy != 0.0f) {
        pad.pos.x = Clamp1(pad.pos.x + sx);
        // Stick y is subtracted because up is negative for the cursor, as in calcDigitalCursorPos.
        pad.pos.y = Clamp1(pad.pos.y - sy);
        moved = true;
    }
    // The pointer sets the position outright, so it is used only when neither buttons nor stick
    // moved the cursor; otherwise it would undo their step.
    if (!moved && k.dpd_valid_fg >= 1) pad.pos = {k.pos.x, k.pos.y};
}

void HomeMenu::DisplayHomeMenu() {
    if (!mIsEnabled || mIsActive || flowManager.GetQueuedTransition(FLOW_GROUP_MAIN) != -1) return;
    // Everything the menu reads first: a refusal leaves the game as it was.
    if (!InitHomeButtonInfo()) return;
    if (!HBMCreate(&mHbmInfo)) {
        ReleaseHomeButtonInfo();
        return;
    }
    mSoundData = ResLoad(mResFile, kResSound, kHeap);
    // The buffer is requested only when the sound data loaded, so one null test covers both
    // failures.
    mSoundBuffer = mSoundData ? MemAllocMem(kSoundBufferSize, MEM_FLAG_ALIGN32, 0) : nullptr;
    if (!mSoundBuffer) {
        // Undone in reverse order: the library lets go before its memory is released. Closing the
        // file frees the sound data too, so only the pointer is left to clear.
        HBMDelete();
        ReleaseHomeButtonInfo();
        mSoundData = nullptr;
        return;
    }

    // Noted before the menu's own stage is queued, since HideHomeMenu returns to it.
    mPreviousStage = flowManager.GetActiveStage(FLOW_GROUP_MAIN);
    flowManager.QueueTransition(FLOW_GROUP_MAIN, FLOW_STAGE_MAIN_HOMEMENU);
    // The field the menu opens in is still the game's (its frame runs its
    // race ticks): measured before game time stops.
    TIMEUpdate();
    TIMEPause();
    if (NSndGameIsActive()) {
        // Remembered so that closing does not resume sound the game itself had paused.
        mAudioPreviouslyPaused = NSndGameIsPaused();
        if (!mAudioPreviouslyPaused) NSndGamePause();
    }
    RumblePause();
    FlashSetAllowProcessing(0);
    // The earlier pointer request is kept before it is forced on, and HideHomeMenu hands it back.
    mPointerPreviouslyOn = QZLLInputIsDpdRequestedOn();
    QZLLInputRequestDpdOn(1);

    for (s32 chan = 0; chan < 4; chan++) {
        // Dropping the pointer from an earlier opening keeps its old buttons from being used if
        // the first read brings no sample.
        mConData.remoteCon[chan].kpad = nullptr;
        UpdateStatusForController(chan);
    }
    HBMInit();
    HBMSetAdjustFlag(1);
    HBMCreateSound(mSoundData, mSoundBuffer, kSoundBufferSize);
    // Registers 4 to 7 each get their own number in both halves: register 5 is set to 0x00050005.
    for (u32 reg = 4; reg <= 7; reg++)
        OSSetPairedSingleQuant(reg, reg << 16 | reg);
    GlibSetClear(1);
    GlibSetEraseColor(0x000000FF);
    // Set last, so DrawHomeMenu and HideHomeMenu do nothing until the whole set-up is in place.
    mIsActive = 1;
}

void HomeMenu::DrawHomeMenu() {
    if (!mIsEnabled || !mIsActive) return;
    InputMgrDeviceScan();
    for (s32 chan = 0; chan < 4; chan++)
        UpdateStatusForController(chan);
    HBMUpdateSound();
    const s32 result = HBMCalc(&mConData);
    // A negative result means no choice has been made yet, so this call draws one frame and
    // returns; zero or more goes on to the choice below.
    if (result < 0) {
        GlibSwapBuffers();
        GlibSetUpRender(60);
        if (VptViewportHdr_t* viewport = FlashGetViewport()) VptSetCurrentViewport(viewport);
        GlibSetProjectionForHomeMenu();
        HBMDraw();
        VptFlushObjectTrash();
        RenderstReset();
        GlibFinishRender();
        // Game time stays stopped; only the frame measurement moves.
        TIMEUpdate();
        return;
    }
    // The choice is read while the library is still alive, as HideHomeMenu deletes it.
    const s32 button = HBMGetSelectBtnNum();
    PlatformHostLogCall("Select Btn:" + std::to_string(button));
    PlatformHostLogCall("Reassigned:" + std::to_string(HBMIsReassignedControllers()));
    if (button == 2)
        SysResetSystem(0);
    else if (button == 1)
        SysResetSystem(1);
    else
        HideHomeMenu();
}

void HomeMenu::HideHomeMenu() {
    // Without this test a second close would free the sound buffer again and queue another stage
    // change.
    if (!mIsActive) return;
    mIsActive = 0;
    GlibSetClearToDefault();
    GlibSetEraseColorToDefault();
    // The library's sound goes before the buffer and data it was given. The unload needs mResFile,
    // so it must come before ReleaseHomeButtonInfo closes the file.
    HBMDeleteSound();
    MemFree(mSoundBuffer);
    mSoundBuffer = nullptr;
    ResUnLoad(mResFile, kResSound);
    mSoundData = nullptr;
    HBMDelete();
    ReleaseHomeButtonInfo();
    QZLLInputRequestDpdOn(mPointerPreviouslyOn);
    FlashSetAllowProcessing(1);
    RumbleUnpause();
    if (NSndGameIsActive() && !mAudioPreviouslyPaused) NSndGameResume();
    // The field the menu closes in is the game's again: its frame measures it.
    TIMEResume();
    flowManager.QueueTransition(FLOW_GROUP_MAIN, mPreviousStage);
}
