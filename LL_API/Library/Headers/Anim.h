// Animation module: animation files used in place, their slots and queries,
// channels playing frame sequences with weight functions, and the state
// machine that fades states in and out.
//
// Files take the in-place road: relocation checks every offset, count and
// length against the block it is given, then rewrites each stored offset as a
// distance from the field holding it (BESelfOffset). Frame-list entries must
// point past themselves, so a frame-cache mark (0xF0000000 | node) is never a
// valid offset. A file that fails the checks is refused with ANIM_ERR_BADFILE.
#pragma once

#include "BigEndian.h"
#include "Maths.h"
#include "Vector.h"
#include "types.h"

enum : u32 {
    ANIM_ERR_ALREADYACTIVE = 0x140001,
    ANIM_ERR_NOTACTIVE = 0x140002,
    ANIM_ERR_NOSLOT = 0x140003,
    ANIM_ERR_NOTLOADED = 0x140004,
    ANIM_ERR_BADFILE = 0x140005, // offsets or counts outside the block, or values beyond the pose
};

enum AnimFileSeqVersionE : u32 {
    ANIMFILE_SEQVERSION_1 = 0,
    ANIMFILE_SEQVERSION_2 = 1,
    ANIMFILE_SEQVERSION_2_CAMINSEQ = 2,
};

// FileFormat flags.
enum : u16 {
    ANIMFILE_COMPRESSED = 0x0001,
    ANIMFILE_PERSTATE = 0x0004,
    ANIMFILE_STATETABLE = 0x0008,
    ANIMFILE_FRAMECACHE = 0x0200,
    ANIMFILE_RELOCATED = 0x1000,
    ANIMFILE_NOINVALIDATE = 0x2000,
};

enum : u32 {
    ANIM_MAX_JOINTS = 64,
    ANIM_MAX_DOFS = 3 * ANIM_MAX_JOINTS,
    ANIM_FRAME_HEADER = 10,
    ANIM_FRAMECACHE_MARK = 0xF0000000,
};

// ---- File records (big-endian, used in place) ----

struct AnimFileFormat_t {
    BEU16 ModelNum;
    BEU16 FileNum;
    BEU16 NumFrames;
    BEU16 FileFormat;
    BESelfOffset pStateList;
    BESelfOffset pAnimList;
    BESelfOffset pGlobalFrameList;
    BESelfOffset pCompressInfo;
    BESelfOffset pNumGlobalFramesList;
    BESelfOffset pCompressPerStateList;
};
static_assert(sizeof(AnimFileFormat_t) == 32);

struct AnimEmotStateDef_t {
    BEU16 State;
    BEU16 FileNum;
    BESelfOffset pStateAnimList;
    BESelfOffset pStatePlugInData;
    BESelfOffset pTransList;
};
static_assert(sizeof(AnimEmotStateDef_t) == 16);

struct AnimStateList_t {
    BEU32 NumStates;
    AnimEmotStateDef_t States[1];
};

struct AnimEmotStAnim_t {
    BEU16 AnimNum;
    BEU16 uPad;
    BESelfOffset pAnimStateData;
};

struct AnimEmotStAnimList_t {
    BEU16 NumAnimsInState;
    BEU16 uGlobalFrameGroupIndex;
    AnimEmotStAnim_t Anims[1];
};

struct AnimFilePluginData_t {
    BEU16 PlugInNum;
    BEU16 DataSize; // bytes of the block, header included
};

struct AnimFileStdAnimPlugin_t {
    AnimFilePluginData_t Hdr;
    u8 Param[4];
};

struct AnimTranStdPlugin_t {
    AnimFilePluginData_t Hdr;
    BEU16 Type;
    BEU16 Frames;
    BEU32 Weight; // f32 bits
    BEU16 TransAnimFileID;
    BEU16 TransAnimIndex;
};
static_assert(sizeof(AnimTranStdPlugin_t) == 16);

struct AnimTransTransition_t {
    BEU16 ToFileState;
    BEU16 ToAnim;
    BEU16 FromAnim;
    BEU16 FromAnimFrameStart;
    BEU16 FromAnimFrameEnd;
    u8 Reserved[2];
    BESelfOffset pTransPlugInData;
};
static_assert(sizeof(AnimTransTransition_t) == 16);

struct AnimTranTransitionList_t {
    BEU32 NumTrans;
    AnimTransTransition_t Trans[1];
};

// A sequence: header, then 16-bit opcodes.
struct AnimSeqFrameList_t {
    u8 FrameTime; // sixteenths of a tick
    u8 NumFrames;
    u8 Flags;
    u8 Pad;
    BEU16 Opcodes[1];
};
typedef AnimSeqFrameList_t AnimEmotAnimation_t;

struct AnimEmotAnimationList_t {
    BEU32 NumAnims;
    BESelfOffset pAnims[1];
};

struct AnimFileCompressPerStateFrames_t {
    BEU32 uNumFrames;
    BESelfOffset pGlobalFrameList;
    BESelfOffset pCompressInfo;
};
static_assert(sizeof(AnimFileCompressPerStateFrames_t) == 12);

struct AnimCmpTable_t {
    BESelfOffset pAvgTable;
    BESelfOffset pRngTable;
};

struct AnimBitEntry_t {
    u8 HFlipIndex;
    u8 NumBits;
};

struct AnimCmpInfo_t {
    BEU32 NumDOFs;
    AnimCmpTable_t Norm;
    AnimCmpTable_t Flip;
    BESelfOffset pBitTable;
};
static_assert(sizeof(AnimCmpInfo_t) == 24);

// Big-file containers.
struct AnimBigFileFormat_t {
    BEU32 IFF;
    BEU32 HeaderOffset;
    BEU32 Version;
    BEU32 NumFiles;
};
struct AnimFileHeader_t {
    BEU32 ModelID;
    BEU32 Size;
};
struct AnimFileNewHeader_t {
    BEU32 ModelID;
    u8 uIFF[4];
    BEU32 Size;
    BEU32 pAnimFile; // from the container's start
};
typedef AnimBigFileFormat_t AnimBigFileNewFormat_t;

// ---- Module ----

typedef u8 (*AnimUserOpcodeFunc_t)(void* pUserData, u16 Opcode, u32 State);
// The custom relocation step; it runs once the file's checks have passed.
typedef void (*AnimFileRelocateFunc_t)(AnimFileFormat_t* pFile);

struct AnimObjHdr_t {
    u16 ObjectType;
    u16 ObjectTypeIndex;
    u16 NumChannels;
    u16 Pad;
    s32 ObjectRot;
};

u32 AnimInit(AnimFileSeqVersionE eSeqVersion);
u32 AnimShutdown(void);
void AnimSetUserOpcodeCallbacks(AnimUserOpcodeFunc_t process, AnimUserOpcodeFunc_t skip);
AnimFileSeqVersionE AnimGetSeqVersion(void);
void AnimInitHeader(AnimObjHdr_t* pHdr, u16 ObjectType, u16 ObjectTypeIndex, u16 NumChannels);

void AnimFileSetCustomRelocateFunc(AnimFileRelocateFunc_t fn);
// Relocates a file of size bytes in place; 0 or ANIM_ERR_BADFILE (nothing
// rewritten). A file already marked relocated is checked again.
u32 AnimFileRelocate(AnimFileFormat_t* pFile, u32 size);
u16 AnimFileGetObjectType(const AnimFileFormat_t* pFile);
u16 AnimFileGetFileNum(const AnimFileFormat_t* pFile);
// Null for an index past the list.
AnimSeqFrameList_t* AnimFileGetAnimation(const AnimFileFormat_t* pFile, u32 n);
u32 AnimFileGetNumAnims(const AnimFileFormat_t* pFile);
s32 AnimFileGetStateRef(const AnimFileFormat_t* pFile, u16 State);
u32 AnimFileGetNumStates(const AnimFileFormat_t* pFile);
AnimEmotStateDef_t* AnimFileGetStateDef(const AnimFileFormat_t* pFile, u32 stateRef);
// Per-state frame group g, null when the file has none.
AnimFileCompressPerStateFrames_t* AnimFileGetGroup(const AnimFileFormat_t* pFile, u32 group);
// The compression record of a frame group (0xFFFF: the file's own), null for none.
AnimCmpInfo_t* AnimFileGetCmpInfo(const AnimFileFormat_t* pFile, u16 group);

struct AnimFileStateAnimList_t;
struct AnimTranTransListArray_t;
void AnimFileGetStateAnimListByStateRef(const AnimFileFormat_t* pFile, u16 slot, s32 stateRef,
                                        AnimFileStateAnimList_t* pList);
void AnimFileGetStateTransListByStateRef(const AnimFileFormat_t* pFile, u16 slot, s32 stateRef,
                                         AnimTranTransListArray_t* pArray);
// The packed frame, or null when there is none.
const u8* AnimFileGetFramePerState(AnimFileFormat_t* pFile, u8 seqFlags, u16 slot, u16 frame, u16 stateRef);

// Game's custom relocation step (compression records).
void AnimExtnRelocateFile(AnimFileFormat_t* pFile);
// For the custom step: rewrites a checked compression record and the field
// naming it from base offsets to distances from their fields.
void AnimRelocateCmpInfo(AnimFileFormat_t* pFile, BESelfOffset* pField);

// ---- Slots (file table) ----

struct AnimFileDynBufferDef_t {
    u32 ByteSize;
    u16 Flags; // bit 15: the caller supplies pBuffer
    u16 Pad1;
    void* pBuffer;
};

struct AnimFileSetup_t {
    void* ResFile;
    u32 MemoryHeap;
    u16 NumResident;
    u16 NumDynamic;
    u16 NumVirtual;
    u16 Pad;
    s32 AsyncPriority;
    AnimFileDynBufferDef_t* pDynBuffers;
};

struct AnimFrameCache_t;

struct AnimFileBufferInfo_t {
    u32 ResIndex;
    u32 Size; // block the file lives in
    u32 FileID;
    AnimFileFormat_t* pFile;
    u16 Flags;
    u8 BufStatus;
    u8 Locked;
    u16 ObjectType;
    u16 BigFileIndex;
    AnimFrameCache_t* pFrameCache;
    u8 bInvalidateCache;
    u8 Pad1, Pad2;
};

struct AnimFileStateQuery_T {
    s16 Slot;
    s16 StateRef;
};
enum : u32 { ANIMFILE_MAXQUERY = 32, ANIMFILE_MAXSTATEANIMS = 380, ANIMTRAN_MAXLISTS = 8 };

struct AnimFileStateAnimId_t {
    u16 Slot;
    u16 AnimNum;
    AnimFilePluginData_t* pStateData;
};
struct AnimFileStateAnimList_t {
    u16 NumAnims;
    u16 MaxAnims;
    AnimFileStateAnimId_t Anims[ANIMFILE_MAXSTATEANIMS];
};
struct AnimTranTransListArrayInfo_t {
    u16 Slot;
    u16 FileNum;
    AnimTranTransitionList_t* pTransList;
};
struct AnimTranTransListArray_t {
    u16 NumLists;
    u16 MaxLists;
    u16 State;
    u16 Pad1;
    AnimTranTransListArrayInfo_t Lists[ANIMTRAN_MAXLISTS];
};

struct AnimFrameCacheNode_t {
    AnimFrameCacheNode_t* pPrev;
    AnimFrameCacheNode_t* pNext;
    u32 pOriginalData; // the frame-list entry the mark replaced
    u16 iOriginalPtr;
    u8 iOriginalSlot;
    u8 bValid;
    u32 uOriginalGlobalGroup;
};
struct AnimFrameCacheQueue_t {
    u16 NumElements;
    u16 pad;
    AnimFrameCacheNode_t* pHead; // least recently used
    AnimFrameCacheNode_t* pTail; // most recently used
    AnimFrameCacheNode_t* pNodeList;
};
struct AnimFrameCache_t {
    u16 NumEntries;
    u16 SizeEntries;
    AnimFrameCacheNode_t* pNodeList;
    u8* pDataList;
    AnimFrameCacheQueue_t AllocQueue;
};
// Links a cache over caller-supplied nodes and buffers: every node free.
void AnimFrameCacheInit(AnimFrameCache_t* pCache, u16 NumEntries, u16 SizeEntries,
                        AnimFrameCacheNode_t* pNodes, u8* pData);
const u8* AnimFrameCacheGetFrame(AnimFileFormat_t* pFile, u8 seqFlags, u16 slot, u16 frame,
                                 BESelfOffset* pEntry, u16 group);

struct AnimCacheState_T {
    s16 Slot;
    s16 AnimStateRef;
};
struct AnimCache_T {
    u16 ObjType;
    u8 bInvalidated;
    u16 nStates;
    AnimCacheState_T* pStateCaches;
    u16 nSubStates;
    AnimCacheState_T* pSubStateCaches;
};
extern AnimCache_T* _AnimCache_pCaches;
extern u16 _AnimCache_nCaches;
AnimCacheState_T* AnimCacheGetStateInfo(u16 objType, u16 state);
void AnimCacheInvalidate(u16 objType);

typedef void (*AnimFileBigFileFunc_t)(u16 slot, void* pSeqData);

u32 AnimFileStart(const AnimFileSetup_t* pSetup);
void AnimFileStop(void);
u32 AnimFileLoadResident(u32 ResIndex, AnimFrameCache_t* pCache);
// Loads a container (or a file) held in memory into a resident slot, as the
// big-file processors do with sequencer data; the slot's block is size bytes.
u32 AnimFileLoadResidentBuffer(u32 ResIndex, void* pBuffer, u32 size, void* pSeqData);
u32 AnimFileUnloadFile(u32 ResIndex);
u8 AnimFileGetResidentLoadStatus(u32 ResIndex);
AnimFileFormat_t* AnimFileGetPtrFromSlot(u32 slot);
AnimFrameCache_t* AnimFileGetFrameCacheFromSlot(u32 slot);
AnimFileBufferInfo_t* AnimFileGetSlotInfo(u32 slot);
u32 AnimFileGetNumSlots(void);
u32 AnimFileGetSlotFromFileNum(u16 objType, u16 fileNum);
u16 AnimFileGetTransitionStateFromObjType(u16 objType);
u32 AnimFileQueryState(u16 state, u16 objType, AnimFileStateQuery_T* pResults, u32 max);
void AnimFileGetStateAnimList(u16 objType, u16 state, AnimFileStateAnimList_t* pList);
void AnimFileGetTransList(u16 objType, u16 state, AnimTranTransListArray_t* pArray);
void AnimFileSetRelocateBigFileFunc(AnimFileBigFileFunc_t fn);
void AnimFileProcessBigFile(u16 slot, void* pSeqData);
void AnimFileNewProcessBigFile(u16 slot, void* pSeqData);

// ---- Weights, sequences, channels ----

struct AnimWgtInfo_t {
    f32 Weight;
    f32 DestWeight;
    u32 FunctionIndex;
    u8 pData[12];
};
struct AnimWgtLinearData_t {
    f32 StartWeight;
    u32 TransFrames;
};
struct AnimWgtWaitData_t {
    f32 Ticks;
};
struct AnimWgtInOutData_t {
    f32 StartWeight;
    f32 FrameCount;
    u8 TransFramesOutside;
    s8 TransStatus;
    u16 TransFramesInside;
};
enum : u32 { ANIMWGT_CONSTANT = 0, ANIMWGT_LINEAR = 1, ANIMWGT_WAITTOSTOP = 2, ANIMWGT_LINEARINOUT = 3 };
typedef void (*AnimWgtFunc_t)(AnimWgtInfo_t* pInfo, f32 Ticks);

u32 AnimWgtInit(u32 MaxFunctions);
void AnimWgtShutdown(void);
void AnimWgtSet(AnimWgtInfo_t* pInfo, f32 Weight, f32 DestWeight, u32 FunctionIndex, const void* pData);
void AnimWgtSetLinear(AnimWgtInfo_t* pInfo, f32 StartWeight, f32 DestWeight, u32 NumFrames);
void AnimWgtSetLinearInAndOut(AnimWgtInfo_t* pInfo, f32 StartWeight, f32 DestWeight, u8 NumFramesOutside,
                              u16 NumFramesInside);
void AnimWgtProcess(AnimWgtInfo_t* pInfo, f32 Ticks);

struct AnimSeqLoopInfo_t {
    u16 LoopStart;
    u16 LoopCount;
    f32 StartAnimLife;
};
struct AnimSeqAnimInfo_t {
    const AnimSeqFrameList_t* pAnimation;
    f32 AnimTime;
    f32 AnimLife;
    f32 AnimTimeToNext;
    u16 AnimPrevFrame;
    u16 AnimNextFrame;
    f32 Tween;
    u16 AnimIndex;
    u16 FrameCount;
    u16 CurFrameCount;
    u8 Flags;
    u8 NumLoops;
    AnimSeqLoopInfo_t LoopInfo[2];
    u16 NumOpcodes; // opcodes up to the first end or restart; reading stops there
    u8 bEnded;
};
extern AnimSeqAnimInfo_t* _AnimSeq_CurrentInfo;

u32 AnimSeqStart(AnimSeqAnimInfo_t* pInfo, const AnimSeqFrameList_t* pSeq);
u32 AnimSeqGrow(AnimSeqAnimInfo_t* pInfo, f32 Ticks);
f32 AnimSeqGetLife(const AnimSeqFrameList_t* pSeq);
// Opcodes of a sequence up to and including its first end or restart,
// reading no further than maxOpcodes; 0 when none is met.
u32 AnimSeqMeasure(const AnimSeqFrameList_t* pSeq, u32 maxOpcodes);

void AnimPushUserContext(void* pUserData, u32 State);
void AnimPopUserContext(void);

enum : u8 { ANIMCHAN_IDLE = 0, ANIMCHAN_FINISHED = 1, ANIMCHAN_PLAYING = 2 };

struct AnimChannel_t {
    u8 ChannelType;
    u8 Status;
    s16 AnimNum;
    u16 AnimFileNum;
    u8 AnimSlotNum;
    u8 Flags;
    u16 State;
    u16 uAltState;
    s32 ObjStartDir;
    Orient3_t CurOrient;
    s32 LastRot;
    s32 RotScale;
    Vec2_t LastPos;
    f32 PosScale;
    AnimWgtInfo_t WeightInfo;
    f32 DelayTime;
    AnimSeqAnimInfo_t AnimSeqInfo;
};

void AnimChanInitChannels(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels);
u32 AnimChanStartAnimPerState(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 Slot, u16 AnimNum,
                              f32 Weight, u16 State, void* pUserInfo, u16 uAltState);
u32 AnimChanStartAnim(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 Slot, u16 AnimNum, f32 Weight,
                      u16 State, void* pUserInfo);
void AnimChanProcess(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, f32 Ticks, void* pUserInfo);
void AnimChanStopByStateIndex(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 State);
u32 AnimChanGetNumActiveByState(const AnimObjHdr_t* pHdr, const AnimChannel_t* pChannels, u16 State);
u32 AnimChanGetStateChannelByIndex(const AnimObjHdr_t* pHdr, const AnimChannel_t* pChannels, u16 State,
                                   u32 n);
void AnimChanSetDelayByState(const AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 State, f32 Delay);

// ---- States ----

enum AnimStStateStatus : u16 {
    ANIMST_STATESTATUS_INACTIVE = 0,
    ANIMST_STATESTATUS_TRANSOUT = 1,
    ANIMST_STATESTATUS_PREVIOUS = 2,
    ANIMST_STATESTATUS_CURRENT = 3,
};
enum : u32 { ANIMST_MAXSTATES = 4 };
enum : u32 {
    ANIMST_REASON_START = 0,
    ANIMST_REASON_NOANIM = 1,
    ANIMST_REASON_TICK = 2,
    ANIMST_REASON_END = 3,
    ANIMST_REASON_NOTCURRENT = 4,
};

struct AnimStStatus_t {
    u16 State;
    u16 Status;
    u16 Flags;
    u16 uSavedStateIndex;
    f32 DelayTime;
    u8 UserMemory[64];
    AnimWgtInfo_t WeightInfo;
};
struct AnimStInfo_t {
    u16 NumCurrentStates;
    u16 Pad1;
    AnimStStatus_t StatusArray[ANIMST_MAXSTATES];
};
typedef u32 (*AnimStSelectFunc_t)(AnimFileStateAnimList_t* pList, u16 State, AnimObjHdr_t* pHdr,
                                  AnimChannel_t* pChannels, void* pUserInfo, u32 Reason);
struct AnimStObjectTypeStateDef_t {
    u16 NumStates;
    u16 Pad1;
    AnimStSelectFunc_t* pSelectAnimFuncs;
};

u32 AnimStInit(u32 NumObjectTypes);
void AnimStShutdown(void);
void AnimStSetUpObjectType(u32 objType, AnimStObjectTypeStateDef_t* pDef);
void AnimStInitStructure(AnimStInfo_t* pInfo);
u32 AnimStStartState(AnimStInfo_t* pInfo, AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, u16 State,
                     f32 StartWeight, void* pUserInfo);
void AnimStProcess(AnimStInfo_t* pInfo, AnimObjHdr_t* pHdr, AnimChannel_t* pChannels, void* pUserInfo,
                   f32 Ticks);
void AnimStForceCurrentState(AnimStInfo_t* pInfo, AnimObjHdr_t* pHdr, AnimChannel_t* pChannels,
                             void* pUserInfo);
AnimStStatus_t* AnimStGetStateStatus(AnimStInfo_t* pInfo, u16 State);
void AnimStSetStateDelay(AnimStInfo_t* pInfo, u16 State, f32 Delay);
