// The UI host's fuzz targets, one per build (FUZZ_UI_TARGET):
//   1 uiproj_fuzz: a project record opened, every key of every movie found,
//     the seeds' movie paths loaded and unloaded, preloads released.
//   2 uimovie_fuzz: a movie resource file loaded through its asset table by
//     the host (LoadAsset, binding), one frame run and drawn, unloaded.
//   3 uifonts_fuzz: a font file through AdaptFonts::Init and a layout.
// ui_fuzz_seeds OUTDIR writes the seed corpora made by mkui and kytasm.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "Adapt/Adapt.h"
#include "Adapt/AdaptMessage.h"
#include "Font.h"
#include "GLib.h"
#include "Matrix.h"
#include "Sound.h"
#include "Viewport.h"
#include "gx.h"
#include "terflib.h"
#include "ui_fuzz.h"
#include "vi.h"

// The subsystems not built yet: sound is off.
StreamFile_t* SndYorpDerefrenceFileDesc(const char*) {
    return nullptr;
}
bool SndEnabled(void) {
    return false;
}
void SndFillPatchOpts(SNDPLAYOPTS*) {}
SndBankInfo_t* SndLoadBank(void*, s32, u32) {
    return nullptr;
}
void SndUnloadBank(SndBankInfo_t*) {}
s32 SndPlayPatch(SndBankInfo_t*, s32, SNDPLAYOPTS*) {
    return 0;
}

namespace {

class Host : public AdaptInterface {
  public:
    void SendMessage(u32, const AdaptMessage&, AdaptMessage*) override {}
    KytValue* GetExternVariable(const char*) override { return nullptr; }
    void SetExternVariable(const char*, const char*) override {}
    void SendCommand(const char*, const char*) override {}
    KytValue* LoadVariables(const char*) override { return nullptr; }
    void CustomRender(const KytCXForm&, const char*, const char*, const char*, f32, f32, f32, f32) override {}
    void SetFontFile(char* name) override { std::snprintf(name, 32, "%s", "NOFONTS.DAT"); }
};

std::string s_Root;
std::vector<u8> s_Fifo;
Host s_Host;
Adapt* s_pAdapt = nullptr;

bool Up() {
    char tmpl[] = "/tmp/uifuzz-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    s_Root = tmpl;
    if (!terf::HostInit(s_Root)) return false;
    FontInitParms_t fp{16, 1, 1, 640, 480};
    if (FontInit(&fp) != 0) return false;
    MatInit(2);
    VptInitBlock_t v{};
    v.MaxViewports = 4;
    v.NumCallbacks = 8;
    v.MatrixStackIndex = 1;
    v.MatrixStackSize = 16;
    if (VptInit(&v) != 0) return false;
    MatNewStack(0, 16);
    MatSetStack(0);
    MatResetStack();
    s_Fifo.assign(256 * 1024, 0);
    GXInit(s_Fifo.data(), u32(s_Fifo.size()));
    s_Host.m_uMaxLibraries = 1;
    s_Host.m_uMaxSwappables = 2;
    return true;
}

// The host is brought up and down with each input: nothing of the runtime
// may outlive the engine's threads at exit.
struct HostUp {
    HostUp() {
        s_pAdapt = new Adapt();
        s_pAdapt->Init(&s_Host);
    }
    ~HostUp() {
        s_pAdapt->Exit();
        delete s_pAdapt;
        s_pAdapt = nullptr;
    }
};

bool Write(const char* name, const u8* data, size_t size) {
    return terf::WriteFile(s_Root + "/" + name, std::vector<u8>(data, data + size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    static const bool s_bReady = Up();
    if (!s_bReady || size > (1u << 20)) return 0;
#if FUZZ_UI_TARGET == 1
    // The record as resource 0 of a project file; group files of the seeds'
    // names hold the seed movie.
    std::vector<terf::Entry> e(1);
    std::vector<u8> file;
    std::string why;
    if (!terf::MakeEntry("p", std::vector<u8>(data, data + size), 0, &e[0], &why) ||
        !terf::Build(e, terf::PackOptions{}, &file, &why) || !Write("UI_PROJ2.DAT", file.data(), file.size()))
        return 0;
    AdaptProject proj;
    if (!proj.Open("UI_PROJ2.DAT", 0)) return 0;
    const AdaptProjFileT* f = proj.File();
    for (u32 i = 0; i < f->uNumMovies; ++i) {
        const AdaptProjMovieT& m = f->aMovies[i];
        if (!proj.FindMovie(m.uKeyMovie, 0) || !proj.FindMovie(m.uKeyParentMovie, 1) ||
            !proj.FindMovie(m.uKeyParentParentMovie, 2))
            __builtin_trap();
    }
    std::vector<std::pair<u32, u8>> loaded;
    for (const std::string& p : UiFuzzPaths()) {
        u8 folders = 0;
        const u32 key = AdaptProject::HashMovieName(p.c_str(), &folders);
        if (proj.LoadMovie(p.c_str(), nullptr)) loaded.push_back({key, folders});
    }
    if (!loaded.empty()) proj.UnloadMovie(loaded[0].first, &loaded[0].second);
    proj.ReleasePreloads();
    for (auto& l : loaded)
        proj.UnloadMovie(l.first, &l.second);
    proj.Close();
#elif FUZZ_UI_TARGET == 2
    // The movie resource file as the one movie of a group.
    std::vector<terf::Entry> e(1);
    std::vector<u8> group;
    std::string why;
    if (!terf::MakeEntry("m", std::vector<u8>(data, data + size), 0, &e[0], &why) ||
        !terf::Build(e, terf::PackOptions{}, &group, &why) ||
        !Write("FZGROUP.DAT", group.data(), group.size()))
        return 0;
    static const bool s_bProject = [] {
        const char rec[] = "FZGROUP.DAT";
        // One group, one movie "menu" at resource 0.
        std::vector<u8> r(12 + 12 + 24 + sizeof rec, 0);
        auto put16 = [&](size_t o, u32 v) { r[o] = u8(v >> 8), r[o + 1] = u8(v); };
        auto put32 = [&](size_t o, u32 v) { put16(o, v >> 16), put16(o + 2, v); };
        put16(0, 1);
        put16(2, 1);
        put32(4, 12);
        put32(8, 24);
        put32(12, 48);
        const u32 k = AdaptProject::HashMovieName("menu", nullptr);
        put32(24, k);
        put32(28, k);
        put32(32, k);
        std::memcpy(&r[48], rec, sizeof rec);
        std::vector<terf::Entry> pe(1);
        std::vector<u8> file;
        std::string w;
        return terf::MakeEntry("p", r, 0, &pe[0], &w) && terf::Build(pe, terf::PackOptions{}, &file, &w) &&
               Write("FZPROJ.DAT", file.data(), file.size());
    }();
    if (!s_bProject) return 0;
    HostUp up;
    s_pAdapt->LoadProject("FZPROJ.DAT");
    s_pAdapt->LoadAnimation("menu", "_level0");
    s_pAdapt->Process(33);
    KytRender();
    s_pAdapt->UnloadAnimation("_level0");
    s_pAdapt->Process(33);
    s_pAdapt->GetInstanceProject()->Close();
#elif FUZZ_UI_TARGET == 3
    if (!Write("FZFONTS.DAT", data, size)) return 0;
    HostUp up;
    AdaptFonts fonts;
    fonts.Init("FZFONTS.DAT");
    KytAllocateStringParameters p{};
    p.szFontName = const_cast<char*>("Sans");
    p.x1 = 64;
    p.y1 = 40;
    p.bMultiline = 1;
    p.fFontHeight = 12;
    p.nLineOffset = 1;
    p.szString = const_cast<char*>("one two-three 4-5\nsix\r\nseven \xC3\x84 eight nine ten eleven");
    {
        AdaptString s(fonts, &p);
        KytMath::ClipTransform_t t = {};
        t.vColorMul4[0] = t.vColorMul4[1] = t.vColorMul4[2] = t.vColorMul4[3] = 1.0f;
        s.Draw(fonts, &t);
    }
    fonts.Exit();
#endif
    return 0;
}
