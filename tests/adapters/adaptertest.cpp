// The adapters' fixture (see adaptertest.h).
#include "adaptertest.h"

#include <cctype>

#include "V3DbStmt.h"
#include "interface/adapters/ChampionshipAdapter.h"
#include "interface/adapters/DataAdapter.h"
#include "interface/adapters/GlobalAdapter.h"
#include "interface/adapters/PreviousRaceAdapter.h"
#include "interface/adapters/SelectionSaveAdapter.h"
#include "interface/flash.h"
#include "nflowman/gsflowman.h"

// A failing statement ends only this function, because ASSERT_EQ returns from the function it
// stands in. The test is marked failed with the statement's text, but the caller's next line still
// runs.
void Sql(const char* text) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, text), VDB_ERROR_NONE) << text;
}

// Builds stack code for one call. A.B(1, "x") gives Push str "x" int 1 int 2 str "A", then
// GetVariable, Push str "B" and CallMethod. The answer is duplicated, one copy becomes its type
// plus ":", and the swap puts that before the value, as in number:3. The call must have its dot
// and both parentheses.
std::string CallInstructions(const std::string& call) {
    const size_t dot = call.find('.'), open = call.find('('), close = call.rfind(')');
    const std::string object = call.substr(0, dot), method = call.substr(dot + 1, open - dot - 1);
    std::vector<std::string> items;
    std::string args = call.substr(open + 1, close - open - 1);
    size_t i = 0;
    while (i < args.size()) {
        while (i < args.size() && (args[i] == ' ' || args[i] == ','))
            ++i;
        if (i >= args.size()) break;
        // Quoted text keeps its quote marks and may hold commas, but it ends at the next quote
        // mark, so it cannot contain one.
        if (args[i] == '"') {
            const size_t end = args.find('"', i + 1);
            items.push_back("str " + args.substr(i, end - i + 1));
            i = end + 1;
            continue;
        }
        size_t end = args.find(',', i);
        if (end == std::string::npos) end = args.size();
        std::string a = args.substr(i, end - i);
        while (!a.empty() && a.back() == ' ')
            a.pop_back();
        // The words are tested first, then a dot decides: 2.5 becomes a float, 2 or -1 an int.
        if (a == "true" || a == "false")
            items.push_back(std::string("bool ") + (a == "true" ? "1" : "0"));
        else if (a == "undefined")
            items.push_back("undef");
        else if (a.find('.') != std::string::npos)
            items.push_back("float " + a);
        else
            items.push_back("int " + a);
        i = end;
    }
    // Arguments are pushed last first, which leaves the first one directly under the count and the
    // object name.
    std::string s = "Push ";
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        s += *it + " ";
    s += "int " + std::to_string(items.size()) + " str \"" + object + "\" ; GetVariable Push str \"" +
         method + "\" ; CallMethod PushDuplicate TypeOf Push str \":\" ; Add2 StackSwap Add2 Trace ";
    return s;
}

void AdapterTest::SetUp() {
    GlueTest::SetUp();
    g_Adapt.Reset();
    AdapterDoublesResetCars();
    // The adapters' statics live for the program; each test starts from
    // their values at load.
    PreviousRaceAdapter::mPreviousNumPlayers = 0;
    PreviousRaceAdapter::mPreviousEvent = 0;
    PreviousRaceAdapter::mPreviousTrack = 0;
    for (int i = 0; i < 4; ++i) {
        PreviousRaceAdapter::mPreviousDrivers[i] = 0;
        PreviousRaceAdapter::mPreviousTeammates[i] = 0;
        PreviousRaceAdapter::mPreviousControllerAssign[i] = -1;
    }
    SelectionSaveAdapter::lastEventSelect = 0;
    SelectionSaveAdapter::lastMainMenu = 0;
    ChampionshipAdapter::mIntroDisplayed = 0;
    GlobalAdapter::mShowTitleScreen = true;
    GlobalAdapter::mHaveSeenTitleScreen = false;
    GlobalAdapter::mScreenToFlowTo = 0;
    // The local players' rows are each test's own (the sample holds four).
    Sql("delete from 'ERPP'\n");
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "select 'BIVS' into \x83 from 'NOCC'\n", &m_Rumble),
              VDB_ERROR_NONE);
    ASSERT_EQ(VDbCompilePerformOp(nullptr, "select 'FIDS' into \x82 from 'PPGS'\n", &m_Difficulty),
              VDB_ERROR_NONE);
    // Started last, once the doubles, the statics and the database hold their starting values.
    FlashStart(FLASH_MODE_FRONTEND);
    ASSERT_TRUE(FlashIsStarted());
}

void AdapterTest::TearDown() {
    VDbCompilePerformOp(nullptr, "update 'NOCC' set 'BIVS' = \x83\n", u32(m_Rumble));
    VDbCompilePerformOp(nullptr, "update 'PPGS' set 'FIDS' = \x82\n", m_Difficulty);
    SetStages(-1, -1);
    // A test may leave a flow group running, as the top scores test does with the championship
    // group, and the next test must not start inside it.
    for (s32 g : {FLOW_GROUP_QUICKRACE, FLOW_GROUP_CHAMPIONSHIP, FLOW_GROUP_BOOT, FLOW_GROUP_LOAD_STARTUP,
                  FLOW_GROUP_LOAD_FRONTEND})
        if (flowManager.IsGroupStarted(g)) flowManager.StopGroup(g);
    GlueTest::TearDown();
}

std::vector<std::string> AdapterTest::Run(const std::vector<std::string>& calls) {
    // Counts on through the whole program, so every Run has its own movie and script name (calls1,
    // calls2) and none repeats an earlier one.
    static int s_Count = 0;
    const std::string n = "calls" + std::to_string(++s_Count);
    std::string actions;
    for (const std::string& c : calls)
        actions += CallInstructions(c);
    WriteDiscFile(n + ".kasm",
                  "movie " + n + "\ncharacters 2\nmain { frame { actions { " + actions + "} } }\n");
    EXPECT_TRUE(
        MakeProject("group \"" + n + ".DAT\"\nmovie \"" + n + "\" \"" + n + ".kasm\"\n", "SCRIPT.DAT"));
    _pAdapt->LoadProject("SCRIPT.DAT");
    // Drops whatever was traced before the movie loads, so the answer holds only this run's
    // traces.
    Traces();
    FlashLoad(n.c_str(), "_level0");
    FlashProcess(100);
    return Traces();
}

void AdapterTest::ExpectCalls(const std::vector<CallCase>& rows) {
    // Each row runs as a movie of its own, and a wrong answer does not stop the rows after it.
    for (const CallCase& r : rows)
        EXPECT_EQ(Call(r.call), r.answer) << r.call;
}
