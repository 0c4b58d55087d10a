/*
 * Plays the host's side of loading: movies assembled from text are lent to the runtime as memory
 * blocks, and their shapes, sounds and bitmaps as small string handles. A load request is
 * delivered at once or waits in pending for AnswerNext. Delivery passes a Lent record as user
 * data, which comes back with handle requests and finally with FreeAnimation. The callbacks share
 * gpFakeHost, whose log and live counts MovieTest uses: SetUp, Init, the test body, then TearDown,
 * which expects all lent things returned unchanged.
 */
#include "fakehost.h"

#include "support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytCharacter.h"
#include "Kyt/KytLoader.h"

namespace kyttest {

FakeHost* gpFakeHost = nullptr;

namespace {

// One lent delivery: copies of the blocks and what they held.
struct Lent {
    std::string name;
    // The two blocks go back separately: FreeAnimation frees pImage and FreeConstantTable frees
    // pConst. The vectors keep the original bytes for comparison.
    u8* pImage;
    u8* pConst;
    std::vector<u8> image, constants;
};

u8* Copy(const std::vector<u8>& b) {
    // aligned_alloc wants a size that is a multiple of the alignment. Adding 16 and rounding down
    // gives 32 for 20 bytes and 16 for none, so the size is never zero.
    u8* p = static_cast<u8*>(aligned_alloc(16, (b.size() + 16) & ~size_t(15)));
    if (!b.empty()) memcpy(p, b.data(), b.size());
    return p;
}

// Constant files lent, with what they held.
std::map<void*, std::vector<u8>> gConstLent;

void Log(const std::string& s) {
    gpFakeHost->log.push_back(s);
}

void Deliver(KytSharedPtr<KytFile> ctx) {
    const char* szName = ctx->mName.c_str();
    for (auto& m : gpFakeHost->movies) {
        if (!KytFileNameCompare(m.first.c_str(), szName)) continue;
        Lent* l = new Lent{m.first, Copy(m.second.image), Copy(m.second.constants), m.second.image,
                           m.second.constants};
        // Counts, the constant table's entry and the log line are settled before the completion
        // call, because the runtime may use or return the blocks from inside it.
        gpFakeHost->nLiveBlocks += 2;
        gConstLent[l->pConst] = l->constants;
        Log("deliver " + m.first);
        KytCompleteAnimationAsyncLoad(ctx, l->pImage, u32(l->image.size()), l->pConst,
                                      u32(l->constants.size()), l);
        return;
    }
    // An unknown name is only logged; the load is not completed.
    Log("unknown " + std::string(szName));
}

void LoadAnimation(const char* szName, KytSharedPtr<KytFile> ctx) {
    Log("load " + std::string(szName));
    if (gpFakeHost->bAnswerAtOnce)
        Deliver(ctx);
    else
        gpFakeHost->pending.push_back(ctx);
}

void FreeAnimation(void* p) {
    Lent* l = static_cast<Lent*>(p);
    Log("free " + l->name);
    // The compare must come before the free. The constants are checked elsewhere, against
    // gConstLent's own copy, so they can come back after this record is gone.
    if (memcmp(l->pImage, l->image.data(), l->image.size()) != 0) ++gpFakeHost->nChangedBlocks;
    free(l->pImage);
    --gpFakeHost->nLiveBlocks;
    delete l;
}

void FreeConstantTable(void* p) {
    // The constant file's owner is found by address.
    Log("freeconst");
    auto it = gConstLent.find(p);
    // An address that was never lent counts as a changed block too, so TearDown reports it.
    if (it == gConstLent.end() || memcmp(p, it->second.data(), it->second.size()) != 0)
        ++gpFakeHost->nChangedBlocks;
    if (it != gConstLent.end()) gConstLent.erase(it);
    free(p);
    --gpFakeHost->nLiveBlocks;
}

void LoadCompleted(const char* szFile, const char* szTarget) {
    Log("completed " + std::string(szFile) + " " + szTarget);
}

void* Handle(const char* szKind, void* ud, int nID, const char* szName = nullptr) {
    Lent* l = static_cast<Lent*>(ud);
    ++gpFakeHost->nLiveHandles;
    std::string s = std::string(szKind) + " " + l->name + " " + std::to_string(nID);
    if (szName) s += std::string(" ") + szName;
    Log(s);
    // For a movie "main" and id 3 the log gets "shape main 3" and the handle holds "main 3", the
    // text the draw host prints.
    return new std::string(l->name + " " + std::to_string(nID));
}

void FreeHandle(const char* szKind, void* h) {
    std::string* s = static_cast<std::string*>(h);
    --gpFakeHost->nLiveHandles;
    Log(std::string("free") + szKind + " " + *s);
    delete s;
}

void* LoadRU(void* ud, int n) {
    return Handle("shape", ud, n);
}
void FreeRU(void* h) {
    FreeHandle("shape", h);
}
void* LoadSound(void* ud, int n, const char* sz) {
    // A null name is spelled out, since Handle takes null to mean that the kind has no name to
    // log.
    return Handle("sound", ud, n, sz ? sz : "(null)");
}
void FreeSound(void* h) {
    FreeHandle("sound", h);
}
void* LoadTexture(void* ud, int n) {
    return Handle("bitmap", ud, n);
}
void FreeTexture(void* h) {
    FreeHandle("bitmap", h);
}
void BindTexture(void* ud, int n, void*) {
    Log("bind " + static_cast<Lent*>(ud)->name + " " + std::to_string(n));
}

} // namespace

void FakeHost::Add(const std::string& text) {
    kytasm::Movie m;
    std::string err;
    if (!kytasm::Assemble(text, &m, &err)) {
        ADD_FAILURE() << err;
        return;
    }
    // A second movie of the same name replaces the first; blocks already lent are copies and stay
    // as they were.
    movies[m.name] = m;
}

bool FakeHost::AnswerNext() {
    if (pending.empty()) return false;
    KytSharedPtr<KytFile> ctx = pending.front();
    // The request leaves the queue before delivery, as delivering may queue further loads. The
    // local pointer keeps the file alive meanwhile.
    pending.erase(pending.begin());
    Deliver(ctx);
    return true;
}

void InstallFakeHost(FakeHost* pHost) {
    gpFakeHost = pHost;
    // The base host goes in first so that the entries set below win over its own.
    InstallHost();
    gKytFuncs.pfnLoadAnimation = LoadAnimation;
    gKytFuncs.pfnFreeAnimation = FreeAnimation;
    gKytFuncs.pfnFreeConstantTable = FreeConstantTable;
    gKytFuncs.pfnLoadAnimationCompleted = LoadCompleted;
    gKytFuncs.pfnLoadRenderingUnit = LoadRU;
    gKytFuncs.pfnFreeRenderingUnit = FreeRU;
    gKytFuncs.pfnLoadSound = LoadSound;
    gKytFuncs.pfnFreeSound = FreeSound;
    gKytFuncs.pfnLoadTexture = LoadTexture;
    gKytFuncs.pfnFreeTexture = FreeTexture;
    gKytFuncs.pfnBindTexture = BindTexture;
}

void MovieTest::SetUp() {
    InstallFakeHost(&host);
    KytAllocatorInitialize(256 * 1024, 64 * 1024, 256 * 1024, 64 * 1024);
}

void MovieTest::Init(const KytInitParmsT* pParms) {
    KytInitialize(pParms);
    bUp = true;
}

void MovieTest::Shutdown() {
    // Waiting requests hold references to files, so they are dropped before the runtime goes down.
    host.DropPending();
    KytShutdown(0);
    bUp = false;
}

void MovieTest::TearDown() {
    // A test may have shut down itself; bUp keeps that from happening twice.
    if (bUp) Shutdown();
    KytAllocatorShutdown();
    EXPECT_EQ(host.nLiveHandles, 0) << "host handles not freed";
    EXPECT_EQ(host.nLiveBlocks, 0) << "blocks not handed back";
    EXPECT_EQ(host.nChangedBlocks, 0) << "blocks came back altered";
    EXPECT_EQ(gHost.nLiveBlocks, 0);
    gpFakeHost = nullptr;
}

const KytInstruction* MovieTest::FirstActions(const char* szFile) {
    KytSharedPtr<KytFile> f = gpLoader->findFile(ZoStringC(szFile));
    // Null also covers a file that is not loaded, has no frames or has an empty first frame.
    // Otherwise the first control of frame 0 must be an action block.
    if (!f || !f->mCharacter) return nullptr;
    KytCharacterAnimation* a = KytAnimationOf(f->mCharacter);
    if (a->movie.nFrames < 1 || a->movie.aFrames[0].nControls < 1) return nullptr;
    return a->movie.aFrames[0].apControls[0]->pActions;
}

bool MovieTest::Count(const std::string& entry) const {
    // Compares whole log entries, not parts of them, and is true from one match up.
    return std::count(host.log.begin(), host.log.end(), entry) > 0;
}

} // namespace kyttest
