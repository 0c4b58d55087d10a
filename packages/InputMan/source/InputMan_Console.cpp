// Controller manager: owns the remote and pad libraries, configures each
// remote's pointer mode, data format and sampling ring from the library's
// callbacks, reads the pads and drives the per-frame digest.
#include "InputMan/InputMan.h"
#include "os.h"

namespace Zo {
namespace Input {

// Target of the static callbacks. While it is null, those that concern a channel do nothing.
InputMan* InputMan::mpInstance = nullptr;

InputMan::InputMan()
    : mbInitialized(false), mFakeControllerCount(0), mbFakeControllerEnumerated(false),
      mfNoiseThreshold(0.02f), mfBinaryThreshold(0.5f), mfAutomaticPollingRateMS(0.0f), mnLogLevel(0),
      mfNunchukStickMultiplier(1.0f), mfClassicStickMultiplier(1.0f), mbIgnoreStickDeadZone(true),
      mbEnableBatteryCheck(false), mbSensorBarAbove(false), mbDisableInterrupts(true),
      mbKPADCoordinates(true), mbBalanceBoardWeight(false), mpCoreAllocatorMEM2(nullptr),
      mpDeviceChangeCallback(nullptr), mpDeviceChangeContext(nullptr),
      mWeightForRunningAvgEnterDeadZone(0.05f), mWeightForRunningAvgExitDeadZone(0.29f),
      mWeightForRunningAvgEnterAcc(0.001f), mWeightForRunningAvgExitAcc(0.037f), mResetReq(0) {
    // Each channel starts at the lower bound, the weight of a resting pointer.
    for (u32 i = 0; i < kNumChannels; i++)
        mWeightForRunningAvgInstances[i] = mWeightForRunningAvgEnterDeadZone;
    mpInstance = this;
}

InputMan::~InputMan() {
    // Cleared only if it still refers to this object, so destroying an older manager leaves a
    // newer one reachable.
    if (mpInstance == this) mpInstance = nullptr;
}

void* InputMan::HostWPADAlloc(u32 size) {
    InputMan* man = mpInstance;
    // Until Init has stored an allocator, each request fails with null.
    if (!man || !man->mpCoreAllocatorMEM2) return nullptr;
    return man->mpCoreAllocatorMEM2->Alloc(size, "Controller", 0, 32);
}

// Returns 1 only when the block was handed to the allocator; a null block or a missing allocator
// gives 0.
u8 InputMan::HostWPADFree(void* ptr) {
    InputMan* man = mpInstance;
    if (!man || !man->mpCoreAllocatorMEM2 || !ptr) return 0;
    man->mpCoreAllocatorMEM2->Free(ptr);
    return 1;
}

// Starts both libraries, then prepares each channel. A second call returns true at once and
// ignores its allocator; after Shutdown a new call sets everything up again.
bool InputMan::Init(Zo::Allocator::ICoreAllocator* allocator) {
    if (mbInitialized) return true;
    mpInstance = this;
    // Stored before the library starts, since HostWPADAlloc draws on it whenever the library asks
    // for memory.
    mpCoreAllocatorMEM2 = allocator;
    WPADRegisterAllocator(HostWPADAlloc, HostWPADFree);
    WPADInit();
    PADInit();
    // The host library is ready at once; on the console this waits.
    while (WPADGetStatus() != WPAD_STATE_SETUP)
        OSYieldThread();
    for (u32 i = 0; i < kNumChannels; i++) {
        Controller& c = mController[i];
        mWeightForRunningAvgInstances[i] = mWeightForRunningAvgEnterDeadZone;
        mFeedback[i].mIndex = i;
        // The back pointer and index come before Reset, which uses both to register the connect
        // callback for this channel.
        c.mpInputMan = this;
        c.mnIndex = i;
        // An existing ring is kept. With no allocator the ring stays null; ConfirmMode then leaves
        // mbAsyncInited false and Update reads no samples.
        if (!c.mpStatusIn && allocator) {
            c.mpStatusIn = static_cast<u8*>(allocator->Alloc(kControllerRingBytes, "Controller", 0, 32));
            // Three typed views of the same bytes; ProcessWPADStatus picks the one that fits the
            // current controller type.
            c.mpStatusInCore = reinterpret_cast<WPADStatus*>(c.mpStatusIn);
            c.mpStatusInFS = reinterpret_cast<WPADFSStatus*>(c.mpStatusIn);
            c.mpStatusInCL = reinterpret_cast<WPADCLStatus*>(c.mpStatusIn);
        }
        // Must equal the weight recorded in mWeightForRunningAvgInstances above, because the
        // dead-zone callbacks step from the recorded value and then write the result to these
        // filters.
        c.mPosHistory.SetWeight(mWeightForRunningAvgEnterDeadZone);
        c.mPosHistoryFiltered.SetWeight(mWeightForRunningAvgEnterDeadZone);
        c.mIntention.SetWeight(mWeightForRunningAvgEnterDeadZone);
        // The filter hands this channel back to the callbacks, which use it to find the weight to
        // move.
        c.mDPDPosFilter.m_CallbackChannel = i;
        c.mDPDPosFilter.m_InsideResult = OnInsideDeadZoneCallbackStatic;
        c.mDPDPosFilter.m_OutsideResult = OnOutsideDeadZoneCallbackStatic;
        c.Reset();
    }
    WPADSetSyncDeviceCallback(SyncCallbackStatic);
    WPADSetSimpleSyncCallback(SyncSimpleCallbackStatic);
    WPADSetClearDeviceCallback(ClearAllDevicesCallbackStatic);
    // Read once here; CalcDPDPos then chooses its tuner by it for each packet.
    mbSensorBarAbove = WPADGetSensorBarPosition() == 1;
    for (u32 i = 0; i < kNumChannels; i++) {
        mMouse[i].mnIndex = i;
        mKeyboard[i].mnIndex = i;
    }
    mbInitialized = true;
    return true;
}

// Frees the rings and clears the pointers into them, so that Update stops at its null check and a
// later Init allocates afresh. The size given to Free is the one used for the allocation.
bool InputMan::Shutdown() {
    for (u32 i = 0; i < kNumChannels; i++) {
        Controller& c = mController[i];
        if (c.mpStatusIn && mpCoreAllocatorMEM2)
            mpCoreAllocatorMEM2->Free(c.mpStatusIn, kControllerRingBytes);
        c.mpStatusIn = nullptr;
        c.mpStatusInCore = nullptr;
        c.mpStatusInFS = nullptr;
        c.mpStatusInCL = nullptr;
        c.mbAsyncInited = false;
    }
    WPADShutdown();
    mbInitialized = false;
    return true;
}

// Reads all pad ports at once and stores each reading in the Controller of the same index. Ports
// without a pad collect in mResetReq until a reset is accepted.
void InputMan::UpdateGCController() {
    PADStatus status[PAD_MAX_CONTROLLERS];
    PADRead(status);
    PADClamp(status);
    for (u32 port = 0; port < PAD_MAX_CONTROLLERS; port++) {
        // Port 0 is PAD_CHAN0_BIT and each later port is the next lower bit.
        u32 bit = PAD_CHAN0_BIT >> port;
        // A transfer error or a pending reset leaves the last stored reading in place. The bit is
        // set only after this test, so the first no-controller result is still stored and makes
        // the pad unavailable.
        if (!(mResetReq & bit) && status[port].err != PAD_ERR_TRANSFER)
            mController[port].mGCPadData = status[port];
        if (status[port].err == PAD_ERR_NO_CONTROLLER) mResetReq |= bit;
    }
    // The bits are kept until PADReset accepts them, so a refused reset is tried again on the next
    // call.
    if (mResetReq && PADReset(mResetReq)) mResetReq = 0;
}

// Meant to run once per frame. All controllers are updated before the mice are refreshed, since
// each mouse mirrors its controller's pointer.
void InputMan::PollDevices() {
    UpdateGCController();
    if (!mbFakeControllerEnumerated) mbFakeControllerEnumerated = true; // no fake controllers to announce
    for (u32 i = 0; i < kNumChannels; i++)
        mController[i].Update();
    for (u32 i = 0; i < kNumChannels; i++) {
        mMouse[i].mbAvailable = mController[i].IsAvailable();
        // The cast cuts toward zero: 12.9 becomes 12 and -3.7 becomes -3.
        mMouse[i].mX = s32(mController[i].mLastValidDPDPos.x);
        mMouse[i].mY = s32(mController[i].mLastValidDPDPos.y);
    }
}

// The device belongs to the manager and is valid only as long as the manager lives. An index past
// the last channel or an unlisted type gives null.
Device* InputMan::GetDevice(DeviceType type, u32 index) {
    if (index >= kNumChannels) return nullptr;
    if (type == kDeviceTypeController) return &mController[index];
    if (type == kDeviceTypeMouse) return &mMouse[index];
    if (type == kDeviceTypeKeyboard) return &mKeyboard[index];
    return nullptr;
}

// Takes each option as a float: switches are on for any nonzero value, and the log level loses its
// fraction. The call only stores the value.
bool InputMan::SetOption(Option option, f32 value) {
    switch (option) {
    case kOptionNoiseThreshold:
        mfNoiseThreshold = value;
        return true;
    case kOptionBinaryThreshold:
        mfBinaryThreshold = value;
        return true;
    case kOptionAutomaticPollingRateMS:
        mfAutomaticPollingRateMS = value;
        return true;
    case kOptionLogLevel:
        mnLogLevel = s32(value);
        return true;
    case kOptionIgnoreStickDeadZone:
        mbIgnoreStickDeadZone = value != 0.0f;
        return true;
    case kOptionEnableBatteryCheck:
        mbEnableBatteryCheck = value != 0.0f;
        return true;
    case kOptionDisableInterrupts:
        mbDisableInterrupts = value != 0.0f;
        return true;
    case kOptionKPADCoordinates:
        mbKPADCoordinates = value != 0.0f;
        return true;
    case kOptionBalanceBoardWeight:
        mbBalanceBoardWeight = value != 0.0f;
        return true;
    // The range test is written so that NaN fails it too. A refused value leaves the old count in
    // place.
    case kOptionFakeControllerCount:
        // Only whole counts the four channels can hold.
        if (!(value >= 0.0f && value <= f32(kNumChannels))) return false;
        mFakeControllerCount = u8(value);
        return true;
    }
    return false;
}

// Starts the command chain that ends in ConfirmMode. If the data format already fits the
// controller type, the pointer mode is requested directly; otherwise the pointer is switched off
// first and the Off callback requests the mode. A channel that is out of range or already on is
// left alone.
void InputMan::TurnOnDPD(s32 channel) {
    if (channel < 0 || channel >= s32(kNumChannels) || WPADIsDpdEnabled(channel)) return;
    u32 format = WPADGetDataFormat(channel);
    switch (mController[channel].mControllerType) {
    case kControllerNunchuk:
        if (format == WPAD_FMT_FREESTYLE_ACC_DPD)
            WPADControlDpd(channel, WPAD_DPD_STANDARD, NunchukDPDStdCallbackStatic);
        else
            WPADControlDpd(channel, WPAD_DPD_OFF, NunchukDPDOffCallbackStatic);
        break;
    case kControllerClassic:
        if (format == WPAD_FMT_CLASSIC_ACC_DPD)
            WPADControlDpd(channel, WPAD_DPD_STANDARD, ClassicDPDStdCallbackStatic);
        else
            WPADControlDpd(channel, WPAD_DPD_OFF, ClassicDPDOffCallbackStatic);
        break;
    // Any other type, including none, is treated as a bare remote, which uses the expanded mode
    // where the extensions use the standard one.
    default:
        if (format == WPAD_FMT_CORE_ACC_DPD)
            WPADControlDpd(channel, WPAD_DPD_EXPANDED, CoreDPDExpCallbackStatic);
        else
            WPADControlDpd(channel, WPAD_DPD_OFF, CoreDPDOffCallbackStatic);
        break;
    }
}

void InputMan::TurnOffDPD(s32 channel) {
    if (channel < 0 || channel >= s32(kNumChannels)) return;
    // If the library is busy, the callback leaves a flag and Update sends the command again.
    if (WPADIsDpdEnabled(channel)) WPADControlDpd(channel, WPAD_DPD_OFF, TurnOffDPDCallbackStatic);
}

// Last step of a pointer mode change. The channel must already be checked. Format and type must
// belong together, because the library fills the ring by format and ProcessWPADStatus reads it by
// type.
void InputMan::ConfirmMode(s32 channel, u32 format, u32 type) {
    Controller& c = mController[channel];
    WPADSetDataFormat(channel, format);
    WPADSetAutoSamplingBuf(channel, c.mpStatusIn, Controller::mRingBufferSize);
    // Reading starts from the current position, so entries already in the ring are not digested.
    c.mAsyncLastIdx = s32(WPADGetLatestIndexInBuf(channel));
    WPADGetAccGravityUnit(channel, 0, &c.mRemoteGravity);
    // Only the nunchuk brings a second accelerometer, which needs its own unit before Normalise
    // can scale it.
    if (type == kControllerNunchuk) WPADGetAccGravityUnit(channel, 1, &c.mNunchuckGravity);
    // Without a ring this stays false, and Update goes on skipping the channel.
    c.mbAsyncInited = c.mpStatusIn != nullptr;
    c.mControllerType = type;
}

// Handles a remote appearing or leaving. On connection the channel is set up as a bare remote
// straight away; an extension comes in separately through ExtensionCallback, which reconfigures
// it. A reason other than WPAD_CONNECT is passed to the game as not connected.
void InputMan::ConnectCallback(s32 channel, s32 reason) {
    if (channel < 0 || channel >= s32(kNumChannels)) return;
    Controller& c = mController[channel];
    if (reason == WPAD_CONNECT) {
        c.mControllerType = kControllerRemote;
        WPADSetExtensionCallback(channel, ExtensionCallbackStatic);
        WPADGetAddress(channel, c.mMACAddress);
        WPADControlDpd(channel, WPAD_DPD_EXPANDED, nullptr);
        ConfirmMode(channel, WPAD_FMT_CORE_ACC_DPD, kControllerRemote);
    } else if (reason == WPAD_DISCONNECT) {
        c.Reset();
    }
    bool connected = reason == WPAD_CONNECT;
    if (mpDeviceChangeCallback) mpDeviceChangeCallback(&c, connected, mpDeviceChangeContext);
    // The mouse is announced only when its availability changes, and the flag is written first so
    // that the receiver already sees the new state.
    if (mMouse[channel].mbAvailable != connected) {
        mMouse[channel].mbAvailable = connected;
        if (mpDeviceChangeCallback)
            mpDeviceChangeCallback(&mMouse[channel], connected, mpDeviceChangeContext);
    }
}

// Resets first to drop the old type and stop ring reading, because entries in one layout would be
// misread as another. The pointer commands then lead, through their callbacks, to ConfirmMode,
// which resumes reading with the matching format and type.
void InputMan::ExtensionCallback(s32 channel, s32 result) {
    if (channel < 0 || channel >= s32(kNumChannels)) return;
    Controller& c = mController[channel];
    c.Reset();
    u32 format = WPADGetDataFormat(channel);
    switch (result) {
    case WPAD_DEV_CORE:
    case WPAD_DEV_NOT_SUPPORTED:
    case WPAD_DEV_FUTURE:
        if (format == WPAD_FMT_CORE_ACC_DPD)
            WPADControlDpd(channel, WPAD_DPD_EXPANDED, CoreDPDExpCallbackStatic);
        else
            WPADControlDpd(channel, WPAD_DPD_OFF, CoreDPDOffCallbackStatic);
        OSReport("InputMan::ExtensionCallback: Extension removed, Channel: %d\n", channel);
        break;
    case WPAD_DEV_FREESTYLE:
        OSReport("InputMan::ExtensionCallback: Recognized nunchuk, Channel: %d\n", channel);
        if (format == WPAD_FMT_FREESTYLE_ACC_DPD)
            WPADControlDpd(channel, WPAD_DPD_STANDARD, NunchukDPDStdCallbackStatic);
        else
            WPADControlDpd(channel, WPAD_DPD_OFF, NunchukDPDOffCallbackStatic);
        break;
    case WPAD_DEV_CLASSIC:
        OSReport("InputMan::ExtensionCallback: Recognized classic, Channel: %d\n", channel);
        if (format == WPAD_FMT_CLASSIC_ACC_DPD)
            WPADControlDpd(channel, WPAD_DPD_STANDARD, ClassicDPDStdCallbackStatic);
        else
            WPADControlDpd(channel, WPAD_DPD_OFF, ClassicDPDOffCallbackStatic);
        break;
    // No pointer command is sent here, so the channel stays reset until another callback sets it
    // up.
    case WPAD_DEV_INITIALIZING:
        OSReport("InputMan::ExtensionCallback: Initializing extension, Channel: %d\n", channel);
        break;
    // A result that fits none of the cases above cuts the remote off.
    default:
        WPADDisconnect(channel);
        break;
    }
    if (mpDeviceChangeCallback) mpDeviceChangeCallback(&c, true, mpDeviceChangeContext);
}

// Keeps the recorded weight and the three filters in step; mDPDPosFilter keeps its own weight. The
// channel is not checked here, so callers must do it, as both dead-zone callbacks do.
void InputMan::SetSmoothingWeight(u32 channel, f32 weight) {
    mWeightForRunningAvgInstances[channel] = weight;
    Controller& c = mController[channel];
    c.mPosHistory.SetWeight(weight);
    c.mPosHistoryFiltered.SetWeight(weight);
    c.mIntention.SetWeight(weight);
}

// ---------------------------------------------------------------- statics
namespace {
// Guards the static callbacks against a call with no manager, or with a channel that has no
// Controller behind it.
bool ValidChannel(s32 channel) {
    return InputMan::mpInstance && channel >= 0 && channel < s32(InputMan::kNumChannels);
}
} // namespace

void InputMan::ConnectCallbackStatic(s32 channel, s32 reason) {
    if (ValidChannel(channel)) mpInstance->ConnectCallback(channel, reason);
}
void InputMan::ExtensionCallbackStatic(s32 channel, s32 result) {
    if (ValidChannel(channel)) mpInstance->ExtensionCallback(channel, result);
}
// Middle link of the chain: once the pointer is confirmed off, the wanted mode is requested. On an
// error the chain ends here.
void InputMan::CoreDPDOffCallbackStatic(s32 channel, s32 result) {
    if (ValidChannel(channel) && result == WPAD_ERR_NONE)
        WPADControlDpd(channel, WPAD_DPD_EXPANDED, CoreDPDExpCallbackStatic);
}
// Success sets up format, ring and type. Busy leaves a flag that makes a later Update send the
// command again; other results change nothing.
void InputMan::CoreDPDExpCallbackStatic(s32 channel, s32 result) {
    if (!ValidChannel(channel)) return;
    if (result == WPAD_ERR_NONE) mpInstance->ConfirmMode(channel, WPAD_FMT_CORE_ACC_DPD, kControllerRemote);
    if (result == WPAD_ERR_BUSY) mpInstance->mController[channel].mbWantsCoreDPDExp = true;
}
void InputMan::NunchukDPDOffCallbackStatic(s32 channel, s32 result) {
    if (ValidChannel(channel) && result == WPAD_ERR_NONE)
        WPADControlDpd(channel, WPAD_DPD_STANDARD, NunchukDPDStdCallbackStatic);
}
// Follows the same rules as the bare remote, but confirms the nunchuk format and type, so entries
// are then read through mpStatusInFS.
void InputMan::NunchukDPDStdCallbackStatic(s32 channel, s32 result) {
    if (!ValidChannel(channel)) return;
    if (result == WPAD_ERR_NONE)
        mpInstance->ConfirmMode(channel, WPAD_FMT_FREESTYLE_ACC_DPD, kControllerNunchuk);
    if (result == WPAD_ERR_BUSY) mpInstance->mController[channel].mbWantsNunchukDPDStd = true;
}
void InputMan::ClassicDPDOffCallbackStatic(s32 channel, s32 result) {
    if (ValidChannel(channel) && result == WPAD_ERR_NONE)
        WPADControlDpd(channel, WPAD_DPD_STANDARD, ClassicDPDStdCallbackStatic);
}
// The classic's version; entries are then read through mpStatusInCL.
void InputMan::ClassicDPDStdCallbackStatic(s32 channel, s32 result) {
    if (!ValidChannel(channel)) return;
    if (result == WPAD_ERR_NONE)
        mpInstance->ConfirmMode(channel, WPAD_FMT_CLASSIC_ACC_DPD, kControllerClassic);
    if (result == WPAD_ERR_BUSY) mpInstance->mController[channel].mbWantsClassicDPDStd = true;
}
// Success needs no further work, so only a busy library is acted on.
void InputMan::TurnOffDPDCallbackStatic(s32 channel, s32 result) {
    if (ValidChannel(channel) && result == WPAD_ERR_BUSY)
        mpInstance->mController[channel].mbWantsDPDOff = true;
}
// A result of 0 starts the next sync at once; other results let the cycle end.
void InputMan::SyncCallbackStatic(s32 result, s32) {
    if (result == 0) WPADStartSyncDevice();
}
void InputMan::SyncSimpleCallbackStatic(s32 result, s32) {
    if (result == 0) WPADStartSimpleSync();
}
void InputMan::ClearAllDevicesCallbackStatic(s32 result) {
    if (result == 0) WPADStartClearDevice();
}

// The smoothing weight falls while the pointer rests in its dead zone and
// rises while it moves, within its two bounds.
void InputMan::OnInsideDeadZoneCallbackStatic(u32 channel) {
    InputMan* man = mpInstance;
    if (!man || channel >= kNumChannels) return;
    f32 w = man->mWeightForRunningAvgInstances[channel];
    if (w <= man->mWeightForRunningAvgEnterDeadZone) return;
    // With the constructor's values, sinking from 0.29 to 0.05 takes about 240 resting ticks of
    // 0.001, while climbing back takes 7 moving ticks of 0.037. The pointer therefore reacts
    // quickly and settles slowly.
    w -= man->mWeightForRunningAvgEnterAcc;
    if (w < man->mWeightForRunningAvgEnterDeadZone) w = man->mWeightForRunningAvgEnterDeadZone;
    man->SetSmoothingWeight(channel, w);
}
void InputMan::OnOutsideDeadZoneCallbackStatic(u32 channel) {
    InputMan* man = mpInstance;
    if (!man || channel >= kNumChannels) return;
    f32 w = man->mWeightForRunningAvgInstances[channel];
    if (w >= man->mWeightForRunningAvgExitDeadZone) return;
    w += man->mWeightForRunningAvgExitAcc;
    // The last step would overshoot: seven steps from 0.05 give 0.309, which is cut to 0.29.
    if (w > man->mWeightForRunningAvgExitDeadZone) w = man->mWeightForRunningAvgExitDeadZone;
    man->SetSmoothingWeight(channel, w);
}

} // namespace Input
} // namespace Zo
