// Model resources: a 16-byte header and a list of chunk headers, each chunk a
// record identified by a four-character code and a version, used in place.
//
// Relocation checks every offset, count, length and cross-chunk index against
// the block, then rewrites each stored offset as a distance from the field
// holding it (BESelfOffset); a chunk that fails is treated like a version
// mismatch (null, ignored). Records are read through big-endian field types.
// LL_API/source/Common/TMRender/README.md describes the road.
#pragma once

#include "BigEndian.h"
#include "types.h"

// A chunk id: the four characters, first in the top byte.
constexpr u32 TMChunkId(const char (&s)[5]) {
    return u32(u8(s[0])) << 24 | u32(u8(s[1])) << 16 | u32(u8(s[2])) << 8 | u32(u8(s[3]));
}

// ---------------------------------------------------------------- resource layout
struct TMHeader_t {
    BEU32 FileID;
    BEU32 FileSize;
    BEU16 NumChunks;
    BEU16 ChunkListOffset;
    u8 ExportVersion;
    u8 FormatVersion;
    u8 Platform;
    u8 bRelocated;
};
struct TMModelResChunkHdr_t {
    BEU32 ChunkID;
    BESelfOffset pChunkData;
    BEU32 Length;
    u8 Version;
    u8 SubType;
    u8 Flags;
    u8 bRelocated;
};

// "Info": the exporter's name of the model, zero-terminated.
struct TMInfo_t {
    char ExportName[1];
};

// "Lite"
struct TMOpticDef_t {
    BEF32 Position[3];
    BEF32 Direction[3];
};
struct TMLightDef_t {
    BEU32 LightType;
    char Name[16];
    BEF32 LightColor[4];
    BEF32 ShadowColor[4];
    BEF32 Decay[4];
    BEF32 Direction[3];
    BEF32 Position[3];
    BEF32 Intensity;
    BEF32 Cone;
    BEF32 Spread;
};
struct TMLightChunk_t {
    BEU32 nOpticDefs;
    BESelfOffset pOpticDefs;
    BEU32 nLightDefs;
    BESelfOffset pLightDefs;
};

// "Matl"
enum : u32 { TM_MATDEF_MAX_TEXTURES = 8 };
struct TMMaterialDef_T {
    BESelfOffset pName;
    BESelfOffset pShaderName; // "library/shader"
    BES16 nTextureNames;      // 0 to 8
    BES16 nConstantInputs;
    BESelfOffset pTextureNames[TM_MATDEF_MAX_TEXTURES];
    BESelfOffset pConstants; // u32 [nConstantInputs]
};
struct TMMaterialDefList_T {
    BEU32 nMaterialDefs;
    BESelfOffset pMaterialDefs;
};

// "Skel"
enum : u32 { TM_JOINT_NAME = 16, TM_JOINT_NONE = 0xFFFF };
// Bones and reference angles are the skeleton module's records (Char.h):
// 16 and 6 bytes each.
struct TMSkeleton_t {
    BEU32 NumBones;
    BESelfOffset pNames;     // char[16] per bone
    BESelfOffset pBones;     // CharBone_t[NumBones]
    BESelfOffset pRefAngles; // CharRefAngle_t[NumBones]
    BESelfOffset pScale;     // 3 x f32 per bone, or none
};

// "Geom"
enum : u8 { TMGEOM_FLAG_SKINNED = 0x01, TMGEOM_FLAG_FLOATPOS = 0x08 };
enum : u32 { TMGEOMETRY_FLAG_FORMATS_NUMBERED = 0x10, TM_MAX_VTX_FORMATS = 32 };
struct TMGeom_T {
    BESelfOffset pDisplayList;
    BEU16 dlSize; // 32-byte units
    BES16 iMaterial;
    BES16 iExtent;
    BEU16 nTris;
    BEU16 nVerts;
    BEU16 iChannel; // first of this batch's channels in the geometry's array
    u8 nChannels;
    u8 Flags;
    u8 FmtAttribute; // vertex-format number (1 to 32; 0: one of more than 32)
    u8 FmtDescriptor;
    u8 nTargets;
    u8 Pad;
    BEU16 iMatrixChannel;
};
struct TMChannel_T {
    BESelfOffset pData;
    BEU16 nVectors;
    u8 Attr;   // GXAttr
    u8 Stride; // bytes per element
    u8 Cnt;
    u8 Type;
    u8 Frac;
    u8 Descriptor; // low 4 bits: GXAttrType; also read as uFlags
};
struct TMPatch_t {
    u8 animSet;
    u8 CrowdType;
    BEU16 iChannel;
    BEU16 UVIndex[4];
};
struct TMPatchHeader_t {
    BEU32 nPatches;
    TMPatch_t Patches[1]; // nPatches of them
};
struct TMGeometry_t {
    BESelfOffset pGeom; // TMGeom_T[nGeom]
    BEU32 nGeom;
    BESelfOffset pChannels; // TMChannel_T[nChannels]
    BEU32 nChannels;
    BEU32 Flags;
    BESelfOffset pPatchList; // TMPatchHeader_t, or none
};

// "Extn": the last extent is the whole model's.
struct TMClipBBox_t {
    BEF32 Min[4];
    BEF32 Max[4];
};
struct TMClipBSphere_t {
    BEF32 Center[4];
    BEF32 Radius;
};
struct TMClipBVolume_t {
    TMClipBBox_t AABB;
    TMClipBSphere_t Sphere;
};
struct TMExtentsDefList_t {
    BEU32 nExtentDefs;
    BESelfOffset pExtentDefs;
};

// "Swap"
struct TMSGNode_t {
    char name[16];
    BEU16 iState;
    u8 nStates;
    u8 Pad;
};
struct TMSGState_t {
    char name[12];
    BEU32 nOrigGeomRefs;
    BEU16 iGeomRef;
    BEU16 nGeomRefs;
};
struct TMSGHeader_t {
    BEU32 numSGNodes;
    BESelfOffset pSGNodes;
    BESelfOffset pSGStates;
    BESelfOffset pSGGeomRefs; // u16 geometry indexes
};

// "Clst"
struct TMClusterDef_t {
    u8 iNode;
    u8 iRotNode;
    BEU16 weight; // 1/4096
};
struct TMClusterList_t {
    BESelfOffset pClusters;
    BEU32 nClusters;
};

// "Txfm"
struct TMTextureXformsDef_t {
    BESelfOffset Name;
    BEF32 Offset[2];
    BEF32 Scale[2];
    BES16 iMipMapBias;
    u8 uMaxAniso;
    u8 Pad;
};
struct TMTexXFormList_t {
    BEU32 nTextureXformsDefs;
    TMTextureXformsDef_t pTextureXformsDefs[1]; // inline, nTextureXformsDefs of them
};

// "Inst". pMaterialOverRide and pNext are run-time links on the console: no
// host pointer is stored in the block, so they stay as the file has them.
struct TMInstanceNode_T {
    BEU16 nBeginInstance;
    BEU16 nEndInstance;
};
struct TMInstanceDef_T {
    BEU32 pMaterialOverRide;
    BEU32 pNext;
    BEU32 uClipFlags;
    BES16 idxMatrixRef;
    BES16 iRefGeom;
};
struct TMInstanceID_T {
    BES32 nIDs;
    BESelfOffset pInstanceDefRef; // i16 [nIDs]
};
struct TMInstanceDefHeader_t {
    BES32 nGeoms;
    BESelfOffset pNode; // TMInstanceNode_T[nGeoms]
    BESelfOffset pDef;  // TMInstanceDef_T[largest nEndInstance]
    BESelfOffset pInstanceIDs;
    BESelfOffset pSkeleton; // TMSkeleton_t, or none
};

// "Rint"
enum : u32 { TM_INSTANCE_LODS = 4 };
struct TMInstanceRegionDef_t {
    BES16 idxDef;
    BES16 idxInstance;
};
struct TMLodRefs_T {
    TMClipBBox_t bbox;
    TMClipBSphere_t bsphere;
    BES32 nRefs[TM_INSTANCE_LODS];
    BESelfOffset pInstanceRefs[TM_INSTANCE_LODS]; // TMInstanceRegionDef_t[nRefs]
};
struct TMInstanceJunctionDef_t {
    BES16 iBeginLodRefs;
    BES16 iEndLodRefs;
};
struct TMInstanceRegion_t {
    TMClipBBox_t bbox;
    TMClipBSphere_t bsphere;
    BES32 nRefs;
    TMInstanceJunctionDef_t Junction[1]; // nRefs of them
};
struct TMInstanceRegionHeader_t {
    BES32 nLODS;
    BESelfOffset pLODRefs; // TMLodRefs_T[nLODS]
    BES32 nRegions;
    BESelfOffset pRegion[1]; // nRegions of them
};

// "Fade": one per geometry batch.
struct TMFadeInfo_t {
    BEU16 uFadeNear;
    BEU16 uFadeFar;
};

// "DInf": in the file its two offsets count from this record's start.
struct TMGeomInfo_t {
    char strName[32];
    BEU32 uFadeGroup;
};
struct TMFadeGroup_t {
    char strFadeGroupName[32];
};
struct TMDebugInfoHeader_t {
    BESelfOffset pGeomInfoList;
    BEU32 uGeomInfoCount;
    BESelfOffset pFadeGroupsList;
    BEU32 uFadeGroupsCount;
};

// "MAnm"
struct TMMorphAnimActiveTarget_t {
    BEU16 iTarget;
    BEU16 Weight;
};
struct TMMorphAnimFrame_t {
    BEU32 nActiveTargets;
    TMMorphAnimActiveTarget_t Targets[1];
};
struct TMMorphAnim_t {
    BEU32 nFrames;
    BESelfOffset pFrames[1]; // TMMorphAnimFrame_t
};
struct TMMorphAnimHeader_t {
    BEU32 nAnims;
    BESelfOffset pAnims[1]; // TMMorphAnim_t
};

// "Tinf"
struct TMTexInfo_t {
    BESelfOffset pName;
    u8 uWrapModeU;
    u8 uWrapModeV;
    u8 Pad[2];
};
struct TMTexInfoChunk_t {
    BEU32 nTexInfos;
    TMTexInfo_t TexInfos[1];
};

// "Loca"
struct TMLocatorDef_t {
    BEF32 Pos[3];
    BEF32 Rot[3];
    char sName[16];
};
struct TMLocatorChunk_t {
    BEU32 uNumLocators;
    TMLocatorDef_t Locators[1];
};

static_assert(sizeof(TMHeader_t) == 16 && sizeof(TMModelResChunkHdr_t) == 16 && sizeof(TMLightDef_t) == 104 &&
              sizeof(TMMaterialDef_T) == 48 && sizeof(TMSkeleton_t) == 20 && sizeof(TMGeometry_t) == 24 &&
              sizeof(TMGeom_T) == 24 && sizeof(TMChannel_T) == 12 && sizeof(TMPatch_t) == 12 &&
              sizeof(TMClipBVolume_t) == 52 && sizeof(TMSGNode_t) == 20 && sizeof(TMSGState_t) == 20 &&
              sizeof(TMTextureXformsDef_t) == 24 && sizeof(TMInstanceDef_T) == 16 &&
              sizeof(TMInstanceDefHeader_t) == 20 && sizeof(TMLodRefs_T) == 84 &&
              sizeof(TMGeomInfo_t) == 36 && sizeof(TMDebugInfoHeader_t) == 16 && sizeof(TMTexInfo_t) == 8 &&
              sizeof(TMLocatorDef_t) == 40);

// ---------------------------------------------------------------- run-time model
// The renderer's view of one relocated resource; the bytes stay owned by
// whoever loaded them.
struct TMModel_T {
    TMInfo_t* pInfo;
    TMExtentsDefList_t* pExtentsDefList;
    TMGeometry_t* pGeometry;
    TMClusterList_t* pClusterList;
    TMSkeleton_t* pSkeleton;
    TMSGHeader_t* pSGHeader;
    TMMaterialDefList_T* pMatDefList;
    void** ppChannelData; // per-channel vertex data overrides, set by the owner
    TMTexXFormList_t* pTexXFormDefList;
    TMInstanceDefHeader_t* pInstances;
    TMInstanceRegionHeader_t* pInstanceRegionHeader;
    TMDebugInfoHeader_t* pDebugInfo;
    TMFadeInfo_t* pFadeInfoList;
};

// ---------------------------------------------------------------- chunk types
// A relocation routine checks one chunk record (and all it reaches) through
// the relocation context and queues its offsets; false refuses the chunk.
struct TMModelResReloc_t;
typedef bool (*TMModelResRelocateFunc)(TMModelResReloc_t* ctx, u32 record, u32 length);
struct TMModelResChunkDefT {
    u32 ChunkID;
    u32 Version;
    TMModelResRelocateFunc pRelocateFunc;
};

enum : u32 { TM_MODEL_CHUNK_TYPES = 16 };

void TMModelResInit(s32 count);
void TMModelResShutdown(void);
// False (nothing added) when the table is full or absent.
bool TMModelResAddChunkType(u32 id, TMModelResRelocateFunc relocate, u32 version);
void TMModelInit(s32 count);
void TMModelShutdown(void);

// Relocates a resource of `size` bytes in place. A header that does not fit
// (FileSize above size, chunk list outside it) is refused: the resource
// becomes empty when at least its header is there. Already relocated
// resources are checked again and keep their offsets. False when the
// resource or any chunk failed its checks (failed chunks become null).
bool TMModelResRelocate(TMHeader_t* hdr, u32 size);
void* TMModelResRelocatePtr(void* p, void* oldBase, void* newBase);
// Null for a resource that is not relocated.
void* TMModelResGetChunk(TMHeader_t* hdr, u32 id, TMModelResChunkHdr_t** chunk);

void TMModelReset(TMModel_T* model);
bool TMModelBindModelChunk(TMModel_T* model, TMHeader_t* hdr, u32 id);
bool TMModelBindModelRes(TMModel_T* model, TMHeader_t* hdr);

bool TMLightDefRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMMaterialDefRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMSkelRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMGeomRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMExtentsDefRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMSwapRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMClusterDefRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMTexXformRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMInstanceDefRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMInstanceRegionDefRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMDebugInfoRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMMorphAnimRelocate(TMModelResReloc_t* ctx, u32 record, u32 length);
bool TMTexInfoRelocateChunk(TMModelResReloc_t* ctx, u32 record, u32 length);

// ---------------------------------------------------------------- look-ups
// i = -1: the last extent (the whole model's). Null for a null list or an
// index outside it.
TMClipBBox_t* TMExtentsDefGetExtentAABB(TMExtentsDefList_t* list, s32 i);
TMClipBSphere_t* TMExtentsDefGetExtentSphere(TMExtentsDefList_t* list, s32 i);
// First bone whose name equals `name` in its first 16 characters; TM_JOINT_NONE.
u16 TMSkelFindJointByName(const TMSkeleton_t* skel, const char* name);
TMSGState_t* TMSwapGetState(TMSGHeader_t* sg, s32 node, s32 state);
void TMTexXformSelect(TMTexXFormList_t* list);
// Case-blind, from the last entry back; -1 when none or no list is selected.
s32 TMTexXformFind(const char* name);
typedef bool (*TMMaterialDefCompareFunc)(const char* name, const char* defName);
s32 TMMaterialDefGetIndexByCallback(TMMaterialDefList_T* list, const char* name,
                                    TMMaterialDefCompareFunc compare);
