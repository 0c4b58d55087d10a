// Object files and track-model locators through the game object manager.
// The first byte picks the input's role (the item file, the track's
// game-object file, the track's render-model entry whose "Loca" chunk
// places the track objects, or that chunk's body alone inside a model the
// writer makes, so that raw locator bytes reach the locator checks) and the
// event (race, collection, timed
// collection, none); the rest is the bytes. Init runs under a live physics
// manager with a static ground box under a square pace line, so the event
// items are placed too, then Shutdown; every block must come back to the
// heap. With FUZZ_SEED_WRITER: gameobj_fuzz_seeds OUTDIR writes the object
// files mkobjects builds from data/objects and locator models.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AllocManager/AllocManager.h"
#include "GCmp.h"
#include "Mem.h"
#include "mkobjects.h"
#include "terflib.h"

#ifndef FUZZ_SEED_WRITER
#include "Maths.h"
#include "Matrix.h"
#include "Sort.h"
#include "entities/gameentity.h"
#include "eventqueue/eventqueue.h"
#include "gamemanager/GameManager.h"
#include "objects/gameobjectmanager.h"
#include "physics/PhysicsAssemblyFactory.h"
#include "physics/PhysicsManager.h"
#include "qkarchivetext.h"
#include "racemon/racemon.h"
#include "racedoubles.h"
#include "racedoubles_objects.h"
#include "lltrack/LLTrack.h"
#include "track/ptrack.h"
#endif

namespace {

using Bytes = std::vector<u8>;

enum Role : u8 { ROLE_ITEMS, ROLE_TRACK_OBJECTS, ROLE_TRACK_MODEL, ROLE_LOCATOR_BYTES };

Bytes Need(bool ok, const Bytes& b, const std::string& why) {
    if (!ok) {
        std::fprintf(stderr, "gameobj_fuzz: %s\n", why.c_str());
        std::exit(1);
    }
    return b;
}

Bytes ObjectFile(const char* desc) {
    const std::string dir = std::string(FUZZ_DATA_DIR) + "/objects";
    Bytes text, out;
    std::string why;
    if (!terf::ReadFile(dir + "/" + desc, &text, &why)) return Need(false, out, why);
    const bool ok = mkobjects::Build(std::string(text.begin(), text.end()), dir, &out, &why);
    return Need(ok, out, std::string(desc) + ": " + why);
}

// Track objects around the pace line's square (x, y within 200 ft), Y-up.
Bytes TrackModel() {
    std::vector<mkmodel::Locator> l;
    const char* names[] = {"star", "cone", "crowd", "powerup", "unknown", "bouldera"};
    for (u32 i = 0; i < 6; i++) {
        mkmodel::Locator loc;
        loc.name = names[i];
        loc.pos[0] = -200.0f + 80.0f * f32(i);
        loc.pos[1] = 3.0f;
        loc.pos[2] = 200.0f;
        loc.rot[1] = 45.0f * f32(i);
        l.push_back(loc);
    }
    Bytes out;
    std::string why;
    const bool ok = mkobjects::LocatorModel("track", l, &out, &why);
    return Need(ok, out, why);
}

#ifdef FUZZ_SEED_WRITER
u32 Big32(const Bytes& b, size_t at) {
    return u32(b[at]) << 24 | u32(b[at + 1]) << 16 | u32(b[at + 2]) << 8 | u32(b[at + 3]);
}

// The "Loca" chunk's body of TrackModel (its second chunk), as written.
Bytes LocatorBytes() {
    const Bytes model = TrackModel();
    const size_t hdr = 16 + 16;
    const u32 at = Big32(model, hdr + 4), length = Big32(model, hdr + 8);
    return Bytes(model.begin() + at, model.begin() + at + length);
}
#else

// A model of the writer's with "body" as its "Loca" chunk: the chunk goes
// in raw under another id and is renamed, so no layout checks the bytes.
Bytes ModelWithLocatorBytes(const Bytes& body) {
    mkmodel::Model m;
    mkmodel::Chunk info, loca;
    info.id = "Info";
    info.version = mkmodel::DefaultVersion("Info");
    info.info = "track";
    loca.id = "Locz";
    loca.version = mkmodel::DefaultVersion("Loca");
    loca.raw = body;
    m.chunks = {info, loca};
    Bytes out;
    std::string why;
    if (!mkmodel::Build(m, &out, &why)) return Need(false, out, why);
    out[16 + 16 + 3] = 'a';
    return out;
}
#endif

} // namespace

#ifndef FUZZ_SEED_WRITER

namespace {

constexpr const char* kTrackFile = "track_objects.dat";

// A resource file of one entry.
Bytes OneEntry(const Bytes& data) {
    terf::Entry e;
    Bytes out;
    std::string why;
    const bool ok = terf::MakeEntry("model", data, GCMP_NONE, &e, &why) && terf::Build({e}, {}, &out, &why);
    return Need(ok, out, why);
}

// A 1000 m square static box, its top about 1.6 ft over the line's plane.
const char* kGround =
    "version 2\nrecord 0x80001 1 1 \"box\"\nwrapper 1\ndescriptor 1\nid 10\nobject 1\ngroupID 0\n"
    "surfaceID 0\nm_flags 1\nradius 0\ntransform 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\nvTable 4\n"
    "boxData 500 0.5 500\nrecord 0x40007 1 1 \"def\"\nwrapper 1\ndescriptor 1 1 0 0\nid 100\n"
    "object 1 1 0 0\nm_cullingTable 0\nm_partDef 1\npart.m_volume 10\n"
    "part.m_inverseBodyLTM 1 1 1 0 0 1 0 1 0 1 0 0 1 1 0 0 0\n"
    "part.m_inertia 1 1 6 6 6 1 1 100 50 0 0\npart.m_material 1 0.5 0.3 0\n"
    "part.m_hasInverseBodyLTM 0\npart.m_isStaticBody 1\npart.ids 1000 1001 1002\n"
    "hashedPartName 43968\nm_jointParts 1\nm_jointLimits 1\nm_jointFrames 1\nm_driveParts 1\n"
    "m_driveDynamics 1\nm_driveFrames 1\nrecord 0x40009 1 1 \"\"\n";

// The pace line: a 400 ft square around the origin, four quadratic segments.
struct SquareTrack {
    SquareTrack() {
        const f32 c[4][2] = {{-200, -200}, {200, -200}, {200, 200}, {-200, 200}};
        for (u32 s = 0; s < 4; s++) {
            const f32* a = c[s];
            const f32* b = c[(s + 1) % 4];
            cvs[2 * s] = {a[0], a[1], 0.0f};
            cvs[2 * s + 1] = {0.5f * (a[0] + b[0]), 0.5f * (a[1] + b[1]), 0.0f};
            lens[s] = 400.0f;
            totals[s] = 400.0f * f32(s + 1);
            lapPos[s] = 0.25f * f32(s);
            lenCoeffs[3 * s] = 400.0f;
        }
        lapPos[4] = lapPos[0]; // the line loops
        cvs[8] = cvs[0];
        for (s16& s : noData)
            s = PTRACK_NO_DATA;
        line.NumSegs = 4;
        line.NumCVs = 9;
        line.pLapPos = lapPos;
        line.pSegLenCoeffs = lenCoeffs;
        line.pSegCoeff = coeffs;
        line.pSegLens = lens;
        line.pSegTotalLens = totals;
        line.pCVs = cvs;
        line.pInnerCurbInches = noData;
        line.pOuterCurbInches = noData;
        track.NumAICurves[PTK_AILINE_PACE] = 1;
        track.hAICurveArray[PTK_AILINE_PACE] = &line;
    }
    Vec3_t cvs[9] = {};
    f32 lens[4] = {}, totals[4] = {}, lapPos[5] = {}, lenCoeffs[12] = {};
    Vec4_t coeffs[16] = {};
    s16 noData[8] = {};
    ptrack_AI_table_t line = {};
    ptrack_t track = {};
};

struct Disc {
    std::string dir;
    Bytes items, trackObjects, trackModel;
};

const Disc& Setup() {
    static Disc d = [] {
        Disc s;
        static char s_dir[] = "/tmp/gameobj_fuzz.XXXXXX"; // outlives the statics, for the exit handler
        if (!mkdtemp(s_dir)) std::abort();
        s.dir = s_dir;
        s.items = ObjectFile("items.txt");
        s.trackObjects = ObjectFile("oval.txt");
        s.trackModel = TrackModel();
        if (!terf::HostInit(s.dir)) std::abort();
        SortInit();
        MathInit();
        MatInit(2);
        MatNewStack(0, 16);
        MatSetStack(0);
        RMOInit();
        RaceDoublesSetLogging(false); // nothing of the doubles' grows over a run
        EQInitEventQueueSystem();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(s_dir, ec);
        });
        return s;
    }();
    return d;
}

void Write(const std::string& name, const Bytes& b) {
    if (!terf::WriteFile(Setup().dir + "/" + name, b)) std::abort();
}

void Run(const u8* data, size_t size) {
    const Disc& d = Setup();
    const u8 pick = size ? data[0] : 0;
    const Bytes payload(data + (size ? 1 : 0), data + size);
    const u8 role = u8(pick & 3);
    Write("item_objects.dat", role == ROLE_ITEMS ? payload : d.items);
    Write(kTrackFile, role == ROLE_TRACK_OBJECTS ? payload : d.trackObjects);
    Write("tk_rend.dat", OneEntry(role == ROLE_TRACK_MODEL     ? payload
                                  : role == ROLE_LOCATOR_BYTES ? ModelWithLocatorBytes(payload)
                                                               : d.trackModel));
    const s32 events[4] = {EVENTTYPE_RACE, EVENTTYPE_COLLECTION, EVENTTYPE_TIMEDCOLLECTION,
                           EVENTTYPE_INVALID};
    RaceDoublesSetEventType(events[(pick >> 2) & 3]);
    std::snprintf(_trackInfo.sGameObjFileName, sizeof _trackInfo.sGameObjFileName, "%s", kTrackFile);

    SquareTrack line;
    PTrack_pHdr = &line.track;
    Zo::Allocator::ICoreAllocator* alloc = Zo::KQ::AllocManagerC::GetInstance()->GetAllocator(1);
    GameEntityManager::CreateInstance();
    PhysicsManager::CreateInstance(alloc);
    PhysicsManager* m = PhysicsManager::GetInstance();
    if (!m || !m->GetWorld()) std::abort();
    Bytes archive;
    std::string err;
    if (!qkarchive::BuildArchive(kGround, archive, err, 0, "")) std::abort();
    PhysicsAssemblyFactory* ground =
        new (MemHAllocMem(0, sizeof(PhysicsAssemblyFactory), 0, 0)) PhysicsAssemblyFactory(0x80000000u);
    if (!ground->LoadFromMemory(archive.data(), u32(archive.size()), nullptr)) std::abort();
    qk::physics::Assembly* floor = ground->CreatePhysicsAssembly();
    if (!floor || !m->AddPhysRep(floor, qk::physics::STATIC_BODY)) std::abort();
    m->UpdateOctree();

    LLTrackObjInit(0);
    GameObjectManager* gom = GameObjectManager::GetInstance();
    gom->Init(alloc, 0);
    m->UpdateFrame();
    gom->Shutdown();
    LLTrackObjShutdown();

    m->RemovePhysRep(floor);
    MemFree(floor);
    delete ground;
    PhysicsManager::DestroyInstance();
    GameEntityManager::DestroyInstance();
    PTrack_pHdr = nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
    if (size > 1u << 20) return 0;
    static const bool warm = [] {
        const u8 race = 0;
        Run(&race, 1); // first-use allocations stay for the process
        return true;
    }();
    (void)warm;
    const u64 before = terf::HostHeapInUse();
    Run(data, size);
    if (terf::HostHeapInUse() != before) std::abort();
    return 0;
}

#else

// OUTDIR: each role's bytes under each event, and the fixed files as they are.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gameobj_fuzz_seeds OUTDIR\n");
        return 1;
    }
    const std::string out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    struct Seed {
        const char* name;
        u8 role;
        Bytes bytes;
    } seeds[] = {{"items", ROLE_ITEMS, ObjectFile("items.txt")},
                 {"oval", ROLE_TRACK_OBJECTS, ObjectFile("oval.txt")},
                 {"road", ROLE_TRACK_OBJECTS, ObjectFile("road.txt")},
                 {"model", ROLE_TRACK_MODEL, TrackModel()},
                 {"locators", ROLE_LOCATOR_BYTES, LocatorBytes()}};
    for (const Seed& s : seeds)
        for (u8 event = 0; event < 4; event++) {
            Bytes b{u8(s.role | event << 2)};
            b.insert(b.end(), s.bytes.begin(), s.bytes.end());
            const std::string path = out + "/" + s.name + "_" + std::to_string(event);
            if (!terf::WriteFile(path, b)) {
                std::fprintf(stderr, "gameobj_fuzz_seeds: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    return 0;
}

#endif
