/*
 * Keeps the player's three career ratings in 'RLPC' and moves them after each appointment:
 * prestige in 'RPLP', fan support in 'SAFC' and the hero-versus-villain value in 'RVVH'. Gains
 * come from position tables, are scaled by a percentage for the series and then varied by a random
 * factor. CareerPlayerRatingsUpdateAfterAppt drives this and leaves the net changes in the
 * _CPRLastAppt globals. The level functions only read the stored value and turn it into a band and
 * a progress figure.
 */
#include "CareerPlayerRatings.h"

#include "V3DbStmt.h"
#include "ai/AIRespect.h"
#include "cars/car.h"
#include "mathbasic/random.h"
#include "player/player.h"
#include "race/qualify.h"
#include "season/SeasonStatMgr.h"

// These four hold the change made by the latest appointment, not totals; each update overwrites
// them.
s32 _CPRLastApptPrestige = 0;
s32 _CPRLastApptFanSupport = 0;
s32 _CPRLastApptHvsV = 0;
s32 _CPRLastApptTeamPrestige = 0;

namespace {

// Indexed by series 0 to 4. The 0 in the last place cancels both hero-versus-villain terms for
// that series.
const f32 _CPR_fHVSVModifier[5] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f};

s32 ReadRating(const char* statement) {
    s32 value = 0;
    VDbCompilePerformOp(nullptr, statement, &value);
    return value;
}

s32 HvsV() {
    return ReadRating("select 'RVVH' into \x82 from 'RLPC'\n");
}

s32 Clamp(s32 v, s32 lo, s32 hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Every call draws afresh, so the same result can earn different amounts.
f32 R() {
    return RangeRandF(0.9f, 1.1f);
}

// A percentage, where 100 leaves a gain as it is. It stays 0 if no row is read, which wipes out
// the gain.
u8 SeriesModifier(SeriesE eSeries) {
    u8 m = 0;
    VDbCompilePerformOp(nullptr, "select 'DOMP' into \x83 from 'ULSP' where 'SRES' = \x80\n", &m,
                        s32(eSeries));
    return m;
}

// Prestige from a points table for a position; a failed look-up gains nothing.
void GainPrestige(const char* statement, u32 position, u8 m) {
    s32 p = 0;
    if (VDbCompilePerformOp(nullptr, statement, &p, position) != VDB_ERROR_NONE) p = 0;
    // Cut to a whole number twice, before and after the random factor: 500 points at 75 percent
    // make 375, and a draw of 1.1 makes 412.
    const s32 gain = s32(f32(s32(f32(p) * f32(m) / 100.0f)) * R());
    const s32 prestige = Clamp(ReadRating("select 'RPLP' into \x82 from 'RLPC'\n") + gain, 0, 2000000);
    // The field tag is bound as an argument too, so it must come before the value.
    VDbCompilePerformOp(nullptr, "update 'RLPC' set \x8c = \x82\n", 0x52504C50u /* 'RPLP' */, prestige);
}

} // namespace

s32 CareerPlayerRatingsGetPrestige(void) {
    return ReadRating("select 'RPLP' into \x82 from 'RLPC'\n");
}

// Tested from the top down, so each test relies on those above having failed: 800 is level 2 and
// 801 is level 3. The limits are repeated in CareerPlayerLevelGetHvsVPercentToNextLevel and must
// change together.
s32 CareerPlayerLevelGetHvsV(void) {
    const s32 h = HvsV();
    if (h > 800) return 3;
    if (h > 400) return 2;
    if (h > 100) return 1;
    if (h >= -200) return 0;
    if (h >= -800) return -1;
    if (h >= -1800) return -2;
    return -3;
}

f32 CareerPlayerLevelGetHvsVPercentToNextLevel(void) {
    const s32 h = HvsV();
    s32 low = 0, high = 0;
    switch (CareerPlayerLevelGetHvsV()) {
    case -3:
        low = -3000, high = -1801;
        break;
    case -2:
        low = -1800, high = -801;
        break;
    case -1:
        low = -800, high = -201;
        break;
    case 0:
        // Level 0 spans both signs, so it is split at zero to let progress run outwards either
        // way.
        if (h >= 0)
            low = 0, high = 100;
        else
            low = -200, high = 0;
        break;
    case 1:
        low = 101, high = 400;
        break;
    case 2:
        low = 401, high = 800;
        break;
    default:
        low = 801, high = 3000;
        break;
    }
    const f32 t = f32(h - low) / f32(high - low);
    // Positive values climb from 0 to 100, negative ones fall from 0 to -100 at the far end of the
    // band. For 250 this gives 149 / 299, about 49.8; for -500 it gives 300 / 599 - 1, about
    // -49.9.
    f32 pct = h >= 0 ? 100.0f * t : 100.0f * (t - 1.0f);
    if (pct > 100.0f) pct = 100.0f;
    const f32 floor = h >= 0 ? 0.0f : -100.0f;
    if (pct < floor) pct = floor;
    return pct;
}

void _CPRUpdateFanSupportFromHvsV(SeriesE eSeries) {
    const s32 h = HvsV();
    const u8 m = SeriesModifier(eSeries);
    s32 allies = 0, grudges = 0;
    Car_t* player = GetFirstCar();
    s32 walked = 0;
    // Starts after the first car, so the player is not rated against himself, and the count stops
    // the walk after one car fewer than there are racers.
    for (Car_t* car = player ? GetNextCar(player) : nullptr; car && walked < GameGetNumRacers() - 1;
         car = GetNextCar(car), ++walked) {
        const u8 rating = u8(AIRPGetRating(car, player));
        if (rating >= 70) ++allies;
        if (rating <= 30) ++grudges;
    }
    s32 bonus = 0;
    // The tests are independent, so two bonuses can add up: at a value of 20, 7 allies and 6
    // grudges give 21000 + 15000 = 36000. Values from -4 to 4 earn nothing.
    if (h >= 5 && allies >= 6) bonus += 3000 * allies;
    if (h >= 5 && grudges >= 6) bonus += 2500 * grudges;
    if (h <= -5 && grudges >= 6) bonus += 2000 * grudges;
    if (h <= -5 && allies >= 6) bonus += 1500 * allies;
    const s32 fans = ReadRating("select 'SAFC' into \x82 from 'RLPC'\n") +
                     s32(f32(s32(f32(bonus) * f32(m) / 100.0f)) * R());
    VDbCompilePerformOp(nullptr, "update 'RLPC' set 'SAFC' = \x82\n", fans);
}

void CareerPlayerRatingsUpdateAfterAppt(SeasonAppointmentT* pAppt) {
    const SeriesE series = GameGetSeriesFromRaceId(pAppt->uRaceId);
    const s32 driver = PlayerGetDriverId(PLAYER_ID_ONE);
    const u8 m = SeriesModifier(series);
    // The old values must be read before any gain is written, as the differences at the end are
    // taken against them.
    const s32 oldPrestige = ReadRating("select 'RPLP' into \x82 from 'RLPC'\n");
    const s32 oldFans = ReadRating("select 'SAFC' into \x82 from 'RLPC'\n");
    const s32 oldHvsV = HvsV();

    if (pAppt->uRaceSessions & 0x2)
        GainPrestige("select 'OPRP' into \x82 from 'ULQP' where 'SOPE' = \x83\n",
                     u32(QualifyGetQualifyPosition(series, driver)), m);
    if (pAppt->uRaceSessions & 0x20) {
        SSMDriverRaceStats_t stats = {};
        SeasonStatMgrGetLastRaceStats(driver, series, &stats);
        const u32 q = stats.uRaceEndPosition;
        GainPrestige("select 'OPRP' into \x82 from 'ULRP' where 'SOPE' = \x83\n", q, m);

        s32 f = 0;
        VDbCompilePerformOp(nullptr, "select 'OPSF' into \x82 from 'LRSF' where 'SOPE' = \x83\n", &f, q);
        s32 gain = s32(f32(f) * f32(m) / 100.0f);
        // Only a positive gain is scaled by the modifier; a loss goes through at full size.
        if (gain > 0) {
            u8 level = 0, modifier = 0;
            VDbCompilePerformOp(nullptr, "select 'RPET' into \x83 from 'RTAC' where 'DIMT' = \x82\n", &level,
                                0);
            VDbCompilePerformOp(nullptr, "select 'DMRP' into \x83 from 'PPUT' where 'LGPU' = \x83\n",
                                &modifier, u32(level));
            gain = s32(f32(gain) * f32(modifier) / 100.0f);
        }
        const s32 fans = ReadRating("select 'SAFC' into \x82 from 'RLPC'\n") + s32(f32(gain) * R());
        VDbCompilePerformOp(nullptr, "update 'RLPC' set 'SAFC' = \x82\n", fans);

        const f32 c = AIRPIsEnabled() ? AIRPGetAverageRatingChange(0) : 0.0f;
        const f32 v = AIRPGetAverageRespect(0);
        const f32 k = series >= 0 && series < 5 ? _CPR_fHVSVModifier[series] : 0.0f;
        s32 h = HvsV();
        // Each term is truncated and gets its own random draw.
        h += s32(f32(s32(c * k)) * R());
        h += s32(f32(s32(v * k)) * R());
        h = Clamp(h, -3000, 3000);
        // Has to be stored before the next call, which reads the value back from the table to
        // choose its bonus.
        VDbCompilePerformOp(nullptr, "update 'RLPC' set 'RVVH' = \x82\n", h);
        _CPRUpdateFanSupportFromHvsV(series);
    }
    _CPRLastApptPrestige = ReadRating("select 'RPLP' into \x82 from 'RLPC'\n") - oldPrestige;
    // Covers both the race gain and the hero-versus-villain bonus, since both are in the table by
    // now.
    _CPRLastApptFanSupport = ReadRating("select 'SAFC' into \x82 from 'RLPC'\n") - oldFans;
    _CPRLastApptHvsV = HvsV() - oldHvsV;
    _CPRLastApptTeamPrestige = 0;
}
