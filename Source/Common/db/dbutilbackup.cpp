// Backup and restore of a game mode's working tables.
#include "db/dbutil.h"

#include "Mem.h"
#include "V3DbStmt.h"
#include "VDbIO.h"
#include "season/SeasonSchedule.h"

// ---------------------------------------------------------------------------
// Backup and restore of a game mode's tables

namespace {

// Swaps a game mode's tables in and out of the shared working tables. A backup copies working to
// backup tables and then restores quick race; a restore backs quick race up first and then copies
// the other way. The two functions call each other only with the quick race group, which makes no
// further call, so the recursion ends there.
const BackupTableSet_T* BackupList(GSFlowGroupIdE eGroup) {
    switch (eGroup) {
    case FLOW_GROUP_QUICKRACE:
        return aQuickRaceTables;
    case FLOW_GROUP_SEASON:
        return aSeasonTables;
    case FLOW_GROUP_CAREER:
        return aCareerTables;
    default:
        return nullptr;
    }
}

void CopyTable(u32 dest, u32 source) {
    // Emptied first, or the copied rows would join the old ones.
    VDbCompilePerformOp(nullptr, "delete from \x8c\n", dest);
    VDbCompilePerformOp(nullptr, "insert into \x8c * select * from \x8c\n", dest, source);
}

void InvalidateSeasonCaches() {
    // All-ones marks a figure as not cached, so that none worked out before the tables changed is
    // used again.
    SeasonScheduleC::s_uCachedNumRacesAttended = 0xFFFFFFFF;
    SeasonScheduleC::s_uCachedTotalNumAppointments = 0xFFFFFFFF;
    SeasonScheduleC::s_uCachedPctComplete = 0xFF;
    for (u32 i = 0; i < SeasonScheduleC::kNumSeries; ++i) {
        SeasonScheduleC::s_uCachedNumRacesAttendedArray[i] = 0xFFFFFFFF;
        SeasonScheduleC::s_uCachedNumCompleteAppointmentsArray[i] = 0xFFFFFFFF;
        SeasonScheduleC::s_uCachedTotalNumAppointmentsArray[i] = 0xFFFFFFFF;
        SeasonScheduleC::s_uCachedPctCompleteForVLArray[i] = 0xFF;
        SeasonScheduleC::s_uCachedPctCompleteArray[i] = 0xFF;
    }
}

} // namespace

void DbUtilBackupData(GSFlowGroupIdE eGroup, u8 bFromMemoryCard) {
    const BackupTableSet_T* list = BackupList(eGroup);
    // A group without a list gives null and copies nothing.
    for (u32 i = 0; list && list[i].BackupTable != 0; ++i) {
        CopyTable(list[i].BackupTable, list[i].WorkingTable);
    }
    if (!bFromMemoryCard && eGroup != FLOW_GROUP_QUICKRACE) {
        DbUtilRestoreData(FLOW_GROUP_QUICKRACE, 0);
    }
}

void DbUtilRestoreData(GSFlowGroupIdE eGroup, u8 bFromMemoryCard) {
    if (!bFromMemoryCard && eGroup != FLOW_GROUP_QUICKRACE) {
        DbUtilBackupData(FLOW_GROUP_QUICKRACE, 0);
    }
    const BackupTableSet_T* list = BackupList(eGroup);
    for (u32 i = 0; list && list[i].BackupTable != 0; ++i) {
        CopyTable(list[i].WorkingTable, list[i].BackupTable);
    }
    // Runs after the copies and even when the list is empty, so a quick race restore still
    // refreshes settings and caches.
    GameManagerUseGameplaySettings();
    InvalidateSeasonCaches();
}
