/*
 * Gives the sound tests a temporary disc, a database and a running sound module. Before the tests
 * run, a global environment makes the directory kept in s_Root, has the builders turn text
 * descriptions into banks, event data and streams, packs these into resource files there and
 * starts the database engine. The SoundTest fixture then resets the doubles, loads a database
 * written by SoundDb and brings up minimal sound for each test, adding the full module only on
 * request. Shutdown runs in reverse, full before minimal.
 */
#include "support.h"
#include "../game/sampledb.h"

#include "Sound.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "db/dbutil.h"
#include "nflowman/gsflowman.h"
#include "ax.h"
#include "sndbanklib.h"
#include "sndeventlib.h"
#include "sndstreamlib.h"
#include "sound/music.h"
#include "sound/nsndevents.h"
#include "sound/nsndgame.h"
#include "terflib.h"
#include "vdbimage.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace gstest {

namespace {

std::string s_Root;

class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array. s_Root takes
        // the finished path before anything is written, since WriteResFile puts its files under
        // it.
        char tmpl[] = "/tmp/gsound-disc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_Root = tmpl;
        ASSERT_TRUE(terf::HostInit(s_Root));
        std::vector<std::pair<std::string, s32>> classes = {
            {"PauseEvent", 21747}, {"FireEvent", 16585}, {"HelicopterEvent", 5808}, {"TireBlowEvent", 18386}};
        // Tests load these by position: 0 is empty, 1 and 2 are event banks, 3 is the event system
        // with its compatibility block right after it, 5 and 6 are patch banks. Inserting an entry
        // shifts every index behind it.
        WriteResFile("nsound.dat", {{},
                                    EventBank(classes),
                                    EventBank(classes),
                                    EventSystem(),
                                    CompatBlock(),
                                    Bank(kBank7Patches, 40),
                                    Bank(14, 40)});
        WriteResFile("nmusic.dat",
                     {{}, Stream(440, 300), Stream(550, 300), Stream(660, 300), Stream(770, 300)});
        // Entry 0 is the bank, 1 to 16 stay empty and 17 to 31 are streams from 640 to 920 Hz, 20
        // Hz apart, so the pitch tells which entry is playing.
        std::vector<std::vector<u8>> driver(32);
        driver[0] = Bank(23, 20);
        for (s32 r = 17; r < 32; r++)
            driver[r] = Stream(300 + 20 * r, 100);
        for (const char* name : {"DRIVER00.DAT", "DRIVER01.DAT", "DRIVER02.DAT"})
            WriteResFile(name, driver);
        ASSERT_EQ(StartDbEngine(), VDB_ERROR_NONE);
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(s_Root, ec);
    }
};

// The initializer registers the environment before main runs the tests. GoogleTest owns the object
// and deletes it.
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

// The builders return a value, which rules out ASSERT macros. A failed build is therefore recorded
// with the tool's message, and whatever bytes there are still go back to the caller.
std::vector<u8> Built(bool ok, const std::vector<u8>& out, const std::string& err) {
    EXPECT_TRUE(ok) << err;
    return out;
}

} // namespace

std::string DiscRoot() {
    return s_Root;
}

// Patch i: a sine of 200 + 40 i Hz, lengthMs long, on main-CPU voices.
std::vector<u8> Bank(s32 patches, s32 lengthMs) {
    std::ostringstream t;
    // At 32 samples per millisecond, 40 ms gives a length of 1280. A bank of 45 patches runs from
    // 200 Hz at patch 0 to 1960 Hz at patch 44.
    for (s32 i = 0; i < patches; i++)
        t << "patch\n  render mixer\n  sample sine " << 200 + 40 * i << "\n  length " << 32 * lengthMs
          << "\n";
    std::vector<u8> out;
    std::string err;
    const bool ok = SndBankBuild(t.str(), ".", &out, &err);
    return Built(ok, out, err);
}

std::vector<u8> EventSystem() {
    std::ostringstream t;
    t << "system 5025\n";
    // Names and CRCs come from the game's own class table, whereas EventBank takes them from its
    // caller.
    for (const NSndEventClass& c : _nsndEventClasses)
        t << "class " << c.id->pString << " " << c.id->interfaceCrc << "\n";
    std::vector<u8> out;
    std::string err;
    const bool ok = sndevent::Build(t.str(), ".", &out, &err);
    return Built(ok, out, err);
}

std::vector<u8> CompatBlock() {
    std::vector<u8> out;
    std::string err;
    const bool ok = sndevent::Build("compat\n", ".", &out, &err);
    return Built(ok, out, err);
}

std::vector<u8> EventBank(const std::vector<std::pair<std::string, s32>>& classes) {
    std::ostringstream t;
    t << "bank\n";
    for (const auto& [name, crc] : classes)
        t << "module " << name << " 5025 " << crc << "\nnode dtor destructor\nnode destroy destroy\n"
          << "run dtor -> destroy.request\nrun destroy\n";
    std::vector<u8> out;
    std::string err;
    const bool ok = sndevent::Build(t.str(), ".", &out, &err);
    return Built(ok, out, err);
}

std::vector<u8> Stream(f32 hz, s32 ms) {
    std::ostringstream t;
    t << "section pt pcm16\nrate 32000\nchannels 2\nlength " << 32 * ms << "\nsample sine " << hz
      << "\nend\n";
    std::vector<u8> out;
    std::string err;
    const bool ok = sndstream::Build(t.str(), ".", &out, &err);
    return Built(ok, out, err);
}

// An entry's index in the file is its position in the list, so empty entries hold their place. A
// failed ASSERT leaves only this function; the caller carries on.
void WriteResFile(const std::string& name, const std::vector<std::vector<u8>>& entries) {
    std::vector<terf::Entry> list;
    for (size_t i = 0; i < entries.size(); i++) {
        terf::Entry e;
        std::string err;
        ASSERT_TRUE(terf::MakeEntry("e" + std::to_string(i), entries[i], 0, &e, &err)) << err;
        list.push_back(e);
    }
    terf::Bytes out;
    std::string err;
    ASSERT_TRUE(terf::Build(list, terf::PackOptions(), &out, &err)) << err;
    ASSERT_TRUE(terf::WriteFile(s_Root + "/" + name, out));
}

void LoadDb(const std::string& text) {
    vdbtool::Database desc;
    std::string err;
    ASSERT_TRUE(vdbtool::ParseText(text, &desc, &err)) << err;
    vdbtool::Bytes image;
    ASSERT_TRUE(vdbtool::BuildImage(desc, &image, &err)) << err;
    ASSERT_EQ(VDbExtLoadFromMemory(DB_GAME, image.data(), u32(image.size()), VDB_LOADTYPE_REPLACE),
              VDB_ERROR_NONE);
    VDbTblDefaultDbPush(DB_GAME, nullptr, nullptr);
}

// Values in a row follow the column order, so the fixture's "0 99 2 1 ..." sets KTCM to 0, LOVM to
// 99 and MOCS to 2. dnscRow is bare values, and an empty one leaves the table without rows;
// playlistRows must bring its own "  row " prefixes and line ends.
std::string SoundDb(const std::string& dnscRow, const std::string& playlistRows, s32 track) {
    std::ostringstream t;
    t << "table 'DNSC' rows 4\n  column 'KTCM' int 32\n  column 'LOVM' int 8\n  column 'MOCS' int 8\n"
      << "  column 'NHCS' int 32\n  column 'VFSS' int 8\n  column 'VGNS' int 8\n  column 'VOCS' int 8\n"
      << "  column 'VPSF' int 8\n  column 'VUMS' int 8\n";
    if (!dnscRow.empty()) t << "  row " << dnscRow << "\n";
    t << "table 'ALPM' rows 32\n  column 'DISM' uint 32\n  column 'IKSM' uint 32\n  column 'PSGM' int 32\n"
      << "  column 'UMTR' int 32\n  column 'XKSM' uint 32\n"
      << playlistRows;
    t << "table 'NOSM' rows 32\n  column 'DIRM' int 32\n  column 'DISM' uint 32\n  column 'IKSM' uint 32\n"
      << "  column 'ITRA' string 248\n  column 'NOSM' string 248\n";
    // Songs 1 to 4 match the stream entries of nmusic.dat. The fixture's playlist lists just the
    // first three.
    for (s32 i = 1; i <= 4; i++)
        t << "  row " << i << " " << i << " 0 \"Artist " << i << "\" \"Song " << i << "\"\n";
    t << "table 'KTSM' rows 4\n  column 'IKSM' uint 32\n  column 'NKSM' string 248\n  row 0 \"Sample "
         "Sounds\"\n";
    t << "table 'FNIG' rows 2\n  column 'DIRT' int 32\n  row " << track << "\n";
    t << "table 'PMRC' rows 16\n  column 'DILP' int 32\n  column 'DIRD' int 32\n"
      << "  row 0 0\n  row -1 1\n  row -1 1\n  row -1 7\n  row -2 2\n";
    return t.str();
}

void Exec(const char* statement) {
    ASSERT_EQ(VDbCompilePerformOp(nullptr, statement), VDB_ERROR_NONE) << statement;
}

void SoundTest::SetUp() {
    // Clearing the world first keeps one test's answers and records out of the next. The flow
    // groups and the database are in place before sound starts.
    W() = World();
    SetGroup(FLOW_GROUP_RACE, false);
    SetGroup(FLOW_GROUP_INTERFACE, true, FLOW_STAGE_INTERFACE_FRONTEND);
    LoadDb(SoundDb("0 99 2 1 99 99 99 99 80", "  row 1 0 1 0 0\n  row 2 0 1 0 1\n  row 3 0 1 0 2\n"));
    ASSERT_EQ(NSndInitMinimal(NSND_MODE_STEREO), 0u);
    ASSERT_TRUE(SndEnabled());
}

void SoundTest::StartFull() {
    NSndInit();
    m_full = true;
}

void SoundTest::StopFull() {
    // The flag lets a test stop the full module itself without TearDown shutting it down a second
    // time.
    if (!m_full) return;
    NSndShutdown();
    m_full = false;
}

void SoundTest::TearDown() {
    StopFull();
    NSndShutdownMinimal();
    EXPECT_FALSE(SndIsActive());
}

void SoundTest::Pump(u32 frames) {
    AXHostPump(frames);
}

} // namespace gstest
