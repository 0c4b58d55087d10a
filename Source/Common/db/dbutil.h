// The game's routines over the one game database: loading the shipped and
// game-mode databases, resets to shipped contents, backup and restore of a
// game mode's tables, and look-ups several subsystems share.
#pragma once

#include "types.h"
#include "V3Db.h"
#include "gamemanager/GameManager.h"
#include "nflowman/gsflowman.h"

// A four-character code as a statement writes it: first character in the
// most significant byte ('KCRT' is 0x4B435254).
constexpr u32 DbUtilRefFromCode(const char (&code)[5]) {
    return (u32(u8(code[0])) << 24) | (u32(u8(code[1])) << 16) | (u32(u8(code[2])) << 8) | u32(u8(code[3]));
}

// A table name stored as text (a control table's MANT): first character in
// the least significant byte, so the stored "CNST" is the table 'TSNC'. At
// most four characters are taken; an empty name gives 0.
u32 DbUtilRefFromStoredName(const char* name);

// The game database.
constexpr u32 DB_GAME = DbUtilRefFromCode("bdmg");

// "torvik.db" on the default device, and the resource file of game-mode images.
extern const char* const DB_PRIMARY_FILE;
extern const char* const DB_SECONDARY_FILE;

// Room of the 8-byte text buffers the control-table walks fetch names into.
enum : u32 { DB_NAME_BUFFER_SIZE = 8 };

struct BackupTableSet_T {
    u32 BackupTable; // 0 ends a list
    u32 WorkingTable;
};

extern const BackupTableSet_T aQuickRaceTables[1];
extern const BackupTableSet_T aSeasonTables[12];
extern const BackupTableSet_T aCareerTables[12];

// Loading. Both answer the engine's error (the game itself ignores it).
VDbErrorE DbUtilLoadPrimaryDB(void);
VDbErrorE DbUtilLoadSecondaryDB(u8 uResIndex);

void DbUtilResetDB(void);

// Set while the career runs; the career's trophy table is the one to use.
extern u8 bDbUseCareerTrophyTable;
void DbUtilResetStoryDB(void);
void DbUtilResetSaveTables(void);

void DbUtilBackupData(GSFlowGroupIdE eGroup, u8 bFromMemoryCard);
void DbUtilRestoreData(GSFlowGroupIdE eGroup, u8 bFromMemoryCard);

VDbErrorE DbGetEnumDisplay(u32 tableRef, s32 value, char* out);
s32 DbUtilTrackOfRace(s32 raceId);
s32 DbUtilGetHighestScoreForEvent(SkillLevelE difficulty, EventTypeE eventType, s32 trackId, bool cpuOnly,
                                  s32* score);
void DbUtilGetOwnersForTrack(s32 trackId, s32& primaryOwnerDriverId, s32& secondaryOwnerDriverId);
void DbUtilSetOwnersForTrack(s32 trackId, s32 primary, s32 secondary);
s32 DbUtilGetDefaultTeammate(s32 driverId);
void DbUtilsRefreshControllerSettings(void);

// Whether a control table's name column fits the walks' 8-byte buffers; a
// table whose names could overrun it is not walked.
bool DbUtilNameColumnFits(u32 tableRef, u32 colRef);

// The team-mate of a driver in a known team, -1 when none.
s32 _DbUtilTeammateInTeam(s32 team, s32 driverId);
