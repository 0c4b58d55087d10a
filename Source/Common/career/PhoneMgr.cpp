/*
 * Keeps the phone inbox in two database tables, messages in 'RAMP' and their contacts in 'OCMP',
 * so the object itself holds little more than the forced message id. A message is filed by first
 * finding or creating its contact and then inserting a row under that contact's id. Both tables
 * have a row limit: messages make room by dropping the lowest id, contacts by purging those
 * without messages. Failures come back as PM_NO_MESSAGE or PM_NO_CONTACT.
 */
#include "PhoneMgr.h"

#include <initializer_list>

#include "Agent.h"
#include "V3DbStmt.h"
#include "db/dbutil.h"
#include "season/SeasonDate.h"
#include "stylepoints/StylePointsManager.h"

PhoneMgr* PhoneMgr::m_pSingleton = nullptr;
// Constructing this object sets m_pSingleton, so the pointer is null until static initialisation
// reaches it.
PhoneMgr s_PhoneMsgMgr;

namespace {

u16 MaxRows(u32 table) {
    // Stays 0 if the lookup writes nothing, and the callers then treat the table as full.
    u16 limit = 0;
    VDbTblInfoGetMaxRows(DB_GAME, table, &limit);
    return limit;
}

} // namespace

PhoneMgr::PhoneMgr() : m_idForcedMsg(PM_NO_MESSAGE) {
    m_pSingleton = this;
}

PhoneMgr::~PhoneMgr() {
    m_pSingleton = nullptr;
}

void PhoneMgr::NotifyCareerModeStarting(u8 uStarted) {
    // The purge comes first because it also drops an agent contact without messages; the next call
    // then creates it again.
    PurgeUnnecesaryContacts();
    FindOrGenerateContactID(0, PMCONTACT_AGENT);
    if (uStarted) return;
    for (s32 help : {78, 79, 80, 81, 82, 83})
        AgentAddHelpMessage(help, true, false);
    StylePointsManagerC* spm = StylePointsManagerC::s_pInstance;
    const s32 level = spm ? spm->GetMaxSkillClassLevel() : 0;
    // The skill level picks one message: 0 or 1 gives 70, 3 gives 71, 7 gives 72, and 8 or more
    // gives 73. Without a style points manager the level is 0, which gives 70.
    AgentAddHelpMessage(level < 2 ? 70 : (level < 4 ? 71 : (level < 8 ? 72 : 73)), true, false);
}

void PhoneMgr::NotifyCareerModeStopping() {
    m_idForcedMsg = PM_NO_MESSAGE;
}

u16 PhoneMgr::AddAgentMessage(s16 iAgentMessageID, PMTypeE eMsgType) {
    // Spec id 0 skips the 'SEMP' lookup in AddMessage, since the agent message id identifies the
    // text instead.
    return AddMessage(0, eMsgType, FindOrGenerateContactID(0, PMCONTACT_AGENT), iAgentMessageID, -1);
}

u16 PhoneMgr::AddMessage(s16 iSpecID, PMTypeE eMsgType, u8 uContactID, s16 iAgentMessageID,
                         s8 iChallengeInstanceID) {
    if (uContactID == PM_NO_CONTACT || iSpecID == -1) return PM_NO_MESSAGE;
    if (iSpecID != 0) {
        s32 known = 0;
        VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'SEMP' where 'CEPS' = \x81\n", &known,
                            s32(iSpecID));
        if (known == 0) return PM_NO_MESSAGE;
    }
    s32 count = 0;
    VDbCompilePerformOp(nullptr, "select count('DIMP') into \x82 from 'RAMP'\n", &count);
    if (count >= s32(MaxRows(DbUtilRefFromCode("RAMP")))) {
        // Ids grow with each insert, so the lowest one belongs to the oldest message.
        s16 lowest = 0;
        VDbCompilePerformOp(nullptr, "select min('DIMP') into \x81 from 'RAMP'\n", &lowest);
        VDbCompilePerformOp(nullptr, "delete from 'RAMP' where 'DIMP' = \x81\n", s32(lowest));
    }
    // The preset makes the first id 0: if an empty table leaves it untouched, 0xFFFF + 1 wraps to
    // 0 in 16 bits.
    u16 highest = 0xFFFF;
    VDbCompilePerformOp(nullptr, "select max('DIMP') into \x84 from 'RAMP'\n", &highest);
    const u16 id = u16(highest + 1);
    if (VDbCompilePerformOp(
            nullptr,
            "insert into 'RAMP' set 'DIMP' = \x84 and 'CEPS' = \x81 and 'YTMP' = \x80 and 'TNOC' = \x83 "
            "and 'YYAD' = \x83 and 'KEEW' = \x83 and 'DAER' = \x83 and 'DIMA' = \x81 and 'DIIC' = \x80\n",
            u32(id), s32(iSpecID), s32(eMsgType), u32(uContactID), u32(SeasonDateC::GetCurDay()),
            u32(SeasonDateC::GetCurWeek()), 0u, s32(iAgentMessageID),
            s32(iChallengeInstanceID)) != VDB_ERROR_NONE)
        return PM_NO_MESSAGE;
    return id;
}

u8 PhoneMgr::FindOrGenerateContactID(s32 idContactUnknown, PMContactTypeE eContactType) {
    u8 contact = PM_NO_CONTACT, visible = 0;
    VDbCompilePerformOp(
        nullptr,
        "select 'OCMP'.'TNOC' into \x83 and 'OCMP'.'ISIV' into \x83 from 'OCMP' where 'OCMP'.'DING' = "
        "\x82 and 'OCMP'.'TCMP' = \x80\n",
        &contact, &visible, idContactUnknown, s32(eContactType));
    if (contact != PM_NO_CONTACT) {
        // A hidden contact is shown again instead of being duplicated under a new id.
        if (!visible)
            VDbCompilePerformOp(nullptr,
                                "update 'OCMP' set 'OCMP'.'ISIV' = \x83 where 'OCMP'.'TNOC' = \x83\n", 1u,
                                u32(contact));
        return contact;
    }
    // A full table makes room by dropping contacts without messages.
    u8 visibleCount = 0;
    VDbCompilePerformOp(nullptr,
                        "select count('OCMP'.'TNOC') into \x83 from 'OCMP' where 'OCMP'.'ISIV' = \x83\n",
                        &visibleCount, 1u);
    if (visibleCount >= MaxRows(DbUtilRefFromCode("OCMP"))) PurgeUnnecesaryContacts();
    u8 highest = 0xFF;
    VDbCompilePerformOp(nullptr, "select max('TNOC') into \x83 from 'OCMP'\n", &highest);
    const u8 id = u8(highest + 1);
    // With 254 as the highest id the next would be 255, which is the "no contact" value, so the
    // insert is not tried.
    if (id == PM_NO_CONTACT ||
        VDbCompilePerformOp(
            nullptr,
            "insert into 'OCMP' set 'OCMP'.'TNOC' = \x83 and 'OCMP'.'TCMP' = \x80 and 'OCMP'.'DING' = "
            "\x82 and 'OCMP'.'ISIV' = \x83\n",
            u32(id), s32(eContactType), idContactUnknown, 1u) != VDB_ERROR_NONE)
        return PM_NO_CONTACT;
    return id;
}

// Works in two passes, collecting ids first and deleting afterwards. Deleting during the walk
// would shift the row positions that the outer loop counts by.
void PhoneMgr::PurgeUnnecesaryContacts() {
    u8 unneeded[256];
    s32 count = 0;
    for (s32 i = 0; count < 256; ++i) {
        VDbExprCursor_t cursor = {};
        u8 contact = 0;
        bool found = false;
        if (VDbCompilePerformOp(
                nullptr,
                "declare \x8a cursor for select 'OCMP'.'TNOC' from 'OCMP' where 'OCMP'.'ISIV' = 1 order "
                "by 'OCMP'.'TNOC' asc\n",
                &cursor) == VDB_ERROR_NONE) {
            found = true;
            // The cursor is reopened for every row and fetched forward to row i, so i = 2 takes
            // three fetches and keeps the last. The first failed fetch marks the end of the table.
            for (s32 k = 0; k <= i && found; ++k)
                found = VDbCompilePerformOp(nullptr, "fetch from \x8a 'OCMP'.'TNOC' into \x83\n", &cursor,
                                            &contact) == VDB_ERROR_NONE;
        }
        // Runs before the exit test so that the cursor is also released on the last pass.
        VDbSQLDestroyCursor(&cursor);
        if (!found) break;
        s32 messages = 0;
        VDbCompilePerformOp(nullptr, "select count('DIMP') into \x82 from 'RAMP' where 'TNOC' == \x83\n",
                            &messages, u32(contact));
        if (messages == 0) unneeded[count++] = contact;
    }
    for (s32 i = 0; i < count; ++i)
        VDbCompilePerformOp(nullptr, "delete from 'OCMP' where 'TNOC' = \x83\n", u32(unneeded[i]));
}
