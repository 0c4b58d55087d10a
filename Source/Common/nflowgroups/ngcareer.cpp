// Career group (nothing starts it): prepares a new career's database or
// restores a continued one, then the management stages.
#include "Mem.h"
#include "V3DbStmt.h"
#include "career/CareerUpgradeMgr.h"
#include "career/EconomyManager.h"
#include "career/PhoneMgr.h"
#include "createadriver/CreateADriver.h"
#include "db/dbuserfile.h"
#include "db/dbutil.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "season/SeasonDate.h"
#include "season/SeasonSchedule.h"

namespace {

// Opens career mode and closes it again. The init stage reads one flag from the database: nonzero
// restores the saved career and reapplies the car upgrades, zero resets the story database while
// the custom cars are carried across in heap arrays. Both paths then meet at the checksum, the
// phone manager's notice and the queued management stage. The management, series and race stages
// have module lists but no per-frame work here; shutdown tells the phone manager and stops the
// group. Database calls bind their arguments to placeholder bytes in the statement text, so order
// and type must match.
FlowStageT s_stages[] = {{FLOW_STAGE_CAREER_INIT, "Career Init"},
                         {FLOW_STAGE_CAREER_MANAGEMENT, "Career Management"},
                         {FLOW_STAGE_CAREER_SERIES_MANAGEMENT, "Career Series Management"},
                         {FLOW_STAGE_CAREER_RACE, "Career Race"},
                         {FLOW_STAGE_CAREER_SHUTDOWN, "Career Shutdown"},
                         {-1, nullptr}};
FlowStageTransitionT s_transitions[] = {{44, 45}, {45, 46}, {46, 45}, {45, 47}, {47, 45}, {45, 48}, {-1, -1}};

#define CAREER_MODULES                                                                                       \
    {&FMSeasonStatMgr}, {&FMCareer}, {&FMResource}, {&FMGameSettings}, {&FMPlayerManager}, {                 \
        nullptr                                                                                              \
    }
// The three lists hold the same five modules. Which stage gets which list is decided in
// GSGetStageModuleList, not by the array's name, so look there before giving one stage a module of
// its own.
FlowModuleListEntryT s_setupModules[] = {CAREER_MODULES};
FlowModuleListEntryT s_seriesModules[] = {CAREER_MODULES};
FlowModuleListEntryT s_managementModules[] = {CAREER_MODULES};
FlowModuleListEntryT s_noModules[] = {{nullptr}};

// Every car's upgrade level applied to its engine, aero and suspension.
void _RestoreCarUpgradeSettingsFromContinue() {
    VDbExprCursor_t cursor = {};
    // The space after an escape such as \x8a matters: a hex escape takes every hex digit that
    // follows it, and the c of cursor is one.
    VDbCompilePerformOp(nullptr, "declare \x8a cursor for select 'DIRC' from 'RMTC'\n", &cursor);
    s32 car = -1;
    // Runs until the fetch reports anything but success, which covers both the end of the rows and
    // an error. All three parts of a car are set from its one upgrade level.
    while (VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRC' into \x82\n", &cursor, &car) ==
           VDB_ERROR_NONE) {
        const u8 level = CareerUpgradeMgr_GetCarUpgradeLevel(car);
        CareerUpgradeMgr_SetCarEngineUpgradeLevel(car, level);
        CareerUpgradeMgr_SetCarAeroUpgradeLevel(car, level);
        CareerUpgradeMgr_SetCarSuspensionUpgradeLevel(car, level);
    }
    VDbSQLDestroyCursor(&cursor);
}

// ---------------------------------------------------------------- custom cars

// A custom car's columns and a palette entry's, kept across the story
// database's reset when a new career starts.
struct CustomCar_t {
    s32 id;                         // 'DIRC'
    s32 series;                     // 'SRES'
    s32 model;                      // 'LDMC'
    s32 number;                     // 'CITS'
    s16 sponsor[5];                 // 'OPSP', 'OPSS', 'OPSA', 'OPST', 'OPSD'
    s16 numberStyle;                // 'MUNC'
    s8 skin;                        // 'DISC'
    s8 stickers;                    // 'YTSN'
    u8 scheme;                      // 'MHCS'
    char logo[DB_NAME_BUFFER_SIZE]; // 'DMNC'
};
struct CustomPalette_t {
    s32 car;             // 'DIRC'
    u8 index;            // 'DIOC'
    u8 red, green, blue; // 'DERP', 'NRGP', 'ULBP'
};
// Owns both arrays. The counts are the rows really read, which can be fewer than were allocated. A
// copy of this struct shares the pointers, so only one copy may go to RestoreCustomCars, which
// frees them.
struct SavedCustomCars_t {
    CustomCar_t* cars;
    s32 numCars;
    CustomPalette_t* palettes;
    s32 numPalettes;
};

// Room for n records on the high heap; null for none.
template <typename T> T* AllocRecords(s32 n) {
    return n > 0 ? static_cast<T*>(MemHAllocMem(1, u32(n) * sizeof(T), 0, 0)) : nullptr;
}

// The rows of the cursor the statement declares, at most room of them, each
// filled by fetch(cursor, row); how many were read.
template <typename T, typename Fetch> s32 FetchRows(const char* declare, T* rows, s32 room, Fetch fetch) {
    VDbExprCursor_t cursor = {};
    VDbCompilePerformOp(nullptr, declare, &cursor);
    s32 n = 0;
    // Null rows, as from a count of zero, read nothing. With room for 3 rows and a third fetch
    // that fails, the result is 2 and the unfinished row is not counted; the cursor is destroyed
    // all the same.
    for (; rows && n < room; n++) {
        rows[n] = T{};
        if (fetch(&cursor, rows[n]) != VDB_ERROR_NONE) break;
    }
    VDbSQLDestroyCursor(&cursor);
    return n;
}

// The custom cars (ids below 2000) and their palettes; no more rows than
// were counted are kept.
SavedCustomCars_t SaveCustomCars() {
    SavedCustomCars_t saved = {};
    // The logo text is read into a fixed buffer: a wider column keeps nothing.
    if (!DbUtilNameColumnFits(DbUtilRefFromCode("RACC"), DbUtilRefFromCode("DMNC"))) return saved;
    s32 cars = 0, palettes = 0;
    // The counts use the same condition as the cursors below, so the arrays have room for the rows
    // those will fetch.
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'RACC' where 'DIRC' < 2000\n", &cars);
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'LAPC' where 'DIRC' < 2000\n", &palettes);
    saved.cars = AllocRecords<CustomCar_t>(cars);
    saved.palettes = AllocRecords<CustomPalette_t>(palettes);
    saved.numCars = FetchRows("declare \x8a cursor for select 'DIRC' and 'DISC' and 'SRES' and 'MHCS' and "
                              "'LDMC' and 'DMNC' and 'MUNC' "
                              "and 'YTSN' and 'OPSP' and 'OPSS' and 'OPSA' and 'OPST' and 'OPSD' and 'CITS' "
                              "from 'RACC' where 'DIRC' < "
                              "2000\n",
                              saved.cars, cars, [](VDbExprCursor_t* cursor, CustomCar_t& c) {
                                  // The placeholder byte follows the variable's type: \x82 goes
                                  // with s32, \x81 with s16, \x80 with s8, \x83 with u8 and \x88
                                  // with text. The pointers must stay in the order of the columns.
                                  const VDbErrorE err = VDbCompilePerformOp(
                                      nullptr,
                                      "fetch from \x8a 'DIRC' into \x82 and 'DISC' into \x80 and 'SRES' into "
                                      "\x82 and 'MHCS' into \x83 "
                                      "and 'LDMC' into \x82 and 'DMNC' into \x88 and 'MUNC' into \x81 and "
                                      "'YTSN' into \x80 and 'OPSP' "
                                      "into \x81 and 'OPSS' into \x81 and 'OPSA' into \x81 and 'OPST' into "
                                      "\x81 and 'OPSD' into \x81 "
                                      "and 'CITS' into \x82\n",
                                      cursor, &c.id, &c.skin, &c.series, &c.scheme, &c.model, c.logo,
                                      &c.numberStyle, &c.stickers, &c.sponsor[0], &c.sponsor[1],
                                      &c.sponsor[2], &c.sponsor[3], &c.sponsor[4], &c.number);
                                  // Ends the text even if it fills the buffer, because
                                  // RestoreCustomCars passes it on as a string.
                                  c.logo[DB_NAME_BUFFER_SIZE - 1] = 0;
                                  return err;
                              });
    saved.numPalettes = FetchRows(
        "declare \x8a cursor for select 'DIRC' and 'DIOC' and 'DERP' and 'NRGP' and 'ULBP' from 'LAPC' where "
        "'DIRC' < 2000\n",
        saved.palettes, palettes, [](VDbExprCursor_t* cursor, CustomPalette_t& p) {
            return VDbCompilePerformOp(
                nullptr,
                "fetch from \x8a 'DIRC' into \x82 and 'DIOC' into \x83 and 'DERP' into "
                "\x83 and 'NRGP' into \x83 and 'ULBP' into \x83\n",
                cursor, &p.car, &p.index, &p.red, &p.green, &p.blue);
        });
    return saved;
}

// Every saved car and palette entry written back over its row, then freed.
void RestoreCustomCars(SavedCustomCars_t& saved) {
    for (s32 i = 0; i < saved.numCars; i++) {
        const CustomCar_t& c = saved.cars[i];
        // An update changes only rows that exist, so a car comes back only if the reset database
        // has a row with its id; none is inserted. The id is bound last, for the where clause.
        VDbCompilePerformOp(
            nullptr,
            "update 'RACC' set 'DISC' = \x80 and 'SRES' = \x82 and 'MHCS' = \x83 and 'LDMC' = "
            "\x82 and 'DMNC' = \x88 and 'MUNC' = \x81 and 'YTSN' = \x80 and 'OPSP' = \x81 and "
            "'OPSS' = \x81 and 'OPSA' = \x81 and 'OPST' = \x81 and 'OPSD' = \x81 and 'CITS' = "
            "\x82 where 'DIRC' = \x82\n",
            s32(c.skin), c.series, u32(c.scheme), c.model, c.logo, s32(c.numberStyle), s32(c.stickers),
            s32(c.sponsor[0]), s32(c.sponsor[1]), s32(c.sponsor[2]), s32(c.sponsor[3]), s32(c.sponsor[4]),
            c.number, c.id);
    }
    for (s32 i = 0; i < saved.numPalettes; i++) {
        const CustomPalette_t& p = saved.palettes[i];
        // A palette entry is found by car and index together; the car alone would write one colour
        // over all of its entries.
        VDbCompilePerformOp(
            nullptr,
            "update 'LAPC' set 'DERP' = \x83 and 'NRGP' = \x83 and 'ULBP' = \x83 where 'DIRC' = "
            "\x82 and 'DIOC' = \x83\n",
            u32(p.red), u32(p.green), u32(p.blue), p.car, u32(p.index));
    }
    if (saved.cars) MemFree(saved.cars);
    if (saved.palettes) MemFree(saved.palettes);
    // Clears the caller's pointers and counts, so that no freed array is left to be used again.
    saved = SavedCustomCars_t{};
}

// A new career: the story database reset to the shipped one, the players'
// custom cars kept, the series' gear cleared, the schedule and the
// economy started over.
void StartNewCareer() {
    // The cars must be read before the reset and written back after it, or the shipped rows would
    // take their place.
    SavedCustomCars_t saved = SaveCustomCars();
    DbUtilResetStoryDB();
    RestoreCustomCars(saved);
    // This is the flag the init stage reads, so the next init takes the restore path instead of
    // starting over.
    VDbCompilePerformOp(nullptr, "update 'DOMG' set 'RTSC' = 1\n");
    for (s32 series = 0; series < 4; series++)
        CreateADriverGearClearSeries(SeriesE(series));
    SeasonScheduleC::AddAllSeriesAsUninvited(0, DAY_MONDAY);
    // Ends with the flag on, as on the continue path, which only turns it on.
    CareerUpgradeMgr_SetDBPopulatedFlag(0);
    CareerUpgradeMgr_SetDBPopulatedFlag(1);
    EconomyManagerC::SetBalance(0);
    SeasonDateC::SetCurYear(1);
    SeasonDateC::SetCurWeek(0);
    SeasonDateC::SetCurDay(DAY_MONDAY);
    SeasonDateC::SetNewGenBreachYear(-1);
}

} // namespace

GS_FLOW_GROUP_TABLES(FGCareerC, "Career Group", s_stages, s_transitions)

FlowModuleListEntryT* FGCareerC::GSGetStageModuleList(s32 stageId) const {
    switch (stageId) {
    case FLOW_STAGE_CAREER_INIT:
        return s_setupModules;
    case FLOW_STAGE_CAREER_MANAGEMENT:
        return s_seriesModules;
    case FLOW_STAGE_CAREER_SERIES_MANAGEMENT:
    case FLOW_STAGE_CAREER_RACE:
        return s_managementModules;
    default:
        return s_noModules;
    }
}

void FGCareerC::GSProcess() {
    switch (GetActiveStage()) {
    case FLOW_STAGE_CAREER_INIT: {
        // Starts at 0, so a select that writes nothing leads to a new career. The value read here
        // is kept: the phone manager gets 0 for a new career, even though StartNewCareer has set
        // the flag to 1 by then.
        u8 inProgress = 0;
        VDbCompilePerformOp(nullptr, "select 'RTSC' into \x83 from 'DOMG'\n", &inProgress);
        if (inProgress) {
            DbUtilRestoreData(FLOW_GROUP_CAREER, 0);
            CareerUpgradeMgr_SetDBPopulatedFlag(1);
            _RestoreCarUpgradeSettingsFromContinue();
        } else {
            StartNewCareer();
        }
        DbUserFileCalculateCRC(DbUserFileGetFile(), 0);
        if (PhoneMgr::m_pSingleton) PhoneMgr::m_pSingleton->NotifyCareerModeStarting(inProgress);
        // Without this the init stage would run again, now with the flag set, and restore over the
        // career just started.
        flowManager.QueueTransition(FLOW_GROUP_CAREER, FLOW_STAGE_CAREER_MANAGEMENT);
        break;
    }
    case FLOW_STAGE_CAREER_SHUTDOWN:
        if (PhoneMgr::m_pSingleton) PhoneMgr::m_pSingleton->NotifyCareerModeStopping();
        flowManager.StopGroup(FLOW_GROUP_CAREER);
        break;
    default:
        break;
    }
}

u8 FGCareerC::GSTransition(s32, s32) {
    return 1;
}
