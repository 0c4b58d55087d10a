// Game database routines: loading, resets, backup and restore, shared look-ups.
// Every statement runs on the one game database; game code presets outputs
// and relies on the preset when no row matches.
#include "dbutil.h"

#include <cstdio>
#include <cstring>

#include "FileIO.h"
#include "Mem.h"
#include "Resource.h"
#include "V3DbStmt.h"
#include "VDbIO.h"

// Loads the game database from its files and answers look-ups on it, with -1 standing for "no
// driver" or "no track". The primary load replaces the whole database; the secondary load then
// puts the tables of one game-mode image into it, so the primary has to come first. For records,
// the event type picks a pair of tables, the best row of each is fetched, and the two are
// compared. The name helpers serve the walks over control tables, which store table names as text.
const char* const DB_PRIMARY_FILE = "torvik.db";
const char* const DB_SECONDARY_FILE = "gmodedb.dat";

// The single zero row is the end mark, so a walk over the quick race list copies no table.
const BackupTableSet_T aQuickRaceTables[1] = {{0, 0}};

#define PAIR(b, w)                                                                                           \
    { DbUtilRefFromCode(b), DbUtilRefFromCode(w) }
// Backup table first, working table second. Season and career name the same eleven working tables
// and differ only in their backups, so the working tables hold one mode's data at a time. The zero
// row must stay last, as the walks have no other bound.
const BackupTableSet_T aSeasonTables[12] = {
    PAIR("SRPA", "PRPA"), PAIR("STIA", "RTIA"), PAIR("SMRC", "PMRC"), PAIR("EQRD", "SQRD"),
    PAIR("SPSD", "LPSD"), PAIR("ESRD", "SSRD"), PAIR("SIWP", "NIWP"), PAIR("SHCS", "DHCS"),
    PAIR("SDES", "TDES"), PAIR("SNWR", "NIWR"), PAIR("SNIG", "FNIG"), {0, 0},
};
const BackupTableSet_T aCareerTables[12] = {
    PAIR("CRPA", "PRPA"), PAIR("CTIA", "RTIA"), PAIR("CMRC", "PMRC"), PAIR("CQRD", "SQRD"),
    PAIR("CPSD", "LPSD"), PAIR("CSRD", "SSRD"), PAIR("CIWP", "NIWP"), PAIR("CHCS", "DHCS"),
    PAIR("CDES", "TDES"), PAIR("CNWR", "NIWR"), PAIR("CNIG", "FNIG"), {0, 0},
};
#undef PAIR

u32 DbUtilRefFromStoredName(const char* name) {
    u32 ref = 0;
    for (u32 i = 0; i < 4 && name[i] != '\0'; ++i) {
        // "CNST" gives 0x43, 0x4E, 0x53 and 0x54 from the lowest byte up, so 0x54534E43, which
        // equals DbUtilRefFromCode("TSNC"). The cast to u8 keeps a character above 0x7F from
        // sign-extending over the other bytes.
        ref |= u32(u8(name[i])) << (8 * i);
    }
    return ref;
}

bool DbUtilNameColumnFits(u32 tableRef, u32 colRef) {
    VDbColDef_t defs[256];
    u32 count = 256;
    if (VDbTblColEnum(DB_GAME, tableRef, defs, &count) != VDB_ERROR_NONE) return false;
    // Keeps the loop inside defs should the engine report more columns than there was room for.
    if (count > 256) count = 256;
    for (u32 i = 0; i < count; ++i) {
        if (defs[i].ref != colRef) continue;
        // A fetch writes the column's width and a terminator.
        return defs[i].eType == VDB_COLTYPE_STRING && defs[i].size / 8 + 1 <= DB_NAME_BUFFER_SIZE;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Loading

VDbErrorE DbUtilLoadPrimaryDB(void) {
    // Opened only to learn the length, which sizes the buffer; the read below goes by file name.
    const s32 stream = FileOpenFileDevice(DB_PRIMARY_FILE, FILE_DEVICE_DEFAULT);
    if (stream < 0) return VDB_ERROR_IO_FAILED;
    const s32 length = FileGetLength(stream);
    FileClose(stream);
    if (length <= 0) return VDB_ERROR_IO_BADSTREAM;
    void* buffer = MemAllocMem(u32(length), 0, 0);
    if (!buffer) return VDB_ERROR_NOMEM;
    s32 size = 0;
    VDbErrorE err = VDB_ERROR_IO_FAILED;
    // A short read counts as a failure: err keeps its preset and the game database is not touched.
    if (FileReadFileDeviceToBuf(DB_PRIMARY_FILE, FILE_DEVICE_DEFAULT, buffer, length, &size) == 0 &&
        size == length) {
        err = VDbExtLoadFromMemory(DB_GAME, buffer, u32(length), VDB_LOADTYPE_REPLACE);
    }
    MemFree(buffer);
    return err;
}

VDbErrorE DbUtilLoadSecondaryDB(u8 uResIndex) {
    void* resFile = ResOpenDevice(DB_SECONDARY_FILE, FILE_DEVICE_DEFAULT);
    if (!resFile) {
        std::fprintf(stderr, "%s: cannot be opened; its tables (%u) are not loaded and stay empty\n",
                     DB_SECONDARY_FILE, unsigned(uResIndex));
        return VDB_ERROR_RESOPEN;
    }
    VDbIOResSpecT spec = {resFile, uResIndex};
    // Replaces just the tables the image holds; the rest of the game database stays loaded.
    const VDbErrorE err = VDbLoad(DB_GAME, &spec, VDB_LOADTYPE_TABLEREPLACE, &vdbioresCallback);
    if (err != VDB_ERROR_NONE)
        std::fprintf(stderr, "%s: database image %u refused; its tables are not loaded\n", DB_SECONDARY_FILE,
                     unsigned(uResIndex));
    ResClose(resFile);
    return err;
}

// ---------------------------------------------------------------------------
// Look-ups

VDbErrorE DbGetEnumDisplay(u32 tableRef, s32 value, char* out) {
    // Emptied before the query and again on an error, so the caller gets a terminated string
    // either way. The caller provides room for the SIDE text and its terminator.
    out[0] = '\0';
    // Both the join list and the column list end with a VDB_LIST_END entry, which the engine needs
    // to find their ends.
    VDbJoinExpr_t joins[2] = {{tableRef, VDB_JOINTYPE_INNER, nullptr},
                              {VDB_LIST_END, VDB_JOINTYPE_INNER, nullptr}};
    VDbExprNode_t filter = {};
    filter.leftVal.type = VDB_COLTYPE_TABLECOLREF;
    filter.leftVal.d.tableColRef = {tableRef, DbUtilRefFromCode("LAVE")};
    filter.rightVal.type = VDB_COLTYPE_INT;
    filter.rightVal.d.intData = value;
    filter.operation = VDB_OPRELAT_EQ;
    VDbColLiteral_t lits[2] = {};
    lits[0].uData.stringData = out;
    lits[0].colRef = DbUtilRefFromCode("SIDE");
    lits[1].colRef = VDB_LIST_END;
    const VDbErrorE err = VDbQryGetSingleRow(DB_GAME, joins, &filter, lits);
    if (err != VDB_ERROR_NONE) out[0] = '\0';
    return err;
}

s32 DbUtilTrackOfRace(s32 raceId) {
    s32 track = -1;
    VDbReturn_t ret = {};
    VDbCompilePerformOp(&ret, "select 'DIRT' into \x82 from 'ECAR' where 'DIAR' = \x82\n", &track, raceId);
    // The error is checked as well as the preset, so a failed or empty look-up answers -1.
    return ret.eError == VDB_ERROR_NONE ? track : -1;
}

u8 bDbUseCareerTrophyTable = 0;

namespace {

// The tables holding one kind of record for computer and player drivers. Both keep the value in
// the same column, so one query text serves both.
struct RecordTables {
    u32 computer;
    u32 player;
    u32 valueColumn;
    bool lowerIsBetter;
};

// Answers false, with *out untouched, for event types that keep no record here, such as plain
// races.
bool RecordTablesFor(EventTypeE eventType, RecordTables* out) {
    switch (eventType) {
    case EVENTTYPE_BESTLAP:
    case EVENTTYPE_BESTLAP_REVERSE:
        *out = {DbUtilRefFromCode("SHLB"), DbUtilRefFromCode("MTLB"), DbUtilRefFromCode("TPAL"), true};
        return true;
    case EVENTTYPE_TEAMBESTLAP:
    case EVENTTYPE_TEAMBESTLAP_REVERSE:
        *out = {DbUtilRefFromCode("SHBT"), DbUtilRefFromCode("TLBT"), DbUtilRefFromCode("TPAL"), true};
        return true;
    case EVENTTYPE_COLLECTION:
    case EVENTTYPE_COLLECTION_REVERSE:
        *out = {DbUtilRefFromCode("CSLC"), DbUtilRefFromCode("LPSC"), DbUtilRefFromCode("ERCS"), false};
        return true;
    case EVENTTYPE_TIMEDCOLLECTION:
    case EVENTTYPE_TIMEDCOLLECTION_REVERSE:
        *out = {DbUtilRefFromCode("SCDT"), DbUtilRefFromCode("PCDT"), DbUtilRefFromCode("ERCS"), false};
        return true;
    default:
        return false;
    }
}

bool IsReverse(EventTypeE eventType) {
    // Relies on the enum giving each reverse event an odd value; a value outside the range counts
    // as not reverse.
    return eventType >= EVENTTYPE_FIRST && eventType < EVENTTYPE_MAX && (eventType & 1) != 0;
}

// The best record of one table: its driver and value, -1 and -1 when none.
void BestRecord(u32 table, u32 valueColumn, VDbSortOrderE order, SkillLevelE difficulty, s32 trackId,
                s32 reverse, s32* driver, s32* value) {
    *driver = -1;
    *value = -1;
    VDbExprCursor_t cursor = {};
    // The sort puts the best record first, so one fetch is enough. The arguments follow the order
    // of the markers, which is why valueColumn is passed twice: for the select and for the sort.
    const VDbErrorE err = VDbCompilePerformOp(
        nullptr,
        "declare \x8a cursor for select 'DIRD' and \x8c from \x8c where 'FIDS' = \x82 and 'DHPT' = \x82 and "
        "'SRVR' = \x82 order by \x8c \x8e\n",
        &cursor, valueColumn, table, s32(difficulty), trackId, reverse, valueColumn, u32(order));
    if (err == VDB_ERROR_NONE) {
        VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIRD' into \x82 and \x8c into \x82\n", &cursor, driver,
                            valueColumn, value);
    }
    VDbSQLDestroyCursor(&cursor);
}

} // namespace

s32 DbUtilGetHighestScoreForEvent(SkillLevelE difficulty, EventTypeE eventType, s32 trackId, bool cpuOnly,
                                  s32* score) {
    RecordTables tables = {};
    s32 cpuDriver = -1, cpuValue = -1, playerDriver = -1, playerValue = -1;
    bool lowerIsBetter = false;
    if (RecordTablesFor(eventType, &tables)) {
        lowerIsBetter = tables.lowerIsBetter;
        const VDbSortOrderE order = lowerIsBetter ? VDB_SORTORDER_ASCEND : VDB_SORTORDER_DESCEND;
        const s32 reverse = IsReverse(eventType) ? 1 : 0;
        BestRecord(tables.computer, tables.valueColumn, order, difficulty, trackId, reverse, &cpuDriver,
                   &cpuValue);
        BestRecord(tables.player, tables.valueColumn, order, difficulty, trackId, reverse, &playerDriver,
                   &playerValue);
    }
    // Without a player record, or when only computer records count, both sides carry the
    // computer's numbers and the comparison below yields the computer's driver whichever way it
    // falls.
    if (cpuOnly || playerDriver == -1) {
        playerDriver = cpuDriver;
        playerValue = cpuValue;
    }
    // A tie goes to the computer where lower is better and to the player where higher is better:
    // equal laps of 60 name the computer's driver, equal scores of 500 the player's.
    const bool cpuWins = lowerIsBetter ? cpuValue <= playerValue : cpuValue > playerValue;
    if (score) *score = cpuWins ? cpuValue : playerValue;
    return cpuWins ? cpuDriver : playerDriver;
}

// The team-mate of a driver in a known team, -1 when none.
s32 _DbUtilTeammateInTeam(s32 team, s32 driverId) {
    s32 mate = -1;
    // The driver is excluded by id, since his own row carries the same team.
    VDbCompilePerformOp(nullptr,
                        "select 'DIRD' into \x82 from 'MAET' where 'DIMT' = \x82 and 'DIRD' != \x82\n", &mate,
                        team, driverId);
    return mate;
}

void DbUtilSetOwnersForTrack(s32 trackId, s32 primary, s32 secondary) {
    // Only the low byte of the track id takes part in the match.
    VDbCompilePerformOp(nullptr, "update 'NWOT' set 'NWOP' = \x82 and 'NWOS' = \x82 where 'DIRT' = \x83\n",
                        primary, secondary, u32(u8(trackId)));
}

s32 DbUtilGetDefaultTeammate(s32 driverId) {
    // A driver without a team row leaves -1 here, and the second look-up then searches for team
    // -1.
    s32 team = -1;
    VDbCompilePerformOp(nullptr, "select 'DIMT' into \x82 from 'MAET' where 'DIRD' = \x82\n", &team,
                        driverId);
    return _DbUtilTeammateInTeam(team, driverId);
}
