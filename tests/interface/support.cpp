// The glue's fixture: the system timer, the sample database from the built
// disc, the animated-texture table, and a project of movies that trace their
// names and define the script functions the glue calls.
#include <fstream>
#include <iterator>

#include "AnimTexLib.h"
#include "System.h"
#include "Tex.h"
#include "Mem.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "db/dbutil.h"
#include "../game/sampledb.h"
#include "gluetest.h"
#include "interface/flash.h"
#include "Kyt/Kyt.h"

namespace {

// A script function that traces its name and arguments ("Name a|b").
std::string TracingFunction(const std::string& name, const std::vector<std::string>& params) {
    // Leaves an unnamed function on the script stack for the caller to store. Its body builds one
    // string and traces it.
    std::string s = "DefineFunction \"\" ";
    for (const std::string& p : params)
        s += "\"" + p + "\" ";
    s += "; { Push str \"" + name + "\" ; ";
    // The first argument follows a space and later ones a "|", so two arguments give "Name a|b".
    // Without parameters the trace is the bare name, as in "ListenerHide".
    for (size_t i = 0; i < params.size(); ++i)
        s += std::string("Push str \"") + (i ? "|" : " ") + "\" ; Add2 Push str \"" + params[i] +
             "\" ; GetVariable Add2 ";
    return s + "Trace } ";
}

// Sets _global.<name> to a tracing function.
std::string GlobalFunction(const std::string& name, const std::vector<std::string>& params) {
    // SetMember takes the object, the member name and the value from the stack, so they must be
    // pushed in this order.
    return "Push str \"_global\" ; GetVariable Push str \"" + name + "\" ; " + TracingFunction(name, params) +
           "SetMember ";
}

// A movie that traces "<name> loaded" and defines what the glue calls.
std::string GlueMovie(const std::string& name) {
    // The variable movieName is set on the movie's own timeline, so "_level10.movieName" tells
    // which movie a level holds. TypeOfVar and ValueOfVar use GetVariable twice: first to read the
    // parameter, then to look up the variable it names. Flow must exist as an object before
    // QueueScreen can be set on it.
    return "movie " + name + "\ncharacters 2\nmain { frame { actions { Push str \"" + name +
           " loaded\" ; Trace Push str \"movieName\" str \"" + name + "\" ; SetVariable " +
           GlobalFunction("ListenerShow", {"t", "x", "b", "k"}) + GlobalFunction("ListenerHide", {}) +
           GlobalFunction("ListenerShutdown", {}) + GlobalFunction("ImmediateSonxHide", {}) +
           GlobalFunction("HideSonx", {}) +
           "Push str \"_global\" ; GetVariable Push str \"TypeOfVar\" ; DefineFunction \"\" \"v\" ; { Push "
           "str "
           "\"v\" ; GetVariable GetVariable TypeOf Return } SetMember "
           "Push str \"_global\" ; GetVariable Push str \"ValueOfVar\" ; DefineFunction \"\" \"v\" ; { Push "
           "str "
           "\"v\" ; GetVariable GetVariable Return } SetMember " +
           "Push str \"_global\" ; GetVariable Push str \"Flow\" int 0 ; InitObject SetMember "
           "Push str \"_global\" ; GetVariable Push str \"Flow\" ; GetMember Push str \"QueueScreen\" ; " +
           TracingFunction("QueueScreen", {"screen", "level"}) + "SetMember } } }\n";
}

// Outlives the single fixture: the engine is started by the first test and kept for the later
// ones.
bool s_SysUp = false;

} // namespace

void MakeGlueProject() {
    static bool s_Made = false;
    if (s_Made) return;
    std::string desc = "group \"GLUE.DAT\"\n";
    for (const char* n : {"boot", "loadstartup", "loadfrontend", "main", "game", "transitions"}) {
        WriteDiscFile(std::string(n) + ".kasm", GlueMovie(n));
        // The transitions movie is registered under a path, the others under their plain names.
        const std::string key = std::string(n) == "transitions" ? "screens/temp/transitions" : n;
        desc += "movie \"" + key + "\" \"" + n + ".kasm\"\n";
    }
    // Defines its function by name on its own timeline, not in _global.
    WriteDiscFile("popup.kasm",
                  "movie popup\ncharacters 2\nmain { frame { actions { DefineFunction "
                  "\"ShowControllerLostPopup\" \"port\" ; { Push str \"ShowControllerLostPopup \" ; "
                  "Push str \"port\" ; GetVariable Add2 Trace } } } }\n");
    desc += "movie \"popup\" \"popup.kasm\"\n";
    // Traces "tick" at every frame.
    WriteDiscFile("ticker.kasm",
                  "movie ticker\ncharacters 2\nmain { frame { actions { Push str \"tick\" ; Trace } }"
                  " frame { actions { Push str \"tick\" ; Trace } } }\n");
    desc += "movie \"ticker\" \"ticker.kasm\"\n";
    ASSERT_TRUE(MakeProject(desc));
    // Reached only if the project was built, as a failed ASSERT returns earlier. The next call
    // then tries again.
    s_Made = true;
}

bool StartGlueDb() {
    static bool s_Up = false;
    if (s_Up) return true;
    // A file that cannot be opened reads as empty, which the check below reports as a failure.
    std::ifstream in(std::string(GAME_DISC_DIR) + "/torvik.db", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return false;
    // A failed start is not remembered, so a later call loads the file again.
    s_Up = StartDbFromImage(bytes.data(), u32(bytes.size())) == VDB_ERROR_NONE;
    return s_Up;
}

void GlueTest::SetUp() {
    HostTest::SetUp();
    // Clears the log, settings and callbacks that the previous test left in the shared doubles.
    g_Glue.Reset();
    if (!s_SysUp) {
        // The engine may already be up (its answer then says so).
        SysInitParms_t parms = {1, 0, 1, 0, {0}};
        SysInit(&parms);
        TexInit(MEM_HEAP_HI, 1, 1);
        AnimTexInitParms a = {4, 0, 0};
        AnimTexLibInit(&a);
        s_SysUp = true;
    }
    ASSERT_TRUE(StartGlueDb());
    MakeGlueProject();
    FlashSetAllowProcessing(true);
    _Flash_uAdaptProcessInterval = 1;
    // Each test begins with neither flow group started.
    SetStages(-1, -1);
}

void GlueTest::TearDown() {
    // A test may have stopped the interface itself, so it is stopped here only if still running.
    if (FlashIsStarted()) FlashStop(FLASH_MODE_BOOT);
    SetStages(-1, -1);
    HostTest::TearDown();
}

std::string GlueTest::Probe(const char* szFunction, const char* szName) {
    char out[kKytCallFunctionResultSize];
    // The 1 is the number of script arguments that follow. The result comes back as text in the
    // local buffer, and the return copies it into a string.
    KytCallFunction(szFunction, out, nullptr, 1, szName);
    return out;
}
