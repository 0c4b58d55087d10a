// The controller script reader: good scripts play as written, bad ones stop
// before the run with file, line and reason.
#include "support.h"
#include "hostlog.h"
#include "inputscript.h"
#include "os.h"
#include "vi.h"
#include "wpad.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// The script text is handed over as a string; error is the complete message it must produce,
// position prefix included.
struct BadCase {
    const char* script;
    const char* error;
};

// The whole message is compared, so rewording a reader error means changing its row here. The name
// "s.txt" only supplies the prefix of the message. The third-line case shows that comment lines
// and blank lines count towards the line number.
TEST(InputScript, BadLinesNameFileLineAndReason) {
    const BadCase cases[] = {
        {"r0 connect\nbogus\n", "s.txt:2: 'bogus' comes before any controller (r0-r3, p0-p3)"},
        {"r4 connect\n", "s.txt:1: 'r4' comes before any controller (r0-r3, p0-p3)"},
        {"r0 acc=1,2\n", "s.txt:1: 'acc' needs 3 comma-separated numbers"},
        {"r0 acc=1,2,40000\n", "s.txt:1: 'acc' value '40000' is not a number in -32768..32767"},
        {"r0 nstick=200,0\n", "s.txt:1: 'nstick' value '200' is not a number in -128..127"},
        {"r0 btn=A,Q\n", "s.txt:1: 'btn' has no button 'Q'"},
        {"r0 ir=1,1,3;2,2,3;3,3,3;4,4,4;5,5,5\n", "s.txt:1: 'ir' has more than four points"},
        {"r0 ir=1,1,-3\n", "s.txt:1: 'ir' point size out of 0..65535"},
        {"*0 r0 connect\n", "s.txt:1: repeat count must be 1..1000000"},
        {"*x\n", "s.txt:1: repeat count must be 1..1000000"},
        {"r0 connect r0 btn=A\n", "s.txt:1: 'r0' appears twice"},
        {"r0 connect=1\n", "s.txt:1: 'connect' takes no value"},
        {"r0 ext\n", "s.txt:1: 'ext' needs a value"},
        {"r0 ext=300\n", "s.txt:1: 'ext' value '300' is not a number in -128..255"},
        {"p0 wobble=1\n", "s.txt:1: unknown pad key 'wobble'"},
        {"r0 speed=1\n", "s.txt:1: unknown remote key 'speed'"},
        {"bar=left\n", "s.txt:1: 'bar' is 'above' or 'below'"},
        {"# fine\n\nr0 btn=A\x01\n", "s.txt:3: unexpected character"},
        {"r0 acc=0x,0,0\n", "s.txt:1: 'acc' value '0x' is not a number in -32768..32767"},
    };
    // The script is streamed into both checks because the rows share one loop, and a bare failure
    // would not tell which row it came from.
    for (const BadCase& c : cases) {
        std::string error;
        EXPECT_FALSE(WPADHostSetScript(c.script, "s.txt", &error)) << c.script;
        EXPECT_EQ(error, c.error) << c.script;
    }
}

// Covers three stages of loading a file: opening it, checking what kind of file it is, and parsing
// its lines. The first two errors carry the path alone, the last adds a line number.
TEST(InputScript, BadFilesAreRefused) {
    std::string error;
    EXPECT_FALSE(WPADHostLoadScript("/nonexistent/input.txt", &error));
    EXPECT_EQ(error, "/nonexistent/input.txt: cannot open the file");
    // The temporary directory itself serves as a path that exists but cannot be a script.
    std::string dir = testing::TempDir();
    EXPECT_FALSE(WPADHostLoadScript(dir.c_str(), &error));
    EXPECT_EQ(error, dir + ": not a regular file");

    // The process id keeps test processes running side by side from writing to the same file.
    std::string path = dir + "/bad_input_script_" + std::to_string(getpid()) + ".txt";
    {
        // The inner scope closes the stream, so the text is on disk before the loader reads it.
        std::ofstream out(path);
        out << "# header\r\n*3 r0 connect\r\nr1 btn=A bad\r\n";
    }
    EXPECT_FALSE(WPADHostLoadScript(path.c_str(), &error));
    EXPECT_EQ(error, path + ":3: unknown remote key 'bad'");
    std::remove(path.c_str());
}

// A refused script leaves the one in force untouched.
TEST(InputScript, RefusedScriptKeepsThePreviousOne) {
    // The script belongs to the host layer, not to a test, so it is cleared before and after to
    // keep tests independent.
    WPADHostReset();
    std::string error;
    ASSERT_TRUE(WPADHostSetScript("p0 btn=A\n", "a", &error));
    EXPECT_FALSE(WPADHostSetScript("p0 btn=Q\n", "b", &error));
    // The first field step puts the script's first line in force; only then does PADRead have
    // something to report. Button A can only come from script "a", since "b" was refused.
    VIHostStepField();
    PADStatus pads[4];
    EXPECT_EQ(PADRead(pads), PAD_CHAN0_BIT);
    EXPECT_EQ(pads[0].button, PAD_BUTTON_A);
    WPADHostReset();
}

// Repeats, comments and the state kept after the last line.
TEST(InputScript, PadsPlayRepeatsAndKeepTheirLastState) {
    WPADHostReset();
    std::string error;
    // Traced by field: "*2" fills fields 1 and 2, the third line field 3, "p0 absent" field 4, and
    // field 5 lies past the end. In field 3 "btn=-" releases the buttons, while the stick, not
    // named there, stays at 10.
    ASSERT_TRUE(WPADHostSetScript("# pads\n*2 p0 btn=A,Start stick=10,-20   # two fields\n"
                                  "p0 btn=- cstick=5,6 trig=7,8 p1 present\np0 absent\n",
                                  "t", &error))
        << error;
    PADStatus pads[4];
    struct Expect {
        u32 mask;
        u16 button;
        s8 stickX, substickY;
    } expect[] = {{PAD_CHAN0_BIT, PAD_BUTTON_A | PAD_BUTTON_START, 10, 0},
                  {PAD_CHAN0_BIT, PAD_BUTTON_A | PAD_BUTTON_START, 10, 0},
                  {PAD_CHAN0_BIT | PAD_CHAN1_BIT, 0, 10, 6},
                  {PAD_CHAN1_BIT, 0, 0, 0},
                  {PAD_CHAN1_BIT, 0, 0, 0}};
    // The second row 4 is the check for the field after the script's end: it must equal the one
    // before it. An absent pad reads zeros and PAD_ERR_NO_CONTROLLER, whatever it held earlier.
    for (const Expect& e : expect) {
        VIHostStepField();
        EXPECT_EQ(PADRead(pads), e.mask);
        EXPECT_EQ(pads[0].button, e.button);
        EXPECT_EQ(pads[0].stickX, e.stickX);
        EXPECT_EQ(pads[0].substickY, e.substickY);
        EXPECT_EQ(pads[0].err, (e.mask & PAD_CHAN0_BIT) ? PAD_ERR_NONE : PAD_ERR_NO_CONTROLLER);
    }
    WPADHostReset();
}

// Each axis is limited on its own: with both stick axes out of range, each ends at the full
// maximum instead of being scaled to a circle. The range is symmetric, so -128 becomes
// -PAD_HOST_STICK_MAX, and 20 is inside and unchanged.
TEST(InputScript, PadClampKeepsTheHostStickRanges) {
    PADStatus pads[4] = {};
    pads[0].stickX = 100;
    pads[0].stickY = -128;
    pads[0].substickX = -70;
    pads[0].substickY = 20;
    PADClamp(pads);
    EXPECT_EQ(pads[0].stickX, PAD_HOST_STICK_MAX);
    EXPECT_EQ(pads[0].stickY, -PAD_HOST_STICK_MAX);
    EXPECT_EQ(pads[0].substickX, -PAD_HOST_SUBSTICK_MAX);
    EXPECT_EQ(pads[0].substickY, 20);
}

// Motor commands carry the field and controller they came in.
TEST(InputScript, MotorCommandsAreRecordedWithFieldAndController) {
    WPADHostReset();
    VIHostStepField();
    // Read after the step and before the command, so it is the field the first entry must carry.
    // The second command comes one step later, hence field + 1 below.
    u32 field = VIGetRetraceCount();
    WPADControlMotor(2, WPAD_MOTOR_RUMBLE);
    VIHostStepField();
    PADControlMotor(1, PAD_MOTOR_STOP_HARD);
    std::vector<WPADHostMotorCommand> log = WPADHostMotorLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].field, field);
    EXPECT_FALSE(log[0].pad);
    EXPECT_EQ(log[0].chan, 2);
    EXPECT_EQ(log[0].command, WPAD_MOTOR_RUMBLE);
    EXPECT_EQ(log[1].field, field + 1);
    EXPECT_TRUE(log[1].pad);
    EXPECT_EQ(log[1].chan, 1);
    EXPECT_EQ(log[1].command, PAD_MOTOR_STOP_HARD);
    WPADHostReset();
}

} // namespace

// The line filter: shown each field's line with that field's events only
// (and, past the script's end, the state held); what it leaves plays, and
// the recorder writes it. The power key presses the console's button.
namespace filter {
// The filter is passed as a plain function, so its counts live outside it and the test must zero
// them first.
u32 s_connects = 0;
u32 s_calls = 0;
// Edits the line in place. The button is added with |= so that the script's own buttons survive,
// and the pad is marked present so that it can be read.
void AddB(u32, hostinput::Line* line) {
    s_calls++;
    if (line->remote[0].connect) s_connects++;
    line->pad[0].present = true;
    line->pad[0].status.button |= PAD_BUTTON_B;
}
} // namespace filter

TEST(InputScript, LineFilterChangesWhatPlaysAndTheRecorderWritesIt) {
    WPADHostReset();
    filter::s_connects = filter::s_calls = 0;
    std::string error;
    // Fields 0 to 2 play the repeated line, field 3 the power line, and field 4 is past the end.
    ASSERT_TRUE(WPADHostSetScript("*3 r0 connect p0 btn=A\npower\n", "f", &error)) << error;
    WPADHostSetLineFilter(filter::AddB);
    PADStatus pads[4];
    for (u32 field = 0; field < 5; field++) {
        VIHostStepField();
        // Pressed with the power line's field, and it stays pressed.
        EXPECT_EQ(OSHostPowerPressed(), field >= 3) << field;
        ASSERT_EQ(PADRead(pads) & PAD_CHAN0_BIT, PAD_CHAN0_BIT) << field;
        // The script's A, held past its end, and the filter's B on every field.
        EXPECT_EQ(pads[0].button, PAD_BUTTON_A | PAD_BUTTON_B) << field;
    }
    EXPECT_EQ(filter::s_calls, 5u);
    // One connect for three repeated fields: the repeat holds the state but does not raise the
    // event again.
    EXPECT_EQ(filter::s_connects, 1u);
    WPADHostReset();

    hostinput::ScriptWriter writer;
    hostinput::Line line;
    line.remote[0].connect = true;
    line.remote[0].samples.resize(1);
    // -171 is beyond a signed byte, so "lstick" needs wider limits than the -128..127 of "nstick".
    line.remote[0].samples[0].clLStick[0] = -171;
    std::string text;
    writer.Field(line, &text);
    line.remote[0].connect = false;
    writer.Field(line, &text);
    writer.Field(line, &text);
    line.power = true;
    writer.Field(line, &text);
    // Finish must come last, as the writer can only know how often a line repeats once a different
    // one arrives or the recording ends. The two unchanged fields become "*2 r0", with no stick
    // value since it did not change.
    writer.Finish(&text);
    EXPECT_EQ(text, "r0 connect lstick=-171,0\n*2 r0\npower\n");
    std::vector<hostinput::Line> lines;
    ASSERT_TRUE(hostinput::ParseScript(text, "w", &lines, &error)) << error;
    // A repeated line parses to one entry, so four recorded fields come back as three lines. The
    // last still has the stick at -171, carried over from the first.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[2].power);
    EXPECT_EQ(lines[2].remote[0].samples.back().clLStick[0], -171);
}
