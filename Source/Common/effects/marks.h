// The mark records (skids on three surfaces, scrapes and paint marks) and
// their textures' console half.
#pragma once

#include "TMRender.h"
#include "Vector.h"
#include "types.h"

struct Car_t;

enum : u32 { SKID_NUM_CHUNKS = 100, SKID_NUM_SEGS = 15, SCRAPE_NUM_CHUNKS = 10, SCRAPE_NUM_PAINTMARKS = 10 };

struct SkidPair_t {
    Vec3_t asVerts[2];
};
struct SkidPairChunk_t {
    Vec3_t saved_skid_position;
    u8 auiAlpha[SKID_NUM_SEGS];
    u8 uiLastSegIndex;
    u8 uiTexType; // 255: none
    u8 uiInProgress;
    s16 iIndexInList; // -1: in no list
    u16 uiStartSlice; // 0xFFFF: none
    SkidPair_t asSegs[SKID_NUM_SEGS];
};
struct ScrapePair_t {
    Vec3_t asVerts[2];
};
struct ScrapePairChunk_t {
    ScrapePair_t asSegs[SKID_NUM_SEGS];
    u8 auiAlpha[SKID_NUM_SEGS];
    u32 uColor;
    u8 uiLastSegIndex;
    u8 uiInProgress;
    s8 iPaintMarkIndex; // -1: none
    u16 uiStartSlice;
};
struct PaintMark_t {
    Vec3_t asVerts[4];
    u8 uiFadeDir;
    u8 uiStartSlice;
    s16 iMarkArrayIndex;
    u32 uiColor;
};
struct ScrapeLastPairChunkInfo_t {
    ScrapePairChunk_t* psLastChunk;
    Vec4_t* psCurrentScrapeBBoxCorner;
};

extern SkidPairChunk_t _apsChunks[SKID_NUM_CHUNKS];
extern SkidPairChunk_t* Skid_apsAsphaltChunks[SKID_NUM_CHUNKS + 1];
extern SkidPairChunk_t* Skid_apsGrassChunks[SKID_NUM_CHUNKS + 1];
extern SkidPairChunk_t* Skid_apsSandChunks[SKID_NUM_CHUNKS + 1];
extern s32 _iNumChunks;
extern u8 _bChunkListFull;
extern u8 _bSetChunkListToFull;
extern Car_t* _apsCurrentSkiddingAICars[5];
extern s32 _iNumSkiddingAICars;
extern u32 SkidFlags[6];
extern ScrapePairChunk_t Scrape_apsChunks[SCRAPE_NUM_CHUNKS];
extern u8 Scrape_bChunkListFull;
extern s32 Scrape_iNumChunks;
extern PaintMark_t PM_apsPaintMarks[SCRAPE_NUM_PAINTMARKS];
extern u8 PM_bPaintMarkListFull;
extern s32 PM_iNumPaintMarks;
extern ScrapeLastPairChunkInfo_t _apsLastScrapeChunkInfo[13];

// Console half: the three skid textures with palette 0 ("ASPHALT", "DIRT",
// "SAND" from "effect.dat" 100-102), the scrape textures ("SCRAPE" from 103,
// "PAINTSCRAPE" twice from 104) and the shader.
extern TMTexture_t* _LLSkid_pTextures[3];
extern TMClut_t* _LLSkid_pCluts[3];
extern TMShader_T* _LLSkid_pShader;
extern TMTexture_t* _LLScuff_pTextures[3];
extern TMShader_T* _LLScuff_pShader;
void LLSkidInstallTextures(void);
void LLSkidUninstallTextures(void);
void LLScuffInstallTextures(void);
void LLScuffUninstallTextures(void);
