// The HUD cards: a race layout per player count, from a scripted race state,
// drawn through the 2D layer into the host graphics processor over black and
// compared with golden images (TORVIK_UPDATE_GOLDEN=1 rewrites them).
#include <cstring>

#include "Font.h"
#include "GLib.h"
#include "Matrix.h"
#include "Mem.h"
#include "TMRender.h"
#include "Tex.h"
#include "V3Db.h"
#include "V3DbStmt.h"
#include "VDbExt.h"
#include "VDbIO.h"
#include "Viewport.h"
#include "db/dbutil.h"
#include "golden.h"
#include "gx.h"
#include "interface/HudElements/HETrackMap.h"
#include "race/EventManager.h"
#include "race/teammanager.h"
#include "support.h"
#include "../game/sampledb.h"
#include "terflib.h"
#include "vi.h"
#include "vptmanager.h"

namespace hudt {
extern VptManagerStack_t g_stacks[4];
}

namespace {

using namespace hudt;

constexpr u32 kW = 608, kH = 456;

class RaceEventDouble : public BaseEvent {
  public:
    CarPlaceCompareT GetComparator() override { return nullptr; }
    u8 IsWinner(Car_t*) override { return 1; }
};

class HudCard : public Hud {
  protected:
    static void SetUpTestSuite() {
        // The engine over the built disc: heaps, files, the game database,
        // video, graphics, the model renderer, fonts and matrix stacks.
        ASSERT_TRUE(terf::HostInit(GAME_DISC_DIR));
        terf::Bytes db;
        ASSERT_TRUE(terf::ReadFile(std::string(GAME_DISC_DIR) + "/torvik.db", &db));
        ASSERT_EQ(StartDbFromImage(db.data(), u32(db.size())), VDB_ERROR_NONE);
        VIInit();
        GlibInitBlock_t b{};
        b.LLGlibInfo.FifoSize = 0x200000;
        ASSERT_EQ(GlibInit(&b), 0u);
        TMRenderInit();
        ASSERT_EQ(TexInit(MEM_HEAP_HI, 1, 1), 0u);
        FontInitParms_t f{10, 1, 1, 640, 480};
        ASSERT_EQ(FontInit(&f), 0u);
        MatInit(2);
        MatNewStack(VptGetMatrixStack(), 16);
    }

    void TearDown() override {
        m->Shutdown();
        Hud::TearDown();
    }

    // Player p's car in place p + 1 on lap 2 of 3, a lap of 1:30.00 under
    // way, half a slingshot charge and held item k = p + 2; the other cars
    // strung across the map's frame; player 1's team-mate is car 4.
    void Race(s32 players) {
        m->Shutdown();
        Field(players);
        S().nextRand = 1;
        for (s32 i = 0; i < S().racers; i++) {
            HUDManager::LoadDriverTextures(&cars[i]);
            S().car[i].lap = 2;
            S().car[i].lapTime = 90.0f;
            S().car[i].fastest = 88.5f;
        }
        for (s32 p = 0; p < players; p++) {
            S().car[p].textureOffset = p + 2;
            cars[p].pZoneInfo->fSlingshotChargeFromZone = 1.5f;
        }
        S().relation[0][4] = S().relation[4][0] = TEAM_RELATION_ALLIES;
        m->Init();
        events.mEventType = EVENTTYPE_RACE;
        events.mEvent[EVENTTYPE_RACE] = &event;
        EventManager::sEventManagerInstance = &events;
        for (s32 p = 0; p < players; p++)
            m->SetupRaceLayout(PlayerIdE(p));
        const HETrackMap* map = m->mTrackMap;
        ASSERT_NE(map, nullptr);
        const Vec2_t ul = map->vUpperLeftExtent, br = map->vBottomRightExtent;
        for (s32 i = 0; i < S().racers; i++) {
            const f32 t = f32(i + 1) / f32(S().racers + 1);
            cars[i].pPhysObj->ObjPositionCopy =
                Vec4_t{ul.vx + (br.vx - ul.vx) * t, -(ul.vy + (br.vy - ul.vy) * t), 0, 1};
        }
        // Far projections: the off-screen badges stay at the edges.
        for (VptManagerStack_t& s : g_stacks) {
            std::memset(&s.projcamMat, 0, sizeof(s.projcamMat));
            for (s32 i = 0; i < 4; i++)
                s.projcamMat.m[5 * i] = 1;
        }
        // The first frame takes the places and laps; the lap's pulse and the
        // item's slide are over 600 ms later.
        Frame();
        Step(600);
    }

    void Frame() {
        GlibSetUpRender(60);
        GXSetViewport(0.0f, 0.0f, f32(kW), f32(kH), 0.0f, 1.0f);
        GXSetScissor(0, 0, kW, kH);
        FontResetRenderState();
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++)
                GXHostPokeColor(x, y, GXColor{0, 0, 0, 255});
        m->Render();
    }

    static std::vector<u8> Rgb() {
        std::vector<u8> rgb;
        rgb.reserve(size_t(kW) * kH * 3);
        for (u32 y = 0; y < kH; y++)
            for (u32 x = 0; x < kW; x++) {
                GXColor c{};
                GXHostPeekColor(x, y, &c);
                rgb.insert(rgb.end(), {c.r, c.g, c.b});
            }
        return rgb;
    }

    EventManager events;
    RaceEventDouble event;
};

TEST_F(HudCard, ARaceLayoutPerPlayerCount) {
    for (s32 players = 1; players <= 4; players++) {
        Race(players);
        Frame();
        // Something of the HUD shows in every player's viewport.
        const std::vector<u8> rgb = Rgb();
        for (s32 p = 0; p < players; p++) {
            const f32 qx = players < 3 ? 0.0f : f32(p % 2) * 0.5f, qy = players == 1   ? 0.0f
                                                                        : players == 2 ? f32(p) * 0.5f
                                                                                       : f32(p / 2) * 0.5f;
            const u32 x0 = u32(qx * kW), y0 = u32(qy * kH), x1 = x0 + (players < 3 ? kW : kW / 2),
                      y1 = y0 + (players == 1 ? kH : kH / 2);
            u32 lit = 0;
            for (u32 y = y0; y < y1; y++)
                for (u32 x = x0; x < x1; x++) {
                    const u8* c = &rgb[(size_t(y) * kW + x) * 3];
                    lit += (c[0] | c[1] | c[2]) != 0;
                }
            EXPECT_GT(lit, 500u) << players << " players, player " << p;
        }
        ExpectGolden(TORVIK_HUD_GOLDEN_DIR, TORVIK_HUD_OUT_DIR, "card_p" + std::to_string(players), rgb, kW,
                     kH);
    }
}

} // namespace
