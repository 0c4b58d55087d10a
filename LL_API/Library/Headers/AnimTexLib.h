// Animated textures: sprite sheets, one texture cut into a grid of equal
// cells, each cell a frame. A fixed table of objects, each with its texture
// bound for the graphics processor once, answers the corners of the frame to
// show at a given time.
//
// A description (AnimTexParms) and the texture image after it form one block
// used in place: its pTexture, stored as an offset from the record's start,
// is checked against the block and rewritten as a distance from its own field
// (BESelfOffset), and `relocated` is set. A description with no rows or
// columns, or whose image does not lie whole inside the block, is refused.
#pragma once

#include "BigEndian.h"
#include "Tex.h"
#include "Vector.h"
#include "gx.h"
#include "types.h"

enum : u32 { ANIMTEX_NAME_LEN = 32 };

// The description, as stored (big-endian, 44 bytes).
struct AnimTexParms {
    char name[ANIMTEX_NAME_LEN];
    u8 animated;  // nonzero: the cells are played as frames
    u8 relocated; // pTexture is a distance from its own field
    BEU16 totalFrames;
    BEU16 frameRows;
    BEU16 frameCols;
    BESelfOffset pTexture; // TexTypeHdr_t; from the record's start until relocated
};
static_assert(sizeof(AnimTexParms) == 44);
enum : u32 { ANIMTEX_PARMS_SIZE = sizeof(AnimTexParms), ANIMTEX_PTEXTURE_FIELD = 40 };

struct AnimTexRes {
    void* resFile;
    s32 resIndex;
};
struct AnimExternRes {
    TexTypeHdr_t* pTextureHdr; // out: the relocated texture header
};

struct LLAnimTexFrame_t {
    Vec2_t topLeft;
    Vec2_t bottomRight;
};
struct LLTexBindParm {
    GXTexObj texObj;
    GXTlutObj tlutObj;
    LLAnimTexFrame_t* pFrames; // animated objects only
};

struct AnimTexObj_t {
    char name[ANIMTEX_NAME_LEN];
    s32 resId;
    u32 texResName;
    GlibTexture_t texture;
    u8 animated;
    u8 isBound;
    u16 totalFrames;
    u16 frameRows;
    u16 frameCols;
    Vec2_t initUV[4];
    f32 offsetU;
    f32 offsetV;
    LLTexBindParm LLTexBindInfo;
};

struct AnimTexLibState {
    u8 isInit;
    u16 numNodes;
    u16 maxNumNodes;
    AnimTexObj_t** pTexArray; // the first numNodes entries are active
    AnimTexObj_t* pTexMemBlock;
};
extern AnimTexLibState gLibState;

struct AnimTexInitParms {
    u16 maxNumNodes;
    u16 pad0;
    u32 LLInitParms; // not read
};

void AnimTexLibInit(AnimTexInitParms* parms);
void AnimTexLibShutdown(void);
// Null when the table is full, the library is down, the resource does not
// load, or its description or image is refused. `unloadRAM` is accepted and
// ignored: the bound texture object reads the texels the object keeps.
AnimTexObj_t* AnimTexObjAddRes(AnimTexRes* res, u8 unloadRAM);
// As above from a caller's block of `size` bytes (the description and its
// image); ext->pTextureHdr receives the relocated texture header.
AnimTexObj_t* AnimTexObjAddExtern(AnimTexParms* parms, u32 size, AnimExternRes* ext, u8 unloadRAM);
void AnimTexObjDelete(AnimTexObj_t* obj);
AnimTexObj_t* AnimTexGetByName(const char* name);
void AnimTexGenUVsWithOffset(const AnimTexObj_t* obj, u32 time, u32 frameOffset, u32 frameRate, Vec2_t uv[4]);

// Back end.
u32 LLAnimTexCreateTexture(AnimTexObj_t* obj, TexTypeHdr_t* hdr, u32 size);
void LLAnimTexDeleteTexture(AnimTexObj_t* obj);
void LLAnimTexBindTexture(AnimTexObj_t* obj);
void LLAnimTexUnbindTexture(AnimTexObj_t* obj);
LLAnimTexFrame_t* LLAnimTexAllocTexCoords(u32 numFrames);
void LLAnimTexLibInit(void);
void LLAnimTexLibShutdown(void);
