// The controller manager: owns the remote and pad libraries for the game,
// answers the remote library's connection, extension and pointer-mode
// callbacks, reads the pads and lets each controller digest its statuses once
// per frame.
#pragma once

#include "InputMan/Controller.h"
#include "coreallocator/icoreallocator.h"

namespace Zo {
namespace Input {

struct FeedbackRecord {
    u32 mIndex = 0;
    u32 mFrame = 0;
    u32 mMotorOnCount = 0;
    u32 mMotorTotalCount = 0;
    bool mbMotorOn = false;
    f32 mStrength = 0.0f;
};

// Runs inside the remote library's connection and extension callbacks, not from PollDevices. The
// device pointer leads into the manager's own arrays, so the receiver must not free it, and
// context comes back exactly as registered.
typedef void (*DeviceChangeCallback)(Device* device, bool connected, void* context);

// The library's callbacks carry no context argument, so the static methods reach the manager
// through mpInstance. That allows one active manager at a time.
class InputMan {
  public:
    // Tunable fields for SetOption.
    enum Option : u32 {
        kOptionNoiseThreshold,
        kOptionBinaryThreshold,
        kOptionAutomaticPollingRateMS,
        kOptionLogLevel,
        kOptionIgnoreStickDeadZone,
        kOptionEnableBatteryCheck,
        kOptionDisableInterrupts,
        kOptionKPADCoordinates,
        kOptionBalanceBoardWeight,
        kOptionFakeControllerCount,
    };

    static const u32 kNumChannels = WPAD_MAX_CONTROLLERS;
    static InputMan* mpInstance;

    InputMan();
    virtual ~InputMan();
    virtual bool Init(Zo::Allocator::ICoreAllocator* allocator);
    virtual bool Shutdown();

    void PollDevices();
    void UpdateGCController();
    Device* GetDevice(DeviceType type, u32 index);
    // Takes effect with the next packet digested. Both scales must be nonzero, because
    // ProcessFinalPacket divides the new positions by them.
    void SetDPDParameters(const DPDParameters& params) { mDPDParameters = params; }
    // False for an option it does not know.
    bool SetOption(Option option, f32 value);
    void TurnOnDPD(s32 channel);
    void TurnOffDPD(s32 channel);
    // Replaces the previous callback; a null cb turns the notifications off.
    void SetDeviceChangeCallback(DeviceChangeCallback cb, void* context) {
        mpDeviceChangeCallback = cb;
        mpDeviceChangeContext = context;
    }

    // Remote library callbacks.
    static void ConnectCallbackStatic(s32 channel, s32 reason);
    static void ExtensionCallbackStatic(s32 channel, s32 result);
    static void CoreDPDOffCallbackStatic(s32 channel, s32 result);
    static void CoreDPDExpCallbackStatic(s32 channel, s32 result);
    static void NunchukDPDOffCallbackStatic(s32 channel, s32 result);
    static void NunchukDPDStdCallbackStatic(s32 channel, s32 result);
    static void ClassicDPDOffCallbackStatic(s32 channel, s32 result);
    static void ClassicDPDStdCallbackStatic(s32 channel, s32 result);
    static void TurnOffDPDCallbackStatic(s32 channel, s32 result);
    static void SyncCallbackStatic(s32 result, s32 num);
    static void SyncSimpleCallbackStatic(s32 result, s32 num);
    static void ClearAllDevicesCallbackStatic(s32 result);
    static void OnInsideDeadZoneCallbackStatic(u32 channel);
    static void OnOutsideDeadZoneCallbackStatic(u32 channel);
    static void* HostWPADAlloc(u32 size);
    static u8 HostWPADFree(void* ptr);

    void ConnectCallback(s32 channel, s32 reason);
    void ExtensionCallback(s32 channel, s32 result);
    // Confirms a pointer mode: data format, sampling ring, gravity units, type.
    void ConfirmMode(s32 channel, u32 format, u32 type);
    void SetSmoothingWeight(u32 channel, f32 weight);

    bool mbInitialized;
    u8 mFakeControllerCount;
    bool mbFakeControllerEnumerated;
    f32 mfNoiseThreshold;
    f32 mfBinaryThreshold;
    f32 mfAutomaticPollingRateMS;
    s32 mnLogLevel;
    // Written by ProcessWPADStatus to match the stick clamp mode and read by ProcessFinalPacket;
    // one value serves all channels.
    f32 mfNunchukStickMultiplier;
    f32 mfClassicStickMultiplier;
    bool mbIgnoreStickDeadZone;
    bool mbEnableBatteryCheck;
    bool mbSensorBarAbove;
    // While set, Controller::Update disables interrupts around its pointer commands and its read
    // of the latest ring index.
    bool mbDisableInterrupts;
    bool mbKPADCoordinates;
    bool mbBalanceBoardWeight;
    Zo::Allocator::ICoreAllocator* mpCoreAllocatorMEM2;
    DPDParameters mDPDParameters;
    // The index is the remote's channel. UpdateGCController also uses it as the pad port, so one
    // Controller carries both readings.
    Controller mController[kNumChannels];
    Mouse mMouse[kNumChannels];
    Keyboard mKeyboard[kNumChannels];
    FeedbackRecord mFeedback[kNumChannels];
    // Current smoothing weight of each channel, kept by SetSmoothingWeight in step with the three
    // filters that use it.
    f32 mWeightForRunningAvgInstances[kNumChannels];
    DeviceChangeCallback mpDeviceChangeCallback;
    void* mpDeviceChangeContext;
    // Bounds and steps of the smoothing weight: it sinks to EnterDeadZone by EnterAcc per resting
    // tick and climbs to ExitDeadZone by ExitAcc per moving tick.
    f32 mWeightForRunningAvgEnterDeadZone;
    f32 mWeightForRunningAvgExitDeadZone;
    f32 mWeightForRunningAvgEnterAcc;
    f32 mWeightForRunningAvgExitAcc;
    // Ports waiting for a PADReset, one bit each, counted down from PAD_CHAN0_BIT. A set bit also
    // freezes that port's mGCPadData.
    u32 mResetReq;
};

// Bytes of one controller's sampling ring.
constexpr u32 kControllerRingBytes = Controller::mRingBufferSize * WPAD_STATUS_RING_ENTRY_SIZE;

} // namespace Input
} // namespace Zo
