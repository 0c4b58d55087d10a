// Interval manager: per racer, the time it last entered each car-length cell
// of the lap (hundredths of a second, 16 bits), and the gaps derived from it.
#include "racemon/RTIntervalMgr.h"

#include <cmath>
#include <cstring>

#include "Mem.h"
#include "cars/car.h"
#include "gamemanager/GameManager.h"
#include "race/racelogic.h"
#include "racemon/racemon.h"
#include "racemon/racemon_private.h"

RTIntervalMgrC* RTIntervalMgrC::s_pInstance = nullptr;

namespace {

RTIntervalMgrC s_mgr;
constexpr u32 RTINTERVAL_CELL_FEET = 8; // the car length (8.5 ft) as a whole number

// A stamp in hundredths of a second kept to 16 bits; the float is reduced in
// 32-bit arithmetic first so no out-of-range conversion happens.
u16 Stamp16(f32 hundredths) {
    if (!(hundredths == hundredths)) return 0;
    const f64 r = std::fmod(f64(hundredths), 65536.0);
    s32 v = s32(r); // |r| < 65536
    if (v < 0) v += 65536;
    return u16(u32(v) & 0xFFFFu);
}

// The 16-bit difference b - a wrapped into -32768..32767.
s32 WrapDelta(u16 a, u16 b) {
    s32 d = s32(b) - s32(a);
    if (d > 32767) d -= 65536;
    if (d < -32768) d += 65536;
    return d;
}

f32 RefLapFraction(const Car_t* car) {
    const AILine_t* ref = car->ai.pRefLine;
    if (!ref) return 0.0f;
    return PtkGetLapPos(ref->locId.segId.lineId.eLineType, ref->locId.segId.uSegIndex, ref->locId.fT);
}

} // namespace

void RTIntervalMgrC::Create() {
    Destroy();
    RTIntervalMgrC* m = &s_mgr;
    const f32 len = PtkGetLength(PTK_AILINE_PACE, 0);
    u32 cells = 0;
    if (len > 0.0f && len < 65535.0f * RTINTERVAL_CELL_FEET)
        cells = u32(std::ceil(len / f32(RTINTERVAL_CELL_FEET)));
    s32 racers = GameGetNumRacers();
    if (racers < 0) racers = 0;
    if (racers > RMO_MAX_CARS) racers = RMO_MAX_CARS;
    m->m_uNumSegments = u16(cells);
    m->m_uNumRacers = u16(racers);
    const u32 table = cells * u32(racers) * sizeof(u16);
    m->m_pSegment = table ? static_cast<u16*>(MemAllocMem(table, 0, 0)) : nullptr;
    m->m_pCurrentSegment = racers ? static_cast<u16*>(MemAllocMem(u32(racers) * sizeof(u16), 0, 0)) : nullptr;
    if ((table && !m->m_pSegment) || (racers && !m->m_pCurrentSegment)) {
        s_pInstance = m;
        Destroy();
        return;
    }
    if (m->m_pSegment) std::memset(m->m_pSegment, 0xFF, table);
    if (m->m_pCurrentSegment) std::memset(m->m_pCurrentSegment, 0xFF, u32(racers) * sizeof(u16));
    s_pInstance = m;
}

void RTIntervalMgrC::Destroy() {
    if (!s_pInstance) return;
    if (s_pInstance->m_pSegment) MemFree(s_pInstance->m_pSegment);
    if (s_pInstance->m_pCurrentSegment) MemFree(s_pInstance->m_pCurrentSegment);
    s_pInstance->m_pSegment = s_pInstance->m_pCurrentSegment = nullptr;
    s_pInstance->m_uNumSegments = s_pInstance->m_uNumRacers = 0;
    s_pInstance = nullptr;
}

// Cell index of a lap fraction over cells 0..N-1; a fraction outside 0..1 or
// NaN is held to the ends before the integer conversion.
u32 RTIntervalMgrC::CellOf(f32 lapFraction, f32* pFraction) const {
    const u32 n = m_uNumSegments;
    f32 x = f32(n - 1) * lapFraction;
    if (!(x >= 0.0f)) x = 0.0f;
    if (x > f32(n - 1)) x = f32(n - 1);
    const u32 c = u32(x);
    if (pFraction) *pFraction = x - f32(c);
    return c;
}

// Stamps the cell the racer has entered and spreads the time over any cells
// it skipped since the last one.
void RTIntervalMgrRecordCar(s32 car) {
    RTIntervalMgrC* m = RTIntervalMgrC::s_pInstance;
    if (!m || !m->m_pSegment || car < 0 || car >= m->m_uNumRacers || m->m_uNumSegments == 0) return;
    const u32 n = m->m_uNumSegments, racers = m->m_uNumRacers;
    f32 phi;
    const u32 c = m->CellOf(RefLapFraction(&cars[car]), &phi);
    const u16 p = m->m_pCurrentSegment[car];
    if (c == p) return;
    const f32 t = RMOGameMilliseconds();
    const f32 v = cars[car].pPhysics ? 60.0f * cars[car].pPhysics->speed : 0.0f;
    f32 stamp = 0.1f * t;
    // The correction for the part of the cell already driven keeps the
    // factor 0.01 the stamps were tuned with.
    if (std::fabs(v) > 0.00001f && phi > 0.00001f) stamp -= 0.01f * (phi * f32(RTINTERVAL_CELL_FEET) / v);
    if (p != RTINTERVAL_NONE && p < n) {
        const u32 gap = c > p ? c - p - 1 : c + n - p - 1;
        if (gap > 0) {
            const f32 t0 = f32(m->m_pSegment[u32(p) * racers + u32(car)]);
            const f32 step = (stamp - t0) / f32(gap);
            u32 cell = p;
            for (u32 k = 1; k <= gap; k++) {
                cell = cell + 1 < n ? cell + 1 : 0;
                m->m_pSegment[cell * racers + u32(car)] = Stamp16(t0 + step * f32(k));
            }
        }
    }
    m->m_pSegment[c * racers + u32(car)] = Stamp16(stamp);
    m->m_pCurrentSegment[car] = u16(c);
}

u8 RTIntervalMgrC::CalcInterval(u8 car1, u8 car2, f32* pSecondsBack, s16* pLapsDown) {
    *pSecondsBack = 0.0f;
    *pLapsDown = 0;
    if (car1 == car2) return 1;
    if (car1 >= m_uNumRacers || car2 >= m_uNumRacers || !m_pSegment || m_uNumSegments == 0 || !CarLeader)
        return 0;
    const s32 leader = s32(CarLeader->carIndex);
    const f32 a1 = _RMO_pCars[leader].fAILap - _RMO_pCars[car1].fAILap;
    const f32 a2 = _RMO_pCars[leader].fAILap - _RMO_pCars[car2].fAILap;
    if (!(a1 >= 0.0f) || !(a2 >= 0.0f) || a1 > 32767.0f || a2 > 32767.0f) return 0;
    const s32 d1 = s32(a1), d2 = s32(a2);
    *pLapsDown = s16(d1 - d2);
    // The front car: more laps, or on the same lap further from the start.
    s32 front, back;
    const s16 l1 = _RMO_pCars[car1].iCurLapNum, l2 = _RMO_pCars[car2].iCurLapNum;
    if (l1 != l2) {
        front = l1 > l2 ? car1 : car2;
    } else {
        auto fromStart = [](s32 c) {
            const AILine_t* ref = cars[c].ai.pRefLine;
            if (!ref) return 0.0f;
            const LineLocId_t& l = ref->locId;
            return PtkGetLengthFromStart(l.segId.lineId.eLineType, l.segId.lineId.uLineIndex,
                                         l.segId.uSegIndex, l.fT);
        };
        front = fromStart(car1) > fromStart(car2) ? car1 : car2;
    }
    back = front == car1 ? car2 : car1;
    const u32 c = CellOf(RefLapFraction(&cars[back]), nullptr);
    const u16 t1 = m_pSegment[c * m_uNumRacers + car1], t2 = m_pSegment[c * m_uNumRacers + car2];
    if (t1 == RTINTERVAL_NONE || t2 == RTINTERVAL_NONE) return 0;
    if (*pLapsDown == 0) {
        *pSecondsBack = 0.01f * f32(WrapDelta(t1, t2));
        return 1;
    }
    const RMOCar_t& f = _RMO_pCars[front];
    if (f.CurrentState == AI_STATE_POSTRACE || f.iCurLapNum > GameGetNumLaps()) return 0;
    return 1;
}
