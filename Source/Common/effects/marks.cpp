// Skid marks and scuffs: the records of tyre marks on three surfaces and of
// scrape and paint marks, their textures, and a skidding flag per tyre that
// race events switch. Nothing lays a mark into these records or draws them:
// they stay as the clears leave them, and only the textures load.
#include "effects/marks.h"

#include <cstring>

#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "race/eventhandlers.h"
#include "render/marks.h"

SkidPairChunk_t _apsChunks[SKID_NUM_CHUNKS];
SkidPairChunk_t* Skid_apsAsphaltChunks[SKID_NUM_CHUNKS + 1];
SkidPairChunk_t* Skid_apsGrassChunks[SKID_NUM_CHUNKS + 1];
SkidPairChunk_t* Skid_apsSandChunks[SKID_NUM_CHUNKS + 1];
s32 _iNumChunks;
u8 _bChunkListFull;
u8 _bSetChunkListToFull;
SkidPairChunk_t* _apsLastSkidChunk[52];
Car_t* _apsCurrentSkiddingAICars[5];
s32 _iNumSkiddingAICars;
u32 SkidFlags[6];

ScrapePairChunk_t Scrape_apsChunks[SCRAPE_NUM_CHUNKS];
u8 Scrape_bChunkListFull;
s32 Scrape_iNumChunks;
PaintMark_t PM_apsPaintMarks[SCRAPE_NUM_PAINTMARKS];
u8 PM_bPaintMarkListFull;
s32 PM_iNumPaintMarks;
ScrapeLastPairChunkInfo_t _apsLastScrapeChunkInfo[13];

void SkidInitSkids(void) {
    SkidClearSkids();
    LLSkidInstallTextures();
}

void SkidDestroySkids(void) {
    SkidClearSkids();
    LLSkidUninstallTextures();
}

void SkidClearSkids(void) {
    for (SkidPairChunk_t& c : _apsChunks) {
        c.uiLastSegIndex = 0;
        c.uiInProgress = 0;
        c.uiTexType = 255;
        c.iIndexInList = -1;
        c.uiStartSlice = 0xFFFF;
    }
    std::memset(Skid_apsAsphaltChunks, 0, sizeof Skid_apsAsphaltChunks);
    std::memset(Skid_apsGrassChunks, 0, sizeof Skid_apsGrassChunks);
    std::memset(Skid_apsSandChunks, 0, sizeof Skid_apsSandChunks);
    _bSetChunkListToFull = _bChunkListFull = 0;
    _iNumChunks = 0;
    std::memset(SkidFlags, 0, sizeof SkidFlags);
    std::memset(_apsCurrentSkiddingAICars, 0, sizeof _apsCurrentSkiddingAICars);
    _iNumSkiddingAICars = 0;
}

// Tyre t of car c is bit (4 c + t) mod 32 of word c / 8. A tyre outside 0-3
// would name another car's bit: such an event does nothing.
void HandleRaceEventSkid(_TorvikEvent_t* event) {
    if (!event || event->size < sizeof(RaceEventSkidMark_t)) return;
    RaceEventSkidMark_t p;
    std::memcpy(&p, event + 1, sizeof p);
    if (p.car < 0 || p.car >= GameGetNumRacers() || p.tire < 0 || p.tire > 3) return;
    const u32 word = u32(p.car) / 8, bit = (4u * u32(p.car) + u32(p.tire)) % 32;
    if (word >= 6) return;
    if (p.skidding)
        SkidFlags[word] |= 1u << bit;
    else
        SkidFlags[word] &= ~(1u << bit);
}

void ScuffInitScuffs(void) {
    ScuffClearScuffs();
    LLScuffInstallTextures();
}

void ScuffDestroyScuffs(void) {
    ScuffClearScuffs();
    LLScuffUninstallTextures();
}

void ScuffClearScuffs(void) {
    std::memset(_apsLastScrapeChunkInfo, 0, sizeof _apsLastScrapeChunkInfo);
    for (ScrapePairChunk_t& c : Scrape_apsChunks) {
        c.uiInProgress = 0;
        c.iPaintMarkIndex = -1;
        c.uiLastSegIndex = 0;
    }
    Scrape_bChunkListFull = 0;
    Scrape_iNumChunks = 0;
    for (s32 i = 0; i < s32(SCRAPE_NUM_PAINTMARKS); i++)
        PM_apsPaintMarks[i].iMarkArrayIndex = s16(i);
    PM_bPaintMarkListFull = 0;
    PM_iNumPaintMarks = 0;
}

void HandleRaceEventScuff(_TorvikEvent_t*) {}
