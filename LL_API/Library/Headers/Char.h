// Character motion: the weighted frame list built from an object's channels,
// the blend of packed frames into one pose, and the skeleton resource with
// its relocation and traversal.
//
// Skeletons take the in-place road: relocation checks the hierarchy against
// the block (every node inside it, reached once, no more nodes than joints)
// before rewriting offsets as distances from their fields.
#pragma once

#include "Anim.h"
#include "BigEndian.h"
#include "Maths.h"
#include "Vector.h"
#include "types.h"

enum : u32 { ANIMMOT_MAXFRAMES = 24, CHAR_MAX_JOINTS = 64, CHAR_MAX_DEPTH = 64 };

struct CharOrient3_t {
    s16 vx, vy, vz;
};

struct MotionFrame_t {
    u8 NumJoints;
    u8 ExtendedTranslation;
    s16 HipRotation;
    s16 RootTranslation[3];
    Vec3_t LBallTranslation;
    Vec3_t RBallTranslation;
    const u8* RotData;
};

struct AnimMotWeightFrame_t {
    f32 Weight;
    f32 BlendPct;
    u8 AnimFlags;
    u8 AnimChannel;
    Orient3_t PlyrRot;
    Vec2_t PlyrPos;
    u16 AnimFile;
    u16 AnimFrame;
    const AnimCmpInfo_t* pCmpTbl;
    const u8* pFrame;
};

struct AnimMotFrameList_t {
    u16 NumFrames;
    u16 MaxFrames;
    AnimMotWeightFrame_t Frames[ANIMMOT_MAXFRAMES];
};

struct CharJointData_t {
    CharOrient3_t* pEuler; // NumJoints triples (room for CHAR_MAX_JOINTS)
};

struct CharFrame_t {
    u16 SrcType;
    u16 DstType;
    u16 NumJoints;
    s16 iBallWrist;
    Vec3_t RootTrans;
    Vec3_t BallTrans;
    s32 RootRot;
    Orient3_t BallRot;
    CharJointData_t Src;
    CharJointData_t Dst;
};

AnimMotFrameList_t* AnimMotCreateWeightList(const AnimObjHdr_t* pHdr, const AnimChannel_t* pChannels,
                                            AnimStInfo_t* pStateInfo);
void LLMotAnimCompositeFrame(CharFrame_t* pFrame, const AnimMotFrameList_t* pList);

// Skeleton resource, big-endian, used in place.
struct CharBone_t {
    BEU32 Pos[3]; // f32 bits
    BEU16 iParent;
    u8 bPush;
    u8 Pad;
};
struct CharRefAngle_t {
    BEU16 v[3];
};
struct CharJointHierarchy_t {
    u8 NumChildJoints;
    u8 Level;
    u8 JointIndex;
    u8 Pad;
    BESelfOffset pParent;
    BESelfOffset pChildren[1];
};
struct CharJoint_t {
    BESelfOffset pJointHierarchy;
    char JointName[16];
};
struct CharSkel_t {
    BEU32 FileID;
    BEU16 Flags; // bit 15: relocated
    BEU16 NumJoints;
    BESelfOffset pJointHierarchy;
    BESelfOffset pJointList;
    CharBone_t Bones[CHAR_MAX_JOINTS];
    CharRefAngle_t RefAngles[CHAR_MAX_JOINTS];
};
static_assert(sizeof(CharSkel_t) == 1424);
enum : u16 { CHARSKEL_RELOCATED = 0x8000 };

// Relocates a skeleton of size bytes once; true when it is (or already was)
// relocated and passes its checks, false when refused (nothing rewritten).
bool CharRelocateSkeleton(CharSkel_t* pSkel, u32 size);
typedef void (*CharVisitFunc_t)(CharJointHierarchy_t* pNode, void* pUserData);
s32 CharTraverseSkeleton(CharJointHierarchy_t* pNode, CharVisitFunc_t visit, void* pUserData);

void LLMotObjInit(void);
void LLMotObjShutdown(void);
