// Interval manager: the time at which each racer last entered each 8-foot
// cell of the lap, and the time gaps between racers taken from it.
#pragma once

#include "types.h"

class RTIntervalMgrC {
  public:
    static RTIntervalMgrC* s_pInstance;

    u16* m_pSegment;        // [cell * racers + car]: hundredths of a second mod 65536; 0xFFFF never
    u16* m_pCurrentSegment; // per racer, the cell last recorded; 0xFFFF none
    u16 m_uNumSegments;
    u16 m_uNumRacers;

    static void Create();
    static void Destroy();
    static RTIntervalMgrC* GetInstance() { return s_pInstance; }
    // The gap from car1 to car2: seconds (same lap) or laps down; 1 when valid.
    u8 CalcInterval(u8 car1, u8 car2, f32* pSecondsBack, s16* pLapsDown);
    // The cell of a lap fraction.
    u32 CellOf(f32 lapFraction, f32* pFraction) const;
};

constexpr u16 RTINTERVAL_NONE = 0xFFFF;
