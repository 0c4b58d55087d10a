// The entity base, its kinds and the manager; the hazards.
#include <map>

#include "ParticleLib.h"
#include "TMModel.h"
#include "TMRender.h"
#include "gx.h"
#include "anim/curveanim.h"
#include "support.h"
#include "track/ptrack.h"

namespace enttest {
namespace {

// An entity whose passes and reset are logged by name.
class LoggedEntity : public GameEntity {
  public:
    // The flags belong to the base class, so they are assigned in the body. They must be set
    // before the entity is added, since they decide whether the manager lists it as an obstacle.
    explicit LoggedEntity(std::string n, s32 flags = 0) : name(std::move(n)) { mFlags = flags; }
    // Runs before the base destructor, so the line is logged before the base part is taken down.
    ~LoggedEntity() override { RaceLog("~" + name); }
    // The pass is logged as its number: PROCESS_CURVEANIMATION shows as 2 and PROCESS_BEHAVIOR as
    // 3 in the expected logs.
    void Process(u32 ticks, ProcessType type) override {
        RaceLog("Process(" + name + ", " + std::to_string(ticks) + ", " + std::to_string(type) + ")");
    }
    // Only the viewport is logged. The first argument is left out, here and in Render, so expected
    // lines carry a single number.
    void ProcessPerViewport(u32, u32 vpt) override {
        RaceLog("PerViewport(" + name + ", " + std::to_string(vpt) + ")");
    }
    void Render(u32, u32 vpt) override { RaceLog("Render(" + name + ", " + std::to_string(vpt) + ")"); }
    void Reset() override { RaceLog("Reset(" + name + ")"); }
    void DoDeathBehavior() override { RaceLog("Death(" + name + ")"); }
    Vec4_t GetPos() override { return mPosition; }
    std::string name;
};

// A render object that says when it goes.
class LoggedRenderObject : public IRenderObject {
  public:
    explicit LoggedRenderObject(std::string n) : name(std::move(n)) {}
    // Together with the entity's own line, this shows which of the two was deleted first.
    ~LoggedRenderObject() override { RaceLog("~" + name); }
    void SetTransform(IRenderObjectTransform&) override {}
    void Render(u32) const override {}
    void SetVisible(bool) override {}
    u32 ClipUpdate(u32) override { return 0; }
    void PreprocessPerViewport(u32) override {}
    void SetClipStateForViewport(u32, u32) override {}
    TMClipBBox_t* GetBoundingBox() const override { return nullptr; }
    TMClipBSphere_t* GetBoundingSphere() const override { return nullptr; }
    Mat_t* GetModelToWorldTransform() const override { return nullptr; }
    std::string name;
};

using Log = std::vector<std::string>;
// Empties the shared log as it returns a copy, so the next check sees only what happened after
// this call.
Log Take() {
    Log l = RaceDoubleLog();
    RaceDoubleLog().clear();
    return l;
}
// Asks for the instance on every use because a test may destroy it, which would leave a stored
// reference dangling.
GameEntityManager& M() {
    return *GameEntityManager::GetInstance();
}

class GameEntityTest : public EntityTest {};

// ---------------------------------------------------------------- ids and kinds

TEST_F(GameEntityTest, IdsAreConsecutiveAndSkipPastALaggingCounter) {
    GameEntity a, b;
    EXPECT_EQ(a.mID, 0u);
    EXPECT_EQ(b.mID, 1u);
    M().AddEntityToList(&a);
    M().AddEntityToList(&b);
    // Handing out 1 again would collide with b, which the map already holds. The new entity gets 3
    // and the counter ends at 4, one past it.
    M().mUniqueID = 1; // behind the map's two entries
    GameEntity c;
    EXPECT_EQ(c.mID, 3u);
    EXPECT_EQ(M().mUniqueID, 4u);
}

TEST_F(GameEntityTest, EachKindAnswersItsCodeAndItsCasts) {
    // Includes codes that none of the entities below has, so refusals are checked against kinds
    // outside the table as well.
    const char* const all[] = {"GAME", "GCAR", "DRVR", "BLDR", "CONE", "CRWD", "HPTR", "TANK",
                               "EXPL", "PICK", "CPIC", "PPIC", "THRW", "OILS", "BSTK", "BNCE"};
    GameEntity base;
    CarEntity car;
    DriverEntity driver;
    BoulderEntity boulder;
    ConeEntity cone;
    CrowdEntity crowd;
    HelicopterEntity copter;
    TankEntity tank;
    const struct {
        GameEntity* e;
        const char* code;
    } rows[] = {{&base, "GAME"}, {&car, "GCAR"},   {&driver, "DRVR"}, {&boulder, "BLDR"},
                {&cone, "CONE"}, {&crowd, "CRWD"}, {&copter, "HPTR"}, {&tank, "TANK"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.code);
        // The first letter goes into the top byte: "GCAR" becomes 0x47434152.
        const u32 own =
            u32(u8(r.code[0])) << 24 | u32(u8(r.code[1])) << 16 | u32(u8(r.code[2])) << 8 | u8(r.code[3]);
        EXPECT_EQ(r.e->GetType(), own);
        for (const char* c : all) {
            const u32 code = u32(u8(c[0])) << 24 | u32(u8(c[1])) << 16 | u32(u8(c[2])) << 8 | u8(c[3]);
            // An entity can be seen as its own kind or as the base, and any other code gives null.
            // An accepted cast returns the object's own address.
            const bool accepted = code == own || code == EntityCode("GAME");
            EXPECT_EQ(r.e->GetVoidInterfaceFromType(code), accepted ? static_cast<void*>(r.e) : nullptr) << c;
        }
    }
}

// ---------------------------------------------------------------- passes of the base

// A model with one "Anim" block: the given channels (name and Hermite
// segments "VALUE TIME A B C D", each a line), texture index tex.
std::string AnimModel(const std::vector<std::pair<std::string, std::string>>& channels, s32 tex = -1,
                      f32 end = 1.0f, bool loop = false) {
    // The texture index is written even when it is -1, the value that stands for no texture.
    std::string s = "model\nchunk Anim\nblock obj tex " + std::to_string(tex) + "\n";
    // Each segment string has to bring its own line ends, because nothing is added after it.
    for (const auto& [name, segs] : channels) {
        s += "channel " + name + " hermite 0 " + std::to_string(end) + (loop ? " loop" : "") + "\n";
        s += segs;
    }
    return s;
}

class CurvePass : public GameEntityTest {
  protected:
    void Load(const std::string& text) {
        std::string why;
        ASSERT_TRUE(BuildModel(text, &model, &why)) << why;
        // The fixture owns the animation and entities only borrow it. Loading again deletes the
        // previous one, so an entity still holding it must be given the new pointer before its
        // next pass.
        anim.reset(StaticObjCurveAnimation::Create(model.hdr, 0, TMChunkId("Anim")));
        ASSERT_NE(anim, nullptr) << StaticObjCurveAnimation::GetAnimationBlockCount(model.hdr,
                                                                                    TMChunkId("Anim"))
                                 << text;
    }
    ModelHolder model;
    std::unique_ptr<StaticObjCurveAnimation> anim;
};

TEST_F(CurvePass, RotationAloneMovesToTheStartingFrameAndGivesAVelocity) {
    // rz constant 90 degrees; no translation channel.
    Load(AnimModel({{"rz", "seg 1 0 90 0 0 0 0 0\n"}}));
    GameEntity e;
    // The plain pointer is kept to read what the entity writes into its representation, and the
    // test does not delete it.
    FakeRep* rep = new FakeRep;
    e.SetPhysRep(rep);
    const Vec4_t start = {10, 20, 30, 1};
    const Orient3_t none = {0, 0, 0};
    e.SetInitialPosAndOrient(&start, &none);
    e.SetCurveAnimation(anim.get(), 0);
    e.SetActive(true); // still at the origin: the first pass moves it to the start
    // Without a translation channel the position comes from the starting frame, so this pass moves
    // the entity from the origin to (10, 20, 30).
    e.Process(2, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_FLOAT_EQ(e.mPosition.vx, 10.0f);
    EXPECT_FLOAT_EQ(e.mPosition.vy, 20.0f);
    EXPECT_FLOAT_EQ(e.mPosition.vz, 30.0f);
    // A full turn is 0x1000000, so 90 degrees is a quarter of it, 0x400000. The mask drops
    // whatever lies above the 24 bits.
    EXPECT_NEAR(e.mOrient.vz & 0xFFFFFF, 0x400000, 16); // the arc tangent's approximation
    EXPECT_FLOAT_EQ(rep->pos.vx, 10.0f);
    EXPECT_FLOAT_EQ(rep->vel.vx, 5.0f); // 10 feet over 2 ticks
    // The same rule on the third axis: 30 feet over 2 ticks.
    EXPECT_FLOAT_EQ(rep->vel.vz, 15.0f);
    EXPECT_FLOAT_EQ(rep->vel.vw, 0.0f);
    // No scale channel: the scale stays as it was.
    EXPECT_EQ(e.GetScale().vx, 1.0f);
    // A pass of no ticks gives no velocity.
    e.mPosition.vx = 0.0f;
    // The entity is moved 10 feet again, but over 0 ticks, where dividing by the time must be
    // avoided and the velocity set to 0.
    e.Process(0, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_EQ(rep->vel.vx, 0.0f);
}

TEST_F(CurvePass, TranslationInMetresScaleByDefaultOneAndTextureOffsets) {
    Load(AnimModel({{"tx", "seg 1 0 1 0 0 0 0 0\n"},
                    {"sy", "seg 1 0 2 0 0 0 0 0\n"},
                    {"uoffset", "seg 1 0 0.25 0 0 0 0 0\n"}},
                   1));
    // A model holding the texture transform list the offsets write.
    ModelHolder xm;
    std::string why;
    ASSERT_TRUE(BuildModel("model\nchunk Txfm\nxform a 0 0 1 1 0 0\nxform b 0 0 1 1 0 0\n", &xm, &why))
        << why;
    // The list lies inside xm's data. xm is declared before the entity that writes through it and
    // so is destroyed after it.
    auto* list = static_cast<TMTexXFormList_t*>(TMModelResGetChunk(xm.hdr, TMChunkId("Txfm"), nullptr));
    ASSERT_NE(list, nullptr);
    GameEntity e;
    const Vec4_t start = {0, 0, 0, 1};
    const Orient3_t none = {0, 0, 0};
    e.SetInitialPosAndOrient(&start, &none);
    e.SetCurveAnimation(anim.get(), 0);
    e.SetTextureXforms(list);
    e.Reset();
    e.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    // The channel holds 1 metre and positions are in feet, hence 3.2808399.
    EXPECT_FLOAT_EQ(e.mPosition.vx, 3.2808399f);
    // Only sy has a channel, so once any scale is animated the other two axes are taken as 1.
    const Vec3_t scale = e.GetScale();
    EXPECT_EQ(scale.vx, 1.0f);
    EXPECT_EQ(scale.vy, 2.0f);
    EXPECT_EQ(scale.vz, 1.0f);
    // Texture index 1 selects the second transform, and the first must keep its 0.
    EXPECT_EQ(f32(list->pTextureXformsDefs[1].Offset[0]), 0.25f);
    EXPECT_EQ(f32(list->pTextureXformsDefs[0].Offset[0]), 0.0f);
    // An index past the list leaves it untouched.
    Load(AnimModel({{"uoffset", "seg 1 0 0.5 0 0 0 0 0\n"}}, 2));
    // The load above deleted the animation the entity was holding. The new one has texture index
    // 2, while the list has entries 0 and 1 only.
    e.SetCurveAnimation(anim.get(), 0);
    e.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_EQ(f32(list->pTextureXformsDefs[1].Offset[0]), 0.25f);
}

TEST_F(CurvePass, TheObjectSoundPlaysOnceUntilItFinishesAndRetriesAFailedStart) {
    // An end of 10 s is 600 ticks, so the channel does not run out during the few passes here.
    Load(AnimModel({{"sound", "seg 1 0 1 0 0 0 0 0\n"}}, -1, 10.0f));
    GameEntity e;
    // The finish callback finds its entity through the manager, so the entity has to be listed for
    // the sound to be marked as finished.
    M().AddEntityToList(&e);
    e.SetSoundEffectIndex(2);
    e.SetCurveAnimation(anim.get(), 0);
    e.Reset();
    RD().soundHandle = -1; // refused: tried again next pass
    e.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    e.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    // The start now succeeds, so the third pass plays the sound and the fourth stays quiet: two
    // refused starts and one accepted make three log lines.
    RD().soundHandle = 7;
    e.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    e.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_EQ(LogOf("NSndFXPlayPositionalOneShot"),
              (Log{"NSndFXPlayPositionalOneShot(33)", "NSndFXPlayPositionalOneShot(33)",
                   "NSndFXPlayPositionalOneShot(33)"}));
    // Refused starts register no callback, so the one entry belongs to the accepted start.
    ASSERT_EQ(RD().finishCallbacks.size(), 1u);
    EXPECT_EQ(RD().finishCallbacks[0].handle, 7);
    // Reports the end of the sound by hand, after which the next pass is free to start it again.
    RD().finishCallbacks[0].fn(RD().finishCallbacks[0].user);
    e.Process(1, GameEntity::PROCESS_CURVEANIMATION);
    EXPECT_EQ(LogOf("NSndFXPlayPositionalOneShot").size(), 4u);
    // A callback that outlives its entity finds nothing.
    auto cb = RD().finishCallbacks.back();
    M().RemoveEntityFromList(&e);
    cb.fn(cb.user);
}

TEST_F(GameEntityTest, AnInactiveEntityIsLeftAloneInEveryPass) {
    ModelHolder model;
    std::string why;
    ASSERT_TRUE(BuildModel(AnimModel({{"tx", "seg 1 0 5 0 0 0 0 0\n"}}), &model, &why)) << why;
    std::unique_ptr<StaticObjCurveAnimation> anim(
        StaticObjCurveAnimation::Create(model.hdr, 0, TMChunkId("Anim")));
    GameEntity e;
    FakeRep* rep = new FakeRep;
    // The representation and the channel would both move an active entity away from 0, so an
    // unchanged position shows that the pass did nothing.
    rep->pos = Vec4_t{9, 9, 9, 1};
    e.SetPhysRep(rep);
    e.SetCurveAnimation(anim.get(), 0);
    e.SetActive(false);
    for (s32 type = 0; type <= 4; type++) {
        e.Process(1, GameEntity::ProcessType(type));
        EXPECT_EQ(e.mPosition.vx, 0.0f) << type;
    }
    e.SetActive(true);
    e.Process(1, GameEntity::PROCESS_PHYSICS);
    // The physics pass takes the position from the representation, not from the curve.
    EXPECT_EQ(e.mPosition.vx, 9.0f);
}

TEST_F(GameEntityTest, ResetRestoresThePoseOnEntityAndRepresentation) {
    GameEntity e;
    FakeRep* rep = new FakeRep;
    e.SetPhysRep(rep);
    const Vec4_t start = {1, 2, 3, 1};
    // 0x1000000 + 5 is one full turn and 5 more, and it is stored as 5.
    const Orient3_t turn = {0x1000000 + 5, 6, 7}; // the 24 bits are kept
    e.SetInitialPosAndOrient(&start, &turn);
    const Vec4_t away = {50, 50, 50, 1};
    e.SetPos(&away);
    // Made inactive so that the reset also has to bring it back.
    e.SetActive(false);
    e.Reset();
    EXPECT_TRUE(e.IsActive());
    EXPECT_EQ(e.mPosition.vy, 2.0f);
    EXPECT_EQ(rep->pos.vz, 3.0f);
    EXPECT_EQ(e.mOrient.vx, 5);
    EXPECT_EQ(rep->orient.vz, 7);
}

TEST_F(GameEntityTest, ADeathSurfaceTakesABaseEntityOutUntilItsReset) {
    GameEntity e;
    e.Reset();
    const Vec3_t p = {0, 0, 0};
    // A null entity means that the contact is with a surface, given by the second argument.
    EXPECT_EQ(e.HandleCollision(nullptr, SURFACE_TYPE_WALL, 0.0f, p), 0);
    EXPECT_TRUE(e.IsActive());
    EXPECT_EQ(e.HandleCollision(nullptr, SURFACE_TYPE_DEATH_INSTANT, 0.0f, p), 1);
    EXPECT_FALSE(e.IsActive());
    // A later pass must not bring the entity back. Only Reset does.
    e.Process(1, GameEntity::PROCESS_PHYSICS);
    EXPECT_FALSE(e.IsActive());
    e.Reset();
    EXPECT_TRUE(e.IsActive());
}

TEST_F(GameEntityTest, DeletionLeavesTheManagerAndSurvivesItsAbsence) {
    auto* a = new LoggedEntity("a", GAME_ENTITY_FLAG_OBSTACLE);
    M().AddEntityToList(a);
    EXPECT_EQ(M().mObstacles.Size(), 1u);
    // The destructor itself takes the entity out of both the map and the obstacle list, so
    // deleting it leaves no stale pointer there.
    delete a;
    EXPECT_TRUE(M().mEntityMap.empty());
    EXPECT_EQ(M().mObstacles.Size(), 0u);
    auto* b = new LoggedEntity("b", GAME_ENTITY_FLAG_WIDE);
    M().AddEntityToList(b);
    // From here until a manager is made again, no entity may be constructed, as the check below
    // shows for builds with assertions.
    GameEntityManager::DestroyInstance();
    delete b; // no manager: nothing to leave
#ifdef TORVIK_ASSERTIONS
    // The statement runs in a child process, so the failed assertion does not end the test run.
    EXPECT_DEATH(GameEntity orphan, "assertion failed");
#endif
}

// ---------------------------------------------------------------- the manager

TEST_F(GameEntityTest, EveryPassRunsInIdOrder) {
    LoggedEntity a("A"), b("B"), c("C");
    // Added in the order C, A, B although their ids run A, B, C, so the expected order can only
    // come from the ids.
    M().AddEntityToList(&c);
    M().AddEntityToList(&a);
    M().AddEntityToList(&b);
    // The death pass is expected to call all three, so all three are put in the death state.
    a.m_bIsInDeathState = b.m_bIsInDeathState = c.m_bIsInDeathState = 1;
    // Discards what the set-up logged.
    Take();
    M().ProcessAll(1, GameEntity::PROCESS_BEHAVIOR);
    M().ProcessAll(3, GameEntity::PROCESS_CURVEANIMATION);
    M().ProcessDeathBehavior();
    M().ProcessPerViewport(1, 2);
    M().Render(1, 2);
    Log want;
    for (const char* pass : {"Process(%, 1, 3)", "Process(%, 3, 2)", "Death(%)", "PerViewport(%, 2)",
                             "LightBind()", "Render(%, 2)"})
        for (const char* n : {"A", "B", "C"}) {
            std::string s = pass;
            if (s == "LightBind()") {
                // The light binding is expected once for the whole pass, after the viewport passes
                // and before the first Render, so it is pushed for the first name only.
                if (*n == 'A') want.push_back(s);
                continue;
            }
            // Puts the entity's name in the marked place: "Process(%, 1, 3)" becomes "Process(B,
            // 1, 3)".
            s.replace(s.find('%'), 1, n);
            want.push_back(s);
        }
    EXPECT_EQ(Take(), want);
}

// The draw pass sets the state its entities draw in and leaves the one the
// frame expects, as the host's graphics state shows.
TEST_F(GameEntityTest, TheDrawPassSetsItsStateAndRestoresTheFrames) {
    struct Seen : LoggedEntity {
        Seen() : LoggedEntity("S") {}
        // Copies the state during the draw, because the pass changes it again before it returns.
        void Render(u32, u32) override { state = *GXHostGetState(); }
        GXHostState state = {};
    } e;
    M().AddEntityToList(&e);
    // These values differ from those checked below, so the pass cannot succeed by leaving the
    // state as it found it.
    GXSetCullMode(GX_CULL_BACK);
    GXSetNumTexGens(3);
    TMRenderSetBlendMode(TMRENDER_BLEND_ADD);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{10, 20, 30, 40});
    M().Render(1, 0);
    EXPECT_EQ(e.state.cullMode, GX_CULL_FRONT);
    EXPECT_EQ(e.state.blendMode, GX_BM_BLEND);
    EXPECT_EQ(e.state.blendSrc, GX_BL_SRCALPHA);
    EXPECT_EQ(e.state.blendDst, GX_BL_INVSRCALPHA);
    // White has replaced the 10, 20, 30, 40 set before the pass.
    const GXColor mat = e.state.chanMat[0];
    EXPECT_TRUE(mat.r == 255 && mat.g == 255 && mat.b == 255 && mat.a == 255);
    const GXHostState* after = GXHostGetState();
    EXPECT_EQ(after->cullMode, GX_CULL_NONE);
    EXPECT_EQ(after->blendMode, GX_BM_NONE);
    EXPECT_EQ(after->numTexGens, 1);
    M().RemoveEntityFromList(&e);
}

TEST_F(GameEntityTest, AddingTwiceListsAnObstacleTwiceAndRemovingTakesBoth) {
    LoggedEntity a("A", GAME_ENTITY_FLAG_OBSTACLE), plain("P");
    M().AddEntityToList(&a);
    M().AddEntityToList(&a);
    M().AddEntityToList(&plain);
    M().AddEntityToList(nullptr);
    // The map is keyed and keeps one entry for A, which makes 2 with the plain entity. The
    // obstacle list appends each time and holds A twice.
    EXPECT_EQ(M().mEntityMap.size(), 2u);
    EXPECT_EQ(M().mObstacles.Size(), 2u);
    M().RemoveEntityFromList(&a);
    // Removing an entity that is no longer listed, or null, does nothing.
    M().RemoveEntityFromList(&a);
    M().RemoveEntityFromList(nullptr);
    EXPECT_EQ(M().mEntityMap.size(), 1u);
    EXPECT_EQ(M().mObstacles.Size(), 0u);
}

TEST_F(GameEntityTest, ResetAllAndShutdownAllDeleteOnlyWhatIsNotPermanent) {
    for (bool shutdown : {false, true}) {
        SCOPED_TRACE(shutdown);
        LoggedEntity kept("kept", GAME_ENTITY_FLAG_OBSTACLE);
        // On the heap because the manager deletes it. The kept entity lives on the stack and must
        // not be deleted by the manager.
        auto* thrown = new LoggedEntity("thrown", GAME_ENTITY_FLAG_OBSTACLE);
        thrown->mIsPermanent = 0;
        // Whoever deletes an entity deletes its render object first.
        thrown->SetRenderObj(new LoggedRenderObject("thrown's model"));
        M().AddEntityToList(&kept);
        M().AddEntityToList(thrown);
        Take();
        if (shutdown) {
            // Shutdown resets nothing, so the log ends with the deletions.
            M().ShutdownAll();
            EXPECT_EQ(Take(), (Log{"~thrown's model", "~thrown"}));
            EXPECT_TRUE(M().mEntityMap.empty());
            EXPECT_EQ(M().mObstacles.Size(), 1u); // until its creator removes it
            // The obstacle list still points at this stack object, so it has to be taken out
            // before the scope ends.
            M().RemoveEntityFromList(&kept);
        } else {
            M().ResetAll();
            // Deletion comes before any reset, and the deleted entity is not reset.
            EXPECT_EQ(Take(), (Log{"~thrown's model", "~thrown", "Reset(kept)"}));
            EXPECT_EQ(M().mEntityMap.size(), 1u);
            M().RemoveEntityFromList(&kept);
        }
    }
}

TEST_F(GameEntityTest, ClosestObstaclesNearestFirstWithinTheList) {
    LoggedEntity me("me"), near("near", GAME_ENTITY_FLAG_OBSTACLE), mid("mid", GAME_ENTITY_FLAG_WIDE),
        far("far", GAME_ENTITY_FLAG_OBSTACLE);
    // The distances from the origin are 1, 5 and 9, each on a different axis and one of them
    // negative.
    near.mPosition = Vec4_t{1, 0, 0, 1};
    mid.mPosition = Vec4_t{0, 5, 0, 1};
    far.mPosition = Vec4_t{0, 0, -9, 1};
    GameEntity* list[12];
    GameEntity marker;
    // Filling the array with a marker shows which slots are written.
    for (GameEntity*& e : list)
        e = &marker;
    M().GetClosestObstacles(&me, list, 12); // none listed: nothing written
    EXPECT_EQ(list[0], &marker);
    // Added farthest first, so the nearest-first result cannot come from the order of adding.
    M().AddEntityToList(&far);
    M().AddEntityToList(&near);
    M().AddEntityToList(&mid);
    // A limit of 0 writes nothing even though obstacles are listed.
    M().GetClosestObstacles(&me, list, 0);
    EXPECT_EQ(list[0], &marker);
    M().GetClosestObstacles(&me, list, 12);
    EXPECT_EQ(list[0], &near);
    EXPECT_EQ(list[1], &mid);
    EXPECT_EQ(list[2], &far);
    // Slots beyond the obstacles found are left as they were, so a caller has to initialise the
    // array before it reads all of it.
    for (s32 i = 3; i < 12; i++)
        EXPECT_EQ(list[i], &marker);
    M().RemoveEntityFromList(&near);
    M().RemoveEntityFromList(&mid);
    M().RemoveEntityFromList(&far);
}

TEST_F(GameEntityTest, TheObstacleListGrowsOnTheHeapPastFiftyKeepingItsOrder) {
    std::vector<std::unique_ptr<LoggedEntity>> es;
    // Ten more than the fifty that fit in place, which forces a single growth to a capacity of
    // 100.
    for (s32 i = 0; i < 60; i++) {
        es.push_back(std::make_unique<LoggedEntity>("o" + std::to_string(i), GAME_ENTITY_FLAG_OBSTACLE));
        M().AddEntityToList(es.back().get());
    }
    EXPECT_EQ(M().mObstacles.Size(), 60u);
    EXPECT_EQ(M().mObstacles.Capacity(), 100u);
    EXPECT_TRUE(M().mObstacles.OnHeap());
    for (u32 i = 0; i < 60; i++)
        EXPECT_EQ(M().mObstacles[i], es[i].get());
}

// ---------------------------------------------------------------- hazards

TEST_F(GameEntityTest, BoulderSpinsOutTheCarsItTouchesAndPassesThroughEverything) {
    Car_t* car = MakeCar(0);
    RecCarEntity carEntity("car");
    carEntity.mCar = car;
    BoulderEntity boulder;
    const Vec3_t p = {0, 0, 0};
    // A surface contact is not handled and returns 0, while a contact with an entity returns 1.
    EXPECT_EQ(boulder.HandleCollision(nullptr, 0, 0.0f, p), 0);
    EXPECT_EQ(boulder.HandleCollision(&carEntity, -1, 0.01f, p), 1);
    EXPECT_EQ(car->pPhysics->mMotionState, NORMAL); // no representation: no spin
    boulder.SetPhysRep(new FakeRep);
    // Sets the race clock, in milliseconds, from which the end of the spin is worked out.
    At(60000);
    EXPECT_EQ(boulder.HandleCollision(&carEntity, -1, 0.05f, p), 1);
    // The second touch comes at the same clock time as the first, and the two together give one
    // event.
    EXPECT_EQ(boulder.HandleCollision(&carEntity, -1, 0.01f, p), 1);
    EXPECT_EQ(LogOf("TriggerEvent"), Log{"TriggerEvent(car, 4, 0)"});
    EXPECT_TRUE(car->pPhysics->mIsSpinning);
    const u32 spunUntil = car->pPhysics->mSpinoutDoneTime;
    GameEntity other;
    EXPECT_EQ(boulder.HandleCollision(&other, -1, 0.01f, p), 1);

    // A car at rest against it is touched on every tick: that is one hit,
    // not a spin renewed for as long as the car stays (it cannot drive away
    // while spinning); a touch after a break, or on a new race's clock, is
    // a new hit.
    u32 ms = 60000;
    for (s32 tick = 0; tick < 600; tick++) {
        // 600 touches 17 ms apart last 10200 ms, far longer than the 1500 ms spin, so a rule that
        // only waited for the spin to end would have started another.
        At(ms += 17);
        boulder.HandleCollision(&carEntity, -1, 0.0f, p);
    }
    EXPECT_EQ(car->pPhysics->mSpinoutDoneTime, spunUntil);
    EXPECT_EQ(LogOf("TriggerEvent").size(), 1u);
    // The clock stands at 70200 after the loop. The first case leaves a gap of 200 ms, and the
    // second sets the clock back to 1000, earlier than the last touch, which must not be read as
    // continued contact.
    const struct {
        u32 at;
        const char* why;
    } hits[] = {{ms + 200, "after a break"}, {1000, "on a new race's clock"}};
    size_t n = 1;
    for (const auto& h : hits) {
        SCOPED_TRACE(h.why);
        At(h.at);
        boulder.HandleCollision(&carEntity, -1, 0.0f, p);
        // Each case adds exactly one event to those already logged.
        EXPECT_EQ(LogOf("TriggerEvent").size(), ++n);
        // The spin runs 1500 ms from the new touch, so a hit at 70400 ends at 71900.
        EXPECT_EQ(car->pPhysics->mSpinoutDoneTime, h.at + 1500);
    }
}

TEST_F(GameEntityTest, ConeHitsPushItAndCountOnceWithinATenth) {
    Car_t* car = MakeCar(0);
    RecCarEntity carEntity("car");
    carEntity.mCar = car;
    At(1000);
    ConeEntity cone;
    FakeRep* rep = new FakeRep;
    cone.SetPhysRep(rep);
    cone.Reset();
    // Set after Reset, which writes the starting pose into the representation and would undo it.
    rep->pos = Vec4_t{0, 10, 0, 1};
    const Vec3_t p = {0, 0, 0};
    At(1050);
    EXPECT_EQ(cone.HandleCollision(&carEntity, -1, 0.0f, p), 1);
    EXPECT_FLOAT_EQ(rep->vel.vy, 0.3f);
    EXPECT_FLOAT_EQ(rep->vel.vz, 0.4f);
    At(1100);
    EXPECT_EQ(cone.HandleCollision(&carEntity, -1, 0.0f, p), 1);
    // The push is added again at 1100 although that touch is not counted: 0.3 + 0.3 = 0.6.
    EXPECT_FLOAT_EQ(rep->vel.vy, 0.6f);
    EXPECT_EQ(car->pInfo->iNumConesHit, 1);
    // 1160 is 110 ms after the counted hit at 1050 but only 60 ms after the touch at 1100. It
    // counts, so the tenth of a second runs from the last counted hit and not from the last touch.
    At(1160);
    cone.HandleCollision(&carEntity, -1, 0.0f, p);
    EXPECT_EQ(car->pInfo->iNumConesHit, 2);
    // The same car is ignored when the contact's third argument is 0.02, where 0 was accepted.
    EXPECT_EQ(cone.HandleCollision(&carEntity, -1, 0.02f, p), 0);
    EXPECT_EQ(cone.HandleCollision(nullptr, SURFACE_TYPE_ROAD, 0.0f, p), 0);
    // The road is ignored, while a death surface takes the cone out until its next Reset.
    EXPECT_EQ(cone.HandleCollision(nullptr, SURFACE_TYPE_DEATH, 0.0f, p), 1);
    EXPECT_FALSE(cone.IsActive());
    cone.Reset();
    EXPECT_TRUE(cone.IsActive());
}

TEST_F(GameEntityTest, CrowdLoopRestartsAfterItStopsAndOnReset) {
    CrowdEntity crowd;
    // The callback reaches the crowd through the manager, so it has to be listed.
    M().AddEntityToList(&crowd);
    crowd.Reset();
    RD().soundHandle = 5;
    // Three passes run, but the loop starts once, since a stored handle other than -1 means it is
    // already playing.
    crowd.Process(1, GameEntity::PROCESS_PHYSICS);
    crowd.Process(1, GameEntity::PROCESS_BEHAVIOR);
    crowd.Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_EQ(crowd.mSoundID, 5);
    EXPECT_EQ(LogOf("NSndFXPositionalLoopStart").size(), 1u);
    ASSERT_EQ(RD().finishCallbacks.size(), 1u);
    RD().finishCallbacks[0].fn(RD().finishCallbacks[0].user); // stopped by itself
    EXPECT_EQ(crowd.mSoundID, -1);
    // The callback set the handle back to -1, which lets this pass start the loop again.
    crowd.Process(1, GameEntity::PROCESS_BEHAVIOR);
    EXPECT_EQ(LogOf("NSndFXPositionalLoopStart").size(), 2u);
    // Reset stops the playing loop by its handle and then forgets the handle.
    crowd.Reset();
    EXPECT_EQ(LogOf("NSndFXLoopStop"), Log{"NSndFXLoopStop(5)"});
    EXPECT_EQ(crowd.mSoundID, -1);
    M().RemoveEntityFromList(&crowd);
}

TEST_F(GameEntityTest, HelicopterSoundAndTankContacts) {
    {
        // The sound is set up by the constructor and shut down by the destructor, so the inner
        // scope makes both happen before the last check.
        HelicopterEntity copter;
        EXPECT_EQ(LogOf("NSndGameInitCopter"), Log{"NSndGameInitCopter()"});
    }
    EXPECT_EQ(LogOf("NSndGameShutdownCopter"), Log{"NSndGameShutdownCopter()"});
    TankEntity tank;
    GameEntity other;
    const Vec3_t p = {0, 0, 0};
    // The reverse of the boulder: the tank handles the surface contact and leaves the one with an
    // entity.
    EXPECT_EQ(tank.HandleCollision(nullptr, SURFACE_TYPE_ROAD, 0.0f, p), 1);
    EXPECT_EQ(tank.HandleCollision(&other, -1, 0.0f, p), 0);
}

} // namespace
} // namespace enttest
