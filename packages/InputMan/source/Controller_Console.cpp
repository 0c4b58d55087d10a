// Controller model and pointer processing: the per-frame digest of sampled
// remote statuses, the pointer midpoint, roll, position and distance, and
// the adaptive filters that smooth the pointer.
#include "InputMan/InputMan.h"
#include "os.h"

#include <cmath>
#include <cstring>

namespace Zo {
namespace Input {

namespace {
constexpr f32 kPi = 3.14159265f;
constexpr f32 kTwoPi = 6.2831853f;
// Distance numerator: 1024 x 0.125 / tan(0.36651906), exactly.
const f32 kDistanceScale = f32(1024.0 * 0.125 / std::tan(0.36651906));

// Without a manager the answer is false, so interrupts are left alone.
bool InterruptsOff(const InputMan* man) {
    return man && man->mbDisableInterrupts;
}

// Brings an angle within pi of a reference, then into (-2pi, 2pi).
f32 WrapNear(f32 a, f32 ref) {
    // Example: 3.0 with a reference of -3.0 is 6.0 away, so one turn comes off and the angle
    // becomes about -3.28.
    for (int i = 0; i < 8 && a - ref >= kPi; i++)
        a -= kTwoPi;
    for (int i = 0; i < 8 && a - ref <= -kPi; i++)
        a += kTwoPi;
    // The range wins over nearness: with a reference of 6.0, an angle of 0.5 first becomes 6.78
    // and then returns to 0.5.
    while (a >= kTwoPi)
        a -= kTwoPi;
    while (a <= -kTwoPi)
        a += kTwoPi;
    return a;
}

f32 Clamp(f32 v, f32 lo, f32 hi) {
    return v < lo ? lo : v > hi ? hi : v;
}
} // namespace

f32 cVector::Length() const {
    return std::sqrt(x * x + y * y + z * z);
}

// ---------------------------------------------------------------- filters
s32 AccRollToQuadrant(f32 a) {
    // Expects an angle inside one full turn either way, as WrapNear returns. Positive angles give
    // 1 to 4 and negative ones -4 to -1, so the absolute value names the same quadrant for both:
    // 5.5 gives 4, and -0.78, the same direction, gives -4.
    if (a >= 0.0f) {
        if (a < 1.570796f) return 1;
        if (a < 3.141592f) return 2;
        if (a < 4.712388f) return 3;
        return 4;
    }
    if (a > -1.570796f) return -4;
    if (a > -3.141592f) return -3;
    if (a > -4.712388f) return -2;
    return -1;
}

// Detects whether the pointer rests or moves. Each tick adds the sample and ends in one of four
// optional callbacks: inside, exit, outside or enter. The two states use different tests: leaving
// compares the average with the resting point, while entering needs the stored samples to lie
// close together.
template <> void ValFilter<cVector, 16>::Tick(const cVector& v) {
    this->Add(v);
    cVector a = this->Average();
    a = cVector(std::trunc(a.x), std::trunc(a.y), std::trunc(a.z));
    if (m_bInsideDZ) {
        cVector d = this->m_DefaultValue - a;
        f32 c[3] = {d.x, d.y, d.z};
        bool zero = true;
        for (f32& e : c) {
            // Shrinks the offset toward zero by the threshold, so only the part sticking out
            // remains. With a threshold of 3, an offset of 5 leaves 2 and means movement, while an
            // offset of 2 leaves 0.
            if (e > m_ExitDZThreshold)
                e -= m_ExitDZThreshold;
            else if (e < -m_ExitDZThreshold)
                e += m_ExitDZThreshold;
            else
                e = 0.0f;
            if (e != 0.0f) zero = false;
        }
        if (zero) {
            if (m_InsideResult) m_InsideResult(m_CallbackChannel);
            return;
        }
        // Leaving restarts the ring from the current sample, so old resting samples cannot count
        // toward the next entry test.
        this->Clear();
        this->Add(v);
        this->m_DefaultValue = v;
        m_bInsideDZ = false;
        if (m_ExitResult) m_ExitResult(m_CallbackChannel);
        return;
    }
    // The ring holds at most 15 of its 16 entries: full means as many as it
    // can hold.
    u32 n = this->Count();
    // With m_MinPercentFull at 1.0, as the Controller constructor sets it, 15 entries are needed;
    // a lower share would let a shorter pause pass for rest.
    bool full = f32(n) >= this->m_MinPercentFull * f32(16 - 1);
    if (full && n > 0) {
        f32 minX = this->Entry(0).x, maxX = minX, minY = this->Entry(0).y, maxY = minY;
        for (u32 i = 1; i < n; i++) {
            const cVector& e = this->Entry(i);
            minX = e.x < minX ? e.x : minX;
            maxX = e.x > maxX ? e.x : maxX;
            minY = e.y < minY ? e.y : minY;
            maxY = e.y > maxY ? e.y : maxY;
        }
        // Resting means that the bounding box of the stored samples is no wider and no taller than
        // the threshold. Unlike the exit test, this one ignores z.
        if (maxX - minX <= m_EnterDZThreshold && maxY - minY <= m_EnterDZThreshold) {
            this->Clear();
            this->Add(v);
            // The newest sample, not the average, becomes the resting point that later averages
            // are measured against.
            this->m_DefaultValue = v;
            m_bInsideDZ = true;
            if (m_EnterResult) m_EnterResult(m_CallbackChannel);
            return;
        }
    }
    if (m_OutsideResult) m_OutsideResult(m_CallbackChannel);
}

const cVector PadIntention::mDPDPosScale(1.0f, 1.0f, 0.0f);
const f32 PadIntention::mDPDDistScale = 350.0f;
const f32 PadIntention::mPosZeroTolerance = 1.0f / 65536.0f;
// Applied after scaling, so a raw distance change of up to about 0.044 counts as none.
const f32 PadIntention::mDistZeroTolerance = 15.5f;
const f32 PadIntention::mPosDistTolerance = 5.0f;

PadIntention::PadIntention() {
    mCurPosScale.m_DefaultValue = 1.0f;
    mCurDistScale.m_DefaultValue = 1.0f;
}

// Weighs a movement in position against one in distance. Each gets a share from 0 to 1, the shares
// are averaged over time, and the averaged shares scale what is added to the results. Either
// result pointer may be null; the averages advance all the same.
void PadIntention::Update(const cVector& deltaPos, f32 deltaDist, cVector* resultPos, f32* resultDist) {
    cVector scaled(deltaPos.x * mDPDPosScale.x, deltaPos.y * mDPDPosScale.y, deltaPos.z * mDPDPosScale.z);
    f32 p = scaled.Length();
    f32 dd = deltaDist * mDPDDistScale;
    f32 posShare = 1.0f, distShare = 1.0f;
    if (std::fabs(p) <= mPosZeroTolerance) posShare = 0.0f;
    if (std::fabs(dd) <= mDistZeroTolerance) distShare = 0.0f;
    // The shares are split only when both changes are real and clearly unequal. For p = 10 and dd
    // = 40 the position gets 10 / 40 = 0.25 and the distance 0.75; for 10 and 12 the gap is within
    // 5 and both keep 1.
    if (posShare != 0.0f && distShare != 0.0f && std::fabs(p - dd) > mPosDistTolerance) {
        posShare = std::fmin(std::fabs(p) / std::fabs(dd), 1.0f);
        distShare = 1.0f - posShare;
    }
    mCurPosScale.Add(posShare);
    mCurDistScale.Add(distShare);
    if (resultPos) *resultPos = *resultPos + deltaPos * mCurPosScale.Average();
    if (resultDist) *resultDist += deltaDist * mCurDistScale.Average();
}

// ---------------------------------------------------------------- controller
const SensorBarTuner Controller::mSensorBarAboveTuner = {1.6f, 1.6f,  0.75f, 0.75f, 0.5f, 0.3f,
                                                         true, -0.5f, 1.5f,  -0.5f, 1.5f};
// CalcDPDPos also falls back to this set when the controller has no manager.
const SensorBarTuner Controller::mSensorBarBelowTuner = {1.3f, 1.3f,  0.75f, 0.75f, 0.5f, 0.5f,
                                                         true, -0.5f, 1.5f,  -0.5f, 1.5f};

// mpStatusIn and mpInputMan must be null before Reset runs, or it would clear a ring and register
// a library callback; InputMan::Init sets up both later. The last-new values of -1000 lie far from
// normal readings, so the first reading counts as new.
Controller::Controller()
    : mNumNewStatus(0), mNumNewAccNunchuk(0), mNumNewDPDPos(0), mNumNewDPDDist(0), mNumNewDPDRoll(0),
      mMACAddress(), mpInputMan(nullptr), mnIndex(0), mState(), mInputNewBitset(0), mAsyncLastIdx(0),
      mControllerType(kControllerUnset), mpStatusIn(nullptr), mpStatusInCore(nullptr), mpStatusInFS(nullptr),
      mpStatusInCL(nullptr), mStatusOut(), mDPDNumPoints(0), mPrevDPDNumPoints(0), mLastValidDPDDist(-1.0f),
      mRemoteGravity(), mNunchuckGravity(), mbEnableIntention(true), mDPDRoll(0.0f), mbNoPointsHaveDPD(true),
      mbAsyncInited(false), mbWantsDPDOff(false), mbWantsCoreDPDExp(false), mbWantsNunchukDPDStd(false),
      mbWantsClassicDPDStd(false), mbWantsRollFix(false), mfLastNewNunchukX(-1000.0f),
      mfLastNewNunchukY(-1000.0f), mfLastNewDPDX(-1000.0f), mfLastNewDPDY(-1000.0f),
      mfLastNewDPDDistance(-1000.0f), mDPDNumPacketsToProcess(3), mBatteryStatus(kBatteryStatusUnknown),
      mGCPadData() {
    mPosHistory.SetWeight(1.0f);
    mPosHistoryFiltered.SetWeight(1.0f);
    mAccHistory.SetWeight(0.2f);
    mDPDPosFilter.SetWeight(1.0f);
    mDPDPosFilter.m_MinPercentFull = 1.0f;
    Reset();
}

// Only the counts are cleared. Old entries stay in the arrays and must not be read past the
// counts.
void Controller::ClearLists() {
    mNumNewStatus = mNumNewAccNunchuk = mNumNewDPDPos = mNumNewDPDDist = mNumNewDPDRoll = 0;
}

// Returns the controller to its unconnected state. It runs from the constructor, from Init, on a
// disconnect and on each extension change. The ring is zeroed but keeps its allocation, and the
// pointer filters keep their histories.
void Controller::Reset() {
    mRemoteGravity = WPADAcc{};
    mNunchuckGravity = WPADAcc{};
    // Stops Update from reading the ring until ConfirmMode has registered it again.
    mbAsyncInited = false;
    mAsyncLastIdx = 0;
    std::memset(mMACAddress, 0, sizeof mMACAddress);
    mLastValidDPDPos = cVector();
    mLastValidDPDDist = -1.0f;
    std::memset(mState, 0, sizeof mState);
    mInputNewBitset = 0;
    mGCPadData = PADStatus{};
    // A zeroed status alone would pass for a working pad, since PAD_ERR_NONE is 0.
    mGCPadData.err = PAD_ERR_NO_CONTROLLER;
    if (mpStatusIn) std::memset(mpStatusIn, 0, kControllerRingBytes);
    mStatusOut = WPadAllStatus{};
    mDPDRoll = 0.0f;
    mCurAccRemote = cVector();
    mCurAccNunchuk = cVector();
    ClearLists();
    mBatteryStatus = kBatteryStatusUnknown;
    mbNoPointsHaveDPD = true;
    mControllerType = kControllerNone;
    // Needs mnIndex to be set already, because the callback is registered per channel.
    if (mpInputMan) WPADSetConnectCallback(s32(mnIndex), InputMan::ConnectCallbackStatic);
}

// A transfer error keeps the device available instead of dropping it for one lost reading. Fake
// controllers need no remote: a count of 2 makes channels 0 and 1 available. Otherwise both a
// controller type and an error-free last status are required.
bool Controller::IsAvailable() const {
    if (mStatusOut.core.err == WPAD_ERR_TRANSFER) return true;
    if (mpInputMan && mnIndex < mpInputMan->mFakeControllerCount) return true;
    return mControllerType != kControllerNone && mStatusOut.core.err == WPAD_ERR_NONE;
}

bool Controller::IsGCAvailable() const {
    return mGCPadData.err == PAD_ERR_NONE || mGCPadData.err == PAD_ERR_TRANSFER;
}

void Controller::GetDeviceInfo(DeviceInfo& info) const {
    info.mType = kDeviceTypeController;
    // Whatever is neither nunchuk nor classic reports 7, including a channel with no controller.
    info.mSubType = mControllerType == kControllerNunchuk ? 8 : mControllerType == kControllerClassic ? 9 : 7;
    info.mIndex = mnIndex;
}

f32 Controller::GetInputValue(u32 code, bool binary) const {
    // Codes start at kInputCodeFirst while mState starts at 0; a code outside the range reads as
    // 0.
    if (code < kInputCodeFirst || code >= kInputCodeFirst + kNumInputValues) return 0.0f;
    f32 v = mState[code - kInputCodeFirst];
    if (!binary) return v;
    f32 threshold = mpInputMan ? mpInputMan->mfBinaryThreshold : 0.5f;
    // The magnitude is compared, so a stick at -0.7 counts as pressed with a threshold of 0.5.
    return std::fabs(v) >= threshold ? 1.0f : 0.0f;
}

// Copies one ring entry into a common status. The ring holds entries in the layout of the active
// data format, so mControllerType must match that format; it picks both the typed view and the
// entry size. Later steps read core whatever the type, relying on it overlaying the front of fs
// and cl.
void Controller::ProcessWPADStatus(u32 index, WPadAllStatus* status) {
    InputMan* man = mpInputMan;
    switch (mControllerType) {
    case kControllerRemote:
        *status = WPadAllStatus{};
        status->core = mpStatusInCore[index];
        break;
    case kControllerNunchuk:
        *status = WPadAllStatus{};
        status->fs = mpStatusInFS[index];
        WPADClampStick(s32(mnIndex), &status->core,
                       man && man->mbIgnoreStickDeadZone ? WPAD_STICK_CLAMP_NO_DEAD_ZONE
                                                         : WPAD_STICK_CLAMP_WITH_DEAD_ZONE);
        // The divisor must follow the clamp mode chosen above: a stick value of 56 becomes 1.0
        // with the dead zone on and about 0.75 with it ignored.
        if (man) man->mfNunchukStickMultiplier = man->mbIgnoreStickDeadZone ? 1.0f / 75.0f : 1.0f / 56.0f;
        break;
    case kControllerClassic:
        status->cl = mpStatusInCL[index];
        WPADClampStick(s32(mnIndex), &status->core,
                       man && man->mbIgnoreStickDeadZone ? WPAD_STICK_CLAMP_NO_DEAD_ZONE
                                                         : WPAD_STICK_CLAMP_WITH_DEAD_ZONE);
        // The same pairing for the classic's sticks: 248 becomes 1.0 with the dead zone on and
        // about 0.77 with it ignored.
        if (man) man->mfClassicStickMultiplier = man->mbIgnoreStickDeadZone ? 1.0f / 322.0f : 1.0f / 248.0f;
        break;
    // The error set here makes Update skip the entry.
    default:
        *status = WPadAllStatus{};
        status->core.err = WPAD_ERR_NO_CONTROLLER;
        break;
    }
}

namespace {
// Divides raw counts by the count for one g on each axis. A zero unit, as Reset leaves it until
// ConfirmMode reads the real one, gives 0 instead of a division by zero. The KPAD order is (-x,
// -z, y), so one g on raw z becomes (0, -1, 0).
cVector Normalise(s16 x, s16 y, s16 z, const WPADAcc& g, bool kpad) {
    f32 nx = g.x ? f32(x) / f32(g.x) : 0.0f;
    f32 ny = g.y ? f32(y) / f32(g.y) : 0.0f;
    f32 nz = g.z ? f32(z) / f32(g.z) : 0.0f;
    return kpad ? cVector(-nx, -nz, ny) : cVector(nx, ny, nz);
}
} // namespace

// Finds the point halfway between the two sensor bar spots, estimating what the camera misses, and
// returns how many spots were seen. The state carries the last spot pair and separation from
// packet to packet, so packets must be passed in order.
s32 Controller::GetDPDMidpoint(const cVector& acc, f32 prevRoll, const WPADStatus& status, cVector* midpoint,
                               MidpointState* state) {
    DPDObject pts[WPAD_MAX_DPD_OBJECTS];
    for (s32 i = 0; i < WPAD_MAX_DPD_OBJECTS; i++) {
        pts[i] = status.obj[i];
        // Spots outside the 1024 by 768 field or larger than 50 are made invisible by zeroing
        // their size; the next test asks for a size above 2.
        if (pts[i].size > 50 || pts[i].x < 0 || pts[i].x > 1024 || pts[i].y < 0 || pts[i].y > 768)
            pts[i].size = 0;
    }
    bool c0 = pts[0].size > 2, c1 = pts[1].size > 2;
    s32 x0, y0, x1, y1, result;
    if (c0 && c1) {
        x0 = pts[0].x, y0 = pts[0].y, x1 = pts[1].x, y1 = pts[1].y;
        // Only a packet with both spots updates the separation. It keeps its sign, and the
        // one-spot case below depends on it.
        state->mWidth = x1 - x0;
        state->mHeight = y1 - y0;
        result = 2;
    } else if (c0 || c1) {
        f32 a = WrapNear(std::atan2(acc.x, acc.y), prevRoll);
        s32 q = AccRollToQuadrant(a);
        // The sign tables cancel the signs of cos and sin in each quadrant, so the direction comes
        // from the saved width and height alone. With a width of 200 and a cosine of 1 in
        // magnitude, a first spot at x = 410 puts the second at 610 and the midpoint at 510.
        static const s32 sx[5] = {0, 1, -1, -1, 1};
        static const s32 sy[5] = {0, 1, 1, -1, -1};
        s32 aq = q < 0 ? -q : q;
        f32 dx = f32(sx[aq]) * f32(state->mWidth) * std::cos(a);
        f32 dy = f32(sy[aq]) * f32(state->mHeight) * std::sin(a);
        if (c0) {
            x0 = pts[0].x, y0 = pts[0].y;
            x1 = s32(std::trunc(f32(x0) + dx));
            y1 = s32(std::trunc(f32(y0) + dy));
        } else {
            x1 = pts[1].x, y1 = pts[1].y;
            // The separation runs from spot 0 to spot 1, so it is subtracted when spot 1 is the
            // visible one.
            x0 = s32(std::trunc(f32(x1) - dx));
            y0 = s32(std::trunc(f32(y1) - dy));
        }
        result = 1;
    } else {
        // With no spot in view the last pair is used again, which holds the midpoint still.
        x0 = state->mPrevX[0], y0 = state->mPrevY[0], x1 = state->mPrevX[1], y1 = state->mPrevY[1];
        result = 0;
    }
    *midpoint = cVector(f32(x0 + x1) / 2.0f, f32(y0 + y1) / 2.0f, 0.0f);
    // Estimated spots are saved too, so a following packet without spots continues from the
    // estimate.
    if (result > 0) {
        state->mPrevX[0] = x0, state->mPrevY[0] = y0, state->mPrevX[1] = x1, state->mPrevY[1] = y1;
    }
    return result;
}

// Works out the roll in radians for one packet. Two spots give the angle of a line, steady
// acceleration gives a roll of its own, and the previous roll stands in when neither is usable.
// The result goes back through prevRoll, ready for the next packet, and onto the list of new
// rolls.
f32 Controller::CalcDPDRoll(const cVector& acc, s32 numPoints, s32 prevNumPoints, const WPADStatus& status,
                            f32* prevRoll) {
    bool accValid = false;
    f32 accRoll = 0.0f;
    u32 n = mAccHistory.Count();
    if (n > 0) {
        cVector avg = mAccHistory.Average();
        cVector var;
        for (u32 i = 1; i < n; i++) {
            cVector d = mAccHistory.Entry(i) - avg;
            var = var + cVector(d.x * d.x, d.y * d.y, d.z * d.z);
        }
        var = var * (1.0f / f32(n));
        // Acceleration shows the direction of gravity only while the remote is held steady, so its
        // roll counts only when the recent samples vary little.
        if (var.Length() <= 0.05f) {
            bool kpad = !mpInputMan || mpInputMan->mbKPADCoordinates;
            f32 a = kpad ? acc.x : -acc.x;
            f32 b = kpad ? -acc.y : acc.z;
            if (a != 0.0f && b != 0.0f) {
                accRoll = WrapNear(std::atan2(a, b), *prevRoll);
                accValid = true;
            }
        }
    }
    // After a gap the previous roll may be off by half a turn, so the accelerometer decides the
    // orientation once when both spots return. The request stays pending until a steady reading is
    // available.
    if (prevNumPoints < 2 && numPoints == 2) mbWantsRollFix = true;
    f32 roll;
    if (numPoints == 2) {
        s32 dx = status.obj[0].x - status.obj[1].x;
        s32 dy = status.obj[0].y - status.obj[1].y;
        if (dx == 0 && dy == 0) {
            roll = 0.0f;
        } else {
            // A line looks the same upside down. Making dx nonnegative puts its angle between
            // -pi/2 and pi/2, and the loops below add or remove half turns to come nearest the
            // reference: an angle of 0 with a reference of 3.0 becomes 3.14.
            if (dx < 0) dx = -dx, dy = -dy;
            roll = std::atan2(f32(dy), f32(dx));
            f32 ref = *prevRoll;
            if (mbWantsRollFix && accValid) {
                ref = accRoll;
                mbWantsRollFix = false;
            }
            for (int i = 0; i < 16 && roll - ref > kPi / 2.0f; i++)
                roll -= kPi;
            for (int i = 0; i < 16 && roll - ref < -kPi / 2.0f; i++)
                roll += kPi;
        }
    } else {
        roll = accValid ? accRoll : *prevRoll;
    }
    *prevRoll = roll;
    if (mNumNewDPDRoll < mRingBufferSize) mNewDPDRoll[mNumNewDPDRoll++] = roll;
    return roll;
}

// Turns a midpoint into a smoothed pointer position: centre and flip, rotate against the roll,
// tune for the sensor bar, scale into the pointer rectangle, then filter twice. Each call advances
// both filters, so it must run once per packet and in order.
cVector Controller::CalcDPDPos(const cVector& midpoint, f32 dpdRoll) {
    // Maps 0 to 1024 onto 1 to -1, reversing the axis: 512 gives 0 and 256 gives 0.5.
    f32 nx = 1.0f - 2.0f * midpoint.x / 1024.0f;
    f32 ny = 1.0f - 2.0f * midpoint.y / 768.0f;
    f32 c = std::cos(-dpdRoll), s = std::sin(-dpdRoll);
    f32 X = c * nx - s * ny;
    f32 Y = s * nx + c * ny;
    bool above = mpInputMan && mpInputMan->mbSensorBarAbove;
    const SensorBarTuner& t = above ? mSensorBarAboveTuner : mSensorBarBelowTuner;
    X = X * t.mPreFactorX * t.mScaleX + t.mPostAdjustFactorX;
    Y = Y * t.mPreFactorY * t.mScaleY + t.mPostAdjustFactorY;
    if (t.mbClampRange) {
        X = Clamp(X, t.mClampMinX, t.mClampMaxX);
        Y = Clamp(Y, t.mClampMinY, t.mClampMaxY);
    }
    DPDParameters p = mpInputMan ? mpInputMan->mDPDParameters : DPDParameters();
    // A tuned value of 0.5 lands on the translation itself, and 0 and 1 land one scale to either
    // side of it before the limits apply.
    f32 x = Clamp((2.0f * X - 1.0f) * p.mfDPDScaleX + p.mfDPDTranslationX, p.mfDPDMinX, p.mfDPDMaxX);
    f32 y = Clamp((2.0f * Y - 1.0f) * p.mfDPDScaleY + p.mfDPDTranslationY, p.mfDPDMinY, p.mfDPDMaxY);
    mPosHistory.Add(cVector(x, y, 0.0f));
    cVector A = mPosHistory.Average();
    cVector B = mPosHistoryFiltered.Average();
    f32 d = (A - B).Length();
    // The second stage follows small moves weakly and large ones fully. At a gap of 2 the sample
    // fed in lies 2 / 5, or 40 percent, of the way from B to A; from a gap of 5 on it is A itself.
    if (d < 5.0f)
        mPosHistoryFiltered.Add(B + (A - B) * (d / 5.0f));
    else
        mPosHistoryFiltered.Add(A);
    cVector result = mPosHistoryFiltered.Average();
    if (mNumNewDPDPos < mRingBufferSize) mNewDPDPos[mNumNewDPDPos++] = result;
    return result;
}

// Digests one frame. If no pointer command is pending, it reads the ring entries written since the
// last digest, oldest first, carries roll, position and distance from packet to packet, and lets
// the newest entry set the input state.
void Controller::Update() {
    InputMan* man = mpInputMan;
    s32 chan = s32(mnIndex);
    // One retried pointer command a frame, and nothing else that frame.
    struct Retry {
        bool* flag;
        u32 command;
        WPADCallback cb;
    } retries[] = {
        {&mbWantsDPDOff, WPAD_DPD_OFF, InputMan::TurnOffDPDCallbackStatic},
        {&mbWantsCoreDPDExp, WPAD_DPD_EXPANDED, InputMan::CoreDPDExpCallbackStatic},
        {&mbWantsNunchukDPDStd, WPAD_DPD_STANDARD, InputMan::NunchukDPDStdCallbackStatic},
        {&mbWantsClassicDPDStd, WPAD_DPD_STANDARD, InputMan::ClassicDPDStdCallbackStatic},
    };
    // The array order is the priority, so a pending switch-off goes first. The flag is cleared
    // before the command is sent because the callback sets it again when the library is busy;
    // clearing it afterwards could erase that request.
    for (const Retry& r : retries) {
        if (!*r.flag) continue;
        *r.flag = false;
        bool level = InterruptsOff(man) ? OSDisableInterrupts() : false;
        WPADControlDpd(chan, r.command, r.cb);
        // Restores the former level instead of simply enabling interrupts, so a caller that had
        // them off keeps them off.
        if (InterruptsOff(man)) OSRestoreInterrupts(level);
        return;
    }
    if (!mbAsyncInited || !mpStatusIn) return;
    bool level = InterruptsOff(man) ? OSDisableInterrupts() : false;
    s32 latest = s32(WPADGetLatestIndexInBuf(chan));
    if (InterruptsOff(man)) OSRestoreInterrupts(level);
    // With no new entry, or an index outside the ring, the frame ends here and the lists and input
    // state stay as they were.
    if (latest < 0 || latest >= s32(mRingBufferSize) || latest == mAsyncLastIdx) return;

    // Taken before the reset below, because the first new packet needs the previous roll as its
    // reference.
    f32 prevRoll = mDPDRoll;
    cVector prevPos = mLastValidDPDPos;
    f32 prevDist = mLastValidDPDDist;
    mDPDRoll = 0.0f;
    mbNoPointsHaveDPD = true;
    mCurAccRemote = cVector();
    mCurAccNunchuk = cVector();
    ClearLists();
    bool kpad = !man || man->mbKPADCoordinates;

    // Adding the ring size keeps the difference positive after the writer has wrapped. In a ring
    // of 16, going from 14 to 2 gives (2 - 14 + 16) % 16 = 4 new entries: 15, 0, 1 and 2.
    u32 total = u32((latest - mAsyncLastIdx + s32(mRingBufferSize)) % s32(mRingBufferSize));
    s32 prevNum = mDPDNumPoints;
    f32 roll = prevRoll;
    cVector pos = prevPos;
    f32 dist = prevDist;
    s32 num = 0;
    bool any = false;
    for (u32 k = 1; k <= total; k++) {
        u32 idx = (u32(mAsyncLastIdx) + k) % mRingBufferSize;
        WPadAllStatus st;
        ProcessWPADStatus(idx, &st);
        if (st.core.err != WPAD_ERR_NONE) continue;
        // mNewAccRemote and mNewNumDPDPoints run parallel to this list, hence their index of
        // mNumNewStatus - 1.
        mNewStatusData[mNumNewStatus++] = st;
        if (mControllerType == kControllerNunchuk) {
            mCurAccNunchuk = Normalise(st.fs.fsAccX, st.fs.fsAccY, st.fs.fsAccZ, mNunchuckGravity, kpad);
            mNewAccNunchuk[mNumNewAccNunchuk++] = mCurAccNunchuk;
        }
        mCurAccRemote = Normalise(st.core.accX, st.core.accY, st.core.accZ, mRemoteGravity, kpad);
        mNewAccRemote[mNumNewStatus - 1] = mCurAccRemote;
        // Must come before CalcDPDRoll, which judges steadiness from this history.
        mAccHistory.Add(mCurAccRemote);
        cVector mid;
        // Runs even for packets that skip the pointer filters below, so the saved spot pair stays
        // current.
        num = GetDPDMidpoint(mCurAccRemote, roll, st.core, &mid, &mAsyncMidpointState);
        mNewNumDPDPoints[mNumNewStatus - 1] = num;
        // Only the newest packets go through roll and position. With the constructor's limit of 3
        // and eight new entries, these are k = 6, 7 and 8.
        if (total - k < u32(mDPDNumPacketsToProcess)) {
            roll = CalcDPDRoll(mCurAccRemote, num, prevNum, st.core, &roll);
            pos = CalcDPDPos(mid, roll);
            dist = -1.0f;
            // Without two spots the distance stays at -1, the mark for none, and still goes onto
            // the list.
            if (num == 2) {
                f32 dx = f32(mAsyncMidpointState.mPrevX[1] - mAsyncMidpointState.mPrevX[0]);
                f32 dy = f32(mAsyncMidpointState.mPrevY[1] - mAsyncMidpointState.mPrevY[0]);
                f32 s = std::sqrt(dx * dx + dy * dy);
                // Coincident points give no distance: dividing by their zero
                // separation would feed infinity into the filters.
                if (s > 0.0f) {
                    // The numerator is about 333, so spots 100 units apart give about 3.33 and
                    // spots 200 apart give half that.
                    dist = kDistanceScale / s;
                    mbNoPointsHaveDPD = false;
                }
            }
            if (mNumNewDPDDist < mRingBufferSize) mNewDPDDist[mNumNewDPDDist++] = dist;
        }
        prevNum = num;
        any = true;
        // mDPDNumPoints still holds the count from the previous digest here; the call replaces it.
        if (k == total) ProcessFinalPacket(mDPDNumPoints, num, prevPos, pos, prevDist, dist, st, roll);
        if (mCurAccRemote.Length() <= 0.78f) mGrav = mCurAccRemote;
    }
    (void)any;
    // Moved only after the loop, which counts each index from the old value.
    mAsyncLastIdx = latest;
}

// Turns the newest packet into the state that GetInputValue reads. Values are stored each time,
// while a bit in mInputNewBitset, at the same index as its value, marks a change. Button
// comparisons need the previous packet in mStatusOut, so that is replaced only after them.
void Controller::ProcessFinalPacket(s32 prevNumDPDPoints, s32 numDPDPoints, const cVector& prevDPDPos,
                                    const cVector& curDPDPos, f32 prevDPDDist, f32 curDPDDist,
                                    const WPadAllStatus& curStatus, f32 curRoll) {
    InputMan* man = mpInputMan;
    mInputNewBitset = 0;
    auto set = [&](u32 index, f32 v) { mState[index] = v; };
    auto flagIf = [&](u32 index, bool changed) {
        // Indices go past 31, so the shifted one must be 64 bits wide.
        if (changed) mInputNewBitset |= u64(1) << index;
    };
    // Pairs a position in mState with its mask in the button word.
    struct Bit {
        u32 index;
        u16 bit;
    };
    static const Bit remote[] = {{8, 0x0001},  {9, 0x0008},  {10, 0x0002}, {11, 0x0004},
                                 {12, 0x1000}, {13, 0x0010}, {14, 0x0200}, {15, 0x0100},
                                 {16, 0x0800}, {17, 0x0400}, {18, 0x8000}};
    static const Bit nunchuk[] = {{19, 0x4000}, {20, 0x2000}};
    static const Bit classic[] = {{42, 0x0002}, {43, 0x0001}, {44, 0x8000}, {45, 0x4000}, {46, 0x1000},
                                  {47, 0x0400}, {48, 0x0008}, {49, 0x0020}, {50, 0x0010}, {51, 0x0040},
                                  {52, 0x0800}, {53, 0x2000}, {54, 0x0200}, {55, 0x0004}, {56, 0x0080}};
    u16 button = curStatus.core.button, prevButton = mStatusOut.core.button;
    for (const Bit& b : remote) {
        set(b.index, (button & b.bit) ? 1.0f : 0.0f);
        // The masked bits are compared for difference, so a release counts as new just as a press
        // does.
        flagIf(b.index, (button & b.bit) != (prevButton & b.bit));
    }
    set(2, curDPDPos.x);
    set(3, curDPDPos.y);
    set(4, curDPDDist);
    set(5, curRoll);
    // Compares with the last value flagged as new, not the last one seen, so slow drift is still
    // reported: from 0.10, a step to 0.13 stays quiet and 0.16 raises the flag.
    if (std::fabs(curDPDPos.x - mfLastNewDPDX) >= 0.05f) {
        flagIf(2, true);
        mfLastNewDPDX = curDPDPos.x;
    }
    if (std::fabs(curDPDPos.y - mfLastNewDPDY) >= 0.05f) {
        flagIf(3, true);
        mfLastNewDPDY = curDPDPos.y;
    }
    if (std::fabs(curDPDDist - mfLastNewDPDDistance) >= 0.2f) {
        flagIf(4, true);
        mfLastNewDPDDistance = curDPDDist;
    }
    // The two angles below are set to 0 when both of their components are within 0.01, where atan2
    // would return a direction made of noise. A remote reading (0, -1, 0) gives 0 for both.
    const cVector& a = mCurAccRemote;
    set(24, a.x);
    set(25, a.y);
    set(26, a.z);
    set(27, (std::fabs(a.z) <= 0.01f && std::fabs(a.y) <= 0.01f) ? 0.0f : -std::atan2(a.z, -a.y));
    set(29, (std::fabs(a.z) <= 0.01f && std::fabs(a.x) <= 0.01f) ? 0.0f : std::atan2(-a.x, -a.z));
    if (mControllerType == kControllerNunchuk) {
        f32 mult = man ? man->mfNunchukStickMultiplier : 1.0f;
        f32 sx = f32(curStatus.fs.fsStickX) * mult, sy = f32(curStatus.fs.fsStickY) * mult;
        set(0, sx);
        set(1, sy);
        // The same drift rule as for the pointer, with a step of 0.2 in scaled stick units.
        if (std::fabs(sx - mfLastNewNunchukX) >= 0.2f) {
            flagIf(0, true);
            mfLastNewNunchukX = sx;
        }
        if (std::fabs(sy - mfLastNewNunchukY) >= 0.2f) {
            flagIf(1, true);
            mfLastNewNunchukY = sy;
        }
        for (const Bit& b : nunchuk) {
            set(b.index, (button & b.bit) ? 1.0f : 0.0f);
            flagIf(b.index, (button & b.bit) != (prevButton & b.bit));
        }
        const cVector& n = mCurAccNunchuk;
        set(33, n.x);
        set(34, n.y);
        set(35, n.z);
        set(36, (std::fabs(n.z) <= 0.01f && std::fabs(n.y) <= 0.01f) ? 0.0f : -std::atan2(n.z, -n.y));
        set(38, (std::fabs(n.z) <= 0.01f && std::fabs(n.x) <= 0.01f) ? 0.0f : std::atan2(-n.x, -n.z));
    } else if (mControllerType == kControllerClassic) {
        // The classic has its own button word, separate from the remote's, so the previous value
        // comes from cl as well.
        u16 cb = curStatus.cl.clButton, pcb = mStatusOut.cl.clButton;
        for (const Bit& b : classic) {
            set(b.index, (cb & b.bit) ? 1.0f : 0.0f);
            flagIf(b.index, (cb & b.bit) != (pcb & b.bit));
        }
        f32 mult = man ? man->mfClassicStickMultiplier : 1.0f;
        set(57, f32(curStatus.cl.clLStickX) * mult);
        set(58, f32(curStatus.cl.clLStickY) * mult);
        set(59, f32(curStatus.cl.clRStickX) * mult);
        set(60, f32(curStatus.cl.clRStickY) * mult);
        set(61, f32(curStatus.cl.clTriggerL) / 255.0f);
        set(62, f32(curStatus.cl.clTriggerR) / 255.0f);
    }

    // The previous packet is gone from here on; any comparison of old with new belongs above this
    // line.
    mStatusOut = curStatus;
    mDPDNumPoints = numDPDPoints;
    mPrevDPDNumPoints = prevNumDPDPoints;
    mDPDRoll = curRoll;

    // Without a spot the last valid position stays, and the dead-zone filter below goes on being
    // fed with it.
    if (numDPDPoints >= 1) {
        mLastValidDPDPos = curDPDPos;
        mLastValidDPDDist = curDPDDist;
        if (mbEnableIntention) {
            cVector resultPos = mLastValidDPDPos;
            f32 resultDist = mLastValidDPDDist;
            f32 deltaDist = numDPDPoints == 2 ? curDPDDist - prevDPDDist : 0.0f;
            mIntention.Update(curDPDPos - prevDPDPos, deltaDist, &resultPos, &resultDist);
        }
    }
    // Through the callbacks installed by Init, this tick moves the smoothing weight that the next
    // CalcDPDPos call will use.
    mDPDPosFilter.Tick(mLastValidDPDPos);
    DPDParameters p = man ? man->mDPDParameters : DPDParameters();
    // Takes the scale out of the listed positions only; mLastValidDPDPos and mState keep scaled
    // values.
    for (u32 i = 0; i < mNumNewDPDPos; i++)
        mNewDPDPos[i] = cVector(mNewDPDPos[i].x / p.mfDPDScaleX, mNewDPDPos[i].y / p.mfDPDScaleY, 0.0f);
}

void Mouse::GetDeviceInfo(DeviceInfo& info) const {
    info.mType = kDeviceTypeMouse;
    info.mSubType = 0;
    info.mIndex = mnIndex;
}

void Keyboard::GetDeviceInfo(DeviceInfo& info) const {
    info.mType = kDeviceTypeKeyboard;
    info.mSubType = 0;
    info.mIndex = mnIndex;
}

} // namespace Input
} // namespace Zo
