// The career agent's messages, the phone inbox and contracts over the sample
// game database.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "career/Agent.h"
#include "career/PhoneMgr.h"
#include "db/dbutil.h"
#include "support.h"

using doubles::g;

namespace {

// Drives the agent and the phone inbox through their public calls, then checks the outcome both in
// returned text and by querying the tables. Messages are known by rising ids: a full table gives
// up its lowest id and the new row gets the highest plus one, so the helper can find a message it
// just sent by asking for the maximum. Room limits are read from the tables, which keeps the tests
// valid if the sample database changes them. Series names and respect ratings come from the test
// doubles.
class Agent : public gametest::GameDb {
  protected:
    // Stays 0 if the query writes nothing, which would make the filling loops do nothing.
    static u16 Limit(u32 table) {
        u16 rows = 0;
        VDbTblInfoGetMaxRows(DB_GAME, table, &rows);
        return rows;
    }
    // Sends a message and returns its id, read back as the highest in the table. This holds only
    // while no other message is added in between.
    static s16 Add(AgentMessageTypeE type, s32 subtype, f32 p1 = 0, f32 p2 = 0, f32 p3 = 0) {
        EXPECT_TRUE(AgentAddMessage(type, AgentMessageSubtypeE(subtype), 0, p1, p2, p3, 0, 0, 0));
        return s16(Int("select max('DIMA') into \x82 from 'AMSG'\n", 0));
    }
};

TEST_F(Agent, MessagesAndTheirRoom) {
    // The 5 in the third argument gets the message refused, and a refusal must leave no row
    // behind.
    EXPECT_FALSE(AgentAddMessage(AGENTMESSAGETYPE_OK, AGENTMESSAGESUBTYPE_NONE, 5, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(Count(DbUtilRefFromCode("AMSG")), 0u);

    const u16 limit = Limit(DbUtilRefFromCode("AMSG"));
    for (u16 i = 0; i < limit; ++i)
        Add(AGENTMESSAGETYPE_OK, 1);
    const s32 lowest = Int("select min('DIMA') into \x82 from 'AMSG'\n", 0);
    const s32 highest = Int("select max('DIMA') into \x82 from 'AMSG'\n", 0);
    // The ids have no gaps: with room for 20 messages, the highest is 19 above the lowest.
    EXPECT_EQ(highest - lowest + 1, limit);
    // One message too many: the row count stays at the limit and the lowest id goes. The final 1
    // also makes this a forced message for the phone, which is checked further down.
    AgentAddMessage(AGENTMESSAGETYPE_OK, AGENTMESSAGESUBTYPE_NONE, 0, 7.5f, 0, 0, 0, 0, 1);
    EXPECT_EQ(Count(DbUtilRefFromCode("AMSG")), u32(limit));
    EXPECT_EQ(Int("select min('DIMA') into \x82 from 'AMSG'\n", 0), lowest + 1);
    const s16 newest = s16(Int("select max('DIMA') into \x82 from 'AMSG'\n", 0));
    EXPECT_EQ(newest, highest + 1);
    EXPECT_EQ(AgentGetParameter(newest, 1), 7.5f);
    EXPECT_EQ(AgentGetParameter(newest, 9), 7.5f); // any other number reads parameter 1
    // An id without a message gives -1 rather than an error.
    EXPECT_EQ(AgentGetParameter(999, 2), -1.0f);
    EXPECT_NE(s_PhoneMsgMgr.GetForcedMsgID(), PM_NO_MESSAGE);
    // Stopping the career must drop the forced message, or it would carry over into the next one.
    s_PhoneMsgMgr.NotifyCareerModeStopping();
    EXPECT_EQ(s_PhoneMsgMgr.GetForcedMsgID(), PM_NO_MESSAGE);
}

TEST_F(Agent, HelpIsSentOnce) {
    EXPECT_TRUE(AgentAddHelpMessage(70, true, false));
    EXPECT_FALSE(AgentAddHelpMessage(70, true, false));
    // With the flags the other way round, the same help goes out again although it was already
    // sent; hence two rows below, not one.
    EXPECT_TRUE(AgentAddHelpMessage(70, false, true));
    EXPECT_FALSE(AgentAddHelpMessage(74, true, false)); // no such help
    EXPECT_EQ(Count(DbUtilRefFromCode("AMSG")), 2u);
    const s16 id = s16(Int("select max('DIMA') into \x82 from 'AMSG'\n", 0));
    char text[300];
    AgentGetSummaryString(id, text, sizeof(text));
    EXPECT_STREQ(text, "Welcome, Rookie");
    // Eight bytes hold seven characters and the terminator.
    char small[8];
    AgentGetDisplayString(id, small, sizeof(small));
    EXPECT_STREQ(small, "Your ca");
}

// Answers the same rivalry message in three ways. From a rating of 10, confronting gives 0,
// apologizing 40, and declining leaves 10.
TEST_F(Agent, ResponsesAndConfrontation) {
    struct Case {
        AgentResponseE response;
        u8 rating;
    } cases[] = {{AGENTRESPONSE_CONFRONT, 0}, {AGENTRESPONSE_APOLOGIZE, 40}, {AGENTRESPONSE_DECLINE, 10}};
    for (const Case& c : cases) {
        // Each case starts again from 10, so that no result builds on the one before. Parameter 1
        // of the message, 12, is the driver whose rating changes.
        g.respectRatings.clear();
        g.respectRatings[12] = 10;
        const s16 id = Add(AGENTMESSAGETYPE_RIVALRY, 7, 12.0f);
        // Before any answer, OK is the only response on offer.
        EXPECT_EQ(AgentGetResponses(id), u32(AGENTRESPONSE_OK));
        AgentSendResponse(id, c.response);
        EXPECT_EQ(g.respectRatings[12], c.rating) << c.response;
        // The stored state is 2 whichever response was sent.
        EXPECT_EQ(Int("select 'TSRA' into \x82 from 'AMSG' where 'DIMA' = \x82\n", id), 2);
    }
    const s16 test = Add(AGENTMESSAGETYPE_TESTINGSESSION, 6);
    // Writes state 3 straight into the table, as the responses above only lead to state 2. The
    // test session then offers no response.
    Exec("update 'AMSG' set 'TSRA' = 3 where 'YTMA' = 8\n");
    EXPECT_EQ(AgentGetResponses(test), u32(AGENTRESPONSE_NONE));
    EXPECT_EQ(AgentGetResponses(Add(AGENTMESSAGETYPE_SPONSOR, 1)), u32(AGENTRESPONSE_NONE));
}

TEST_F(Agent, TitlesAndBodies) {
    // Contract 4 is the one named by parameter 1 of the "Contract Signed" case and by the car name
    // check at the end; the 3 shows up in its text as "Skin 3-0".
    Exec("insert into 'STNC' set 'ITNC' = 4 and 'DIRS' = 3\n");
    // This row supplies the opening words of the dynamic scenario case, whose parameter 1 is also
    // 2. A text argument takes the \x88 placeholder, where integers use \x82.
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "insert into 'GSMI' set 'DIMA' = 2 and 'GCXT' = \x88\n",
                                  "Team orders kept."),
              VDB_ERROR_NONE);
    g.seriesName = "Veltra";
    // Titles must match in full, but bodies only for the length given here, so an empty body
    // string checks nothing while an empty title demands an empty one. The two standings rows
    // cover the ordinal endings: 2 becomes "2nd" and 11 becomes "11th".
    struct Case {
        AgentMessageTypeE type;
        s32 subtype;
        f32 p1, p2, p3;
        const char* title;
        const char* body; // its start
    } cases[] = {
        {AGENTMESSAGETYPE_OK, 1, 0, 0, 0, "", ""},
        {AGENTMESSAGETYPE_CONTRACT, 7, 0, 0, 0, "New Contracts Available", "The better I am"},
        {AGENTMESSAGETYPE_CONTRACT, 8, 4, 0, 0, "Contract Signed",
         "Welcome to the Team. You will be driving the Skin 3-0."},
        {AGENTMESSAGETYPE_CONTRACT, 3, 0, 0, 0, "You Have Been Fired.", "It's just not working out"},
        {AGENTMESSAGETYPE_CONTRACT, 4, 0, 0, 0, "Contract Finished", "OK, time to move on"},
        {AGENTMESSAGETYPE_SILLLYSEASON, 1, 3, 0, 0, "Elite Driver Retired", "Jody Pruitt has retired."},
        {AGENTMESSAGETYPE_SPONSOR, 1, 0, 0, 0, "", ""},
        {AGENTMESSAGETYPE_SKILLPOINTS, 1, 0, 0, 0, "PLACEHOLDER SKILLPOINTS", "You did something good"},
        {AGENTMESSAGETYPE_GARAGE, 1, 0, 1, 0, "Poor Veltra Crew",
         "Your Pit Crew needs some more Veltra training."},
        {AGENTMESSAGETYPE_GARAGE, 1, 1, 1, 0, "Poor Crew Chief",
         "Your Crew Chief is lacking experience in the Veltra"},
        {AGENTMESSAGETYPE_RIVALRY, 9, 0, 0, 0, "Showdown - Well done!", "Good job!"},
        {AGENTMESSAGETYPE_RIVALRY, 11, 0, 0, 0, "Showdown - Skipped.", "So you're not so much"},
        {AGENTMESSAGETYPE_STANDINGS, 1, 2, 1, 3, "Good Standings",
         "Congratulations, you're currently 2nd in the Veltra standings."},
        {AGENTMESSAGETYPE_STANDINGS, 1, 11, 1, 1, "Poor Standings",
         "You're only 11th in the Veltra standings."},
        {AGENTMESSAGETYPE_RATINGS, 1, 1, 1, 0, "Poor Crew Chief",
         "Your crew chief needs more training in the Veltra series."},
        {AGENTMESSAGETYPE_RATINGS, 1, 0, 0, 0, "Poor Pit Crew",
         "Your pit crew could use some more training."},
        {AGENTMESSAGETYPE_TEXT, 1, 71, 0, 0, "", "Your career is up and running."},
        {AGENTMESSAGETYPE_HEROVILLAIN, 1, 2, 1, 0, "Level 2 Villain",
         "Congratulations, you're now a Level 2 Villain."},
        {AGENTMESSAGETYPE_DYNAMICSCENARIO, 1, 2, 1, 0, "Team Order Passed!",
         "Team orders kept. You have also unlocked"},
        {AGENTMESSAGETYPE_LICENSECHALLENGE, 9, 0, 1, 0, "License Challenge",
         "Congratulations on passing the first stage"},
        {AGENTMESSAGETYPE_LICENSECHALLENGE, 9, 0, 0, 0, "License Challenge",
         "You've achieved another milestone"},
        {AGENTMESSAGETYPE_LICENSECHALLENGE, 2, 0, 0, 0, "License Challenge", "OK, you are now eligible"},
        {AGENTMESSAGETYPE_CARUPGRADE, 1, 0, 0, 0, "License Challenge", "We've got some improvements"},
        // Test sessions: parameter 3 gives the kind; results pass with response state 3.
        {AGENTMESSAGETYPE_TESTINGSESSION, 7, 0, 0, -1, "Car Telemetry Scheduled", "You've been scheduled"},
        {AGENTMESSAGETYPE_TESTINGSESSION, 7, 0, 0, -2, "Early Contract Opportunity",
         "This is a one off chance"},
        {AGENTMESSAGETYPE_TESTINGSESSION, 7, 0, 0, 5, "Interested Race Team", "This is a one off chance"},
        {AGENTMESSAGETYPE_TESTINGSESSION, 6, 0, 0, -1, "Car Telemetry Results", "We can't use the data"},
        {AGENTMESSAGETYPE_TESTINGSESSION, 6, 0, 0, -2, "Early Contract Ended", "You didn't impress them"},
        {AGENTMESSAGETYPE_TESTINGSESSION, 6, 0, 0, 5, "Test Session Results", "You didn't make the grade"},
    };
    for (const Case& c : cases) {
        // Each message is read back at once, since later ones may push it out of a full table.
        const s16 id = Add(c.type, c.subtype, c.p1, c.p2, c.p3);
        char title[300], body[300];
        AgentGetSummaryString(id, title, sizeof(title));
        AgentGetDisplayString(id, body, sizeof(body));
        EXPECT_STREQ(title, c.title) << c.type << "/" << c.subtype;
        EXPECT_EQ(std::string(body).substr(0, strlen(c.body)), c.body) << c.type << "/" << c.subtype;
    }
    // Passed results.
    const s16 passed = Add(AGENTMESSAGETYPE_TESTINGSESSION, 6, 0, 0, -1);
    // The same message without state 3 is in the table above and reads "We can't use the data";
    // the state alone turns it into a pass.
    VDbCompilePerformOp(nullptr, "update 'AMSG' set 'TSRA' = 3 where 'DIMA' = \x82\n", s32(passed));
    char body[300];
    AgentGetDisplayString(passed, body, sizeof(body));
    EXPECT_EQ(std::string(body).substr(0, 10), "Great work");

    // Bodies are cut to the caller's buffer.
    const s16 longOne = Add(AGENTMESSAGETYPE_CONTRACT, 8, 4);
    char cut[12];
    // The array is larger than the size passed on, so a write past the limit would show. Size 10
    // gives nine characters and a terminator at index 9, and index 10 must still be 'x'.
    memset(cut, 'x', sizeof(cut));
    AgentGetDisplayString(longOne, cut, 10);
    EXPECT_STREQ(cut, "Welcome t");
    EXPECT_EQ(cut[10], 'x');
    // Exactly enough for "Skin" and its terminator; the rest of the car's name is cut.
    char car[5];
    ContractManagerC::s_Instance.GetCarName(4, car, sizeof(car));
    EXPECT_STREQ(car, "Skin");
    ShowdownGetAgentSummaryString(0, cut, sizeof(cut));
    EXPECT_STREQ(cut, "Showdown!");
}

TEST_F(Agent, InboxAndContacts) {
    PhoneMgr& pm = s_PhoneMsgMgr;
    // Three refusals: no contact, a negative spec, and a spec that the table lacks. None may leave
    // a row in 'RAMP'.
    EXPECT_EQ(pm.AddMessage(0, PMTYPE_EMAIL, PM_NO_CONTACT, 0, -1), PM_NO_MESSAGE);
    EXPECT_EQ(pm.AddMessage(-1, PMTYPE_EMAIL, 0, 0, -1), PM_NO_MESSAGE);
    EXPECT_EQ(pm.AddMessage(9, PMTYPE_EMAIL, 0, 0, -1), PM_NO_MESSAGE); // spec unknown to 'SEMP'
    EXPECT_EQ(Count(DbUtilRefFromCode("RAMP")), 0u);
    const u16 first = pm.AddMessage(1, PMTYPE_AUDIO, 0, 0, -1);
    EXPECT_NE(first, PM_NO_MESSAGE);

    // A full inbox loses its lowest id; the new one is the highest + 1.
    const u16 ramp = Limit(DbUtilRefFromCode("RAMP"));
    // Starts at 1 because the audio message already takes a place. With room for 3 and a first id
    // of 1, the loop adds 2 and 3; the next message gets 4 and the lowest left is 2.
    for (u16 i = 1; i < ramp; ++i)
        pm.AddMessage(0, PMTYPE_EMAIL, 0, 0, -1);
    EXPECT_EQ(pm.AddMessage(0, PMTYPE_EMAIL, 0, 0, -1), first + ramp);
    EXPECT_EQ(Count(DbUtilRefFromCode("RAMP")), u32(ramp));
    EXPECT_EQ(Int("select min('DIMP') into \x82 from 'RAMP'\n", 0), first + 1);

    // A full contact table is purged of contacts without messages: all but driver 100's.
    const u16 ocmp = Limit(DbUtilRefFromCode("OCMP"));
    // Both tables are emptied so that the contacts and messages counted below are only those made
    // here.
    Exec("delete from 'OCMP'\n");
    Exec("delete from 'RAMP'\n");
    for (u16 i = 0; i < ocmp; ++i)
        ASSERT_NE(pm.FindOrGenerateContactID(100 + i, PMCONTACT_DRIVER), PM_NO_CONTACT);
    // Looking up a known driver works in a full table and purges nothing, so the count stays the
    // same.
    const u8 kept = pm.FindOrGenerateContactID(100, PMCONTACT_DRIVER); // found
    EXPECT_EQ(Count(DbUtilRefFromCode("OCMP")), u32(ocmp));
    // This message is what saves driver 100 from the purge, so it has to be added before the new
    // contact is requested.
    ASSERT_NE(pm.AddMessage(0, PMTYPE_EMAIL, kept, 0, -1), PM_NO_MESSAGE);
    const u8 fresh = pm.FindOrGenerateContactID(999, PMCONTACT_DRIVER);
    EXPECT_NE(fresh, PM_NO_CONTACT);
    // Driver 100, kept for its message, and the new driver 999.
    EXPECT_EQ(Count(DbUtilRefFromCode("OCMP")), 2u);
    EXPECT_NE(pm.AddMessage(0, PMTYPE_EMAIL, fresh, 0, -1), PM_NO_MESSAGE);
}

// Every contact has messages: nothing can be purged, the new contact is
// refused with 255 and a message for it is refused too.
TEST_F(Agent, FullContactsWithMessagesRefuse) {
    PhoneMgr& pm = s_PhoneMsgMgr;
    Exec("delete from 'OCMP'\n");
    Exec("delete from 'RAMP'\n");
    const u16 ocmp = Limit(DbUtilRefFromCode("OCMP"));
    // Gives every contact one message. 'RAMP' must have room for at least as many messages as
    // 'OCMP' has contacts, otherwise the lowest ids would drop out and leave a contact free to be
    // purged.
    for (u16 i = 0; i < ocmp; ++i) {
        const u8 contact = pm.FindOrGenerateContactID(100 + i, PMCONTACT_DRIVER);
        ASSERT_NE(contact, PM_NO_CONTACT);
        ASSERT_NE(pm.AddMessage(0, PMTYPE_EMAIL, contact, 0, -1), PM_NO_MESSAGE);
    }
    // Taken before the refused calls, to show that they neither add a message nor push one out.
    const u32 messages = Count(DbUtilRefFromCode("RAMP"));
    EXPECT_EQ(pm.FindOrGenerateContactID(999, PMCONTACT_DRIVER), PM_NO_CONTACT);
    EXPECT_EQ(pm.AddAgentMessage(0, PMTYPE_EMAIL), PM_NO_MESSAGE); // the agent has no contact either
    EXPECT_EQ(Count(DbUtilRefFromCode("RAMP")), messages);
    EXPECT_EQ(Count(DbUtilRefFromCode("OCMP")), u32(ocmp));
}

TEST_F(Agent, CareerStartSendsTheHelp) {
    s_PhoneMsgMgr.NotifyCareerModeStarting(0);
    // 78-83 and, with no skill level, 70.
    EXPECT_EQ(Count(DbUtilRefFromCode("AMSG")), 7u);
    // The sent mark is set for 70 but not for its neighbour 71, so only helps that really went out
    // are marked.
    EXPECT_EQ(Int("select 'NWHS' into \x82 from 'MPLH' where 'IPLH' = \x82\n", 70), 1);
    EXPECT_EQ(Int("select 'NWHS' into \x82 from 'MPLH' where 'IPLH' = \x82\n", 71), 0);
    // A second start finds the marks and sends nothing. The equal count in 'RAMP' shows that each
    // agent message made one phone message.
    s_PhoneMsgMgr.NotifyCareerModeStarting(0); // sent already
    EXPECT_EQ(Count(DbUtilRefFromCode("AMSG")), 7u);
    EXPECT_EQ(Count(DbUtilRefFromCode("RAMP")), 7u);
}

} // namespace
