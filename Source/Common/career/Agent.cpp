/*
 * Stores the career agent's messages as rows of the 'AMSG' table and turns them into text for the
 * player. AgentAddMessage writes a row with a type, a subtype and five float parameters, then
 * hands its id to the phone inbox. The summary and display functions take that id, read the type
 * back and use the parameters as keys into other tables or as values to print. AgentGetResponses
 * tells what a message accepts, and AgentSendResponse updates its state and, for type 12, a
 * rival's rating. Database texts pass through one static buffer, so each is copied out before the
 * next fetch.
 */
#include "Agent.h"

#include <cstdio>
#include <cstring>

#include "PhoneMgr.h"
#include "V3DbStmt.h"
#include "ai/AIRespect.h"
#include "db/dbutil.h"
#include "gamemanager/GameManager.h"
#include "interface/UISUtils.h"
#include "player/player.h"
#include "season/SeasonDate.h"

ContractManagerC ContractManagerC::s_Instance;

namespace {

// Fetched texts land here first: the engine writes the whole column value.
char s_text[1024];

// Copies at most size - 1 characters and terminates the result, so a long text is cut rather than
// overrunning: size 15 keeps 14 characters. A null buffer or a size of 0 does nothing. The source
// must not overlap the buffer, because of memcpy.
void Put(char* buffer, u32 size, const char* text) {
    if (!buffer || size == 0) return;
    const size_t n = strnlen(text, size - 1);
    memcpy(buffer, text, n);
    buffer[n] = '\0';
}

s32 MessageInt(const char* statement, s16 id) {
    // The marker byte after "into" goes with the type of the variable that receives the value:
    // here \x81 fills an s16, while ResponseState uses \x82 for an s32. Change the two together.
    // The start value of -1 matches no case in the type switches, so it leads to their default
    // branches.
    s16 value = -1;
    VDbCompilePerformOp(nullptr, statement, &value, s32(id));
    return value;
}

s32 Type(s16 id) {
    return MessageInt("select 'YTMA' into \x81 from 'AMSG' where 'DIMA' = \x81\n", id);
}
s32 Subtype(s16 id) {
    return MessageInt("select 'TSMA' into \x81 from 'AMSG' where 'DIMA' = \x81\n", id);
}

s32 ResponseState(s16 id) {
    s32 state = -1;
    VDbCompilePerformOp(nullptr, "select 'TSRA' into \x82 from 'AMSG' where 'DIMA' = \x81\n", &state,
                        s32(id));
    return state;
}

void MarkAnswered(s16 id) {
    // Writes state 2 over whatever was there. New rows start at 1, and a passed test session holds
    // 3, so marking such a session as answered would lose its result.
    VDbCompilePerformOp(nullptr, "update 'AMSG' set 'TSRA' = \x81 where 'DIMA' = \x81\n", 2, s32(id));
}

// A text of 'TXTM' by id: the body or the summary title.
void TextById(s32 textId, bool title, char* buffer, u32 size) {
    // The buffer is shared with the other text lookups. Clearing it first means that a fetch which
    // writes nothing yields an empty string and not the text of an earlier message.
    s_text[0] = '\0';
    VDbCompilePerformOp(nullptr,
                        title ? "select 'XTMS' into \x88 from 'TXTM' where 'DIXT' = \x81\n"
                              : "select 'TXET' into \x88 from 'TXTM' where 'DIXT' = \x81\n",
                        s_text, textId);
    // Ends the string even if the column value filled all 1024 bytes.
    s_text[sizeof(s_text) - 1] = '\0';
    Put(buffer, size, s_text);
}

void HelpText(s16 id, bool title, char* buffer, u32 size) {
    // Help texts take two steps: parameter 1 holds the help id that AgentAddHelpMessage stored,
    // 'MPLH' maps it to a text id, and TextById fetches the title or the body for that id.
    s16 textId = -1;
    VDbCompilePerformOp(nullptr, "select 'DIXT' into \x81 from 'MPLH' where 'IPLH' = \x81\n", &textId,
                        s32(AgentGetParameter(id, 1)));
    TextById(textId, title, buffer, size);
}

void DriverNames(s32 driver, char* first, char* last) {
    // A negative driver id skips the lookup and gives two empty names. Both destination buffers
    // need room for 15 bytes, since no size is passed in.
    char f[64] = "", l[64] = "";
    if (driver >= 0) DriverGetName(driver, f, l);
    Put(first, 15, f); // names are cut to 14 characters
    Put(last, 15, l);
}

void SeriesName(SeriesE series, char* buffer, u32 size) {
    UISUtils_GetSeriesName(series, buffer, size);
}

// Test sessions: kind by parameter 3 (-1 telemetry, -2 early contract, else
// an interested team); results by the response state (3 passed).
enum { KIND_TELEMETRY, KIND_EARLY, KIND_TEAM };
s32 TestKind(s16 id) {
    // Comparing floats exactly works because -1 and -2 have exact float values. AgentGetParameter
    // starts from -1 as well, so a parameter that was left unset counts as telemetry.
    const f32 p = AgentGetParameter(id, 3);
    return p == -1.0f ? KIND_TELEMETRY : (p == -2.0f ? KIND_EARLY : KIND_TEAM);
}

// The first index is 0 for a scheduled session and 1 for a report, the second is the kind. The
// order of the columns must follow the KIND_ enumeration.
const char* const kTestTitles[2][3] = {
    {"Car Telemetry Scheduled", "Early Contract Opportunity", "Interested Race Team"},
    {"Car Telemetry Results", "Early Contract Ended", "Test Session Results"}};
const char* const kTelemetryBody =
    "You've been scheduled for a Car Telemetry session. We use these to test your car's engine power by "
    "measuring "
    "your ability to make good consistent laps. To make sure the car is warmed up we've booked the track for "
    "10 laps. "
    "You'll need to run at least 5 consistent laps in that time, or we might not get the data";
const char* const kEarlyBody = "This is a one off chance to cover another driver on a different team. Place "
                               "first and you'll get a fat paycheck.";
// [kind][passed]
const char* const kTestResults[3][2] = {
    {"We can't use the data you've given us. We needed consistent consecutive laps. Maybe next time?",
     "Great work, you've given us a lot of good data. You might want to put the money towards upgrading your "
     "car."},
    {"You didn't impress them at all, try and keep it together out there okay?",
     "Great driving buddy, that money will come in handy for your Car Upgrades."},
    {"You didn't make the grade this time but there are plenty of teams out there, so maybe next time?",
     "Great driving buddy, that money will come in handy for your Car Upgrades."}};

void TestingSummary(s16 id, char* buffer, u32 size) {
    const s32 sub = Subtype(id);
    if (sub != AGENTMESSAGESUBTYPE_NEW && sub != AGENTMESSAGESUBTYPE_REPORT) return Put(buffer, size, "");
    Put(buffer, size, kTestTitles[sub == AGENTMESSAGESUBTYPE_REPORT][TestKind(id)]);
}

void TestingDisplay(s16 id, char* buffer, u32 size) {
    const s32 sub = Subtype(id);
    const s32 kind = TestKind(id);
    if (sub == AGENTMESSAGESUBTYPE_NEW)
        return Put(buffer, size, kind == KIND_TELEMETRY ? kTelemetryBody : kEarlyBody);
    // The comparison with 3 supplies the second index, 0 for not passed and 1 for passed. Any
    // other state, including one already marked as answered, shows the text for a failed session.
    if (sub == AGENTMESSAGESUBTYPE_REPORT)
        return Put(buffer, size, kTestResults[kind][ResponseState(id) == 3]);
    Put(buffer, size, "");
}

const char* LicenseBody(s16 id) {
    switch (Subtype(id)) {
    case AGENTMESSAGESUBTYPE_SCHEDULE:
        return "OK, this license is important and will open up more opportunities for you, so make the most "
               "of it. ";
    case AGENTMESSAGESUBTYPE_PASS:
        // Parameter 2 tells the stages apart: a nonzero value means that only the first stage is
        // passed and the second is still to come, zero that the license is complete.
        return AgentGetParameter(id, 2) != 0.0f ? "Congratulations on passing the first stage of your new "
                                                  "license. You're getting interest from "
                                                  "some of the higher race series. If you can nail the "
                                                  "second stage, they'll likely make you an "
                                                  "offer."
                                                : "You've achieved another milestone on your way to the top. "
                                                  "Now lets just watch those contract "
                                                  "offers come flooding in!";
    case AGENTMESSAGESUBTYPE_FAIL:
        return "OK, it's a set back, I'm not going to deny that. But lets get back on that horse and "
               "schedule another "
               "one when you feel ready OK? Until then, let your racing do the talking.";
    case AGENTMESSAGESUBTYPE_SKIP:
        return "You're not going to get anywhere by letting opportunities slip through your fingers like "
               "that! I want "
               "you to show me that you want it enough!";
    default:
        return "OK, you are now eligible to try out for the next series license. This is your ticket to the "
               "big time, "
               "so make the most of it. Schedule the session via the LICENSE screen.";
    }
}

} // namespace

bool AgentAddMessage(AgentMessageTypeE type, AgentMessageSubtypeE subtype, s16 speechID, f32 param1,
                     f32 param2, f32 param3, f32 param4, f32 param5, u8 bForced) {
    // Only a speech id of 0 goes on; any other is turned down before the table is touched.
    if (speechID != 0) return false;
    s32 count = 0;
    u16 limit = 0;
    VDbCompilePerformOp(nullptr, "select count('DIMA') into \x82 from 'AMSG'\n", &count);
    VDbTblInfoGetMaxRows(DB_GAME, DbUtilRefFromCode("AMSG"), &limit);
    // A full table gives up the row with the lowest id, which is the oldest because ids are handed
    // out as maximum plus one. With a limit of 6 and ids 4 to 9, row 4 goes and the new message
    // becomes 10.
    if (count >= s32(limit)) {
        s16 oldest = 0;
        VDbCompilePerformOp(nullptr, "select min('DIMA') into \x81 from 'AMSG'\n", &oldest);
        VDbCompilePerformOp(nullptr, "delete from 'AMSG' where 'DIMA' = \x81\n", s32(oldest));
    }
    s16 highest = -1;
    // The id comes from the highest one present, not from the row count, so it cannot collide with
    // a remaining row after older ones were deleted. Starting at -1 makes the first id 0 if the
    // query leaves the variable alone.
    VDbCompilePerformOp(nullptr, "select max('DIMA') into \x81 from 'AMSG'\n", &highest);
    const s16 id = s16(highest + 1);
    // The arguments must follow the order of the markers in the statement, as the call cannot
    // match them by name. The 1 after the speech id is the initial response state, and the float
    // parameters are passed as doubles.
    const VDbErrorE err = VDbCompilePerformOp(
        nullptr,
        "insert into 'AMSG' set 'DIMA' = \x81 and 'KEEW' = \x83 and 'YYAD' = \x83 and 'YTMA' = \x80 and "
        "'TSMA' = \x80 "
        "and 'ISMA' = \x81 and 'TSRA' = \x80 and '1PMA' = \x86 and '2PMA' = \x86 and '3PMA' = \x86 and "
        "'4PMA' = \x86 "
        "and '5PMA' = \x86\n",
        s32(id), u32(SeasonDateC::GetCurWeek()), u32(SeasonDateC::GetCurDay()), s32(type), s32(subtype),
        s32(speechID), 1, f64(param1), f64(param2), f64(param3), f64(param4), f64(param5));
    if (err != VDB_ERROR_NONE) return false;
    // The inbox entry refers to the row by id, so it is added only after the insert succeeded.
    // Forcing a message needs the inbox's own id, which is returned here, and not the 'AMSG' id.
    const u16 inbox = s_PhoneMsgMgr.AddAgentMessage(id, PMTYPE_EMAIL);
    if (bForced) s_PhoneMsgMgr.SetForcedMsgID(inbox);
    return true;
}

bool AgentAddHelpMessage(s32 iHelpId, bool bMarkAsSent, bool bSendRegardless) {
    s32 sent = 0;
    // A help id without a row in 'MPLH' is refused here, before the sent flag is looked at or
    // changed.
    if (VDbCompilePerformOp(nullptr, "select 'NWHS' into \x82 from 'MPLH' where 'IPLH' = \x82\n", &sent,
                            iHelpId) == VDB_ERROR_NOROWRESOLVE)
        return false;
    // The flag makes a help message a one-time event by default; bSendRegardless lifts that.
    // Without bMarkAsSent the flag stays as it was, so the same help can be sent again.
    if (sent && !bSendRegardless) return false;
    if (bMarkAsSent)
        VDbCompilePerformOp(nullptr, "update 'MPLH' set 'NWHS' = \x82 where 'IPLH' = \x82\n", 1, iHelpId);
    // The help id travels as parameter 1, where HelpText reads it back. The other four parameters
    // get the filler -1.
    return AgentAddMessage(AGENTMESSAGETYPE_HELP, AGENTMESSAGESUBTYPE_NONE, 0, f32(iHelpId), -1.0f, -1.0f,
                           -1.0f, -1.0f, 0);
}

f32 AgentGetParameter(s16 messageID, s8 n) {
    static const u32 kColumns[] = {0x31504D41, 0x32504D41, 0x33504D41, 0x34504D41,
                                   0x35504D41}; // '1PMA'..'5PMA'
    // Parameters are numbered from 1, so n=3 picks kColumns[2]. Anything outside 2 to 5 falls back
    // to the first column, which keeps the index inside the table.
    const u32 column = n >= 2 && n <= 5 ? kColumns[n - 1] : kColumns[0];
    f32 value = -1.0f;
    VDbCompilePerformOp(nullptr, "select \x8c into \x86 from 'AMSG' where 'DIMA' = \x81\n", column, &value,
                        s32(messageID));
    return value;
}

u32 AgentGetResponses(s16 messageID) {
    switch (Type(messageID)) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
        return AGENTRESPONSE_OK;
    // A test session stops accepting OK in states 3 and 4. Answering would overwrite the state
    // with 2, and TestingDisplay would then show the failed text for a passed session.
    case 8: {
        const s32 state = ResponseState(messageID);
        return state == 3 || state == 4 ? AGENTRESPONSE_NONE : AGENTRESPONSE_OK;
    }
    default:
        return AGENTRESPONSE_NONE;
    }
}

void AgentSendResponse(s16 messageID, AgentResponseE response) {
    switch (Type(messageID)) {
    case 1:
    case 2:
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
        MarkAnswered(messageID);
        break;
    case 8:
        // Unlike the group above, which is marked for any response, this type changes state only
        // on OK.
        if (response == AGENTRESPONSE_OK) MarkAnswered(messageID);
        break;
    case 12:
        AgentConfrontMessageSendResponse(messageID, response);
        break;
    default:
        break;
    }
}

void AgentConfrontMessageSendResponse(s16 messageID, AgentResponseE response) {
    // OK leaves both the rating and the state alone, so the message stays unanswered.
    if (response == AGENTRESPONSE_OK) return;
    const s32 rival = s32(AgentGetParameter(messageID, 1));
    // The rating is handled as a distance from the neutral value 50, so a negative d means a bad
    // relationship. Only d <= 0 is changed below; a positive one is written back as it was, and
    // the message still counts as answered.
    const s8 d = s8(s32(AIRPGetPlayerRatingDirectlyFromDb(0, rival)) - 50);
    s32 rating = d + 50;
    // Apologizing shrinks the distance to a quarter: rating 30 gives d = -20, then -5, and ends at
    // 45. The cast drops the fraction, so -3 becomes 0 and the rating lands on 50.
    if (response == AGENTRESPONSE_APOLOGIZE && d <= 0)
        rating = s32(0.25f * f32(d)) + 50;
    else if (response == AGENTRESPONSE_CONFRONT && d <= 0) {
        // Confronting widens the distance by a quarter: rating 30 gives -25 and ends at 25. From
        // rating 5, d = -45 becomes -56 and is held at -50, giving 0; without the limit, the cast
        // to u8 below would turn -6 into 250.
        s32 v = s32(1.25f * f32(d));
        if (v < -50) v = -50;
        rating = v + 50;
    }
    AIRPSetPlayerRatingDirectlyIntoDb(0, rival, u8(rating));
    MarkAnswered(messageID);
}

void AgentGetSummaryString(s16 id, char* buffer, u32 size) {
    char series[51];
    char text[160];
    // The type and subtype numbers here mean the same as in AgentGetDisplayString, so a new kind
    // of message needs a case in both. Type 15 has a body there but no title here, and gets an
    // empty string.
    switch (Type(id)) {
    case 2:
        return HelpText(id, true, buffer, size);
    case 4:
        switch (Subtype(id)) {
        case 7:
            return Put(buffer, size, "New Contracts Available");
        case 8:
            return Put(buffer, size, "Contract Signed");
        case 3:
            return Put(buffer, size, "You Have Been Fired.");
        case 4:
            return Put(buffer, size, "Contract Finished");
        default:
            return Put(buffer, size, "");
        }
    case 5:
        return Put(buffer, size, "Elite Driver Retired");
    case 6:
        return ShowdownGetAgentSummaryString(id, buffer, size);
    case 8:
        return TestingSummary(id, buffer, size);
    case 9:
        return Put(buffer, size, "PLACEHOLDER SKILLPOINTS");
    case 10:
        // Parameter 1 picks the crew when it is 0 and the crew chief for any other value. Type 14
        // tests for 1 instead, so the two types treat an unset -1 differently: chief here, pit
        // crew there.
        if (AgentGetParameter(id, 1) == 0.0f) {
            SeriesName(SeriesE(s32(AgentGetParameter(id, 2))), series, sizeof(series));
            snprintf(text, sizeof(text), "Poor %s Crew", series);
            return Put(buffer, size, text);
        }
        return Put(buffer, size, "Poor Crew Chief");
    case 12:
        switch (Subtype(id)) {
        case 7:
            return Put(buffer, size, "Showdown - New Event");
        case 9:
            return Put(buffer, size, "Showdown - Well done!");
        case 10:
            return Put(buffer, size, "Showdown - Bad luck!");
        case 11:
            return Put(buffer, size, "Showdown - Skipped.");
        default:
            return Put(buffer, size, "");
        }
    case 13: {
        // The grade is read as a whole number: 3 is good, 2 is medium and anything else counts as
        // poor. The display text uses the same split.
        const s32 grade = s32(AgentGetParameter(id, 3));
        return Put(buffer, size,
                   grade == 3 ? "Good Standings" : (grade == 2 ? "Medium Standings" : "Poor Standings"));
    }
    case 14:
        return Put(buffer, size, AgentGetParameter(id, 1) == 1.0f ? "Poor Crew Chief" : "Poor Pit Crew");
    case 16:
        snprintf(text, sizeof(text), "Level %d %s", s32(AgentGetParameter(id, 1)),
                 AgentGetParameter(id, 2) == 0.0f ? "Hero" : "Villain");
        return Put(buffer, size, text);
    case 17:
        return Put(buffer, size, "Team Order Passed!");
    case 18:
    case 19:
        return Put(buffer, size, "License Challenge");
    default:
        return Put(buffer, size, "");
    }
}

void AgentGetDisplayString(s16 id, char* buffer, u32 size) {
    char a[64], b[64];
    char text[512];
    switch (Type(id)) {
    case 2:
        return HelpText(id, false, buffer, size);
    case 4:
        switch (Subtype(id)) {
        case 7:
            return Put(
                buffer, size,
                "The better I am the luckier I get eh? Some more teams have noticed your improvement so take "
                "a "
                "look at the new contracts on the table and tell me if you like the look of them. Something "
                "tells me I think you will...");
        case 8:
            // Parameter 1 is the contract id. The name is copied into a, so the shared fetch
            // buffer is free again before the sentence is built.
            ContractManagerC::s_Instance.GetCarName(s32(AgentGetParameter(id, 1)), a, sizeof(a));
            snprintf(text, sizeof(text),
                     "Welcome to the Team. You will be driving the %s. We race hard and mostly fair, and I "
                     "expect the "
                     "same from you. If you keep to what we agreed in your contract then we will get on just "
                     "fine.",
                     a);
            return Put(buffer, size, text);
        case 3:
            return Put(buffer, size,
                       "It's just not working out for you here, so you've been downsized. Immediately.");
        case 4:
            return Put(buffer, size,
                       "OK, time to move on for you but thanks for your efforts and we wish you luck for the "
                       "rest of "
                       "your career. ");
        default:
            return Put(buffer, size, "");
        }
    case 5:
        DriverNames(s32(AgentGetParameter(id, 1)), a, b);
        snprintf(text, sizeof(text),
                 "%s %s has retired.  If you keep increasing your prestige, maybe you can get a testing "
                 "session for "
                 "his car.",
                 a, b);
        return Put(buffer, size, text);
    case 6:
        return ShowdownGetAgentDisplayString(id, buffer, size);
    case 8:
        return TestingDisplay(id, buffer, size);
    case 9:
        return Put(buffer, size,
                   "You did something good and will get some indeterminate amount of Skill Points for it");
    case 10:
        SeriesName(SeriesE(s32(AgentGetParameter(id, 2))), a, 51);
        // The format itself is chosen at run time, so both versions must take exactly one string,
        // the series name.
        snprintf(
            text, sizeof(text),
            AgentGetParameter(id, 1) == 0.0f
                ? "Your Pit Crew needs some more %s training.  Go to the Pit Crew screen and purchase some "
                  "training when you get a chance."
                : "Your Crew Chief is lacking experience in the %s series.  Go to the Pit Crew screen and "
                  "purchase some training when you get a chance.",
            a);
        return Put(buffer, size, text);
    case 12:
        switch (Subtype(id)) {
        case 7:
            return Put(
                buffer, size,
                "One of your Rivals wants to settle the score. If you beat them they'll no longer be a Rival "
                "and you'll also get a small Skill Points boost.");
        case 9:
            return Put(buffer, size, "Good job! They won't be bothering you again for a while!");
        case 10:
            return Put(buffer, size, "Well, one more Rival can't be that bad can it?");
        case 11:
            return Put(
                buffer, size,
                "So you're not so much about saving face? That's OK, its race points I'm interested in, but "
                "just make sure that the other drivers don't see you as a soft touch. That could make things "
                "very difficult...");
        default:
            return Put(buffer, size, "");
        }
    case 13: {
        UISUtils_FormatPos(s32(AgentGetParameter(id, 1)), a, sizeof(a));
        SeriesName(SeriesE(s32(AgentGetParameter(id, 2))), b, 51);
        const s32 grade = s32(AgentGetParameter(id, 3));
        // All three formats take the position first and the series second; a reworded version must
        // keep that order and count.
        snprintf(text, sizeof(text),
                 grade == 3 ? "Congratulations, you're currently %s in the %s standings."
                            : (grade == 2 ? "You're currently %s in the %s standings."
                                          : "You're only %s in the %s standings."),
                 a, b);
        return Put(buffer, size, text);
    }
    case 14:
        if (AgentGetParameter(id, 1) == 1.0f) {
            SeriesName(SeriesE(s32(AgentGetParameter(id, 2))), a, 51);
            snprintf(text, sizeof(text), "Your crew chief needs more training in the %s series.", a);
            return Put(buffer, size, text);
        }
        return Put(buffer, size, "Your pit crew could use some more training.");
    case 15:
        // Here parameter 1 is the text id itself, with no detour through 'MPLH' as for help
        // messages.
        return TextById(s32(AgentGetParameter(id, 1)), false, buffer, size);
    case 16:
        snprintf(text, sizeof(text), "Congratulations, you're now a Level %d %s.  Keep it up.",
                 s32(AgentGetParameter(id, 1)), AgentGetParameter(id, 2) == 0.0f ? "Hero" : "Villain");
        return Put(buffer, size, text);
    case 17: {
        s_text[0] = '\0';
        VDbCompilePerformOp(nullptr, "select 'GCXT' into \x88 from 'GSMI' where 'DIMA' = \x82\n", s_text,
                            s32(AgentGetParameter(id, 1)));
        s_text[sizeof(s_text) - 1] = '\0';
        // A text too long for the display line is cut before the medal line, not after.
        const char* medal =
            AgentGetParameter(id, 2) != 0.0f ? " You have also unlocked a new silver medallion!" : "";
        // The precision reserves room for the medal line. That line has 47 characters, so the
        // order's text may use 511 - 47 = 464 of the 512 bytes, and with the terminator the buffer
        // is exactly full. Without a medal the text may use all 511.
        snprintf(text, sizeof(text), "%.*s%s", int(sizeof(text) - 1 - std::strlen(medal)), s_text, medal);
        return Put(buffer, size, text);
    }
    case 18:
        return Put(buffer, size, LicenseBody(id));
    case 19:
        return Put(
            buffer, size,
            "We've got some improvements to the car coming through from engineering. Take a look in Car "
            "Upgrades to find out more.");
    default:
        return Put(buffer, size, "");
    }
}

void ShowdownGetAgentSummaryString(s16, char* buffer, u32 size) {
    Put(buffer, size, "Showdown!");
}

void ShowdownGetAgentDisplayString(s16 id, char* buffer, u32 size) {
    // Parameter 1 names the showdown, whose row gives the car, and the car gives the driver. The
    // start value of -1 marks a car that was not found.
    s32 car = -1;
    VDbCompilePerformOp(nullptr, "select 'DICC' into \x82 from 'RDSC' where 'DHSC' = \x82\n", &car,
                        s32(AgentGetParameter(id, 1)));
    char first[64], last[64], text[256];
    // A negative car never reaches DriverGetId; -1 goes on to DriverNames, which answers with
    // empty names.
    DriverNames(car >= 0 ? DriverGetId(car) : -1, first, last);
    snprintf(text, sizeof(text),
             "%s %s has challenged you to a head-to-head race.  Winning will gain you 3000 Skill Points.",
             first, last);
    Put(buffer, size, text);
}

// Finds the car of the contract first, then the name of that car, taking only a row whose 'NXTC'
// is 0. The result overwrites the shared text buffer, so a caller must not still be relying on an
// earlier text in it.
void ContractManagerC::GetCarName(s32 contractId, char* buffer, u32 size) {
    s32 car = 0;
    VDbCompilePerformOp(nullptr, "select 'DIRS' into \x82 from 'STNC' where 'ITNC' = \x82\n", &car,
                        contractId);
    s_text[0] = '\0';
    VDbCompilePerformOp(nullptr, "select 'MANC' into \x88 from 'KSRC' where 'DIRC' = \x82 and 'NXTC' = 0\n",
                        s_text, car);
    s_text[sizeof(s_text) - 1] = '\0';
    Put(buffer, size, s_text);
}
