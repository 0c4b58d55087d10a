// Weighted frame list and pose blending: each weighted channel gives the
// frame it heads for and the one it leaves, and the frames blend into one
// pose with integer arithmetic on 16-bit joint angles.
#include "Char.h"
#include "../Anim/animint.h"

#include <cstring>

namespace {

// Turns an object's active animation channels into one blended pose in two stages.
// AnimMotCreateWeightList collects up to two frames for each channel and rewrites their shares as
// running fractions; LLMotAnimCompositeFrame then unpacks the entries in that same order and folds
// each into the pose so far. The list lives in this one static object, so the next call overwrites
// what an earlier caller was given, and its entries point at frame data instead of holding it.
AnimMotFrameList_t s_FrameList;

const AnimStStatus_t* StateOf(const AnimStInfo_t* info, u16 state) {
    // Inactive entries are passed over even when their State matches. Null makes the caller leave
    // the channel out.
    for (const AnimStStatus_t& s : info->StatusArray)
        if (s.Status != ANIMST_STATESTATUS_INACTIVE && s.State == state) return &s;
    return nullptr;
}

struct Pose {
    Vec3_t RootTrans;
    Vec3_t BallTrans;
    s32 RootRot;
    Orient3_t BallRot;
    u16 NumJoints;
    s16 v[ANIM_MAX_DOFS];
};

// Unpacks one entry. Frames carry no ball values: they are zero.
void Unpack(const AnimMotWeightFrame_t& e, Pose* p) {
    const u8* f = e.pFrame;
    // Clearing everything first also zeroes the joints a short frame lacks, so blending against a
    // frame with more joints reads zeros.
    std::memset(p, 0, sizeof(*p));
    const u8 ext = f[1];
    // Translations are fixed point with 4096 as 1.0, so a stored 0x1800 gives 1.5.
    p->RootTrans.vx = f32(s16(BEGet16(f + 4))) / 4096.0f;
    p->RootTrans.vy = f32(s16(BEGet16(f + 6))) / 4096.0f;
    if ((e.AnimFlags & 4) && (ext & 0x80)) {
        // The extended form has an 18-bit magnitude with a separate sign, reaching beyond the
        // 16-bit range of just under 8. Bits 3 and 4 of ext supply bits 16 and 17, and bit 5
        // negates: ext 0x88 with a zero low word gives 16.0, and ext 0xA8 gives -16.0.
        s32 z = s32(BEGet16(f + 8)) | (s32((ext >> 3) & 3) << 16);
        if ((ext & 0x20) && z != 0) z = -z;
        p->RootTrans.vz = f32(z) / 4096.0f;
    } else {
        p->RootTrans.vz = f32(s16(BEGet16(f + 8))) / 4096.0f;
    }
    // Widens the 16-bit angle by eight bits, so 0x4000 becomes 0x400000.
    p->RootRot = s32(s16(BEGet16(f + 2))) * 256;
    p->NumJoints = f[0] & 0x3F;
    AnimFrameDecode(f, e.pCmpTbl, e.AnimFlags & 1, p->v);
}

} // namespace

AnimMotFrameList_t* AnimMotCreateWeightList(const AnimObjHdr_t* pHdr, const AnimChannel_t* pChannels,
                                            AnimStInfo_t* pStateInfo) {
    AnimMotFrameList_t& l = s_FrameList;
    l.MaxFrames = ANIMMOT_MAXFRAMES;
    u32 n = 0;
    for (u32 i = 0; i < pHdr->NumChannels && n < ANIMMOT_MAXFRAMES; i++) {
        const AnimChannel_t& c = pChannels[i];
        if (c.Status == ANIMCHAN_IDLE || c.DelayTime != 0.0f) continue;
        const AnimStStatus_t* st = StateOf(pStateInfo, c.State);
        if (!st) continue;
        const f32 w = st->WeightInfo.Weight * c.WeightInfo.Weight;
        AnimFileFormat_t* file = AnimFileGetPtrFromSlot(c.AnimSlotNum);
        u16 group = c.uAltState;
        // An alternate state set on the channel wins; 0xFFFF means none, and then a per-state file
        // is read with the group saved in the state.
        if (group == 0xFFFF && file && (file->FileFormat & ANIMFILE_PERSTATE)) group = st->uSavedStateIndex;
        const AnimCmpInfo_t* cmp = nullptr;
        // Frames come unpacked from the frame cache only when the slot has one.
        const bool cached =
            file && (file->FileFormat & ANIMFILE_FRAMECACHE) && AnimFileGetFrameCacheFromSlot(c.AnimSlotNum);
        const bool packed = file && (file->FileFormat & ANIMFILE_COMPRESSED) && !cached;
        if (packed) cmp = AnimFileGetCmpInfo(file, group);
        const f32 tween = c.AnimSeqInfo.Tween;
        for (u32 k = 0; k < 2 && n < ANIMMOT_MAXFRAMES; k++) {
            // The tween splits the channel's weight: weight 1 and tween 0.25 give the next frame
            // 0.25 and the previous one 0.75. A share of zero takes no slot.
            const f32 bp = k == 0 ? w * tween : w * (1.0f - tween);
            const u16 frame = k == 0 ? c.AnimSeqInfo.AnimNextFrame : c.AnimSeqInfo.AnimPrevFrame;
            if (bp == 0.0f || !file) continue;
            // A packed frame whose record is unreachable cannot be read.
            if (packed && !cmp) continue;
            const u8* data = AnimFileGetFramePerState(file, c.Flags, c.AnimSlotNum, frame, group);
            if (!data) continue;
            AnimMotWeightFrame_t& e = l.Frames[n++];
            e = {};
            e.Weight = w;
            e.BlendPct = bp;
            e.AnimFlags = c.Flags;
            e.AnimChannel = u8(i);
            e.AnimFile = c.AnimSlotNum;
            e.AnimFrame = frame;
            e.pCmpTbl = cmp;
            e.pFrame = data;
        }
    }
    l.NumFrames = u16(n);
    f32 sum = 0.0f;
    for (u32 i = 0; i < n; i++) {
        // Each share becomes its part of the total so far, which makes a chain of pairwise blends
        // equal one weighted mean. Shares 1, 1, 2 become 1, 0.5, 0.5, and folding them in order
        // yields 0.25, 0.25, 0.5. Reordering the list afterwards would break this.
        sum += l.Frames[i].BlendPct;
        if (i == 0)
            l.Frames[i].BlendPct = 1.0f;
        else
            l.Frames[i].BlendPct = sum != 0.0f ? l.Frames[i].BlendPct / sum : 0.0f;
    }
    return &l;
}

void LLMotAnimCompositeFrame(CharFrame_t* pFrame, const AnimMotFrameList_t* pList) {
    // An empty list leaves the caller's frame as it was.
    if (!pList || pList->NumFrames == 0) return;
    Pose p, s;
    Unpack(pList->Frames[0], &p);
    for (u32 i = 1; i < pList->NumFrames; i++) {
        Unpack(pList->Frames[i], &s);
        const f32 f = pList->Frames[i].BlendPct;
        Vec3Lerp(&p.RootTrans, &s.RootTrans, &p.RootTrans, f);
        Vec3Lerp(&p.BallTrans, &s.BallTrans, &p.BallTrans, f);
        Orient3Lerp(&p.BallRot, &s.BallRot, &p.BallRot, f);
        OrientLerpAngle(&p.RootRot, s.RootRot, p.RootRot, f);
        const s32 t = MathF32ToS32(4095.0f * f);
        for (u32 j = 0; j < 3u * p.NumJoints; j++) {
            // The 16-bit wrap takes the short way round the circle: from 32760 to -32760 the step
            // is 16, not -65520.
            const s32 d = s16(u16(s.v[j] - p.v[j]));
            p.v[j] = s16(u16(p.v[j] + ((d * t) >> 12)));
        }
    }
    pFrame->NumJoints = p.NumJoints;
    pFrame->RootTrans = p.RootTrans;
    pFrame->BallTrans = p.BallTrans;
    pFrame->RootRot = p.RootRot;
    pFrame->BallRot = p.BallRot;
    pFrame->iBallWrist = 0;
    // Without a joint array only the root, ball and count fields are filled in; otherwise it must
    // hold NumJoints entries.
    if (pFrame->Src.pEuler)
        for (u32 j = 0; j < p.NumJoints; j++)
            pFrame->Src.pEuler[j] = {p.v[3 * j], p.v[3 * j + 1], p.v[3 * j + 2]};
}
