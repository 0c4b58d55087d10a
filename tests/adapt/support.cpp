// The disc folder, the engine brought up once, and the host fixture.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Font.h"
#include "GLib.h"
#include "vi.h"
#include <cstring>
#include "Matrix.h"
#include "Resource.h"
#include "Viewport.h"
#include "adapttest.h"
#include "fixtures.h"
#include "mkfont.h"
#include "mkmovie.h"
#include "mktex.h"
#include "terflib.h"

namespace {

// Sets up what the adapt tests stand on: an engine started once per process, a temporary folder
// that serves as the disc, and a host that Start makes and Stop destroys. The Make functions build
// project, font, image and movie files from short descriptions and write them under s_Root, so
// they work only after Environment::SetUp has filled it. Debug prints arrive through a hook and
// gather in s_Traces until Traces takes them out.
std::string s_Root;
std::vector<std::string> s_Traces;
// The output mode now running: -1 before the first start, then 0 for 4:3 or 1 for 16:9.
int s_Wide = -1;

// The graphics engine in the 4:3 (output mode 0) or 16:9 (mode 1) set-up.
void GlibUp(bool wide) {
    // Each test asks for its mode in SetUp, so the engine restarts only when the mode really
    // changes.
    if (s_Wide == int(wide)) return;
    if (s_Wide >= 0) GlibShutdown();
    GlibInitBlock_t b{};
    b.LLGlibInfo.OutputMode = wide ? 1 : 0;
    b.LLGlibInfo.FifoSize = 0x200000;
    ASSERT_EQ(GlibInit(&b), 0u);
    s_Wide = int(wide);
}

// The test framework runs SetUp once before the first test and TearDown once after the last, so
// all tests share one disc folder and its files.
class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/adapt-disc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        s_Root = tmpl;
        ASSERT_TRUE(terf::HostInit(s_Root));
        VIInit();
        GlibUp(false);
        FontInitParms_t p{16, 1, 1, 640, 480};
        ASSERT_EQ(FontInit(&p), 0u);
        MatInit(2);
        VptInitBlock_t v{};
        v.MaxViewports = 4;
        v.NumCallbacks = 8;
        // The viewports get matrix stack 1, apart from stack 0, which is made and selected below.
        v.MatrixStackIndex = 1;
        v.MatrixStackSize = 16;
        ASSERT_EQ(VptInit(&v), 0u);
        MatNewStack(0, 16);
        MatSetStack(0);
        MatResetStack();
    }
    void TearDown() override {
        std::error_code ec;
        // With an error code passed in, a folder that cannot be removed raises no exception at the
        // end of the run.
        std::filesystem::remove_all(s_Root, ec);
    }
};

// Registered while statics are initialised, before main runs the tests. The framework takes
// ownership of the object, so nothing here may delete it.
const auto* s_Env = ::testing::AddGlobalTestEnvironment(new Environment);

void Trace(const char* sz) {
    // Stored as a copy, so the caller may reuse its buffer.
    s_Traces.push_back(sz);
}

} // namespace

void SetWidescreen(bool on) {
    // HostTest::SetUp switches back to 4:3, so a test that turns this on need not undo it.
    GlibUp(on);
}

std::string AdaptDiscRoot() {
    return s_Root;
}

void WriteDiscFile(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // An older file of the same name is replaced.
    std::ofstream(s_Root + "/" + name, std::ios::binary) << text;
}

bool MakeProject(const std::string& desc, const std::string& projectFile) {
    mkui::Project p;
    std::map<std::string, mkui::Bytes> files;
    std::string why;
    // The source files named in the description are looked up in s_Root, so they must have been
    // written there first.
    if (!mkui::ParseProject(desc, &p, &why) || !mkui::BuildProject(p, s_Root, &files, &why)) {
        ADD_FAILURE() << why;
        return false;
    }
    // Only the project record takes the name given by the caller; group files keep the names from
    // the description. A failed write stops the loop and leaves the files already written.
    for (const auto& f : files)
        if (!terf::WriteFile(s_Root + "/" + (f.first == "UI_PROJ2.DAT" ? projectFile : f.first), f.second))
            return false;
    return true;
}

bool MakeFonts(const std::vector<std::tuple<std::string, u8, u32>>& fonts, const std::string& file) {
    std::vector<mkui::Font> list;
    for (const auto& [name, size, width] : fonts) {
        // Every printable character: a solid box `width` wide, 8 high.
        mkfont::Font f;
        f.descent = 10;
        f.sheetWidth = 64;
        f.sheetHeight = 8;
        f.pixels.assign(64 * 8, 15);
        // All 224 characters from 32 to 255 share one box and differ only in their code, so fonts
        // can be told apart by width.
        for (u32 c = 32; c < 256; ++c)
            f.glyphs.push_back({c, width, 8, 0, 0, s32(width), 0, 0});
        mkfont::Bytes b;
        std::string why;
        if (!mkfont::Encode(f, &b, &why)) {
            ADD_FAILURE() << why;
            return false;
        }
        // The order of the list is the order in the file, and so the index under which the host
        // finds each font.
        list.push_back({name, size, b});
    }
    mkui::Bytes out;
    std::string why;
    if (!mkui::BuildFonts(list, &out, &why)) {
        ADD_FAILURE() << why;
        return false;
    }
    return terf::WriteFile(s_Root + "/" + file, out);
}

// ---------------------------------------------------------------------------

void RecordingInterface::SendMessage(u32 id, const AdaptMessage& params, AdaptMessage* returns) {
    // Builds one log line of type:value pairs, such as "message 2 1:7" for id 2 with the integer
    // 7.
    std::string s = "message " + std::to_string(id);
    for (u32 i = 0; i < params.GetNumFields(); ++i) {
        // The text is allocated for the caller and must be freed on each pass. A field without
        // text is logged as "?".
        char* t = params.GetFieldAsString(i);
        s += " " + std::to_string(params.GetFieldType(i)) + ":" + (t ? t : "?");
        Adapt::FreeMem(t);
    }
    log.push_back(s);
    // Answers are kept as text and converted to the type they name, so {ADAPT_FIELD_INT, "5"}
    // becomes the integer 5. A type not tested for here is added as a string.
    for (const auto& a : answers) {
        if (a.first == ADAPT_FIELD_INT)
            returns->AddInt(std::atoi(a.second.c_str()));
        else if (a.first == ADAPT_FIELD_FLOAT)
            returns->AddFloat(f32(std::atof(a.second.c_str())));
        else if (a.first == ADAPT_FIELD_BOOL)
            returns->AddBool(u8(std::atoi(a.second.c_str())));
        else
            returns->AddUtf8StringCopy(a.second.c_str());
    }
}

KytValue* RecordingInterface::GetExternVariable(const char* szName) {
    log.push_back(std::string("get ") + szName);
    return nullptr;
}

void RecordingInterface::SetExternVariable(const char* szName, const char* szValue) {
    log.push_back(std::string("set ") + szName + "=" + szValue);
}

void RecordingInterface::SendCommand(const char* szCommand, const char* szParams) {
    // Null parameters are logged as empty text, which leaves a space at the end of the line.
    log.push_back(std::string("command ") + szCommand + " " + (szParams ? szParams : ""));
}

void RecordingInterface::CustomRender(const KytCXForm&, const char* szType, const char* szTarget,
                                      const char* szProperties, f32 l, f32 t, f32 r, f32 b) {
    char buf[256];
    snprintf(buf, sizeof buf, "custom %s %s [%s] %g %g %g %g", szType, szTarget, szProperties, double(l),
             double(t), double(r), double(b));
    log.push_back(buf);
}

bool RecordingInterface::OnOverrideAnimation(const char* szName, char* szNewName) {
    log.push_back(std::string("override ") + szName);
    // Logged before this check, so a test sees the request even when no override is given. In that
    // case szNewName stays untouched.
    if (!bOverride) return false;
    // The caller's buffer must hold 256 bytes; a longer name is cut to 255 and its terminator.
    snprintf(szNewName, 256, "%s", overrideName.c_str());
    return true;
}

// ---------------------------------------------------------------------------

void HostTest::SetUp() {
    g_Doubles.Reset();
    SetWidescreen(false);
    // Drops lines left by the previous test, including those printed while its host shut down.
    s_Traces.clear();
    AdaptSetDebugPrintHook(Trace);
}

void HostTest::TearDown() {
    // The host goes first, while the hook is still there to take what it prints on the way out.
    Stop();
    AdaptSetDebugPrintHook(nullptr);
}

void HostTest::Start(AdaptInterface* pInterface) {
    // A host that is already running is not checked for; a test that starts a second one has to
    // call Stop in between.
    adapt = new Adapt();
    adapt->Init(pInterface);
}

void HostTest::Stop() {
    // Makes a second call harmless, so a test may stop its host early and still have TearDown call
    // this again.
    if (!adapt) return;
    adapt->Exit();
    delete adapt;
    adapt = nullptr;
}

void HostTest::Load(const char* szName, const char* szTarget) {
    adapt->LoadAnimation(szName, szTarget);
    Frame();
}

std::vector<std::string> HostTest::RunScript(const std::string& actions, const std::string& chars) {
    // Counts across all tests, so every script gets its own movie, source and group file: the
    // first call uses script1.kasm and script1.DAT. Only SCRIPT.DAT is written anew each time.
    static int s_Count = 0;
    const std::string n = "script" + std::to_string(++s_Count);
    WriteDiscFile(n + ".kasm", "movie " + n + "\ncharacters 8\nmain { frame { " + actions + " } }\n" + chars);
    EXPECT_TRUE(
        MakeProject("group \"" + n + ".DAT\"\nmovie \"" + n + "\" \"" + n + ".kasm\"\n", "SCRIPT.DAT"));
    adapt->LoadProject("SCRIPT.DAT");
    // Throws away lines printed before the script, so that the result holds this script's output
    // alone.
    Traces();
    Load(n.c_str());
    return Traces();
}

std::vector<std::string> HostTest::Traces() {
    std::vector<std::string> t;
    for (std::string s : s_Traces) {
        // Keeps only lines written by the script's Trace. "KytTrace: " is 10 characters long, so
        // "KytTrace: menu menu" with its newline becomes "menu menu".
        if (s.rfind("KytTrace: ", 0) != 0) continue;
        s = s.substr(10);
        if (!s.empty() && s.back() == '\n') s.pop_back();
        t.push_back(s);
    }
    // Lines that were filtered out go as well, so a second call returns only what came after the
    // first.
    s_Traces.clear();
    return t;
}

std::string FixtureMovie(const std::string& name) {
    // One movie with an asset of each kind: shape 1, whose second rectangle is filled with bitmap
    // 2, and sound 3. Its first frame traces "menu " and the name, which tells a test which movie
    // really ran.
    return "movie " + name +
           "\ncharacters 4\n"
           "main { frame { place { depth 1 char 1 } actions { Push str \"menu " +
           name +
           "\" ; Trace } } }\n"
           "char 1 shape { bounds 0 0 10 10 style solid FF000080 { rect 0 0 10 10 }"
           " style clamped 2 1 0 0 1 0 0 { rect 10 0 4 4 } }\n"
           "char 2 bitmap { mktex \"tex4.txt\" }\n"
           "char 3 sound\n";
}

void MakeFixtureProject() {
    static bool s_Made = false;
    // The disc folder outlives the single test, so the files are made once. The flag is set only
    // at the end, so after a failed assertion the next test tries again.
    if (s_Made) return;
    WriteDiscFile("tex4.txt", "mmap\nmaterial tex\ntexture RGBA8 4 4\ntexels fill 0x00FF00FF\n");
    for (const char* n : {"menu", "other", "pre", "gone", "cold"})
        WriteDiscFile(std::string(n) + ".kasm", FixtureMovie(n));
    ASSERT_TRUE(MakeProject("group \"MENUS.DAT\"\nmovie \"Screens/menu\" \"menu.kasm\"\n"
                            "movie \"Screens/other\" \"other.kasm\"\n"
                            "group \"PRE.DAT\" preload 1\nmovie \"pre\" \"pre.kasm\" preload 1\n"
                            "group \"GONE.DAT\"\nmovie \"gone\" \"gone.kasm\"\n"
                            "group \"COLD.DAT\"\nmovie \"cold\" \"cold.kasm\" preload 2\n"));
    // The group has to be built for the project to name it; removing the file afterwards gives a
    // movie whose group is not on the disc.
    std::remove((AdaptDiscRoot() + "/GONE.DAT").c_str());
    s_Made = true;
}

void MakeImages() {
    std::vector<terf::Entry> e(2);
    // The two images differ in size, 8 and 4 wide, so a test can tell by the width which one it
    // was given.
    const char* desc[] = {"mmap\nmaterial red\ntexture RGBA8 8 8\ntexels fill 0xFF0000FF\n",
                          "mmap\nmaterial blue\ntexture RGBA8 4 4\ntexels fill 0x0000FFFF\n"};
    std::string why;
    for (int i = 0; i < 2; ++i) {
        mktex::Resource r;
        mktex::Bytes b;
        ASSERT_TRUE(mktex::Parse(desc[i], ".", &r, &why)) << why;
        ASSERT_TRUE(mktex::Build(r, &b, &why)) << why;
        ASSERT_TRUE(terf::MakeEntry("i", b, 0, &e[size_t(i)], &why));
    }
    mkui::Bytes out;
    ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why));
    ASSERT_TRUE(terf::WriteFile(s_Root + "/IMAGES.DAT", out));
}

void MakeFmvLibrary() {
    std::vector<terf::Entry> e(2);
    std::string why;
    for (u32 m = 0; m < 2; ++m) {
        std::vector<mkmovie::Chunk> c{
            {{'M', 'V', 'h', 'd'}, mkmovie::HeaderPayload(32, 16, 30000, 1001, "RAW ")}};
        // Movie 0 gets three frames and movie 1 a single one. Each frame is a pair of pictures,
        // alpha before colour, and the grey level is 60 in movie 0 and 120 in movie 1.
        for (u32 i = 0; i < (m ? 1u : 3u); ++i) {
            mkmovie::Picture alpha, colour;
            ASSERT_TRUE(mkmovie::PatternPicture("grey", {255}, 32, 16, &alpha, &why)) << why;
            ASSERT_TRUE(mkmovie::PatternPicture("grey", {s64(60 + 60 * m)}, 32, 16, &colour, &why)) << why;
            c.push_back({{'M', 'V', '0', 'K'}, mkmovie::RawKey(alpha)});
            c.push_back({{'M', 'V', '0', 'K'}, mkmovie::RawKey(colour)});
        }
        ASSERT_TRUE(terf::MakeEntry("m", mkmovie::Write(c), 0, &e[m], &why));
    }
    mkui::Bytes out;
    ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why));
    ASSERT_TRUE(terf::WriteFile(s_Root + "/UIMOVIES.DAT", out));
}
