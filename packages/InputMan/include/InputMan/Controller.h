// One remote channel: digests, once per frame, the statuses the remote
// library sampled since the last frame into 63 input values, change flags,
// the latest status and the pointer state; also holds the pad status of the
// port with the same index.
#pragma once

#include "InputMan/Filters.h"
#include "pad.h"
#include "wpad.h"

namespace Zo {
namespace Input {

class InputMan;

enum DeviceType : u32 {
    kDeviceTypeNone = 0,
    kDeviceTypeController = 1,
    kDeviceTypeMouse = 2,
    kDeviceTypeKeyboard = 4,
    kDeviceTypeAny = 7,
};

struct DeviceInfo {
    DeviceType mType = kDeviceTypeNone;
    u32 mSubType = 0;
    u32 mIndex = 0;
};

class Device {
  public:
    virtual ~Device() {}
    virtual void GetDeviceInfo(DeviceInfo& info) const = 0;
    virtual bool IsAvailable() const = 0;
};

// The three status layouts of the remote library in one record.
union WPadAllStatus {
    WPADStatus core;
    WPADFSStatus fs;
    WPADCLStatus cl;
};

enum eBatteryStatus : u32 { kBatteryStatusUnknown = 3 };

// Controller types as the remote library codes them.
enum : u32 {
    kControllerRemote = 0,
    kControllerNunchuk = 1,
    kControllerClassic = 2,
    kControllerNone = 253,
    kControllerUnset = 255,
};

// Input codes: 2000 + index into mState.
enum : u32 {
    kInputCodeFirst = 2000,
    kNumInputValues = 63,
    kInputNunchukStickX = 2000,
    kInputNunchukStickY = 2001,
    kInputDPDX = 2002,
    kInputDPDY = 2003,
    kInputDPDDistance = 2004,
    kInputDPDRoll = 2005,
};

class Controller : public Device {
  public:
    static const u32 mRingBufferSize = WPAD_SAMPLING_RING_LENGTH;
    static const SensorBarTuner mSensorBarAboveTuner;
    static const SensorBarTuner mSensorBarBelowTuner;

    Controller();
    ~Controller() override {}

    void GetDeviceInfo(DeviceInfo& info) const override;
    bool IsAvailable() const override;
    bool IsGCAvailable() const;

    void Reset();
    void Update();
    f32 GetInputValue(u32 code, bool binary) const;

    // Pointer stages, public for their tests.
    s32 GetDPDMidpoint(const cVector& acc, f32 prevRoll, const WPADStatus& status, cVector* midpoint,
                       MidpointState* state);
    f32 CalcDPDRoll(const cVector& acc, s32 numPoints, s32 prevNumPoints, const WPADStatus& status,
                    f32* prevRoll);
    cVector CalcDPDPos(const cVector& midpoint, f32 dpdRoll);

    WPadAllStatus mNewStatusData[mRingBufferSize];
    u32 mNumNewStatus;
    cVector mNewAccRemote[mRingBufferSize];
    cVector mNewAccNunchuk[mRingBufferSize];
    u32 mNumNewAccNunchuk;
    cVector mNewDPDPos[mRingBufferSize];
    u32 mNumNewDPDPos;
    f32 mNewDPDDist[mRingBufferSize];
    u32 mNumNewDPDDist;
    f32 mNewDPDRoll[mRingBufferSize];
    u32 mNumNewDPDRoll;
    s32 mNewNumDPDPoints[mRingBufferSize];
    u8 mMACAddress[6];
    InputMan* mpInputMan;
    u32 mnIndex;
    f32 mState[kNumInputValues];
    u64 mInputNewBitset;
    s32 mAsyncLastIdx;
    MidpointState mAsyncMidpointState;
    cVector mGrav;
    cVector mCurAccRemote;
    cVector mCurAccNunchuk;
    u32 mControllerType;
    u8* mpStatusIn;
    WPADStatus* mpStatusInCore;
    WPADFSStatus* mpStatusInFS;
    WPADCLStatus* mpStatusInCL;
    WPadAllStatus mStatusOut;
    s32 mDPDNumPoints;
    s32 mPrevDPDNumPoints;
    cVector mLastValidDPDPos;
    f32 mLastValidDPDDist;
    WPADAcc mRemoteGravity;
    WPADAcc mNunchuckGravity;
    WeightedRunningAvg<cVector, 32> mPosHistory;
    WeightedRunningAvg<cVector, 32> mPosHistoryFiltered;
    WeightedRunningAvg<cVector, 32> mAccHistory;
    DPDPosFilter mDPDPosFilter;
    PadIntention mIntention;
    bool mbEnableIntention;
    f32 mDPDRoll;
    bool mbNoPointsHaveDPD;
    bool mbAsyncInited;
    bool mbWantsDPDOff;
    bool mbWantsCoreDPDExp;
    bool mbWantsNunchukDPDStd;
    bool mbWantsClassicDPDStd;
    bool mbWantsRollFix;
    f32 mfLastNewNunchukX, mfLastNewNunchukY;
    f32 mfLastNewDPDX, mfLastNewDPDY, mfLastNewDPDDistance;
    s32 mDPDNumPacketsToProcess;
    eBatteryStatus mBatteryStatus;
    PADStatus mGCPadData;

  private:
    void ProcessWPADStatus(u32 index, WPadAllStatus* status);
    void ProcessFinalPacket(s32 prevNumDPDPoints, s32 numDPDPoints, const cVector& prevDPDPos,
                            const cVector& curDPDPos, f32 prevDPDDist, f32 curDPDDist,
                            const WPadAllStatus& curStatus, f32 curRoll);
    void ClearLists();
};

// Devices of the package's other platforms: a mouse follows its remote, a
// keyboard is never there.
class Mouse : public Device {
  public:
    void GetDeviceInfo(DeviceInfo& info) const override;
    bool IsAvailable() const override { return mbAvailable; }
    u32 mnIndex = 0;
    bool mbAvailable = false;
    s32 mX = 0, mY = 0;
};

class Keyboard : public Device {
  public:
    void GetDeviceInfo(DeviceInfo& info) const override;
    bool IsAvailable() const override { return false; }
    u32 mnIndex = 0;
};

} // namespace Input
} // namespace Zo
