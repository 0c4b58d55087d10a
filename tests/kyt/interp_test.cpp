// The interpreter's opcodes, variables, calls, global functions and script
// functions: each row is a kytasm snippet made into a one-frame movie,
// delivered by the fake host and run on the level-0 holder; results come
// back through Trace.
#include "fakehost.h"
#include "support.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <random>

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytAnimationPool.h"
#include "Kyt/KytArray.h"
#include "Kyt/KytCIH.h"
#include "Kyt/KytCharacterInst.h"
#include "Kyt/KytDate.h"
#include "Kyt/KytGlobals.h"
#include "Kyt/KytMathObj.h"
#include "Kyt/KytRandom.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytScriptColour.h"
#include "Kyt/KytSound.h"
#include "Kyt/KytXml.h"
#include "Kyt/KytGC.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytScriptFunction.h"
#include "Kyt/KytString.h"

using namespace kyttest;

namespace {

// One snippet with the movie version it is assembled for and the traces it must give. An empty
// trace still counts, so "2|3|" means three traces, the last one empty.
struct Row {
    const char* szWhat;
    const char* szVersion;
    std::string body;
    std::string want; // the traced texts joined by "|"
};

// What the host callbacks below record or answer. They are plain functions in a callback table and
// can hold no state of their own, so it lives here. SetUp clears the commands and the undefined
// flag; a test sets gVariablesAnswer itself.
std::vector<std::string> gCommands;
std::string gVariablesAnswer;
bool gAnswerUndefined = false;

// Joins the command and its parameters with a space, so a call with "quit" and "now" is recorded
// as "quit now".
void Command(const char* szCommand, const char* szParams) {
    gCommands.push_back(std::string(szCommand) + " " + szParams);
}

// Answers the same text for whatever URL is asked, or undefined to stand for a load that gives no
// text.
KytValue* LoadVariables(const char*) {
    if (gAnswerUndefined) return gpUndefinedValue;
    return KytString::Create(gVariablesAnswer.c_str());
}

// Load puts a snippet into the second frame of a movie and brings the runtime up with it; RunFrame
// then executes that frame by hand and hands back what Trace printed. Run does both, and RunTable
// does it for each row. Tests that look at the state afterwards call Load and RunFrame themselves,
// as the runtime stays up until the next Load or the end of the test.
class InterpTest : public MovieTest {
  protected:
    void SetUp() override {
        MovieTest::SetUp();
        gCommands.clear();
        gAnswerUndefined = false;
        // Set after the base SetUp, so that these two entries hold whatever the base put into the
        // table.
        gKytFuncs.pfnCommand = Command;
        gKytFuncs.pfnLoadVariables = LoadVariables;
    }

    // The holder of the movie at depth 0. It goes through gpPool, so the runtime must be up.
    KytCIH* Level0() { return gpPool->displayList.getState()->findDepth(0); }

    // Finds the decoded actions of the movie "s" that Load served. Frames count from 0, so
    // aFrames[1] is the second. Gives null when the movie did not load, has fewer than two frames
    // or has no control there, for instance after a snippet that failed to assemble.
    const KytInstruction* SecondFrameActions() {
        KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC("s"));
        if (!f || !f->mCharacter) return nullptr;
        KytCharacterAnimation* a = KytAnimationOf(f->mCharacter);
        if (a->movie.nFrames < 2 || a->movie.aFrames[1].nControls < 1) return nullptr;
        return a->movie.aFrames[1].apControls[0]->pActions;
    }

    // Loads the snippet as the movie's second frame, which the stopped root
    // never plays by itself (the runtime stays up).
    void Load(const std::string& body, const char* szVersion = ":6", const KytInitParmsT* pParms = nullptr) {
        // A runtime left from the row before is taken down first, so variables, timers and
        // functions do not leak from one snippet into the next.
        if (bUp) Shutdown();
        host.movies.clear();
        host.Add(std::string("movie s version \"") + szVersion +
                 "\" main { frame { actions { Stop } } frame { actions { " + body + " } } }");
        Init(pParms);
        KytLoadAnimation("s", "_level0");
        KytUpdate(0);
        // Drops what was printed while coming up and loading, so that the next Traces gives only
        // what the test itself runs.
        gHost.prints.clear();
    }

    // Runs the frame action once; the traces joined by "|".
    std::string RunFrame() {
        KytActionInterpreter& I = gKytActionInterpreter;
        const KytInstruction* s = SecondFrameActions();
        EXPECT_NE(s, nullptr);
        // A text no row expects, so a missing stream fails the comparison instead of crashing the
        // run.
        if (!s) return "<no stream>";
        KytActionSetup setup;
        void* pSaved = I.PrepareForExecution(&setup);
        I.runStream(s, Level0(), -1, Level0()->pData);
        I.CleanupAfterExecution(pSaved, &setup);
        EXPECT_EQ(I.stack.m_nElements, 0);
        EXPECT_EQ(I.thisStack.m_nElements, 0);
        EXPECT_EQ(I.withStack.m_nElements, 0);
        return Traces();
    }

    // Collects the traces since the last call and empties the print list, so each call gives only
    // new ones. The full list is kept in mLastPrints for Printed, which looks at messages that are
    // not traces.
    std::string Traces() {
        mLastPrints = gHost.prints;
        std::string out;
        // A flag, not a test for an empty string: the first trace may itself be empty. Traces ""
        // and "1" must give "|1", which testing out would turn into "1".
        bool bFirst = true;
        for (const std::string& s : gHost.prints) {
            if (s.rfind("KytTrace: ", 0) != 0) continue;
            if (!bFirst) out += "|";
            bFirst = false;
            // The prefix is 10 characters and the last character of the print is dropped as well.
            // A print of 13 characters gives substr(10, 2), the two characters between them.
            out += s.substr(10, s.size() - 11);
        }
        gHost.prints.clear();
        return out;
    }

    std::string Run(const std::string& body, const char* szVersion = ":6") {
        Load(body, szVersion);
        return RunFrame();
    }

    // Each row gets a runtime of its own. A row that fails reports its description and the table
    // goes on.
    void RunTable(const std::vector<Row>& rows) {
        for (const Row& r : rows)
            EXPECT_EQ(Run(r.body, r.szVersion), r.want) << r.szWhat;
    }

    // Reads a variable straight from the table of the level-0 holder, without the interpreter's
    // name parsing or scopes. Null when there is no table or no such member.
    KytValue* Var(const char* szName) {
        ZoStringC s(szName);
        KytNativeHash* h = Level0()->GetNativeHashVirtual();
        return h ? h->Lookup(&s) : nullptr;
    }

    std::vector<std::string> mLastPrints;
    // Looks through the prints saved by the last Traces, so it has to come after RunFrame or
    // Traces, not before.
    bool Printed(const char* szText) {
        return std::any_of(mLastPrints.begin(), mLastPrints.end(),
                           [&](const std::string& s) { return s.find(szText) != std::string::npos; });
    }
};

// An object {name: value} under a variable.
std::string Obj(const std::string& var, const std::string& member, const std::string& value) {
    // The variable's name is pushed first and stays below the object for SetVariable. Obj("a",
    // "b", "int 7") gives: Push str "a" str "b" int 7 int 1 ; InitObject SetVariable. The 1 is the
    // number of members. The trailing space lets snippets be joined with +.
    return "Push str \"" + var + "\" str \"" + member + "\" " + value + " int 1 ; InitObject SetVariable ";
}

// The arguments must already be on the stack, the last one pushed first; this adds their count and
// the name. The call leaves its result on the stack, so a Pop, Trace or other consumer usually
// follows.
std::string Call(const std::string& name, int nArgs = 0) {
    return "Push int " + std::to_string(nArgs) + " str \"" + name + "\" ; CallFunction ";
}

} // namespace

// Undefined counts as 0 in an addition for version 6 and spoils the sum in version 7. Fractions
// trace with six decimals, as 7 / 2 gives 3.500000. A shift by 33 gives 0 and -8 shifted right by
// 1 keeps its sign, -4. SubString counts its start from 1 and treats 0 as the start too; a count
// of -1 runs to the end, so start 2 of "hello" gives "ello".
TEST_F(InterpTest, Opcodes) {
    // The chain is 2 * 3 + 4 - 1 = 9, and 9 & 12 = 8. The rows on shared numbers would show a
    // write in the wrong place: 5 duplicated and incremented gives 5 + 6 = 11, but 12 if the copy
    // changed too; 5 decremented and multiplied by the variable gives 4 * 5 = 20, not 16.
    // Enumerate pushes an end mark first, then o's names, then its prototype's, so they pop as y,
    // x and the mark, which traces as empty.
    RunTable({
        {"Add of undefined and 2, version 6", ":6", "Push undef int 2 ; Add Trace", "2"},
        {"Add of undefined and 2, version 7", ":7", "Push undef int 2 ; Add Trace", "undefined"},
        {"Divide by 0", ":6", "Push int 1 int 0 ; Divide TypeOf Trace Push int 7 int 2 ; Divide Trace",
         "undefined|3.500000"},
        {"Modulo by 0", ":6", "Push int 1 int 0 ; Modulo TypeOf Trace Push int 7 int 3 ; Modulo Trace",
         "undefined|1"},
        {"Greater of strings", ":6",
         "Push str \"b\" str \"a\" ; Greater Trace Push str \"a\" str \"b\" ; Greater Trace", "true|false"},
        {"shifts", ":6", "Push int 1 int 33 ; BitLShift Trace Push int -8 int 1 ; BitRShift Trace", "0|-4"},
        {"SubString", ":6",
         "Push str \"hello\" int 0 int 2 ; SubString Trace Push str \"hello\" int 2 int -1 ; SubString Trace",
         "he|ello"},
        {"With on undefined skips its block", ":6",
         "Push undef ; With @e Push str \"in\" ; Trace @e: Push str \"out\" ; Trace", "out"},
        {"StringAdd with undefined, version 7", ":7", "Push str \"a\" undef ; StringAdd Trace", "aundefined"},
        {"StringAdd with undefined, version 6", ":6", "Push str \"a\" undef ; StringAdd Trace", "a"},
        // A step may write its result over an operand only the stack holds.
        {"arithmetic chain", ":6",
         "Push int 2 int 3 ; Multiply Push int 4 ; Add2 Push int 1 ; Subtract Push int 12 ; BitAnd Trace "
         "Push float 1.5 float 2 ; Multiply Push float 0.25 ; Add Trace",
         "8|3.250000"},
        {"a step leaves a duplicated number alone", ":6",
         "Push int 2 int 3 ; Add2 PushDuplicate Increment Add2 Trace", "11"},
        {"a step leaves a number in a register alone", ":6",
         "Push int 5 ; StoreRegister 1 Increment Push reg 1 ; Add2 Trace", "11"},
        {"a step leaves a number in a variable alone", ":6",
         "Push str \"v\" int 5 ; SetVariable Push str \"v\" ; GetVariable Decrement Push str \"v\" ; "
         "GetVariable Multiply Trace",
         "20"},
        {"numbers held in place branch and compare as values do", ":6",
         "Push float 0 ; BranchIfTrue @x Push str \"f\" ; Trace @x: Push int 2 ; BranchIfFalse @y "
         "Push str \"t\" ; Trace @y: Push int 1 float 1.5 ; LessThan2 Trace Push float 2.5 int 2 ; Greater "
         "Trace "
         "Push float 1.5 ; Increment Push int 1 ; Add2 Trace",
         "f|t|true|true|3.500000"},
        {"Enumerate walks the prototype chain", ":6",
         Obj("p", "y", "int 1") + Obj("o", "x", "int 2") +
             "Push str \"o\" ; GetVariable Push str \"__proto__\" str \"p\" ; GetVariable SetMember "
             "Push str \"o\" ; Enumerate Trace Trace Trace",
         "y|x|"},
    });
}

// An assignment looks through the enclosing function frames first: inner changes outer's local v
// to 2, while w, known nowhere, becomes a variable of the clip. After the calls w is still 3 on
// the clip and v is not there at all, hence the empty last trace. DefineLocal2 leaves a name alone
// that a creator's scope already has, so inner still reads 1.
TEST_F(InterpTest, VariablesTargetsAndMembers) {
    // Numeric member names are cut to a whole index: 1.7 reads slot 1. InitArray takes its
    // elements from the top of the stack, so pushing 30, 20, 10 makes [10, 20, 30] and slot 1 is
    // 20. In the row on a number written in place, v was read from o.m as 5 and must stay 5 when
    // the member becomes 6.
    RunTable({
        {"/a/b is one segment under the root", ":6",
         "Push str \"/a/b\" int 5 ; SetVariable Push str \"a/b\" ; GetVariable Trace", "5"},
        {"a:b reads b of a", ":6", Obj("a", "b", "int 7") + "Push str \"a:b\" ; GetVariable Trace", "7"},
        {"a.b.c", ":6",
         "Push str \"a\" str \"b\" str \"c\" int 9 int 1 ; InitObject Push int 1 ; InitObject SetVariable "
         "Push str \"a.b.c\" ; GetVariable Trace",
         "9"},
        {"$name reads as itself", ":6", "Push str \"$name\" ; GetVariable Trace", "$name"},
        {"a byte of 0x80 takes the full parse", ":6",
         "Push str \"\\x80a\" int 3 ; SetVariable Push str \"\\x80a\" ; GetVariable Trace", "3"},
        {"SetVariable writes an enclosing frame, a new name the clip", ":6",
         "DefineFunction \"outer\" ; { Push str \"v\" int 1 ; DefineLocal "
         "DefineFunction \"inner\" ; { Push str \"v\" int 2 ; SetVariable Push str \"w\" int 3 ; SetVariable "
         "} " +
             Call("inner") + "Pop Push str \"v\" ; GetVariable Trace } " + Call("outer") +
             "Pop Push str \"w\" ; GetVariable Trace Push str \"v\" ; GetVariable Trace",
         "2|3|"},
        {"DefineLocal2 of a creator-scope name makes no local", ":6",
         "DefineFunction \"outer\" ; { Push str \"v\" int 1 ; DefineLocal "
         "DefineFunction \"inner\" ; { Push str \"v\" ; DefineLocal2 Push str \"v\" ; GetVariable Trace } " +
             Call("inner") + "Pop } " + Call("outer") + "Pop",
         "1"},
        {"GetMember of an array with 1.7", ":6",
         "Push int 30 int 20 int 10 int 3 ; InitArray Push float 1.7 ; GetMember Trace", "20"},
        {"property 13 is _name, the instance name script cannot change", ":6",
         "Push str \"\" int 13 str \"clip\" ; SetProperty Push str \"\" int 13 ; GetProperty Trace "
         "Push str \"_name\" ; GetVariable Trace",
         "|"},
        {"a member's number written in place leaves a copy read before alone", ":6",
         Obj("o", "m", "int 5") +
             "Push str \"v\" str \"o\" ; GetVariable Push str \"m\" ; GetMember SetVariable "
             "Push str \"o\" ; GetVariable Push str \"m\" int 6 ; SetMember Push str \"v\" ; GetVariable "
             "Trace "
             "Push str \"o\" ; GetVariable Push str \"m\" ; GetMember Trace",
         "5|6"},
        {"Delete of a missing member", ":6",
         "Push str \"o\" int 0 ; InitObject SetVariable Push str \"o\" ; GetVariable Push str \"nope\" ; "
         "Delete Trace",
         "1"},
    });
}

TEST_F(InterpTest, CallsObjectsAndExceptions) {
    // Traces both parameters, so a row shows which argument reached which name. Arguments are
    // pushed last first: 3, 2, 1 with a count of 3 puts 1 in a and 2 in b, and the third is
    // dropped.
    const std::string f2 =
        "DefineFunction \"f\" \"a\" \"b\" ; { Push str \"a\" ; GetVariable Trace Push str \"b\" ; "
        "GetVariable Trace } ";
    // Traces member n of this and then the parameter, which shows both what call and apply bind
    // and what they pass on. The object o carries n = 5 to be recognised by.
    const std::string fThis =
        "DefineFunction \"f\" \"a\" ; { Push str \"this\" ; GetVariable Push str \"n\" ; "
        "GetMember Trace Push str \"a\" ; GetVariable Trace } " +
        Obj("o", "n", "int 5");
    // A whole number from 0 up given to new Array is a length: 3 makes three empty slots, which
    // join to two commas. The fraction 3.5 and the whole number -1 become a single element. A
    // throw must drop what the function had pushed: "partial" is gone and the caller's "left" is
    // on top again. The recursive s(10) adds 10 + 9 and so on down to 1, which is 55, and must
    // find its own register 1 unchanged after each inner call.
    RunTable({
        {"extra arguments are dropped", ":6",
         f2 + "Push int 3 int 2 int 1 int 3 str \"f\" ; CallFunction Pop", "1|2"},
        {"missing arguments are undefined", ":6", f2 + "Push int 1 int 1 str \"f\" ; CallFunction Pop", "1|"},
        // A call by name keeps the function it found: whatever changes the
        // name's answer is seen by the next call.
        {"a function defined again between two calls", ":6",
         "DefineFunction \"k\" ; { Push str \"one\" ; Trace } " + Call("k") +
             "Pop DefineFunction \"k\" ; { Push str \"two\" ; Trace } " + Call("k") + "Pop",
         "one|two"},
        {"a called function's name set to a number", ":6",
         "DefineFunction \"k\" ; { Push str \"one\" ; Trace } " + Call("k") +
             "Pop Push str \"k\" int 5 ; "
             "SetVariable " +
             Call("k") + "TypeOf Trace",
         "one|undefined"},
        {"a called function's name deleted", ":6",
         "DefineFunction \"k\" ; { Push str \"one\" ; Trace } " + Call("k") +
             "Pop Push str \"k\" ; Delete2 Pop " + Call("k") + "TypeOf Trace",
         "one|undefined"},
        {"a member of the with object hides the clip's function", ":6",
         "DefineFunction \"k\" ; { Push str \"clip\" ; Trace } " + Call("k") +
             "Pop Push str \"o\" int 0 ; InitObject SetVariable Push str \"o\" ; GetVariable Push str \"k\" "
             "; "
             "DefineFunction \"\" ; { Push str \"member\" ; Trace } SetMember Push str \"o\" ; GetVariable "
             "With @e " +
             Call("k") + "Pop @e: " + Call("k") + "Pop",
         "clip|member|clip"},
        {"a global function, then the clip's own of the same name", ":6",
         "Push str \"_global\" ; GetVariable Push str \"k\" ; DefineFunction \"\" ; { Push str \"global\" ; "
         "Trace } SetMember " +
             Call("k") + "Pop DefineFunction \"k\" ; { Push str \"clip\" ; Trace } " + Call("k") + "Pop",
         "global|clip"},
        {"new Array(3)", ":6", "Push int 3 int 1 str \"Array\" ; NewObject Trace", ",,"},
        {"new Array(3.5)", ":6", "Push float 3.5 int 1 str \"Array\" ; NewObject Trace", "3.500000"},
        {"new Array(-1)", ":6", "Push int -1 int 1 str \"Array\" ; NewObject Trace", "-1"},
        {"new Array(-2.0)", ":6", "Push float -2.0 int 1 str \"Array\" ; NewObject Trace", ""},
        {"call", ":6",
         fThis + "Push int 1 str \"o\" ; GetVariable Push int 2 str \"f\" ; GetVariable Push str \"call\" ; "
                 "CallMethod Pop",
         "5|1"},
        {"apply", ":6",
         fThis +
             "Push int 7 int 1 ; InitArray Push str \"o\" ; GetVariable Push int 2 str \"f\" ; GetVariable "
             "Push str \"apply\" ; CallMethod Pop",
         "5|7"},
        {"a method on undefined", ":6", "Push int 1 int 1 undef str \"m\" ; CallMethod Trace", ""},
        {"a throw in a function is caught by the caller's try", ":6",
         "Push str \"left\" ; DefineFunction \"f\" ; { Push str \"partial\" str \"boom\" ; Throw } "
         "Try 1 0 \"e\" { " +
             Call("f") + "Pop } { Push str \"e\" ; GetVariable Trace } { } Trace",
         "boom|left"},
        {"a throw two compiled calls deep unwinds both to the caller's try", ":6",
         "Push str \"left\" ; DefineFunction2 \"g\" 1 0 ; { Push str \"partial\" str \"boom\" ; Throw } "
         "DefineFunction2 \"f\" 2 0 ; { Push int 7 ; StoreRegister 1 Pop " +
             Call("g") + "Push str \"not here\" ; Trace } Try 1 0 \"e\" { " + Call("f") +
             "Pop } { Push str \"e\" ; GetVariable Trace } { } Trace",
         "boom|left"},
        {"a compiled recursion returns through every call", ":6",
         "DefineFunction2 \"s\" 2 0 1 \"n\" ; { Push reg 1 int 1 ; LessThan2 BranchIfFalse @r Push int 0 ; "
         "Return @r: Push reg 1 reg 1 int 1 ; Subtract Push int 1 str \"s\" ; CallFunction Add2 Return } "
         "Push str \"left\" int 10 int 1 str \"s\" ; CallFunction Trace Trace",
         "55|left"},
        {"Return inside try ends only the try block", ":6",
         "DefineFunction \"g\" ; { Try 0 0 \"e\" { Push int 1 ; Return } { } { } Push str \"after\" ; Trace "
         "Push int 2 ; Return } " +
             Call("g") + "Trace",
         "after|2"},
        {"finally runs and the throw goes on", ":6",
         "Try 3 0 \"e\" { Try 2 0 \"x\" { Push str \"t\" ; Throw } { } { Push str \"fin\" ; Trace } } "
         "{ Push str \"e\" ; GetVariable Trace } { }",
         "fin|t"},
        {"Extends of a non-function pops both", ":6", "Push str \"x\" int 1 int 0 ; InitObject Extends Trace",
         "x"},
        {"NewMethod with an empty name uses the holding object", ":6",
         "DefineFunction \"C\" ; { Push str \"made\" ; Trace } Push int 0 str \"C\" ; GetVariable Push str "
         "\"\" ; "
         "NewMethod TypeOf Trace",
         "made|object"},
        {"InstanceOf through interfaces", ":6",
         "DefineFunction \"I\" ; { } DefineFunction \"C\" ; { } Push str \"I\" ; GetVariable Push int 1 "
         "str \"C\" ; GetVariable ImplementsOp Push str \"o\" int 0 str \"C\" ; NewObject SetVariable "
         "Push str \"I\" ; GetVariable Push str \"o\" ; GetVariable InstanceOf Trace "
         "Push str \"C\" ; GetVariable Push str \"o\" ; GetVariable InstanceOf Trace "
         "Push str \"o\" ; GetVariable Push str \"I\" ; GetVariable InstanceOf Trace",
         "true|true|false"},
    });
}

TEST_F(InterpTest, GlobalFunctionsAndConversions) {
    // Pushes a, then b, applies the opcode and traces the answer. The operands are kytasm text
    // such as: int 5.
    auto Eq = [](const char* a, const char* b, const char* op) {
        return std::string("Push ") + a + " " + b + " ; " + op + " Trace ";
    };
    // Calls a global function with one argument and traces its answer.
    auto Fn = [](const char* szName, const char* szArg) {
        return std::string("Push ") + szArg + " int 1 str \"" + szName + "\" ; CallFunction Trace ";
    };
    // Equals2 lets a small difference go, so 5 equals the text 5.0004, but it minds the case of
    // letters; StrictEquals ignores case and takes 1 and 1.0 as equal, yet not 1 and true. As a
    // Boolean a text counts by its number, so "x" is false and "5" true. isNaN accepts "12e5" and
    // "0x1A" but not "1e5". escape writes a tab as %9, without a leading zero. These are the
    // answers to keep, even where another script engine would differ.
    RunTable({
        {"Equals2", ":6",
         Eq("int 5", "str \"5\"", "Equals2") + Eq("int 5", "str \"5.0004\"", "Equals2") +
             Eq("str \"Ab\"", "str \"ab\"", "Equals2"),
         "true|true|false"},
        {"StrictEquals", ":6",
         Eq("str \"Ab\"", "str \"ab\"", "StrictEquals") + Eq("int 1", "float 1.0", "StrictEquals") +
             Eq("int 1", "bool 1", "StrictEquals"),
         "true|true|false"},
        {"Add2", ":6", Eq("str \"a\"", "int 1", "Add2") + Eq("bool 1", "bool 1", "Add2"), "a1|2"},
        {"LessThan2 of letters and a number", ":6", "Push str \"abc\" int 5 ; LessThan2 TypeOf Trace",
         "undefined"},
        {"TypeOf", ":6",
         "Push undef ; TypeOf Trace Push int 1 ; TypeOf Trace Push str \"s\" ; TypeOf Trace Push bool 0 ; "
         "TypeOf "
         "Trace Push int 0 ; InitObject TypeOf Trace Push str \"_level0\" ; GetVariable TypeOf Trace "
         "DefineFunction \"\" ; { } TypeOf Trace",
         "undefined|number|string|boolean|object|movieclip|function"},
        {"Boolean", ":6",
         Fn("Boolean", "str \"x\"") + Fn("Boolean", "str \"5\"") + Fn("Boolean", "int 0") +
             Fn("Boolean", "bool 1") + "Push int 0 str \"Boolean\" ; CallFunction TypeOf Trace",
         "false|true|false|true|undefined"},
        {"isNaN, version 6", ":6",
         Fn("isNaN", "str \"12e5\"") + Fn("isNaN", "str \"1e5\"") + Fn("isNaN", "str \"-1e5\"") +
             Fn("isNaN", "str \"0x1A\"") + Fn("isNaN", "str \"1.2.3\"") + Fn("isNaN", "undef"),
         "false|true|true|false|true|false"},
        {"isNaN of undefined, version 7", ":7", Fn("isNaN", "undef"), "true"},
        {"escape", ":6", Fn("escape", "str \" \\x09\""), "%20%9"},
        {"unescape", ":6", Fn("unescape", "str \"%41%42\"") + Fn("unescape", "str \"a+b\""), "AB|a b"},
        {"setInterval of undefined", ":6", Fn("setInterval", "undef"), "0"},
    });
}

TEST_F(InterpTest, UrlsVariablesAndCommands) {
    // The text is read pair by pair: a gets 1, then b has no = and ends the parse, so c is never
    // set and traces as empty.
    gVariablesAnswer = "a=1&b&c=3";
    EXPECT_EQ(Run("Push str \"vars.txt\" str \"\" ; GetUrl2 Push str \"a\" ; GetVariable Trace "
                  "Push str \"c\" ; GetVariable Trace"),
              "1|")
        << "the pair without = ends the parse";
    // The pair is split at its last =, so the variable is named "k=v" and holds "w". It can be
    // read back under that name because GetVariable does not split at an =.
    gVariablesAnswer = "k=v=w";
    EXPECT_EQ(Run("Push str \"vars.txt\" str \"\" ; GetUrl2 Push str \"k=v\" ; GetVariable Trace"), "w");
    gAnswerUndefined = true;
    EXPECT_EQ(Run("Push str \"vars.txt\" str \"\" ; GetUrl2 Push str \"k=v\" ; GetVariable Trace"), "")
        << "an answer that is not a string sets nothing";

    // The part after the colon is the command and the target goes along as its parameters. The
    // whole list is compared, so a second call would fail the test too.
    Run("GetUrl \"HostCommand:quit\" \"now\"");
    EXPECT_EQ(gCommands, std::vector<std::string>{"quit now"});
    host.log.clear();
    Run("GetUrl \"Menu.KYT\" \"_level1\"");
    // One more update before the loader is asked, so the check holds whether the load is made by
    // the opcode or at the next update. The file is known to the loader by its name without the
    // suffix.
    KytUpdate(0);
    EXPECT_TRUE(gpLoader->findFile(ZoStringC("Menu"))) << "the suffix goes in any case";
    host.log.clear();
    // Longer than the 255 bytes that limit a variable's name, so a URL must not go through a
    // buffer of that size.
    std::string sLong(400, 'm');
    Run("GetUrl \"" + sLong + ".kyt\" \"_level1\"");
    KytUpdate(0);
    EXPECT_TRUE(gpLoader->findFile(ZoStringC(sLong.c_str()))) << "a URL of any length";
    // GetUrl2 loads a ".kyt" URL as a movie (the game queues its pause and
    // post-race screens so), anything else as variables.
    Run("Push str \"Pause.Kyt\" str \"_level4\" ; GetUrl2");
    KytUpdate(0);
    EXPECT_TRUE(gpLoader->findFile(ZoStringC("Pause")));
}

TEST_F(InterpTest, ATimerOf100msAt33msFiresOnTheFourthFrame) {
    // setInterval takes the function and then the time, so the time is pushed first. Its answer,
    // traced as 0, is the id of the first timer.
    Load("DefineFunction \"t\" ; { Push str \"tick\" ; Trace } Push int 100 str \"t\" ; GetVariable Push int "
         "2 "
         "str \"setInterval\" ; CallFunction Trace");
    EXPECT_EQ(RunFrame(), "0");
    std::vector<std::string> fired;
    for (int i = 0; i < 6; ++i) {
        // Ticks the timers alone, without a whole update. The time left goes 100, 67, 34, 1 and
        // then -32, so the fourth tick fires. Adding the interval to the -32 keeps the lateness
        // from piling up: the next wait is 68.
        gpPool->tickIntervalTimers(33);
        fired.push_back(Traces());
    }
    EXPECT_EQ(fired, (std::vector<std::string>{"", "", "", "tick", "", ""}));
    // Two more ticks of 33 take 68 to 2, so the fifth and sixth do not fire.
    EXPECT_FLOAT_EQ(gpPool->aIntervalTimers[0].fCurTime, 2.0f) << "due again at 68 after firing at -32";
}

// DefineFunction2 takes the name, the number of registers, the preload flags and then pairs of
// register and parameter. Preloaded values fill the registers from 1 up without gaps: with 0x41
// this is in 1 and _root in 2, with 0x40 alone _root moves down to 1. A parameter with register 0
// becomes a named local; one with register 3 is found only there, so reading b by name gives
// nothing.
TEST_F(InterpTest, ScriptFunctionsAndFrames) {
    // A plain DefineFunction gets no registers of its own: inner's store to register 2 lands in
    // o2's, which then reads 7. The closure row returns a function out of mk and calls it later,
    // so the frame holding x must outlive the call that made it.
    RunTable({
        {"this and _root in registers 1 and 2", ":6",
         Obj("o", "k", "int 0") +
             "DefineFunction2 \"f\" 3 0x41 ; { Push reg 1 ; TypeOf Trace Push reg 2 ; TypeOf "
             "Trace } Push str \"o\" ; GetVariable Push str \"m\" str \"f\" ; GetVariable "
             "SetMember Push int 0 str \"o\" ; GetVariable Push str \"m\" ; CallMethod Pop",
         "object|movieclip"},
        {"_root alone in register 1", ":6",
         "DefineFunction2 \"f\" 2 0x40 ; { Push reg 1 ; TypeOf Trace } " + Call("f") + "Pop", "movieclip"},
        {"parameters in register 0 and 3", ":6",
         "DefineFunction2 \"g\" 4 0 0 \"a\" 3 \"b\" ; { Push str \"a\" ; GetVariable Trace Push reg 3 ; "
         "Trace "
         "Push str \"b\" ; GetVariable Trace } Push int 2 int 1 int 2 str \"g\" ; CallFunction Pop",
         "1|2|"},
        {"the arguments preload is undefined", ":6",
         "DefineFunction2 \"f\" 2 0x4 ; { Push reg 1 ; TypeOf Trace } " + Call("f") + "Pop", "undefined"},
        {"a closure reads its creator's locals after the return", ":6",
         "DefineFunction \"mk\" ; { Push str \"x\" int 42 ; DefineLocal DefineFunction \"\" ; { Push str "
         "\"x\" ; "
         "GetVariable Return } Return } Push str \"h\" ; " +
             Call("mk") + "SetVariable " + Call("h") + "Trace",
         "42"},
        {"DefineFunction writes its DefineFunction2 caller's registers", ":6",
         "DefineFunction \"inner\" ; { Push int 7 ; StoreRegister 2 Pop } DefineFunction2 \"o2\" 4 0 ; { " +
             Call("inner") + "Pop Push reg 2 ; Trace } " + Call("o2") + "Pop",
         "7"},
    });
}

TEST_F(InterpTest, AFrameStartsWithTheReserveTheLastCallEndedWith) {
    std::string body = "DefineFunction \"f\" ; { ";
    // Forty locals, l0 to l39, are enough to make the frame's table grow several times during the
    // first call.
    for (int i = 0; i < 40; ++i)
        body += "Push str \"l" + std::to_string(i) + "\" int " + std::to_string(i) + " ; DefineLocal ";
    body += "} " + Call("f") + "Pop";
    Load(body);
    RunFrame();
    KytValue* f = Var("f");
    ASSERT_TRUE(f && f->isScriptFunction());
    // Taken after the first call has ended, as that is when the function remembers how large its
    // frame became.
    u16 nReserve = f->c_scriptfunction()->mnFrameStackReserve;
    EXPECT_GE(nReserve, 16) << "the frame grew past its first 4 slots";
    KytActionInterpreter& I = gKytActionInterpreter;
    KytActionSetup setup;
    // Calling from outside a running stream needs the same bracket as RunFrame. callFunction
    // leaves a result on the stack even when nothing uses it, so stackPop must follow or the stack
    // stays one too high.
    void* pSaved = I.PrepareForExecution(&setup);
    I.callFunction(Level0(), f, 0);
    I.stackPop();
    I.CleanupAfterExecution(pSaved, &setup);
    EXPECT_EQ(f->c_scriptfunction()->mnFrameStackReserve, nReserve) << "no growth the second time";
}

TEST_F(InterpTest, CallFunctionFromTheHost) {
    // A runtime without a movie, to show that the call works before anything was loaded.
    Init(nullptr);
    char szOut[kKytCallFunctionResultSize + 8];
    // The buffer is 8 bytes longer than the size the call may write, and filled with x, so a write
    // beyond the limit shows as a changed byte.
    memset(szOut, 'x', sizeof(szOut));
    KytCallFunction("Missing", szOut, nullptr, 0);
    EXPECT_STREQ(szOut, "") << "a null context before any movie: an empty level 0, nothing called";
    Shutdown();

    Load("DefineFunction \"F\" \"p\" \"q\" ; { Push str \"p\" ; GetVariable Trace Push str \"q\" ; "
         "GetVariable "
         "Trace Push str \"p\" ; GetVariable Push str \"q\" ; GetVariable Add2 Return } "
         "DefineFunction \"Long\" ; { Push str \"" +
         std::string(1000, 'r') + "\" ; Return }");
    RunFrame();
    // From C++ the arguments follow their count in natural order, first to last, unlike in the
    // snippets. They arrive as strings, so Add2 joins them to "ab".
    KytCallFunction("F", szOut, nullptr, 2, "a", "b");
    EXPECT_EQ(Traces(), "a|b");
    EXPECT_STREQ(szOut, "ab");
    // The result buffer may be null: the function still runs and its answer is dropped. Its traces
    // are thrown away by the call below.
    KytCallFunction("F", nullptr, nullptr, 2, "a", "b");
    Traces();
    memset(szOut, 'x', sizeof(szOut));
    // The function returns 1000 characters. The result is cut to one less than the buffer size,
    // which leaves the last byte for the terminator, and the byte just past the size must still be
    // an x.
    KytCallFunction("Long", szOut, nullptr, 0);
    EXPECT_EQ(strlen(szOut), kKytCallFunctionResultSize - 1) << "cut to the buffer";
    EXPECT_EQ(szOut[kKytCallFunctionResultSize], 'x');
    EXPECT_EQ(gKytActionInterpreter.stack.m_nElements, 0);
}

// ---- faults

TEST_F(InterpTest, RecursionPastTheStacksAndRegistersStopsTheExecution) {
    KytInitParmsT parms;
    // f calls itself without end, so a stack has to run full. That ends the whole execution, not
    // just the innermost call: "before" is traced and "after" never is.
    Load("DefineFunction \"f\" ; { " + Call("f") + "} Push str \"before\" ; Trace " + Call("f") +
             "Pop Push str \"after\" ; Trace",
         ":6", &parms);
    EXPECT_EQ(RunFrame(), "before");
    EXPECT_TRUE(Printed("stack full"));
    gHost.prints.clear();
    EXPECT_EQ(RunFrame(), "before") << "the next execution runs";

    // Both stacks are made large so that the registers run out first. Each call of r takes 3 of
    // the 16, so the sixth would need 18. The recursion must then stop with a message about
    // registers.
    parms.iCallStackDepth = 1000;
    parms.iStackSize = 4000;
    parms.iRegArraySize = 16;
    Load("DefineFunction2 \"r\" 3 0 ; { Push int 1 ; StoreRegister 2 Pop " + Call("r") + "} " + Call("r") +
             "Pop Push str \"after\" ; Trace",
         ":6", &parms);
    EXPECT_EQ(RunFrame(), "");
    EXPECT_TRUE(Printed("register"));
}

TEST_F(InterpTest, CapacitiesAreChecked) {
    // Builds a call and leaves the result on the stack, without a Trace. The args text may close
    // its Push and open another, as in: str "o" ; GetVariable Push. The count and the name are
    // then added to that second Push.
    auto Fn = [](const char* szName, const std::string& args, int n) {
        return "Push " + args + " int " + std::to_string(n) + " str \"" + szName + "\" ; CallFunction ";
    };
    // Over the 255 bytes a variable name may have. It is used once alone and once as the first
    // part of a path.
    std::string sLong(300, 'n');
    // Each row asks for more than there is and expects undefined, an empty value or nothing done,
    // with the execution going on. The traces after the bad step are the proof: "k" pushed before
    // escape and setInterval without arguments is still there to be traced last, so neither took a
    // value that was not its own. The text "a%4" unescapes to 2 characters, the a and one made
    // from the single digit.
    RunTable({
        {"property numbers outside the table", ":6",
         "Push str \"\" int 22 ; GetProperty TypeOf Trace Push str \"\" int -1 int 5 ; SetProperty "
         "Push str \"\" int 99 ; GetProperty TypeOf Trace",
         "undefined|undefined"},
        {"a dictionary index beyond the dictionary", ":6",
         "DefineDictionary str \"d\" ; PushStringDictByte 0 Trace PushStringDictByte 200 TypeOf Trace",
         "d|undefined"},
        {"a block without a dictionary sees none, not the last movie's", ":6",
         "PushStringDictByte 0 TypeOf Trace", "undefined"},
        {"names over 255 bytes resolve to nothing", ":6",
         "Push str \"" + sLong + "\" int 1 ; SetVariable Push str \"" + sLong +
             "\" ; GetVariable TypeOf Trace " + "Push str \"" + sLong + ".x\" ; GetVariable TypeOf Trace",
         "undefined|undefined"},
        {"an index whose slots cannot be had stores nothing", ":6",
         "Push str \"a\" int 0 ; InitArray SetVariable Push str \"a\" ; GetVariable Push int 0x7ffffff0 int "
         "1 ; "
         "SetMember Push str \"a\" ; GetVariable Push int 0x7ffffff0 ; GetMember TypeOf Trace",
         "undefined"},
        {"InitArray and InitObject take only what is there", ":6",
         "Push str \"k\" ; Trace Push int 5 ; InitArray Trace Push int 3 ; InitObject TypeOf Trace",
         "k||object"},
        {"apply takes only what is there", ":6",
         "DefineFunction \"f\" ; { Push str \"in\" ; Trace } Push int 0 str \"f\" ; GetVariable Push str "
         "\"apply\" ; "
         "CallMethod TypeOf Trace",
         "in|undefined"},
        {"global functions read undefined for arguments not given", ":6",
         "Push str \"k\" ; " + Fn("escape", "", 0) + "Trace " + Fn("setInterval", "", 0) + "Trace Trace",
         "|0|k"},
        {"a method that is not found makes no timer", ":6",
         Obj("o", "m", "int 1") + Fn("setInterval", "int 10 str \"nope\" str \"o\" ; GetVariable Push", 3) +
             "Trace",
         "0"},
        {"unescape of a text ending in % and one digit stops at its end", ":6",
         Fn("unescape", "str \"a%4\"", 1) + "StringLength Trace", "2"},
        {"SetTarget, SetTarget2 and With on nothing leave no with object", ":6",
         "Push str \"x\" int 1 ; SetVariable SetTarget \"nothing\" Push str \"x\" ; GetVariable Trace "
         "Push str \"nothing\" ; SetTarget2 Push str \"x\" ; GetVariable Trace "
         "Push str \"nothing\" ; With @e Push str \"x\" ; GetVariable Trace @e: SetTarget \"\"",
         "1|1|1"},
    });
}

TEST_F(InterpTest, TimerArgumentsAndIdsAreChecked) {
    // After the function and the time come eight parameters, 1 to 8. Only kKytTimerMaxParams of
    // them are kept, from the front, so element 5 holds 6. The ids 64, -1 and 1000 name no timer,
    // and clearing them must leave the one that runs.
    Load("DefineFunction \"t\" ; { } Push int 8 int 7 int 6 int 5 int 4 int 3 int 2 int 1 int 10 str \"t\" ; "
         "GetVariable Push int 10 str \"setInterval\" ; CallFunction Trace "
         "Push int 64 int 1 str \"clearInterval\" ; CallFunction Pop "
         "Push int -1 int 1 str \"clearInterval\" ; CallFunction Pop "
         "Push int 1000 int 1 str \"clearInterval\" ; CallFunction Pop");
    EXPECT_EQ(RunFrame(), "0");
    EXPECT_EQ(gpPool->aIntervalTimers[0].pParams.m_nElements, kKytTimerMaxParams);
    EXPECT_EQ(gpPool->aIntervalTimers[0].pParams.m_aElements[5]->toInteger(), 6);
    EXPECT_EQ(gpPool->nIntervalTimers, 1) << "ids outside the table clear nothing";
}

TEST_F(InterpTest, ATimersObjectSurvivesACollectionAndIsItsThis) {
    // The timer is given an object and a method name instead of a function. The last step sets the
    // variable o to undefined, which leaves the timer as the only holder of the object.
    Load(Obj("o", "tag", "str \"mine\"") +
         "Push str \"o\" ; GetVariable Push str \"m\" ; DefineFunction \"\" ; { Push str \"this\" ; "
         "GetVariable "
         "Push str \"tag\" ; GetMember Trace } SetMember "
         "Push int 10 str \"m\" str \"o\" ; GetVariable Push int 3 str \"setInterval\" ; CallFunction Pop "
         "Push str \"o\" undef ; SetVariable");
    RunFrame();
    // Values waiting for release go first, then the collector frees what it cannot reach. The
    // object must come through both, since the tick of 20 against an interval of 10 calls its
    // method with it as this.
    gpValuesToRelease->ReleaseValues();
    KytGC::CleanUnreachable();
    gpPool->tickIntervalTimers(20);
    EXPECT_EQ(Traces(), "mine");
}

TEST_F(InterpTest, TheDraggedClipIsMarked) {
    // Starts a drag on a plain object and then takes the variable away, so the pool's drag pointer
    // is all that leads to it.
    Load(Obj("o", "k", "int 1") + "Push int 0 int 0 str \"o\" ; GetVariable StartDragMovie "
                                  "Push str \"o\" undef ; SetVariable");
    RunFrame();
    KytValue* pDragged = gpPool->pDragMC;
    ASSERT_TRUE(pDragged->isObject());
    gpValuesToRelease->ReleaseValues();
    KytGC::CleanUnreachable();
    // Asked before the member is read: IsLive tells whether the object came through the
    // collection, and only then does the read of k mean anything.
    EXPECT_TRUE(IsLive(pDragged));
    EXPECT_EQ(Own(pDragged, "k")->toInteger(), 1);
}

// The mouse state is marked as the drag is: a collection never frees what
// the pool points at (a self-referencing object, kept only from there).
TEST_F(InterpTest, TheMouseStateIsMarked) {
    // Runs the same check for three fields through a pointer to member. Each round loads afresh,
    // so no object is left over from the one before.
    for (KytValue* KytAnimationPoolData::*pField :
         {&KytAnimationPoolData::pOnPress, &KytAnimationPoolData::pOnRollOver,
          &KytAnimationPoolData::pTopMostSprite}) {
        // The object holds itself in its member self, so its reference count cannot fall to 0.
        // Whether it lives is decided by the collector's marking alone.
        Load(Obj("o", "k", "int 1") +
             "Push str \"o\" ; GetVariable Push str \"self\" str \"o\" ; GetVariable "
             "SetMember");
        RunFrame();
        KytValue* o = gKytActionInterpreter.getVariable(Level0(), nullptr, "o", 1, 1, 0);
        ASSERT_TRUE(o->isObject());
        // A plain store that takes no reference. Clearing the variable below then leaves this
        // field as the only way to the object from outside.
        gpPool->*pField = o;
        ZoStringC s("o");
        Level0()->getNativeHash()->Set(&s, gpUndefinedValue);
        gpValuesToRelease->ReleaseValues();
        KytGC::CleanUnreachable();
        EXPECT_TRUE(IsLive(o));
        EXPECT_EQ(Own(o, "k")->toInteger(), 1);
        // The other half of the proof: once the field no longer points to it, the same collection
        // frees the object, so it was the mark from this field that kept it.
        gpPool->*pField = gpUndefinedValue;
        KytGC::CleanUnreachable();
        EXPECT_FALSE(IsLive(o));
    }
}

TEST_F(InterpTest, EighteenCollidingNamesGoOnAfterARefusedStore) {
    std::vector<std::string> names;
    // One bucket for each value of the 16-bit hash. Names are dealt out until a bucket holds 18,
    // which must happen by name 17 * 65536 + 1 at the latest, as 17 in every bucket is the most
    // that can be reached without it.
    std::vector<std::vector<std::string>> buckets(0x10000);
    for (int i = 0; names.empty(); ++i) {
        std::string s = "v" + std::to_string(i);
        auto& b = buckets[ZoStringC::CalculateHashValue(s.c_str())];
        b.push_back(s);
        if (b.size() == 18) names = b;
    }
    std::string body;
    for (const std::string& n : names)
        body += "Push str \"" + n + "\" int 1 ; SetVariable ";
    body += "Push str \"" + names[0] + "\" ; GetVariable Trace Push str \"done\" ; Trace";
    // The 18th store is refused without a fault: the script goes on, the first name still reads 1
    // and the last trace comes.
    EXPECT_EQ(Run(body), "1|done");
    int nStored = 0;
    for (const std::string& n : names)
        nStored += Var(n.c_str()) != nullptr;
    // One window's worth. The refused name simply does not exist on the clip.
    EXPECT_EQ(nStored, 17);
}

// ---- built-in classes

namespace {

// var = [elements]; the elements are given last first, as InitArray takes them.
std::string Arr(const std::string& var, const std::string& pushedLastFirst, int n) {
    // Arr("a", "int 3 int 2 int 1", 3) makes a = [1, 2, 3]. The name is pushed first and waits
    // under the elements for SetVariable. An empty text with a count of 0 makes an empty array.
    return "Push str \"" + var + "\" " + pushedLastFirst + " int " + std::to_string(n) +
           " ; InitArray SetVariable ";
}
// var.method(args): the arguments are given last first.
std::string M(const std::string& var, const std::string& method, const std::string& args = "", int n = 0) {
    // Pushes the arguments, their count, the object and the method's name, in the order CallMethod
    // takes them off. The args text may end in an open Push, as in: str "cmp" ; GetVariable Push.
    // The result stays on the stack for a Pop or Trace.
    return "Push " + args + (args.empty() ? "" : " ") + "int " + std::to_string(n) + " str \"" + var +
           "\" ; GetVariable Push str \"" + method + "\" ; CallMethod ";
}
// The path goes to GetVariable whole, so "a.length" is split by the interpreter. Values that
// answer members only through their own lookup need Path, further down.
std::string Get(const std::string& path) {
    return "Push str \"" + path + "\" ; GetVariable ";
}
std::string TraceVar(const std::string& path) {
    return Get(path) + "Trace ";
}

} // namespace

TEST_F(InterpTest, ArrayMethods) {
    // Orders numbers upwards: negative when x comes before y, 0 when they tie.
    const std::string cmp =
        "DefineFunction \"cmp\" \"x\" \"y\" ; { Push str \"x\" ; GetVariable Push str \"y\" ; GetVariable "
        "Subtract Return } ";
    // Without a function sort compares texts, so 100 comes before 20 and 20 before 3. splice
    // changes the array in place and answers that same array. A start before the first slot counts
    // as 0 and a negative count removes nothing, so splice(-10, 1, "x") replaces the first
    // element. The name "0abc" is read as index 0 and counts towards the length; "abc" is a plain
    // member and does not. In the last row the comparison lengthens the array during the sort, and
    // the three elements present at the start must still come out in order.
    RunTable({
        {"index 5 of an empty array", ":6",
         Arr("a", "", 0) + Get("a") + "Push int 5 int 1 ; SetMember " + TraceVar("a.length") +
             M("a", "join") + "Trace " + Get("a") + "Push int 2 ; GetMember TypeOf Trace",
         "6|,,,,,1|undefined"},
        {"sort without a function compares texts", ":6",
         Arr("a", "int 100 int 20 int 3", 3) + M("a", "sort") + "Pop " + TraceVar("a"), "100,20,3"},
        {"sort with a script comparison", ":6",
         cmp + Arr("a", "int 2 int 1 int 3 int 5 int 4", 5) +
             M("a", "sort", "str \"cmp\" ; GetVariable Push", 1) + "TypeOf Trace " + TraceVar("a"),
         "undefined|1,2,3,4,5"},
        {"sortOn objects", ":6",
         "Push str \"a\" str \"n\" str \"b\" int 1 ; InitObject Push str \"n\" str \"c\" int 1 ; InitObject "
         "Push str \"n\" str \"a\" int 1 ; InitObject Push int 3 ; InitArray SetVariable " +
             M("a", "sortOn", "str \"n\"", 1) + "Pop " + Get("a") +
             "Push int 0 ; GetMember Push str \"n\" ; GetMember Trace " + Get("a") +
             "Push int 1 ; GetMember Push str \"n\" ; GetMember Trace " + Get("a") +
             "Push int 2 ; GetMember Push str \"n\" ; GetMember Trace",
         "a|b|c"},
        {"sortOn arrays by an index", ":6",
         "Push str \"a\" str \"y\" int 1 int 2 ; InitArray Push str \"x\" int 2 int 2 ; InitArray "
         "Push int 2 ; InitArray SetVariable " +
             M("a", "sortOn", "str \"0\"", 1) + "Pop " + TraceVar("a"),
         "1,y,2,x"},
        {"splice(1, 1) answers the array itself", ":6",
         Arr("a", "int 3 int 2 int 1", 3) + M("a", "splice", "int 1 int 1", 2) + Get("a") +
             "StrictEquals Trace " + TraceVar("a"),
         "true|1,3"},
        {"splice with a start before the first slot and a negative count", ":6",
         Arr("a", "int 3 int 2 int 1", 3) + M("a", "splice", "int -1 int -10", 2) + "Pop " + TraceVar("a") +
             M("a", "splice", "str \"x\" int 1 int -10", 3) + "Pop " + TraceVar("a"),
         "1,2,3|x,2,3"},
        {"slice", ":6",
         Arr("a", "int 3 int 2 int 1", 3) + M("a", "slice", "int -2", 1) + "Trace " +
             M("a", "slice", "int 1 int 2", 2) + "TypeOf Trace " + M("a", "slice", "int 1 int 1", 2) +
             "PushDuplicate TypeOf Trace Push str \"length\" ; GetMember Trace",
         "2,3|undefined|object|0"},
        {"names 0abc and abc", ":6",
         Arr("a", "", 0) + Get("a") + "Push str \"0abc\" int 7 ; SetMember " + Get("a") +
             "Push str \"abc\" int 8 ; SetMember " + TraceVar("a") + TraceVar("a.abc") + TraceVar("a.length"),
         "7|8|1"},
        {"pop on empty", ":6", Arr("a", "", 0) + M("a", "pop") + "TypeOf Trace " + TraceVar("a.length"),
         "undefined|0"},
        {"push, shift, unshift, reverse, concat, join", ":6",
         Arr("a", "int 2 int 1", 2) + M("a", "push", "int 3", 1) + "Trace " + M("a", "shift") + "Trace " +
             M("a", "unshift", "int 8 int 9", 2) + "Trace " + M("a", "reverse") + "Trace " +
             M("a", "concat", "int 5 int 4 int 2 ; InitArray Push", 2) + "Trace " +
             M("a", "join", "str \"-\"", 1) + "Trace",
         "3|1|4|3,2,8,9|3,2,8,9,4,5|3-2-8-9"},
        {"a comparison that pushes onto the array being sorted", ":6",
         "DefineFunction \"cmp\" \"x\" \"y\" ; { " + M("a", "push", "int 0", 1) +
             "Pop Push str \"x\" ; GetVariable Push str \"y\" ; GetVariable Subtract Return } " +
             Arr("a", "int 1 int 3 int 2", 3) + M("a", "sort", "str \"cmp\" ; GetVariable Push", 1) + "Pop " +
             Get("a") + "Push int 0 ; GetMember Trace " + Get("a") + "Push int 1 ; GetMember Trace " +
             Get("a") + "Push int 2 ; GetMember Trace",
         "1|2|3"},
    });
}

// The sort is not stable, and scripts can see the order it leaves equal elements in, so that order
// is pinned. With a, b, c all equal, the root a changes places with c, then c with b, which gives
// bca. Replacing the sort by a stable one would give abc and fail here.
TEST(KytArrayHeapSort, EqualElementsTakeTheHeapOrder) {
    struct E {
        int nKey;
        char c;
    };
    struct Case {
        std::vector<E> in;
        const char* want;
    };
    const Case cases[] = {
        {{{0, 'a'}, {0, 'b'}}, "ba"},
        {{{0, 'a'}, {0, 'b'}, {0, 'c'}}, "bca"},
        {{{0, 'a'}, {0, 'b'}, {0, 'c'}, {0, 'd'}}, "bcda"},
        {{{1, 'a'}, {0, 'b'}, {1, 'c'}}, "bca"},
    };
    for (const Case& c : cases) {
        std::vector<E> v = c.in;
        // The comparison looks at the key only; the letter just tells equal elements apart in the
        // result.
        KytArray::HeapSort(v.data(), s32(v.size()), [](const E& x, const E& y) { return x.nKey - y.nKey; });
        std::string got;
        for (const E& e : v)
            got += e.c;
        EXPECT_EQ(got, c.want);
    }
}

TEST(KytArrayHeapSort, GivesAPermutationInComparisonOrder) {
    // A fixed seed, so a failure comes again on the next run.
    std::mt19937 rng(7);
    // The sizes take in the empty and the one-element array and those around a full heap level, 7,
    // 8 and 9. Values below 50 make many duplicates in the longer ones.
    for (int n : {0, 1, 2, 3, 7, 8, 9, 100, 1000}) {
        std::vector<int> v(static_cast<size_t>(n));
        for (int& x : v)
            x = int(rng() % 50);
        std::vector<int> want = v;
        std::sort(want.begin(), want.end());
        KytArray::HeapSort(v.data(), s32(n), [](int a, int b) { return a < b ? -1 : a > b; });
        // Equal numbers cannot be told apart, so std::sort is a fair measure here although the
        // heap sort may order ties differently.
        EXPECT_EQ(v, want) << n;
    }
}

TEST_F(InterpTest, StringMethodsAndTextFormat) {
    // Stores the text in s and calls the method on it, because M takes its object from a variable.
    auto S = [](const char* szText, const char* szMethod, const std::string& args = "", int n = 0) {
        return "Push str \"s\" str \"" + std::string(szText) + "\" ; SetVariable " +
               M("s", szMethod, args, n);
    };
    // charAt at the length itself gives an empty string, beyond it or below 0 undefined. substring
    // takes its ends in either order: 4 and 1 give characters 1 to 3, "bcd". A split by an empty
    // text gives one element a character, 5 for "a,b,c". length counts characters, so four bytes
    // that hold three give 3. In a TextFormat a color of -1 reads back as its low 24 bits,
    // 16777215, and setting underline to "yes" twice turns it on and off again.
    RunTable({
        {"charAt 3, 4 and -1 of a three-character text", ":6",
         S("abc", "charAt", "int 3", 1) + "PushDuplicate TypeOf Trace Trace " +
             S("abc", "charAt", "int 4", 1) + "TypeOf Trace " + S("abc", "charAt", "int -1", 1) +
             "TypeOf Trace " + S("abc", "charAt", "int 1", 1) + "Trace",
         "string||undefined|undefined|b"},
        {"charCodeAt 0 is a string", ":6",
         S("Abc", "charCodeAt", "int 0", 1) + "PushDuplicate TypeOf Trace Trace", "string|65"},
        {"slice, substr and substring", ":6",
         S("abcde", "slice", "int -2", 1) + "Trace " + S("abcde", "substr", "int 1 int -2", 2) + "Trace " +
             S("abcde", "substring", "int 1 int 4", 2) + "Trace",
         "de|d|bcd"},
        {"indexOf from -5 and with three arguments", ":6",
         S("abcabc", "indexOf", "int -5 str \"a\"", 2) + "Trace " +
             S("abcabc", "indexOf", "int 2 str \"a\"", 2) + "Trace " +
             S("abcabc", "indexOf", "int 0 int 2 str \"a\"", 3) + "Trace " +
             S("abc", "indexOf", "str \"z\"", 1) + "Trace",
         "0|3|0|-1"},
        {"split", ":6",
         S("a,b,c", "split", "int 2 str \",\"", 2) + "Trace " + S("a,b,c", "split", "str \",\"", 1) +
             "Push str \"length\" ; GetMember Trace " + S("a,b,c", "split", "str \"\"", 1) +
             "Push str \"length\" ; GetMember Trace " + S("a,", "split", "str \",\"", 1) +
             "Push str \"length\" ; GetMember Trace",
         "a,b|3|5|2"},
        {"length counts characters", ":6",
         "Push str \"s\" str \"\\xc3\\xa9ab\" ; SetVariable " + TraceVar("s.length"), "3"},
        {"case, concat and fromCharCode", ":6",
         S("aB", "toUpperCase") + "Trace " + S("aB", "toLowerCase") + "Trace " +
             S("a", "concat", "int 2 str \"b\"", 2) + "Trace " + S("a", "fromCharCode", "int 67 int 66", 2) +
             "Trace " + S("a", "lastIndexOf", "str \"a\"", 1) + "TypeOf Trace",
         "AB|ab|ab2|BC|undefined"},
        {"TextFormat bold yes unchanged, underline yes set and flipped", ":6",
         "Push str \"f\" int 0 str \"TextFormat\" ; NewObject SetVariable " + Get("f") +
             "Push str \"bold\" str \"yes\" ; SetMember " + Get("f") +
             "Push str \"bold\" ; GetMember TypeOf Trace " + Get("f") +
             "Push str \"underline\" str \"yes\" ; SetMember " + TraceVar("f.underline") + Get("f") +
             "Push str \"underline\" str \"yes\" ; SetMember " + TraceVar("f.underline") + Get("f") +
             "Push str \"align\" str \"center\" ; SetMember " + TraceVar("f.align") + Get("f") +
             "Push str \"color\" int -1 ; SetMember " + TraceVar("f.color") + Get("f") +
             "Push str \"url\" str \"x\" ; SetMember " + Get("f") +
             "Push str \"url\" ; GetMember TypeOf Trace",
         "undefined|true|false|center|16777215|undefined"},
        {"TextFormat from constructor arguments", ":6",
         "Push str \"f\" str \"center\" undef undef undef int 0 int 1 int 255 int 12 str \"Arial\" int 9 str "
         "\"TextFormat\" ; NewObject SetVariable " +
             TraceVar("f.font") + TraceVar("f.size") + TraceVar("f.color") + TraceVar("f.bold") +
             TraceVar("f.italic") + Get("f") + "Push str \"underline\" ; GetMember TypeOf Trace " +
             TraceVar("f.align") + Get("f") + "Push str \"indent\" ; GetMember TypeOf Trace",
         "Arial|12|255|true|false|boolean|center|undefined"},
    });
}

namespace {

// One call of the send callback, with its texts copied so that they can be checked after the run.
struct SendCall {
    std::string url, target, method, data;
    int bLoad;
};
std::vector<SendCall> gSends;
void SendVariables(const char* szUrl, const char* szTarget, const char* szMethod, const char* szData,
                   int bLoad) {
    gSends.push_back({szUrl, szTarget, szMethod, szData, bLoad});
}
float StageWidth() {
    return 640.0f;
}
float StageHeight() {
    return 448.0f;
}
// Answers 5 only when asked about a LoadVars and -1 for anything else, so a question with the
// wrong kind shows in the trace.
int BytesTotal(const char*, KytGetBytesEnum e) {
    return e == KytGetBytes_LoadVars ? 5 : -1;
}
KytSysClock gLocal, gUtc;
bool gClockWrites = true;
// Gives the local or the universal clock. With gClockWrites off it leaves the caller's structure
// as it was, and what the test sees then is what the runtime put there before the call.
void Clock(KytSysClock* p, bool bLocal) {
    if (gClockWrites) *p = bLocal ? gLocal : gUtc;
}

// InterpTest with a host that also has a stage size, byte counts, a send callback and a clock set
// by the test. The clocks and the flag are set again for every test, since the Date test changes
// them.
class BuiltInTest : public InterpTest {
  protected:
    void SetUp() override {
        InterpTest::SetUp();
        gSends.clear();
        gKytFuncs.pfnSendVariables = SendVariables;
        gKytFuncs.pfnGetStageWidth = StageWidth;
        gKytFuncs.pfnGetStageHeight = StageHeight;
        gKytFuncs.pfnGetBytesTotal = BytesTotal;
        gKytFuncs.pfnGetRealTimeClock = Clock;
        gClockWrites = true;
        // Local 10:20:30.40 on 15 March 2007, one hour ahead of universal.
        gLocal = KytSysClock{30, 20, 10, 4, 15, 2, 2007, 40};
        // The fields run second, minute, hour, day of the week, day, month, year, hundredths.
        // Months count from 0, so 2 is March, and days of the week from Sunday, so 4 is Thursday.
        gUtc = KytSysClock{30, 20, 9, 4, 15, 2, 2007, 40};
    }
    void TearDown() override {
        // The interpreter is a global that outlives the test, and the Key test writes its input
        // word directly. Left set, it would be seen by the next test.
        gKytActionInterpreter.input = 0;
        InterpTest::TearDown();
    }
};

} // namespace

TEST_F(BuiltInTest, MathKeyLoadVarsErrorStage) {
    // Halves round away from zero: 2.5 to 3 and -2.5 to -3. Without an argument round gives
    // undefined, not 0. A float with a whole value traces without decimals, so the root of 16
    // reads 4 while 2.5 reads 2.500000. The arguments of pow are pushed last first, which makes it
    // 2 to the power of 3.
    RunTable({
        {"round", ":6",
         M("Math", "round", "float 2.5", 1) + "Trace " + M("Math", "round", "float -2.5", 1) + "Trace " +
             M("Math", "round", "int 0", 1) + "Trace " + M("Math", "round") + "TypeOf Trace",
         "3|-3|0|undefined"},
        {"abs keeps integers", ":6",
         M("Math", "abs", "int -3", 1) + "Trace " + M("Math", "abs", "float -3.5", 1) + "Trace",
         "3|3.500000"},
        {"max of a tie answers the second", ":6",
         M("Math", "max", "float 1.0 int 1", 2) + "Trace " + M("Math", "max", "float 2.5 int 1", 2) + "Trace",
         "1|2.500000"},
        {"functions in float", ":6",
         M("Math", "sqrt", "int 16", 1) + "Trace " + M("Math", "pow", "int 3 int 2", 2) + "Trace " +
             M("Math", "min", "int 3 int 2", 2) + "Trace",
         "4|8|2"},
        {"Error message and name", ":6",
         "Push str \"e\" str \"m\" int 1 str \"Error\" ; NewObject SetVariable " + TraceVar("e.message") +
             TraceVar("e.name") + Get("e") + "Push str \"name\" str \"X\" ; SetMember " + TraceVar("e.name"),
         "m|Error|X"},
        {"Stage size from the host", ":6",
         TraceVar("Stage.width") + TraceVar("Stage.height") + Get("Stage") +
             "Push str \"align\" ; GetMember TypeOf Trace",
         "640|448|undefined"},
        {"Key constants", ":6", TraceVar("Key.LEFT") + TraceVar("Key.ENTER"), "37|13"},
    });
}

TEST_F(BuiltInTest, KeyReadsTheInputBeingHandled) {
    Load(M("Key", "isDown", "int 65", 1) + "Trace " + M("Key", "getAscii") + "Trace " + M("Key", "getCode") +
         "Trace " + M("Key", "getController") + "Trace " + M("Key", "isDown", "int 66", 1) + "Trace");
    // A lower-case a typed on the keyboard: getAscii gives the 97 as it came, getCode the key's
    // 65, which is also what isDown compares with. The keyboard answers -2 as its controller.
    gKytActionInterpreter.input =
        KytMakeInputWord(KytInputType(97), KytInputState(0), KytInputController_Keyboard);
    EXPECT_EQ(RunFrame(), "true|97|65|-2|false");
    // A direction on the first gamepad has no character of its own, so getAscii and getCode both
    // give 37, the value of Key.LEFT, and the controller is 0.
    gKytActionInterpreter.input =
        KytMakeInputWord(KytInputType_Left, KytInputState(0), KytInputController_Gamepad0);
    EXPECT_EQ(RunFrame(), "false|37|37|0|false");
}

TEST_F(BuiltInTest, KeyListeners) {
    const std::string three = Obj("a", "n", "int 1") + Obj("b", "n", "int 2") + Obj("c", "n", "int 3");
    // a is added twice, and b, never added, is removed: that answers false. One removal of a
    // answers true, and after adding it again the set holds 1. Had the second add made another
    // entry, the count would be 2.
    Load(three + M("Key", "addListener", "str \"a\" ; GetVariable Push", 1) + "Pop " +
         M("Key", "addListener", "str \"a\" ; GetVariable Push", 1) + "Pop " +
         M("Key", "removeListener", "str \"b\" ; GetVariable Push", 1) + "Trace " +
         M("Key", "removeListener", "str \"a\" ; GetVariable Push", 1) + "Trace " +
         M("Key", "addListener", "str \"a\" ; GetVariable Push", 1) + "Pop ");
    EXPECT_EQ(RunFrame(), "false|true");
    EXPECT_EQ(gpPool->listenerSet.mnElements, 1);

    // A full set refuses the object and keeps its count.
    KytInitParmsT parms;
    parms.iListenerSetSize = 2;
    // The set has room for two, so c is turned away. Its removal answers false, which shows it was
    // not entered, and the count stays at 2.
    Load(three + M("Key", "addListener", "str \"a\" ; GetVariable Push", 1) + "Pop " +
             M("Key", "addListener", "str \"b\" ; GetVariable Push", 1) + "Pop " +
             M("Key", "addListener", "str \"c\" ; GetVariable Push", 1) + "Pop " +
             M("Key", "removeListener", "str \"c\" ; GetVariable Push", 1) + "Trace",
         ":6", &parms);
    EXPECT_EQ(RunFrame(), "false");
    EXPECT_EQ(gpPool->listenerSet.mnElements, 2);
}

TEST_F(BuiltInTest, LoadVars) {
    const std::string lv = "Push str \"v\" int 0 str \"LoadVars\" ; NewObject SetVariable ";
    gVariablesAnswer = "a=1&b=two";
    // loaded is false until load has run. A load clears the members set before, so old is gone
    // afterwards, and each pair of the answer becomes a member. Called with two arguments load
    // fails: it answers false and sets loaded back to false.
    EXPECT_EQ(Run(lv + Get("v") + "Push str \"old\" int 9 ; SetMember " + TraceVar("v.loaded") +
                  M("v", "load", "str \"u\"", 1) + "Trace " + TraceVar("v.loaded") + TraceVar("v.a") +
                  TraceVar("v.b") + Get("v") + "Push str \"old\" ; GetMember TypeOf Trace " +
                  M("v", "load", "int 1 int 2", 2) + "Trace " + TraceVar("v.loaded") +
                  TraceVar("v.contentType")),
              "false|true|true|1|two|undefined|false|false|application/x-www-form-urlencoded");
    // An answer that is no text still counts as loaded; there are just no members to set.
    gAnswerUndefined = true;
    EXPECT_EQ(Run(lv + M("v", "load", "str \"u\"", 1) + "Trace " + TraceVar("v.loaded")), "true|true");

    // The arguments are pushed last first, so send sees the URL, the target and then the method.
    // The 5 comes from the BytesTotal callback.
    EXPECT_EQ(Run(lv + Get("v") + "Push str \"k\" str \"x y\" ; SetMember " +
                  M("v", "send", "str \"POST\" str \"_self\" str \"url\"", 3) + "Trace " +
                  M("v", "getBytesTotal") + "Trace"),
              "true|5");
    ASSERT_EQ(gSends.size(), 1u);
    EXPECT_EQ(gSends[0].url, "url");
    EXPECT_EQ(gSends[0].target, "_self");
    EXPECT_EQ(gSends[0].method, "POST");
    // Checked only up to the x: how the space is written in the data is left open. The flag below
    // is 0 because send, unlike a load, asks for no answer.
    EXPECT_NE(gSends[0].data.find("k=x"), std::string::npos) << gSends[0].data;
    EXPECT_EQ(gSends[0].bLoad, 0);

    // A host without the send callback: nothing sent, the calls go on.
    Load(lv + M("v", "send", "str \"url\"", 1) + "Trace " + M("v", "sendAndLoad", "str \"url\"", 1) +
         "Trace " + TraceVar("v.loaded"));
    // Taken away after Load, so only the frame's own calls meet the empty entry. sendAndLoad still
    // does its loading half, so loaded becomes true.
    gKytFuncs.pfnSendVariables = nullptr;
    EXPECT_EQ(RunFrame(), "true|true|true");
}

TEST_F(BuiltInTest, MathRandomStaysInTheUnitRange) {
    Load("");
    KytSeedRand(99);
    ZoStringC sRandom("random");
    // Looks the function up once and calls it directly with no arguments, which makes 20000 draws
    // quick. Both ends of the range are allowed, 1.0 too.
    KytValue* f = gpGlobalMathObject->objectMemberLookup(gpGlobalMathObject, &sRandom);
    ASSERT_TRUE(f && f->isNativeFunction());
    for (int i = 0; i < 20000; ++i) {
        float x = f->c_nativefunction()->pFunc(gpGlobalMathObject, 0)->toFloat();
        ASSERT_TRUE(x >= 0.0f && x <= 1.0f) << x;
    }
}

TEST(KytDateCalendar, DayOfWeekMatchesTheCivilCalendar) {
    using namespace std::chrono;
    const sys_days end = sys_days(year(2300) / January / 1);
    // Every day from 1900 up to the end of 2299, which takes in century years with a leap day
    // (2000) and without (1900, 2100, 2200). ASSERT ends the test at the first wrong day instead
    // of reporting thousands.
    for (sys_days d = sys_days(year(1900) / January / 1); d < end; d += days(1)) {
        year_month_day ymd(d);
        // c_encoding counts from Sunday as 0, as getDayOfWeek does. The library's months start at
        // 1 and the runtime's at 0, hence the - 1.
        int want = int(weekday(d).c_encoding());
        ASSERT_EQ(
            KytDate::getDayOfWeek(int(ymd.year()), int(unsigned(ymd.month())) - 1, int(unsigned(ymd.day()))),
            want)
            << int(ymd.year()) << "-" << unsigned(ymd.month()) << "-" << unsigned(ymd.day());
    }
}

TEST(KytDateCalendar, ShiftsCarryAcrossMonthEnds) {
    using namespace std::chrono;
    for (int y = 1900; y < 2300; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            const year_month_day last = year(y) / month(m) / std::chrono::last;
            // The last day of the month and the day after it, the two from which a shift of less
            // than a day can cross the border. For December the second is 1 January of the next
            // year.
            const sys_days aDays[2] = {sys_days(last), sys_days(last) + days(1)};
            for (sys_days day : aDays) {
                year_month_day ymd(day);
                for (int h : {0, 1, 11, 22, 23}) {
                    for (int shift = -23; shift <= 23; ++shift) {
                        KytSysClock src{5,
                                        6,
                                        h,
                                        0,
                                        int(unsigned(ymd.day())),
                                        int(unsigned(ymd.month())) - 1,
                                        int(ymd.year()),
                                        7};
                        // Starts cleared, so a field setDates leaves out shows up as 0 in the
                        // checks below.
                        KytSysClock dst{};
                        KytDate::setDates(&src, &dst, shift);
                        // The shift is subtracted: local time less its offset is universal time. 1
                        // March 2000 at hour 0 with a shift of 1 gives 29 February at hour 23, and
                        // 31 December at 23 with a shift of -1 gives 1 January at 0.
                        sys_time<hours> t = day + hours(h) - hours(shift);
                        sys_days wantDay = floor<days>(t);
                        year_month_day want(wantDay);
                        ASSERT_EQ(dst.Year, int(want.year())) << y << "/" << m << " h" << h << " s" << shift;
                        ASSERT_EQ(dst.Month, int(unsigned(want.month())) - 1) << y << "/" << m;
                        ASSERT_EQ(dst.Date, int(unsigned(want.day())))
                            << y << "/" << m << " h" << h << " s" << shift;
                        // The hours left after the whole days are taken off, 0 to 23. Minutes and
                        // hundredths are not touched by a shift in hours and must come across as
                        // they were.
                        ASSERT_EQ(dst.Hour, int((t - wantDay).count()));
                        ASSERT_EQ(dst.Minute, 6);
                        ASSERT_EQ(dst.Hundredths, 7);
                    }
                }
            }
        }
    }
}

TEST_F(BuiltInTest, Date) {
    // A Date without arguments takes the host's clocks, as set in SetUp.
    const std::string d = "Push str \"d\" int 0 str \"Date\" ; NewObject SetVariable ";
    // The offset is in minutes, 60 for the one hour between the clocks. setYear stores 99 as it
    // stands, not as 1999, so getYear gives 99 - 1900 = -1801. A date from year and month alone
    // takes the rest from the clock: day 15, 10:20. Setting the universal hour to 23 on the 15th
    // makes it hour 0 of the 16th in local time. The month prints as Jly, which is the text to
    // keep.
    RunTable({
        {"the host's clocks", ":6",
         d + M("d", "getHours") + "Trace " + M("d", "getUTCHours") + "Trace " + M("d", "getTimezoneOffset") +
             "Trace " + M("d", "getMilliseconds") + "Trace " + M("d", "getDay") + "Trace",
         "10|9|60|40|4"},
        {"July prints as Jly", ":6",
         "Push str \"d\" int 7 int 5 int 9 int 4 int 6 int 2006 int 6 str \"Date\" ; NewObject SetVariable " +
             Get("d") + "ToString Trace",
         "Tue Jly 4 09:05:07 GMT+0100 2006"},
        {"setYear(99)", ":6",
         d + M("d", "setYear", "int 99", 1) + "Trace " + M("d", "getFullYear") + "Trace " +
             M("d", "getYear") + "Trace " + M("d", "setYear") + "TypeOf Trace",
         "0|99|-1801|undefined"},
        {"year and month keep the clock's day and time", ":6",
         "Push str \"d\" int 0 int 1999 int 2 str \"Date\" ; NewObject SetVariable " + M("d", "getFullYear") +
             "Trace " + M("d", "getMonth") + "Trace " + M("d", "getDate") + "Trace " + M("d", "getHours") +
             "Trace " + M("d", "getMinutes") + "Trace",
         "1999|0|15|10|20"},
        {"a UTC setter moves the local clock", ":6",
         d + M("d", "setUTCHours", "int 23", 1) + "Pop " + M("d", "getDate") + "Trace " + M("d", "getHours") +
             "Trace",
         "16|0"},
    });
    // Local behind universal: the offset stays positive.
    gLocal.Hour = 4;
    // Local hour 4 against universal 9 is five hours, 300 minutes, with no sign to tell which is
    // ahead.
    EXPECT_EQ(Run(d + M("d", "getTimezoneOffset") + "Trace"), "300");
    // A host that writes nothing: cleared clocks.
    gClockWrites = false;
    // Values that differ from each other and from 0, so a clock read in spite of the flag would
    // show in the trace.
    gLocal = KytSysClock{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(Run(d + M("d", "getFullYear") + "Trace " + M("d", "getHours") + "Trace " +
                  M("d", "getUTCDate") + "Trace"),
              "0|0|0");
}

namespace {

std::vector<std::pair<void*, std::string>> gStarted;
// A null name is recorded as a text of its own, since a std::string cannot be made from a null
// pointer.
void StartSound(void* zID, const char* szName) {
    gStarted.push_back({zID, szName ? szName : "(null)"});
}

// Calls a native method with the arguments pushed on the interpreter's stack.
KytValue* CallNative(KytNativeFunctionPtr f, KytValue* pThis, std::vector<KytValue*> args = {}) {
    KytActionInterpreter& I = gKytActionInterpreter;
    // Pushed from the last to the first, so the first argument ends on top, where a native method
    // looks for it.
    for (auto it = args.rbegin(); it != args.rend(); ++it)
        I.stackPush(*it);
    KytValue* r = f(pThis, int(args.size()));
    // The reference is taken before the arguments are popped. The result may be one of them, and
    // popping could otherwise release it. The method leaves its arguments on the stack; taking
    // them off is the caller's part.
    r->AddRef();
    for (size_t i = 0; i < args.size(); ++i)
        I.stackPop();
    return r; // one reference for the caller
}

std::string Member(KytValue* o, const char* szName) {
    ZoStringC s(szName);
    KytValue* v = o->c_object()->mNativeHash.Lookup(&s);
    // Tells a missing member from one whose text is empty.
    if (!v) return "<none>";
    ZoStringC t;
    v->toString(t);
    return t.c_str();
}

} // namespace

TEST_F(BuiltInTest, ColorReadsAndWritesTheHolderTransform) {
    Load("");
    // A holder made by hand, in no display list, so the test owns it and reads its colour
    // transform directly.
    auto* h = new KytCIH(KytVFT_CharacterSpriteInst);
    h->AddRef();
    h->cxform.scale[0] = 0.5f;
    auto* c = new KytScriptColour(h);
    c->AddRef();
    // 0x102030 is red 16, green 32 and blue 48. The method turns these into offsets and sets the
    // red, green and blue multipliers to 0, so the colour replaces what was there.
    KytValue* r = CallNative(KytScriptColour::setRGB, c, {KytInteger::Create(0x102030)});
    EXPECT_TRUE(r->isUndefined());
    r->Release();
    EXPECT_TRUE(h->mbASChange);
    // The offsets go through the holder's properties 8 to 10.
    for (int i = 0; i < 3; ++i) {
        // Entry 0 of the transform is alpha, so red, green and blue are at 1 to 3. They are stored
        // as parts of 255: red as 16 / 255. The property gives the number back on the scale of
        // 255.
        EXPECT_FLOAT_EQ(h->cxform.translate[1 + i], float(16 * (i + 1)) / 255.0f);
        EXPECT_FLOAT_EQ(h->GetProceduralProperty(KytProceduralProperty(8 + i)), float(16 * (i + 1)));
    }
    r = CallNative(KytScriptColour::getRGB, c);
    EXPECT_EQ(r->toInteger(), 0x102030);
    r->Release();
    r = CallNative(KytScriptColour::getTransform, c);
    ASSERT_TRUE(r->isObject());
    // The three colour multipliers are 0 after setRGB. Alpha was not touched and still has the 0.5
    // set above, shown as 50 percent.
    EXPECT_EQ(Member(r, "ra") + Member(r, "ga") + Member(r, "ba") + "/" + Member(r, "aa"), "000/50");
    EXPECT_EQ(Member(r, "rb") + "," + Member(r, "gb") + "," + Member(r, "bb") + "," + Member(r, "ab"),
              "16,32,48,0");
    r->Release();
    // getTransform takes no argument; given one, it answers undefined.
    r = CallNative(KytScriptColour::getTransform, c, {KytInteger::Create(1)});
    EXPECT_TRUE(r->isUndefined());
    r->Release();

    // setTransform takes the members present: multipliers in percent,
    // offsets in 1/255.
    auto* o = new KytObject(KytVFT_Object, 8);
    ZoStringC sRa("ra"), sAb("ab");
    // Only ra and ab are given. 50 percent becomes a red scale of 0.5, and 255 becomes an alpha
    // offset of 255 / 255 = 1.
    o->mNativeHash.Set(&sRa, KytInteger::Create(50));
    o->mNativeHash.Set(&sAb, KytInteger::Create(255));
    r = CallNative(KytScriptColour::setTransform, c, {o});
    r->Release();
    EXPECT_FLOAT_EQ(h->cxform.scale[1], 0.5f);
    EXPECT_FLOAT_EQ(h->cxform.translate[0], 1.0f);

    // A Color for a button has no target and does nothing.
    auto* b = new KytCIH(KytVFT_CharacterButtonInst);
    b->AddRef();
    auto* cb = new KytScriptColour(b);
    cb->AddRef();
    // Only the kind of holder differs from the first one. With no sprite to work on, the methods
    // answer undefined and do not touch the button.
    EXPECT_EQ(cb->pSprite, nullptr);
    r = CallNative(KytScriptColour::getRGB, cb);
    EXPECT_TRUE(r->isUndefined());
    r->Release();
    for (KytValue* p : {static_cast<KytValue*>(c), static_cast<KytValue*>(cb), static_cast<KytValue*>(h),
                        static_cast<KytValue*>(b)}) {
        // Each object drops what it points to before the test gives back its own reference, as the
        // Color objects refer to the holders released after them.
        p->DestroyGCPointers();
        p->Release();
    }
}

TEST_F(BuiltInTest, SoundAttachesExportsOfItsMovie) {
    Load("");
    gStarted.clear();
    gKytFuncs.pfnStartSound = StartSound;
    int nHandle = 0;
    // A small movie on the stack, in place of a loaded one: a sound, a shape and an export for
    // each. The address of nHandle serves as a sound handle that can be recognised in the
    // callback.
    KytCharacter sound{}, shape{}, movie{};
    sound.eType = KytCharacterType_Sound;
    sound.sound.zID = &nHandle;
    shape.eType = KytCharacterType_Shape;
    KytCharacter* apChars[3] = {nullptr, &sound, &shape};
    KytExport aExports[2] = {{"Boom", -1}, {"Square", 2}};
    KytCharacterAnimation anim{};
    anim.nCharacters = 3;
    anim.apCharacters = apChars;
    anim.nExports = 2;
    anim.aExports = aExports;
    movie.animation = &anim;

    auto* s = new KytSound(nullptr);
    s->AddRef();
    // attachSound searches the exports of this movie, so it must be set before the first call.
    s->pParentAnim = &movie;
    // The name is found, but the character behind it is a shape, so nothing is attached and start
    // makes no call to the host. CallNative gives a reference with each result, hence the Release.
    CallNative(KytSound::attachSound, s, {KytString::Create("square")})->Release();
    CallNative(KytSound::start, s)->Release();
    EXPECT_TRUE(gStarted.empty());
    // Export names match in any case, and the host gets the name as the export spells it, "Boom",
    // not as the script wrote it.
    CallNative(KytSound::attachSound, s, {KytString::Create("BOOM")})->Release();
    CallNative(KytSound::start, s)->Release();
    ASSERT_EQ(gStarted.size(), 1u);
    EXPECT_EQ(gStarted[0].first, &nHandle);
    EXPECT_EQ(gStarted[0].second, "Boom");
    s->DestroyGCPointers();
    s->Release();
}

TEST_F(BuiltInTest, RandomOpcodeLimits) {
    Load("Push int 0 ; Random Trace Push int -1 ; Random Trace Push int 10 ; Random Trace");
    // Draws the three numbers the frame will use, then sets the same seed again so that the frame
    // draws them too. This comes after Load, so draws made while loading could not shift the row.
    KytSeedRand(77);
    u32 a = KytRand(), b = KytRand(), c = KytRand();
    KytSeedRand(77);
    // Each Random takes one draw, even with a limit of 0, or the later values would not fit. 0
    // gives the draw itself as a signed number; -1 is taken as unsigned, a remainder by
    // 0xFFFFFFFF; 10 gives 0 to 9.
    EXPECT_EQ(RunFrame(), std::to_string(s32(a)) + "|" + std::to_string(s32(b % 0xFFFFFFFFu)) + "|" +
                              std::to_string(c % 10));
}

namespace {

// A small in-memory document for the XML wrappers.
struct FakeNode : IKytXmlNode {
    std::string name, value;
    // False makes this a text node: it has a value but no name and reports type 3. With a name it
    // is an element, type 1, and has no value.
    bool bHasName = true;
    std::vector<std::pair<std::string, std::string>> attrs;
    // Where the attribute walk stands. It is kept in the node, like nWalk for the children, so a
    // second walk started on the same node restarts the first.
    size_t nAttr = 0;
    std::vector<FakeNode*> kids;
    FakeNode* parent = nullptr;
    size_t nWalk = 0;
    static int snDeleted;

    // Deletes its children, so a whole tree goes with its root. The count lets a test see that a
    // document was really freed.
    ~FakeNode() override {
        for (FakeNode* k : kids)
            delete k;
        ++snDeleted;
    }
    // Takes over the child, sets its parent and returns it, so that it can be filled in the same
    // line.
    FakeNode* Add(FakeNode* k) {
        k->parent = this;
        kids.push_back(k);
        return k;
    }
    void Attr(const char** n, const char** v) {
        *n = nAttr < attrs.size() ? attrs[nAttr].first.c_str() : nullptr;
        *v = nAttr < attrs.size() ? attrs[nAttr].second.c_str() : nullptr;
    }
    void GetFirstAttribute(const char** n, const char** v) override {
        nAttr = 0;
        Attr(n, v);
    }
    void GetNextAttribute(const char** n, const char** v) override {
        ++nAttr;
        Attr(n, v);
    }
    void SetAttribute(const char* n, const char* v) override {
        for (auto& a : attrs)
            if (a.first == n) {
                a.second = v;
                return;
            }
        attrs.push_back({n, v});
    }
    IKytXmlNode* StartChildWalk() override {
        nWalk = 0;
        return kids.empty() ? nullptr : kids[0];
    }
    IKytXmlNode* NextChildOfWalk() override { return ++nWalk < kids.size() ? kids[nWalk] : nullptr; }
    IKytXmlNode* GetFirstChild() override { return kids.empty() ? nullptr : kids.front(); }
    int HasChildNodes() override { return !kids.empty(); }
    IKytXmlNode* GetLastChild() override { return kids.empty() ? nullptr : kids.back(); }
    IKytXmlNode* Sibling(int d) {
        if (!parent) return nullptr;
        for (size_t i = 0; i < parent->kids.size(); ++i)
            if (parent->kids[i] == this) {
                // Worked out as a signed number, so the sibling before the first child is -1 and
                // is refused, where an unsigned index would wrap round.
                long j = long(i) + d;
                return j >= 0 && size_t(j) < parent->kids.size() ? parent->kids[size_t(j)] : nullptr;
            }
        return nullptr;
    }
    IKytXmlNode* GetNextSibling() override { return Sibling(1); }
    const char* GetNodeName() override { return bHasName ? name.c_str() : nullptr; }
    void SetNodeName(const char* sz) override { name = sz; }
    int GetNodeType() override { return bHasName ? 1 : 3; }
    const char* GetNodeValue() override { return bHasName ? nullptr : value.c_str(); }
    void SetNodeValue(const char* sz) override { value = sz; }
    IKytXmlNode* GetParentNode() override { return parent; }
    IKytXmlNode* GetPreviousSibling() override { return Sibling(-1); }
    const char* Serialise() override { return "<x/>"; }
};
int FakeNode::snDeleted = 0;

// A document with five nodes: the root doc, its children a, b and c, and a text inside a. Walks
// and attributes go to the root, which is a member and so is freed with the document. The rest are
// fixed answers, different enough to be told apart in a trace, such as 12 bytes in total but 6
// loaded.
struct FakeDoc : IKytXml {
    FakeNode root;
    FakeDoc() {
        root.name = "doc";
        FakeNode* a = root.Add(new FakeNode);
        a->name = "a";
        a->attrs = {{"k", "1"}};
        FakeNode* t = a->Add(new FakeNode);
        t->bHasName = false;
        t->value = "text";
        root.Add(new FakeNode)->name = "b";
        root.Add(new FakeNode)->name = "c";
    }
    void GetFirstAttribute(const char** n, const char** v) override { root.GetFirstAttribute(n, v); }
    void GetNextAttribute(const char** n, const char** v) override { root.GetNextAttribute(n, v); }
    void SetAttribute(const char* n, const char* v) override { root.SetAttribute(n, v); }
    IKytXmlNode* StartChildWalk() override { return root.StartChildWalk(); }
    IKytXmlNode* NextChildOfWalk() override { return root.NextChildOfWalk(); }
    IKytXmlNode* GetFirstChild() override { return root.GetFirstChild(); }
    int HasChildNodes() override { return 1; }
    IKytXmlNode* GetLastChild() override { return root.GetLastChild(); }
    IKytXmlNode* GetNextSibling() override { return nullptr; }
    const char* GetNodeName() override { return nullptr; }
    void SetNodeName(const char* sz) override { root.name = sz; }
    int GetNodeType() override { return 9; }
    const char* GetNodeValue() override { return nullptr; }
    void SetNodeValue(const char*) override {}
    IKytXmlNode* GetParentNode() override { return nullptr; }
    IKytXmlNode* GetPreviousSibling() override { return nullptr; }
    const char* Serialise() override { return "<doc/>"; }
    const char* GetContentType() override { return "text/xml"; }
    const char* GetDocTypeDecl() override { return nullptr; }
    int GetBytesTotal() override { return 12; }
    int GetBytesLoaded() override { return 6; }
    int GetIgnoreWhite() override { return 1; }
    void Load(const char*) override {}
    int GetLoaded() override { return 0; }
    void Parse(const char*) override {}
    int GetStatus() override { return -2; }
};

struct FakeXmlImpl : IKytXmlImpl {
    // Makes the same document whatever text is given. It passes to the caller, who has to delete
    // it.
    IKytXml* CreateDocument(const char*) override { return new FakeDoc; }
};

} // namespace

// A path read member by member (GetMember), for values that answer members
// only through their own lookup.
std::string Path(const std::string& path) {
    size_t n = path.find('.');
    std::string out = Get(path.substr(0, n));
    while (n != std::string::npos) {
        size_t m = path.find('.', n + 1);
        // Path("x.firstChild.nodeName") reads x as a variable and then adds one Push and GetMember
        // for each name after a dot. For the last name there is no further dot, and substr with
        // npos takes the rest of the text.
        out += "Push str \"" + path.substr(n + 1, m == std::string::npos ? m : m - n - 1) + "\" ; GetMember ";
        n = m;
    }
    return out;
}

TEST_F(BuiltInTest, XmlWrapsAnInstalledImplementation) {
    // Lives on the test's stack, so the global pointer to it has to be cleared before the test
    // ends, as is done at the bottom.
    FakeXmlImpl impl;
    gpKytXmlImpl = &impl;
    const std::string x = "Push str \"x\" int 0 str \"XML\" ; NewObject SetVariable ";
    // A document answers a few things for itself: hasChildNodes is false and toString undefined,
    // though the FakeDoc behind it would say otherwise, while a node passes both on. The
    // attributes object is a copy made when it is read: a write to it reaches the node, but s
    // still shows 1 and only a new read gives 2. On a node nodeName can be stored and an unknown
    // member is dropped; on a document both are ignored, so the root is still called doc.
    RunTable({
        {"document members", ":6",
         x + Path("x.contentType") + "Trace " + Path("x.docTypeDecl") + "Trace " + Path("x.status") +
             "Trace " + Path("x.ignoreWhite") + "Trace " + M("x", "getBytesTotal") + "Trace " +
             M("x", "toString") + "TypeOf Trace " + M("x", "hasChildNodes") + "Trace",
         "text/xml|null|-2|true|12|undefined|false"},
        {"a text node's name is the text null", ":6",
         x + Path("x.firstChild.firstChild.nodeName") + "Trace " + Path("x.firstChild.firstChild.nodeValue") +
             "Trace " + Path("x.firstChild.nodeName") + "Trace " + Path("x.firstChild.nextSibling.nodeName") +
             "Trace " + "Push int 0 ; " + Path("x.firstChild") + "Push str \"hasChildNodes\" ; CallMethod " +
             "Trace " + "Push int 0 ; " + Path("x.firstChild") + "Push str \"toString\" ; CallMethod " +
             "Trace",
         "null|text|a|b|true|<x/>"},
        {"childNodes of three children", ":6",
         x +
             "Push str \"k\" ; Push str \"x\" ; GetVariable Push str \"childNodes\" ; GetMember "
             "SetVariable " +
             Path("k.length") + "Trace " + Path("k.0.nodeName") + "Trace " + Path("k.2.nodeName") + "Trace ",
         "3|a|c"},
        {"an attribute write is seen by the next snapshot only", ":6",
         x + "Push str \"s\" ; " + Path("x.firstChild") +
             " Push str \"attributes\" ; GetMember "
             "SetVariable " +
             Get("s") + "Push str \"k\" str \"2\" ; SetMember " + Path("s.k") + "Trace " +
             Path("x.firstChild.attributes.k") + "Trace ",
         "1|2"},
        {"stores: name and value on nodes, nothing else, nothing on documents", ":6",
         x + "Push str \"n\" ; " + Path("x.lastChild") + " SetVariable " + Get("n") +
             "Push str \"nodeName\" str \"z\" ; SetMember " + Get("n") +
             "Push str \"other\" int 1 ; SetMember " + Path("x.lastChild.nodeName") + "Trace " + Get("n") +
             "Push str \"other\" ; GetMember TypeOf Trace " + Get("x") +
             "Push str \"nodeName\" str \"q\" ; SetMember " + Get("x") +
             "Push str \"mine\" int 1 ; SetMember " + Get("x") +
             "Push str \"mine\" ; GetMember TypeOf Trace " + Path("x.firstChild.parentNode.nodeName") +
             "Trace ",
         "z|undefined|undefined|doc"},
    });

    // A wrapper kept after the document's last script reference still
    // reaches a live node; the document goes with the wrapper.
    FakeNode::snDeleted = 0;
    // n keeps a wrapper of the first child while x, the variable of the document, is deleted.
    // Reading the name afterwards fails if the document went with x.
    Load(x + "Push str \"n\" ; " + Path("x.firstChild") + " SetVariable Push str \"x\" ; Delete2 Pop " +
         Path("n.nodeName") + "Trace ");
    // (Loading ran the frame once: two documents of five nodes each.)
    EXPECT_EQ(RunFrame(), "a");
    // The wrapper n still holds the document here, so the nodes can be counted only once the
    // runtime is down.
    Shutdown();
    EXPECT_EQ(FakeNode::snDeleted, 10);

    // Without an implementation, new XML gives undefined.
    gpKytXmlImpl = nullptr;
    EXPECT_EQ(Run(x + Get("x") + "TypeOf Trace"), "undefined");
}
