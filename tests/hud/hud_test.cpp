// The HUD manager and its elements over the recording 2D layer: layouts,
// the frame's run and draw orders, and each element's timings and places.
#include <cstring>
#include <typeindex>

#include "entities/gameentity.h"
#include "interface/BoostIndicator.h"
#include "interface/HudElements/HEBoostItems.h"
#include "interface/HudElements/HEEventTypes.h"
#include "interface/HudElements/HERaceStatus.h"
#include "interface/HudElements/HETeam.h"
#include "interface/HudElements/HETrackMap.h"
#include "race/BestLapEvent.h"
#include "race/CollectionEvent.h"
#include "race/EventManager.h"
#include "support.h"
#include "vptmanager.h"

namespace hudt {
// Project writes the projcamMat of these stacks directly, so a test knows beforehand where a world
// point lands in a viewport.
extern VptManagerStack_t g_stacks[4];
}

namespace {

using namespace hudt;

// An event whose answers the test sets through its two fields. It gives no comparator, so a test
// that needs a car's place writes it into the scripted state, as in S().car[0].place.
class ScriptEvent : public BaseEvent {
  public:
    CarPlaceCompareT GetComparator() override { return nullptr; }
    u8 IsWinner(Car_t*) override { return winner; }
    f32 GetTimeLimit() override { return limit; }
    // A winner by default. The win message test sets 0 and then expects picture 20 in place of 17.
    u8 winner = 1;
    // In seconds: 90 is shown as "1:30.00" by the timed collection text and 45 as "45.00" by the
    // collection text.
    f32 limit = 0;
};

// The fixture joins a scripted event to the manager under test. The usual order is Field for the
// number of players, Layout for the event type, Project if the test needs world points, then Step
// to run time and Render to record what is drawn. Clear separates one recorded frame from the
// next, so that indexes into Drawn start at the frame being checked.
class HudTest : public Hud {
  protected:
    // Makes the fixture's own event the current one by pointing the global event manager at a
    // member of this fixture, so the pointer is good only while the test object lives. A test of a
    // free function, such as HudTimeLeft, can call it without building a layout.
    void Event(EventTypeE type) {
        events.mEventType = type;
        events.mEvent[type] = &event;
        EventManager::sEventManagerInstance = &events;
    }
    // Every player's layout of the event type.
    void Layout(EventTypeE type) {
        // The event goes in before the layouts, so that whatever a Setup call asks of the event
        // manager already finds the new type.
        Event(type);
        // The number of players comes from the scripted state, so a test that wants another number
        // must call Field before Layout.
        for (s32 p = 0; p < S().players; p++) {
            const PlayerIdE id = PlayerIdE(p);
            switch (type) {
            case EVENTTYPE_BESTLAP:
                m->SetupBestLapLayout(id);
                break;
            case EVENTTYPE_COLLECTION:
                m->SetupCollectionLayout(id);
                break;
            case EVENTTYPE_TIMEDCOLLECTION:
                m->SetupTimedCollectionLayout(id);
                break;
            case EVENTTYPE_SHOWDOWN:
                m->SetupShowdownLayout(id);
                break;
            // A type without a case of its own gets the race layout.
            default:
                m->SetupRaceLayout(id);
                break;
            }
        }
    }
    // Returns the first slot whose dynamic type is exactly T, or null when the layout has none. A
    // class derived from T, such as a Rec, does not match. Empty slots are skipped first, because
    // typeid of a null element would throw.
    template <typename T> T* Find(s32 p) {
        for (HUDElement* e : m->vElements[p])
            if (e && typeid(*e) == typeid(T)) return static_cast<T*>(e);
        return nullptr;
    }
    // Identity projections: the world point (x, y, 0) lands at the
    // viewport's centre plus (x, -y) halves.
    void Project() {
        for (VptManagerStack_t& s : g_stacks) {
            std::memset(&s.projcamMat, 0, sizeof(s.projcamMat));
            // Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix, the rest having just
            // been zeroed.
            for (s32 i = 0; i < 4; i++)
                s.projcamMat.m[5 * i] = 1;
        }
        // FindHUDPosition refuses points until the manager has rendered once, so one frame is
        // drawn here and its records dropped.
        m->Render();
        Clear();
    }
    EventManager events;
    ScriptEvent event;
};

// ---------------------------------------------------------------- layouts

TEST_F(HudTest, SlotOrdersOfTheOnePlayerRaceAndShowdown) {
    // The expected order of the occupied slots. Empty slots are left out of the comparison below,
    // so it fixes the order of the elements and not their slot numbers.
    const std::vector<std::type_index> race = {typeid(HEItems),
                                               typeid(HEItemHitIndicator),
                                               typeid(HEMultiPlayerSplit),
                                               typeid(HEWrongWay),
                                               typeid(HEBoostBar),
                                               typeid(HEBoostIndicator),
                                               typeid(HELapTime),
                                               typeid(HEHeadBackdrops),
                                               typeid(HEPlayerPortrait),
                                               typeid(HEAllyPortrait),
                                               typeid(HEPosition),
                                               typeid(HEPositionAlly),
                                               typeid(HETeamIndicator),
                                               typeid(HEFlag),
                                               typeid(HELapInfo),
                                               typeid(HEFinalLap)};
    // The showdown has the race's elements without the first two, HEItems and HEItemHitIndicator,
    // and ends with HEShowdown.
    std::vector<std::type_index> showdown(race.begin() + 2, race.end());
    showdown.push_back(typeid(HEShowdown));
    for (auto [type, want] : {std::pair{EVENTTYPE_RACE, race}, std::pair{EVENTTYPE_SHOWDOWN, showdown}}) {
        Field(1);
        Layout(type);
        std::vector<std::type_index> got;
        for (HUDElement* e : m->vElements[0])
            if (e) got.push_back(typeid(*e));
        EXPECT_EQ(got, want) << type;
        EXPECT_NE(m->mWarning[0], nullptr);
        EXPECT_NE(m->mWinState, nullptr);
        // Ads and driver talk belong to the race layout and are absent from the showdown, while
        // both layouts have a warning element and a win state.
        EXPECT_EQ(m->mAds[0] != nullptr, type == EVENTTYPE_RACE);
        EXPECT_EQ(m->mDriverTalk[0] != nullptr, type == EVENTTYPE_RACE);
    }
}

// The map is 160 on a side, so 224 centres it in the 608-wide picture (304 - 80), and 148 centres
// it in the 456-high one (228 - 80). One and two players have it at the right instead, at 443.
TEST_F(HudTest, SplitScreenPlacesBarsTextMapAndFourthFade) {
    struct Row {
        s32 players;
        EventTypeE type;
        s32 mapX;
        const char* cam; // player 1's last text, null without
    } rows[] = {{1, EVENTTYPE_RACE, 443, nullptr},
                {2, EVENTTYPE_RACE, 443, nullptr},
                {3, EVENTTYPE_RACE, 224, "Rival Cam"},
                {3, EVENTTYPE_SHOWDOWN, 224, "Leader Cam"},
                {4, EVENTTYPE_RACE, 224, nullptr}};
    for (const Row& r : rows) {
        Field(r.players);
        Layout(r.type);
        ASSERT_NE(m->mTrackMap, nullptr);
        EXPECT_EQ(m->mTrackMap->iXPos, r.mapX);
        EXPECT_EQ(m->mTrackMap->iYPos, 148);
        // Only three players leave a quarter of the screen free, and there the camera's name
        // appears: x 456 is the middle of the right half, y 258 is 30 below the middle of the
        // screen.
        HEText* text = Find<HEText>(0);
        EXPECT_EQ(text != nullptr, r.cam != nullptr) << r.players;
        if (text && r.cam) {
            EXPECT_STREQ(text->myText, r.cam);
            EXPECT_EQ(text->iXPos, 456);
            EXPECT_EQ(text->iYPos, 258);
        }
        // The fourth fade exists from three players on, so it can cover the quarter that has no
        // player of its own.
        EXPECT_EQ(m->mFade[3] != nullptr, r.players >= 3);
        EXPECT_EQ(Find<HEBoostIndicator>(0) != nullptr, r.players < 3);
        if (r.players == 4) {
            // Left bars start 27 from the screen's edge and right bars 140 before the right edge,
            // at 468. The lower pair repeats the upper one 228 further down, 128 + 228 = 356.
            const s32 want[4][2] = {{27, 128}, {304 + 304 - 140, 128}, {27, 356}, {304 + 304 - 140, 356}};
            for (s32 p = 0; p < 4; p++) {
                HEBoostBar* bar = Find<HEBoostBar>(p);
                ASSERT_NE(bar, nullptr);
                EXPECT_EQ(bar->iXPos, want[p][0]) << p;
                EXPECT_EQ(bar->iYPos, want[p][1]) << p;
            }
        }
    }
}

// The race builds the layouts during the fly-through, whose one full-screen
// viewport the viewport manager answers for every player: each player's
// elements still go to its own quarter.
TEST_F(HudTest, LayoutsBuiltUnderTheFlyThroughTakeEachPlayersOwnViewport) {
    Field(4);
    // Puts the scripted viewport manager into its one-viewport state while the layouts are built.
    // The places are stored in the elements at that time, so the flag can be cleared before they
    // are checked.
    S().oneViewport = true;
    Layout(EVENTTYPE_RACE);
    S().oneViewport = false;
    // The lap figures stand 190 before the right edge and 10 below the top of the quarter. Taken
    // from one 608-wide view, the four would share x 418 and y 10.
    const s32 want[4][2] = {{304 - 190, 10}, {608 - 190, 10}, {304 - 190, 238}, {608 - 190, 238}};
    for (s32 p = 0; p < 4; p++) {
        HELapInfo* lap = Find<HELapInfo>(p);
        ASSERT_NE(lap, nullptr);
        EXPECT_EQ(lap->iXPos, want[p][0]) << p;
        EXPECT_EQ(lap->iYPos, want[p][1]) << p;
    }
}

TEST_F(HudTest, CollectionLayoutsHaveTheBestScoreWithFewerThanThreePlayers) {
    for (s32 players : {1, 2, 3}) {
        for (EventTypeE type : {EVENTTYPE_COLLECTION, EVENTTYPE_TIMEDCOLLECTION}) {
            Field(players);
            Layout(type);
            EXPECT_EQ(Find<HEBestScore>(0) != nullptr, players < 3) << players;
            // The cast gives both arms of the conditional one pointer type, which the two
            // unrelated element classes would not have by themselves.
            EXPECT_NE(type == EVENTTYPE_COLLECTION ? static_cast<HUDElement*>(Find<HECollection>(0))
                                                   : Find<HETimedCollection>(0),
                      nullptr);
            // Neither collection layout has a warning element or a win state, so AddWarning must
            // answer -1 there and the win message calls must do nothing.
            EXPECT_EQ(m->mWarning[0], nullptr);
            EXPECT_EQ(m->mWinState, nullptr);
        }
    }
}

// ---------------------------------------------------------------- frame

TEST_F(HudTest, HideAllDrawsOnlyFadesAndTimersRun) {
    Layout(EVENTTYPE_RACE);
    m->FadeOut(PLAYER_ID_ONE);
    m->bHideAll = 1;
    // The countdown is not drawn while everything is hidden, but its timer must still advance with
    // the fade, as the 250 checked below shows.
    m->GetHUDCountdown()->SetCount(3);
    Step(250);
    m->Render();
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].kind, 'c');
    EXPECT_EQ(Drawn()[0].pri, 0);
    EXPECT_EQ(Drawn()[0].colour >> 24, 127u); // 510 a second for 250 ms
    EXPECT_EQ(Drawn()[0].w, 608);
    EXPECT_EQ(m->GetHUDCountdown()->mAnimTimer, 250);
    EXPECT_EQ(Flushes() > 0, true);
    // Nothing drawn, nothing flushed.
    Field(1);
    Layout(EVENTTYPE_RACE);
    m->bHideAll = 1;
    // The count so far is kept, since the check is that a frame with no fade and everything hidden
    // adds no flush to it.
    const s32 flushes = Flushes();
    m->Render();
    EXPECT_TRUE(Drawn().empty());
    EXPECT_EQ(Flushes(), flushes);
}

// Elements that record their runs and draws, "run TAG PLAYER" and "draw TAG
// PLAYER", in place of the manager's own.
std::vector<std::string>& Calls() {
    static std::vector<std::string> c;
    return c;
}
// Derives from the real element, so a recorder fits the manager's typed members, and inherits its
// constructors. Run, Render and Restart only log, so bVisible keeps the value the test gave it
// instead of being changed by the element's own Run.
template <class E> struct Rec : E {
    using E::E;
    std::string tag;
    void Run(PlayerIdE p, u32) override { Calls().push_back("run " + tag + " " + std::to_string(p)); }
    void Render(PlayerIdE p) override { Calls().push_back("draw " + tag + " " + std::to_string(p)); }
    void Restart() override { Calls().push_back("restart " + tag); }
};
// Replaces an element in place: the member is taken by reference, the old object is deleted and a
// visible recorder stored. A null member is fine, since deleting null does nothing. Further
// arguments go to the element's constructor, as the map's two 160s do.
template <class E, class... A> void Tap(E*& member, const char* tag, A... args) {
    delete member;
    auto* r = new Rec<E>(args...);
    r->tag = tag;
    r->bVisible = 1;
    member = r;
}

// Swaps the manager's elements for recorders and compares the full call order of one frame, one
// draw and one restart. Three players are used because they bring in the fourth fade and the rule
// that draws the map last.
TEST_F(HudTest, RunRenderAndRestartOrdersOfAThreePlayerFrame) {
    Field(3);
    Layout(EVENTTYPE_RACE);
    Tap(m->mTrackMap, "map", 160, 160);
    Tap(m->mCountdown, "count");
    Tap(m->mWinState, "win");
    m->mWinState->bVisible = 0; // drawn whatever it says
    for (s32 p = 0; p < 3; p++) {
        Tap(m->mPrimaryText[p], "text");
        Tap(m->mGameEvents[p], "events");
        Tap(m->mDriverTalk[p], "talk");
        Tap(m->mAds[p], "ads");
        Tap(m->mWarning[p], "warn");
        Tap(m->mFade[p], "fade");
        // The slots are walked by reference so that the null is stored in the manager itself. With
        // only slots 0 and 1 filled again, the expected lists also show that empty slots are
        // passed over.
        for (HUDElement*& e : m->vElements[p]) {
            delete e;
            e = nullptr;
        }
        // HEText pointers let Tap build recorders of a concrete element. They are then put into
        // the manager's slots as plain HUDElement pointers.
        HEText* slot[2] = {};
        Tap(slot[0], "slot0");
        Tap(slot[1], "slot1");
        slot[1]->bVisible = 0; // runs, is not drawn
        m->vElements[p][0] = slot[0];
        m->vElements[p][1] = slot[1];
    }
    Tap(m->mFade[3], "fade");
    // Drops anything logged while the recorders were being put in.
    Calls().clear();
    Step(16);
    // The map runs first and once a frame, with -2 in place of a player. The countdown and the win
    // state are shared but run inside the player loop, so three times here. The fourth fade comes
    // after the last player.
    std::vector<std::string> want = {"run map -2"};
    for (const char* p : {"0", "1", "2"})
        for (const char* tag :
             {"text", "events", "talk", "ads", "warn", "count", "win", "slot0", "slot1", "fade"})
            want.push_back(std::string("run ") + tag + " " + p);
    want.push_back("run fade 3");
    EXPECT_EQ(Calls(), want);
    Calls().clear();
    m->Render();
    want.clear();
    // Within a player the win state is drawn before the slots and the other elements after them.
    // No draw of the countdown is expected here, where no count has been set on it, although it
    // ran above.
    for (const char* p : {"0", "1", "2"})
        for (const char* tag : {"win", "slot0", "text", "events", "talk", "ads", "warn"})
            want.push_back(std::string("draw ") + tag + " " + p);
    // The fades wait until the elements of all three players are drawn, so that they cover them.
    for (const char* p : {"0", "1", "2", "3"})
        want.push_back(std::string("draw fade ") + p);
    want.push_back("draw map -2"); // over the fades with more than one player
    EXPECT_EQ(Calls(), want);
    // Restart: every player's slots first, then each player's own elements,
    // then the shared ones and the fourth quadrant's fade.
    Calls().clear();
    m->Restart();
    // The hidden slot1 is restarted too, as bVisible decides about drawing only.
    want = {"restart slot0", "restart slot1", "restart slot0",
            "restart slot1", "restart slot0", "restart slot1"};
    for (s32 p = 0; p < 3; p++)
        for (const char* tag : {"text", "events", "talk", "ads", "fade", "warn"})
            want.push_back(std::string("restart ") + tag);
    for (const char* tag : {"count", "win", "map", "fade"})
        want.push_back(std::string("restart ") + tag);
    EXPECT_EQ(Calls(), want);
    // Post-race mode: player 1's ending also reaches the shared elements.
    m->SetPostraceMode(PLAYER_ID_TWO, true);
    // Player 2's ending reaches that player's own elements and stops there. The shared countdown
    // and map and the fourth fade stay in race mode.
    EXPECT_TRUE(m->mFade[1]->mPostraceMode && m->vElements[1][1]->mPostraceMode);
    EXPECT_FALSE(m->mCountdown->mPostraceMode || m->mFade[3]->mPostraceMode || m->mTrackMap->mPostraceMode);
    m->SetPostraceMode(PLAYER_ID_ONE, true);
    for (HUDElement* e : std::initializer_list<HUDElement*>{
             m->mPrimaryText[0], m->mGameEvents[0], m->mDriverTalk[0], m->mAds[0], m->mFade[0],
             m->mWarning[0], m->mCountdown, m->mWinState, m->mTrackMap, m->mFade[3]})
        EXPECT_TRUE(e->mPostraceMode);
}

// Finds the fade and the map in the recorded frame and compares their indexes: the lower index was
// drawn earlier and so lies beneath.
TEST_F(HudTest, TheOnePlayerMapLiesUnderTheFadesAndOverThemOtherwise) {
    for (s32 players : {1, 2}) {
        Field(players);
        Layout(EVENTTYPE_RACE);
        // The extents must differ, because a map with equal extents is not drawn at all.
        m->mTrackMap->vUpperLeftExtent = Vec2_t{-100, -100};
        m->mTrackMap->vBottomRightExtent = Vec2_t{100, 100};
        m->mTrackMap->fMapRotation = 0;
        m->FadeOut(PLAYER_ID_ONE);
        // After 100 ms at 510 a second the fade has an alpha of 51, enough for it to be drawn.
        Step(100);
        m->Render();
        s32 fade = -1, map = -1;
        for (size_t i = 0; i < Drawn().size(); i++) {
            // Both searches keep the first match. The fade is the 'c' record with priority 0, and
            // the map picture the 't' record with the colour 0x96ffffff.
            if (Drawn()[i].kind == 'c' && Drawn()[i].pri == 0 && fade < 0) fade = s32(i);
            if (Drawn()[i].kind == 't' && Drawn()[i].colour == 0x96ffffff && map < 0) map = s32(i);
        }
        ASSERT_GE(fade, 0);
        ASSERT_GE(map, 0);
        EXPECT_EQ(map < fade, players == 1) << players;
    }
}

// An accepted point lands at 304 + 304x and 228 - 228y, so (0.5, 0.5) gives 456, 114. The limits
// are uneven: a y of 0.75 is refused near the top, yet -1 is accepted on the bottom edge at 456.
TEST_F(HudTest, FindHUDPositionRefusals) {
    Layout(EVENTTYPE_RACE);
    Vec2_t at = {-1, -1};
    Vec4_t p = {0, 0, 0, 0};
    EXPECT_EQ(m->FindHUDPosition(&at, PLAYER_ID_ONE, &p, nullptr), 0); // before the first Render
    Project();
    struct Row {
        Vec4_t point;
        u8 accepted;
        f32 x, y;
    } rows[] = {{{0, 0, 0, 0}, 1, 304, 228}, {{0.5f, 0.5f, 0, 0}, 1, 456, 114}, {{0, 0.75f, 0, 0}, 0, 0, 0},
                {{0.95f, 0, 0, 0}, 0, 0, 0}, {{-0.95f, 0, 0, 0}, 0, 0, 0},      {{0, 0, -2, 0}, 0, 0, 0},
                {{0, -1, 0, 0}, 1, 304, 456}};
    for (const Row& r : rows) {
        at = {-1, -1};
        // The call gets a copy, since it sets the point's vw to 1 even when it refuses, which the
        // rows' vw of 0 makes visible.
        Vec4_t w = r.point;
        Vec4_t clip = {9, 9, 9, 9};
        EXPECT_EQ(m->FindHUDPosition(&at, PLAYER_ID_ONE, &w, &clip), r.accepted);
        EXPECT_EQ(w.vw, 1);
        if (r.accepted) {
            EXPECT_FLOAT_EQ(at.vx, r.x);
            EXPECT_FLOAT_EQ(at.vy, r.y);
        } else {
            EXPECT_EQ(at.vx, -1); // untouched
            // The clip position is filled in on a refusal too, unlike the screen position, so a
            // caller can still use where the point would have been.
            EXPECT_FLOAT_EQ(clip.vx, r.point.vx);
        }
    }
    // A good point is passed, so only the player index, one past the last, can cause the refusal.
    EXPECT_EQ(m->FindHUDPosition(&at, PlayerIdE(4), &rows[0].point, nullptr), 0);
}

// Looks for text at 304, 150 after a run and a draw, and expects the element to have stayed
// hidden.
TEST_F(HudTest, ThePrimaryTextIsNeverShown) {
    Layout(EVENTTYPE_RACE);
    ASSERT_NE(m->mPrimaryText[0], nullptr);
    Step(16);
    m->Render();
    for (const Prim& p : Drawn())
        EXPECT_FALSE(p.kind == 'x' && p.x == 304 && p.y == 150);
    EXPECT_EQ(m->mPrimaryText[0]->bVisible, 0);
}

// Restart takes the win state and the countdown back to -1, their idle value. Leaving post-race
// mode is a separate call, which brings the held items back into view.
TEST_F(HudTest, RestartAndPostraceMode) {
    Layout(EVENTTYPE_RACE);
    m->DisplayWinMessage(PLAYER_ID_ONE, 0);
    m->GetHUDCountdown()->SetCount(2);
    m->SetPostraceMode(PLAYER_ID_ONE, true);
    EXPECT_TRUE(m->mTrackMap->mPostraceMode);
    EXPECT_FALSE(Find<HEItems>(0)->IsVisible());
    EXPECT_TRUE(Find<HEFlag>(0)->IsVisible()); // kept after the race
    m->Restart();
    EXPECT_EQ(m->mWinState->mState[0], -1);
    EXPECT_EQ(m->mCountdown->mCountState, -1);
    m->SetPostraceMode(PLAYER_ID_ONE, false);
    EXPECT_TRUE(Find<HEItems>(0)->IsVisible());
}

// ---------------------------------------------------------------- ids and pictures

TEST_F(HudTest, IdsOutsideTheTablesAnswerNothing) {
    Layout(EVENTTYPE_RACE);
    EXPECT_EQ(m->GetTexture(-1), nullptr);
    EXPECT_EQ(m->GetTexture(107), nullptr);
    EXPECT_EQ(m->GetPalette(107), nullptr);
    // 106 is the last picture id and 107 the first one refused.
    EXPECT_NE(m->GetTexture(106), nullptr);
    EXPECT_EQ(m->AddWarning(4, 0, nullptr), -1);
    EXPECT_EQ(m->AddWarning(-1, 0, nullptr), -1);
    // Slots run from 0 to 4 and players from 0 to 3. The calls from here to the win message break
    // one of these limits and must simply return.
    m->RemoveWarning(0, 5);
    m->RemoveWarning(7, 0);
    m->FadeIn(PlayerIdE(9));
    m->ShowAds(-3, &cars[1]);
    m->DisplayWinMessage(PlayerIdE(5), 0);
    // Warning slots fill from the front, five of them.
    for (s32 i = 0; i < 5; i++)
        EXPECT_EQ(m->AddWarning(0, i % 2, nullptr), i);
    EXPECT_EQ(m->AddWarning(0, 0, nullptr), -1);
    // The kind of warning picks the picture: 0 gives 92 and 1 gives 93, which alternate through
    // the slots because the loop passed i % 2.
    EXPECT_EQ(m->mWarning[0]->mWarningSlots[0].iTextureId, 92);
    EXPECT_EQ(m->mWarning[0]->mWarningSlots[1].iTextureId, 93);
    m->RemoveWarning(0, 3);
    // The freed slot 3 is taken again before any other. Kind 5 has no picture, so the slot stores
    // -1 but still counts as used.
    EXPECT_EQ(m->AddWarning(0, 5, nullptr), 3);
    EXPECT_EQ(m->mWarning[0]->mWarningSlots[3].iTextureId, -1);
    // Layouts without their elements ignore the forwarding calls.
    Field(1);
    Layout(EVENTTYPE_COLLECTION);
    m->ShowAds(0, &cars[1]);
    m->HideAds(0);
    m->DisplayWinMessage(PLAYER_ID_ONE, 1);
    m->DisplayClearMessage(PLAYER_ID_ONE);
    HUDManager::DisplayClearWinMessages();
    EXPECT_EQ(m->AddWarning(0, 0, nullptr), -1);
}

// Loading picks one of four ads for the driver and remembers it in chosenAd. Unloading sets it
// back to -1 and empties the texture library, and that -1 is what makes a second unload harmless.
TEST_F(HudTest, DriverPicturesTakeTheirAdAndSkipDriversWithout) {
    S().nextRand = 6; // Rand32(4) = 2
    cars[3].carIndex = 3;
    HUDManager::LoadDriverTextures(&cars[3]);
    EXPECT_EQ(m->chosenAd[3], 2);
    HUDManager::UnloadDriverTextures(&cars[3]);
    EXPECT_EQ(m->chosenAd[3], -1);
    EXPECT_EQ(m->vDriverTexLibs[3].nTextures, 0);
    // Unloading again, with no ad chosen, unloads no ad.
    m->UnloadDriverTexturesByTextureIndex(3);
    EXPECT_EQ(m->chosenAd[3], -1);
    // Drivers outside 0-23 have no pictures and are left alone.
    S().car[5].driver = 200;
    HUDManager::LoadDriverTextures(&cars[5]);
    m->UnloadDriverTexturesByTextureIndex(200);
    m->UnloadDriverTexturesByTextureIndex(-1);
}

// ---------------------------------------------------------------- shared elements

TEST_F(HudTest, BoostPopUpsStepThroughTheirPicturesWithinTheWindow) {
    Layout(EVENTTYPE_RACE);
    Project();
    HEGameEvents* ev = m->mGameEvents[0];
    Vec4_t at = {0, 0, 0, 1};
    // The picture index steps 0, 1, 2, 3 while the boosts come 1000 ms apart, stays at 3 for the
    // fifth, and returns to 0 after the wait of 2700 ms.
    const s32 want[6] = {0, 1, 2, 3, 3, 0};
    const u32 gap[6] = {0, 1000, 1000, 1000, 1000, 2700};
    for (s32 i = 0; i < 6; i++) {
        Step(gap[i]);
        ev->TriggerEvent(PLAYER_ID_ONE, HUD_GAME_EVENT_BOOST, at);
        EXPECT_EQ(ev->events[1].xFactor, want[i]) << i;
    }
    // One player's view has its centre at 228, and the pop-up is raised 120 above the projected
    // point.
    EXPECT_FLOAT_EQ(ev->events[1].vPos.vy, 228 - 120);
    // A zone pop-up is switched off.
    ev->TriggerEvent(PLAYER_ID_ONE, HUD_GAME_EVENT_ZONE, at);
    EXPECT_EQ(ev->events[0].bIsActive, 0);
    // A point the HUD refuses (top of the view) pops nothing up.
    HEGameEvents fresh;
    Vec4_t high = {0, 0.9f, 0, 1};
    fresh.TriggerEvent(PLAYER_ID_ONE, HUD_GAME_EVENT_BOOST, high);
    EXPECT_EQ(fresh.events[1].bIsActive, 0);
    EXPECT_EQ(fresh.events[1].xFactor, -1);
    // It grows to 0.75 in 0.375 s and fades out by 1.1 s.
    Step(500);
    Clear();
    m->Render();
    const std::vector<Prim> q = Of(44);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].w, 75);
    // At 500 ms the growth is over, 0.75 of the 100-wide picture being 75, and the fade is part
    // way: 255 x 0.55 gives 140. The next 700 ms reach 1200, past the end at 1100.
    EXPECT_EQ(q[0].colour >> 24, u32(255 * 0.55f));
    Step(700);
    EXPECT_EQ(ev->events[1].bIsActive, 0);
}

TEST_F(HudTest, PopUpsWithThreeOrFourPlayersAreSmallerAndLower) {
    for (s32 players : {1, 2, 3}) {
        Field(players);
        Layout(EVENTTYPE_RACE);
        Project();
        Vec4_t at = {0, 0, 0, 1};
        m->mGameEvents[0]->TriggerEvent(PLAYER_ID_ONE, HUD_GAME_EVENT_BOOST, at);
        Step(375);
        Clear();
        m->Render();
        const std::vector<Prim> q = Of(44);
        ASSERT_EQ(q.size(), 1u);
        s32 vx, vy, vw, vh;
        hud::Viewport(0, &vx, &vy, &vw, &vh);
        // The raise shrinks with the view. The centres are 228, 114 and 114 for one, two and three
        // players, so the pop-up lands at y 108, 24 and 54.
        const f32 raise = players == 1 ? 120 : (players == 2 ? 90 : 60);
        EXPECT_FLOAT_EQ(m->mGameEvents[0]->events[1].vPos.vy, f32(vy + vh / 2) - raise) << players;
        EXPECT_EQ(q[0].w, players >= 3 ? 45 : 75) << players;
    }
}

// A line shows for 2000 ms from when it began: the dropped second line neither replaces the first
// nor extends it, so 1000 + 999 still shows it and one more ms ends it.
TEST_F(HudTest, DriverTalkDropsALineWhileOneShowsAndCutsLongOnes) {
    Layout(EVENTTYPE_RACE);
    HEDriverTalk* talk = m->mDriverTalk[0];
    talk->Talk(&cars[1], "first");
    Step(1000);
    talk->Talk(&cars[2], "second");
    EXPECT_STREQ(talk->sMessage, "first");
    Step(999);
    EXPECT_EQ(talk->pTalkingCar, &cars[1]);
    Step(1);
    EXPECT_EQ(talk->pTalkingCar, nullptr);
    EXPECT_EQ(talk->bVisible, 0);
    const std::string longLine(400, 'x');
    talk->Talk(&cars[1], longLine.c_str());
    EXPECT_EQ(std::strlen(talk->sMessage), 255u);
}

// A short line and the longest taunt (two lines), both held by their
// bubble: every quad inside the 608 x 456 picture, and the driver's badge
// right of the text, over none of it.
TEST_F(HudTest, DriverTalkLiesInsideThePictureWithTheBadgeBesideTheText) {
    Layout(EVENTTYPE_RACE);
    HEDriverTalk* talk = m->mDriverTalk[0];
    for (const char* line : {"Love tap.", "You help me boost\nand I'll help you boost!"}) {
        SCOPED_TRACE(line);
        // A line still showing would make the next one be dropped, so the talk is reset between
        // the two.
        talk->Restart();
        talk->Talk(&cars[1], line);
        Clear();
        talk->Render(PLAYER_ID_ONE);
        const std::vector<Prim> drawn = Drawn();
        ASSERT_EQ(drawn.size(), 3u);
        const Prim &bubble = drawn[0], &badge = drawn[1], &text = drawn[2];
        EXPECT_EQ(IdOf(bubble), 49);
        for (const Prim& q : {bubble, badge}) {
            EXPECT_GE(q.x, 0);
            EXPECT_GE(q.y, 0);
            EXPECT_LE(q.x + q.w, 608);
            EXPECT_LE(q.y + q.h, 456);
        }
        // The length counts both lines and the newline as one run, 42 characters or 420 units for
        // the long taunt, so the badge must clear more than the wider line alone.
        const f32 textRight = text.x + 10 * f32(std::strlen(line)); // the double's width
        EXPECT_LE(textRight, badge.x);
        EXPECT_GE(text.x, bubble.x);
        EXPECT_GE(badge.x + badge.w / 2, textRight);
        EXPECT_EQ(text.font, hud::kDemiFont);
    }
}

// The number grows from half size to its full 128 in 300 ms, holds until 600, then grows on while
// fading out by 940. At 700 it is 128 x 7/6 = 149 wide with an alpha of 255 x 240/340 = 180.
TEST_F(HudTest, CountdownNumberAndGoPicture) {
    Layout(EVENTTYPE_RACE);
    Size(16, 128, 128);
    Size(13, 256, 128);
    HECountdown* c = m->GetHUDCountdown();
    c->SetCount(3);
    struct Row {
        u32 at;
        s32 w;
        u32 alpha;
    } rows[] = {{0, 64, 255},    {150, 96, 255},  {300, 128, 255},
                {599, 128, 255}, {700, 149, 180}, {940, 200, 0}};
    u32 t = 0;
    for (const Row& r : rows) {
        // The rows give times since SetCount, so each step covers only the difference to the row
        // before.
        Step(r.at - t);
        t = r.at;
        Clear();
        m->Render();
        const std::vector<Prim> q = Of(16);
        ASSERT_EQ(q.size(), 1u) << r.at;
        EXPECT_EQ(q[0].w, r.w) << r.at;
        EXPECT_EQ(q[0].colour >> 24, r.alpha) << r.at;
        EXPECT_EQ(q[0].x, 304 - r.w / 2) << r.at;
    }
    c->SetCount(0);
    Clear();
    m->Render();
    ASSERT_EQ(Of(13).size(), 1u);
    EXPECT_EQ(Of(13)[0].colour >> 24, 255u);
    EXPECT_EQ(Of(13)[0].w, 256);
    // The go picture is centred, 228 less half its height of 128. It does not grow, but loses its
    // alpha evenly over 1000 ms and then sets the count state to -1.
    EXPECT_EQ(Of(13)[0].y, 164);
    Step(500);
    Clear();
    m->Render();
    EXPECT_EQ(Of(13)[0].colour >> 24, 127u);
    Step(500);
    Clear();
    m->Render();
    EXPECT_TRUE(Of(13).empty());
    EXPECT_EQ(c->mCountState, -1);
}

// The message rests at y 316, its lower edge 80 above the bottom of the screen. At 250 ms it is
// still 15 lower and half visible, and at 550 ms it has arrived.
TEST_F(HudTest, WinMessageSlidesUpOnceAndClearsLater) {
    Layout(EVENTTYPE_RACE);
    Size(17, 200, 60);
    m->DisplayWinMessage(PLAYER_ID_ONE, 0);
    Step(250);
    m->Render();
    ASSERT_EQ(Of(17).size(), 1u);
    EXPECT_EQ(Of(17)[0].y, 456 - 60 + 15 - 80);
    EXPECT_EQ(Of(17)[0].colour >> 24, 127u);
    Step(300);
    Clear();
    m->Render();
    EXPECT_EQ(Of(17)[0].y, 456 - 60 - 80);
    EXPECT_EQ(m->mWinState->mbHasAnimated[0], 1);
    // A loser's message is picture 20; a place outside 0-12 sets no animation.
    event.winner = 0;
    m->DisplayWinMessage(PLAYER_ID_ONE, 13);
    EXPECT_EQ(m->mWinState->mbIsAnimating[0], 0);
    Clear();
    m->Render();
    EXPECT_EQ(Of(20).size(), 1u);
    HUDManager::DisplayClearWinMessages();
    // Clearing is delayed: the state still holds the place 13 after exactly 4000 ms and turns to
    // -1 on the next one.
    Step(4000);
    EXPECT_EQ(m->mWinState->mState[0], 13);
    Step(1);
    EXPECT_EQ(m->mWinState->mState[0], -1);
}

// At 510 a second a fade takes 500 ms, so 600 is past its end. Fading out ends visible at 255 and
// keeps the screen dark, while fading in ends hidden at 0. In both cases mode 0 marks the fade as
// finished, and FadeReset reaches the clear state at once.
TEST_F(HudTest, FadesEndDarkOrClear) {
    Layout(EVENTTYPE_RACE);
    HEFade* f = m->mFade[0];
    m->FadeOut(PLAYER_ID_ONE);
    Step(600);
    EXPECT_EQ(f->fAlpha, 255);
    EXPECT_EQ(f->iMode, 0);
    EXPECT_EQ(f->bVisible, 1);
    m->FadeIn(PLAYER_ID_ONE);
    Step(600);
    EXPECT_EQ(f->fAlpha, 0);
    EXPECT_EQ(f->bVisible, 0);
    m->FadeOut(PLAYER_ID_ONE);
    Step(100);
    m->FadeReset(PLAYER_ID_ONE);
    EXPECT_EQ(f->fAlpha, 0);
    EXPECT_EQ(f->iMode, 0);
}

TEST_F(HudTest, AdBouncesFourPixelsAFrameWithinTheViewport) {
    Field(2);
    Layout(EVENTTYPE_RACE);
    m->ShowAds(1, &cars[0]);
    HEAds* ad = m->mAds[1];
    EXPECT_EQ(ad->iXPos, 0);
    // Player 2's view is the lower half of the screen, so the ad starts at that view's top left
    // corner.
    EXPECT_EQ(ad->iYPos, 228);
    Step(16);
    EXPECT_EQ(ad->iXPos, 4);
    EXPECT_EQ(ad->iYPos, 232);
    // 128 x 0.75 = 96 wide, 96 high in a 608 x 228 view: it turns at the bottom.
    for (s32 i = 0; i < 40; i++)
        Step(16);
    // The ad has 228 - 96 = 132 pixels to fall, 33 frames at 4 a frame, so after 41 frames it is
    // on its way up again.
    EXPECT_EQ(ad->iVertDirection, -1);
    EXPECT_NEAR(ad->fAlpha, 0.255f * 16 * 41, 0.01f); // 0.255 a millisecond
    m->HideAds(1);
    Step(1000);
    EXPECT_EQ(ad->bVisible, 0);
    EXPECT_EQ(ad->pUsingCar, nullptr);
}

// The nearest threat within 225 feet sets the beep's interval, 100 ms at the
// car to 400 ms at 225 feet; a farther one is drawn at the smallest size and
// makes no sound.
TEST_F(HudTest, WarningBeepsQuickenAsTheNearestThreatCloses) {
    GameEntityManager entities;
    GameEntityManager* const was = GameEntityManager::sInstance;
    // The manager on the stack stands in for the global one during the test, and the old pointer
    // goes back at the end because this object dies with the function.
    GameEntityManager::sInstance = &entities;
    struct Row {
        std::vector<f32> d; // feet behind the car, one threat each
        s32 gap;            // ms between beeps at 1 ms frames (interval + 1), 0 none
        f32 w;              // drawn width of the nearest (100 wide picture)
    } rows[] = {{{0}, 101, 187}, {{112.5f}, 250, 140}, {{225}, 401, 93},
                {{226}, 0, 93},  {{300, 0}, 101, 93},  {{224.9f, 400}, 399, 93}};
    for (const Row& r : rows) {
        Field(1);
        Layout(EVENTTYPE_RACE); // the last noise: now
        // The vector gets its full size at once, so the addresses handed to AddWarning stay valid
        // while the threats are in use.
        std::vector<GameEntity> threats(r.d.size());
        for (size_t i = 0; i < r.d.size(); i++) {
            threats[i].mPosition = Vec4_t{-r.d[i], 0, 0, 1};
            EXPECT_EQ(m->AddWarning(PLAYER_ID_ONE, 0, &threats[i]), s32(i));
        }
        std::vector<u32> at;
        for (u32 t = 1; t <= 1300; t++) {
            // A beep is noticed by the growth of the sound list within a single 1 ms step, which
            // gives its time exactly. The 1300 ms leave room for three beeps at the longest gap, 3
            // x 401 = 1203.
            const size_t n = S().sounds.size();
            Step(1);
            if (S().sounds.size() != n) at.push_back(t);
        }
        if (r.gap == 0) {
            EXPECT_TRUE(at.empty()) << r.d[0];
        } else {
            ASSERT_GE(at.size(), 3u) << r.d[0];
            EXPECT_EQ(at[0], u32(r.gap)) << r.d[0];
            for (size_t i = 1; i < at.size(); i++)
                EXPECT_EQ(at[i] - at[i - 1], u32(r.gap)) << r.d[0];
            EXPECT_EQ(S().sounds, std::vector<s32>(at.size(), 18)) << r.d[0];
        }
        Clear();
        m->mWarning[0]->Render(PLAYER_ID_ONE);
        const std::vector<Prim> q = Of(92);
        ASSERT_EQ(q.size(), r.d.size());
        // q[0] is the first threat added, which need not be the nearest. In the row {300, 0} it is
        // drawn 93 wide for its own 300 feet, while the threat at 0 sets the gap of 101.
        EXPECT_EQ(q[0].w, r.w) << r.d[0];
        // The slots are emptied while the threats still exist, and the second of silence after it
        // shows that no emptied slot keeps the beep going.
        for (size_t i = 0; i < r.d.size(); i++)
            m->RemoveWarning(PLAYER_ID_ONE, s32(i));
        const size_t n = S().sounds.size();
        Step(1000);
        EXPECT_EQ(S().sounds.size(), n) << "an emptied slot stays silent";
    }
    GameEntityManager::sInstance = was;
}

// The angle is in degrees against the direction (1, 0), with 90 straight ahead and 0 and 180 to
// the sides. A zero offset has no direction and must give 90. So must 1e-30, whose square
// underflows to zero in a float.
TEST_F(HudTest, ThreatAngleOfAZeroOffsetIsStraightAhead) {
    struct Row {
        f32 dx, dy, want;
    } rows[] = {{0, 0, 90}, {0, 5, 0}, {0, -5, 180}, {5, 0, 90}, {1e-30f, 0, 90}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(HudSideAngle(r.dx, r.dy, 1, 0), r.want) << r.dx << " " << r.dy;
}

// ---------------------------------------------------------------- track map

TEST_F(HudTest, TrackMapCornerQuarterTurnAndMissingExtents) {
    Layout(EVENTTYPE_RACE);
    HETrackMap* map = m->mTrackMap;
    // The extents span 1000 each way around the 160-wide map, and world y is negated before it is
    // placed. So (-500, 300) is the upper left corner, and a quarter turn moves that corner to the
    // upper right, 160, 0.
    map->vUpperLeftExtent = Vec2_t{-500, -300};
    map->vBottomRightExtent = Vec2_t{500, 700};
    map->fMapRotation = 0;
    Vec2_t at;
    ASSERT_TRUE(map->MapPoint(-500, 300, &at));
    EXPECT_NEAR(at.vx, 0, 1e-3);
    EXPECT_NEAR(at.vy, 0, 1e-3);
    map->fMapRotation = 90;
    ASSERT_TRUE(map->MapPoint(-500, 300, &at));
    EXPECT_NEAR(at.vx, 160, 1e-2);
    EXPECT_NEAR(at.vy, 0, 1e-2);
    // Heads: the player's over the AI's, 32 pixels left with one player.
    S().racers = 3;
    // Two heads are put on one spot, in the middle of the map, so that only the drawing order
    // decides which is on top.
    cars[1].pPhysObj->ObjPositionCopy = Vec4_t{0, -200, 0, 1};
    cars[0].pPhysObj->ObjPositionCopy = Vec4_t{0, -200, 0, 1};
    map->fMapRotation = 0;
    Clear();
    m->Render();
    std::vector<Prim> heads;
    for (const Prim& p : Drawn())
        if (p.kind == 't' && p.pri == -127 && (p.w == 35 || p.w == 28)) heads.push_back(p);
    // The player's head comes last, so over the others, and is 35 wide and opaque where the first
    // has the alpha 0xbf.
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(heads.back().w, 35);
    EXPECT_EQ(heads.back().colour, 0xffffffffu);
    EXPECT_EQ(heads.front().colour, 0xbfffffffu);
    EXPECT_EQ(heads.back().x, 443 + 80 - 16 - 32);
    // Equal extents draw no map at all.
    map->vBottomRightExtent = map->vUpperLeftExtent;
    Clear();
    m->Render();
    for (const Prim& p : Drawn())
        EXPECT_NE(p.colour, 0x96ffffffu);
    // Equal extents leave no span to scale by, so the point is refused as well.
    EXPECT_FALSE(map->MapPoint(0, 0, &at));
}

// Tries each pair of the twelve cars, a car with itself included, over allies, rivals and a slave,
// and expects both comparators to decide for one side.
TEST_F(HudTest, ComparatorsNeverAnswerZero) {
    Field(2);
    S().relation[0][4] = S().relation[4][0] = TEAM_RELATION_ALLIES;
    S().relation[0][5] = S().relation[5][0] = TEAM_RELATION_RIVALS;
    S().relation[0][6] = S().relation[6][0] = TEAM_RELATION_RIVALS;
    cars[7].pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE;
    // The comparators are passed only the two cars, so the player whose allies and rivals were
    // scripted above is given through this global.
    pCurrentPlayerCar = &cars[0];
    for (s32 a = 0; a < 12; a++)
        for (s32 b = 0; b < 12; b++) {
            Car_t* pa = &cars[a];
            Car_t* pb = &cars[b];
            EXPECT_NE(_TrackMapComparator(&pa, &pb), 0);
            EXPECT_NE(_TeamIndicatorComparator(&pa, &pb), 0);
        }
    Car_t* human = &cars[1];
    Car_t* ai = &cars[8];
    // A result of 1 sorts the first car later, which puts it on top in the map: people over AI
    // cars, and player 1 over player 2.
    EXPECT_EQ(_TrackMapComparator(&human, &ai), 1);
    Car_t* p0 = &cars[0];
    EXPECT_EQ(_TrackMapComparator(&p0, &human), 1); // player 1 (id 0) on top
    Car_t* ally = &cars[4];
    EXPECT_EQ(_TeamIndicatorComparator(&ally, &human), 1);
}

// ---------------------------------------------------------------- race status

TEST_F(HudTest, PlaceChangePulses) {
    Layout(EVENTTYPE_RACE);
    HEPosition* pos = Find<HEPosition>(0);
    S().car[0].place = 4; // 5th
    // The first draw only takes the place as it is. Places count from 0, and the picture id is the
    // place plus one.
    m->Render();
    S().car[0].place = 2; // 3rd: two places gained
    struct Row {
        u32 at;
        s32 id, w;
        u32 alpha;
    } rows[] = {
        {0, 5, 100, 255}, {125, 5, 125, 191}, {250, 5, 150, 127}, {375, 3, 125, 191}, {501, 3, 100, 255}};
    u32 t = 0;
    for (const Row& r : rows) {
        Step(r.at - t);
        t = r.at;
        Clear();
        pos->Render(PLAYER_ID_ONE);
        ASSERT_EQ(Drawn().size(), 1u);
        EXPECT_EQ(IdOf(Drawn()[0]), r.id) << r.at;
        EXPECT_EQ(Drawn()[0].w, r.w) << r.at;
        EXPECT_EQ(Drawn()[0].colour >> 24, r.alpha) << r.at;
    }
    // A lost place shrinks to half.
    S().car[0].place = 6;
    Clear();
    // This draw notices the change and starts the pulse, and the one after 250 ms shows its
    // turning point, half of the 100-wide picture.
    pos->Render(PLAYER_ID_ONE);
    Step(250);
    Clear();
    pos->Render(PLAYER_ID_ONE);
    EXPECT_EQ(Drawn()[0].w, 50);
}

// Laps 1 and 2 have the pictures 59 and 60, and lap 4 is written as text. The steps of 501 ms let
// one pulse end before the next change of lap.
TEST_F(HudTest, LapGraphicPulsesAndLapsPastTheThirdAreText) {
    S().laps = 5;
    Layout(EVENTTYPE_RACE);
    HELapInfo* lap = Find<HELapInfo>(0);
    lap->Render(PLAYER_ID_ONE);
    EXPECT_EQ(lap->mbUsingUpdateTimer, 0); // lap 1 never pulses
    EXPECT_EQ(IdOf(Drawn()[0]), 59);
    S().car[0].lap = 2;
    Clear();
    lap->Render(PLAYER_ID_ONE);
    EXPECT_EQ(lap->mbUsingUpdateTimer, 1);
    EXPECT_EQ(IdOf(Drawn()[0]), 60);
    Step(501);
    S().car[0].lap = 4;
    Clear();
    lap->Render(PLAYER_ID_ONE);
    bool text = false;
    for (const Prim& p : Drawn()) {
        EXPECT_NE(IdOf(p), 62); // never the lap-time box
        if (p.kind == 'x') text = p.text == "4";
    }
    EXPECT_TRUE(text);
    S().car[0].lap = 9; // beyond the last lap: the last lap's index
    Step(501);
    Clear();
    lap->Render(PLAYER_ID_ONE);
    // The index stays at 3 for lap 9 of 5 instead of running on with the lap.
    EXPECT_EQ(lap->miLapTextureToUse, 3);
}

TEST_F(HudTest, LapTimeWithSeveralPlayersOnlyInBestLapEvents) {
    for (EventTypeE type : {EVENTTYPE_RACE, EVENTTYPE_BESTLAP}) {
        Field(2);
        Layout(type);
        S().car[0].lapTime = 90;
        Clear();
        Find<HELapTime>(0)->Render(PLAYER_ID_ONE);
        EXPECT_EQ(Drawn().empty(), type == EVENTTYPE_RACE);
        if (!Drawn().empty()) {
            EXPECT_EQ(Drawn().back().text, "1:30.00");
            EXPECT_EQ(Drawn().back().font, "HudSans");
        }
    }
}

// The first draw sees the new best and starts the timer at 0. The rows agree with a blink of 250
// ms off and 250 ms on, and from 2001 the timer is -1 and the time stays lit.
TEST_F(HudTest, NewBestLapBlinksForTwoSeconds) {
    Field(2);
    Layout(EVENTTYPE_BESTLAP);
    BestLapEvent::mTimeToBeat = 999;
    HELapBest* best = Find<HELapBest>(0);
    S().car[0].fastest = 61.5f;
    best->Render(PLAYER_ID_ONE);
    EXPECT_EQ(best->mAnimTimer[0], 0);
    struct Row {
        u32 at, alpha;
    } rows[] = {{100, 0}, {300, 255}, {600, 0}, {1900, 255}, {2001, 255}};
    u32 t = 0;
    for (const Row& r : rows) {
        Step(r.at - t);
        t = r.at;
        Clear();
        best->Render(PLAYER_ID_ONE);
        EXPECT_EQ(Drawn().back().colour >> 24, r.alpha) << r.at;
        EXPECT_EQ(Drawn().back().text, "1:01.50");
    }
    EXPECT_EQ(best->mAnimTimer[0], -1);
}

// The banner starts on the step that finds the last lap, fades in over 400 ms, holds for 1200 and
// fades out over 400. The 5000 ms at the end show that staying on the last lap does not start it
// again.
TEST_F(HudTest, FinalLapBannerShowsOnceWithItsTimes) {
    S().laps = 1;
    Layout(EVENTTYPE_RACE);
    HEFinalLap* fl = Find<HEFinalLap>(0);
    Step(16); // a one-lap race reaches its last lap at once
    EXPECT_EQ(fl->isAnimating, 1);
    Step(200);
    EXPECT_FLOAT_EQ(fl->fAlpha, 0.5f);
    Step(200);
    EXPECT_FLOAT_EQ(fl->fAlpha, 1.0f);
    Step(1200);
    EXPECT_FLOAT_EQ(fl->fAlpha, 1.0f);
    Step(200);
    EXPECT_NEAR(fl->fAlpha, 0.5f, 1e-5);
    Step(200);
    EXPECT_EQ(fl->bVisible, 0);
    EXPECT_EQ(fl->isAnimating, 0);
    Step(5000);
    EXPECT_EQ(fl->isAnimating, 0);
}

TEST_F(HudTest, FlagsGreenYellowWhiteAndCheckered) {
    S().laps = 4;
    Layout(EVENTTYPE_RACE);
    HEFlag* flag = Find<HEFlag>(0);
    Step(16);
    EXPECT_EQ(flag->miCurrentState, 1);
    // A flag waves for 2000 ms.
    Step(2000);
    EXPECT_EQ(flag->mbIsAnimating, 1);
    Step(1);
    EXPECT_EQ(flag->mbIsAnimating, 0);
    Step(99);
    // Slowed by lightning on lap 2: yellow, again and again.
    S().car[0].lap = 2;
    cars[0].pItems->fLightningBoltEffect = 0.5f;
    Step(16);
    EXPECT_EQ(flag->miCurrentState, 2);
    // Lets the yellow flag finish, so that the next step finds no flag waving and the car still
    // slowed, and raises it again.
    Step(2100);
    Step(16);
    EXPECT_EQ(flag->miCurrentState, 2);
    // Lap 3 of four is not the last: no white flag.
    cars[0].pItems->fLightningBoltEffect = 1.0f;
    Step(2100);
    S().car[0].lap = 3;
    Step(16);
    EXPECT_EQ(flag->mbHasShownWhiteFlag, 0);
    S().car[0].lap = 4;
    Step(16);
    EXPECT_EQ(flag->miCurrentState, 3);
    // Finished: checkered, raised 125 pixels after the race.
    cars[0].pPlayerInfo->finished = 1;
    // The white flag has waved for only 16 ms, so the checkered one does not wait for it to end.
    Step(16);
    EXPECT_EQ(flag->miCurrentState, 4);
    m->SetPostraceMode(PLAYER_ID_ONE, true);
    Size(74, 100, 50);
    Size(75, 100, 50);
    Clear();
    flag->Render(PLAYER_ID_ONE);
    ASSERT_EQ(Drawn().size(), 1u);
    EXPECT_EQ(Drawn()[0].y, 228 - 125 - 25 - 35);
}

// The element of player 1 draws both bars for the whole screen. That of player 4 draws them too,
// but beyond 456 and 608, where nothing shows.
TEST_F(HudTest, SplitBarsOfOtherPlayersFallOffScreen) {
    Field(4);
    Layout(EVENTTYPE_RACE);
    Clear();
    Find<HEMultiPlayerSplit>(0)->Render(PLAYER_ID_ONE);
    ASSERT_EQ(Drawn().size(), 2u);
    EXPECT_EQ(Drawn()[0].y, 226);
    EXPECT_EQ(Drawn()[1].x, 304);
    Clear();
    Find<HEMultiPlayerSplit>(3)->Render(PLAYER_ID_FOUR);
    EXPECT_GT(Drawn()[0].y, 456);
    EXPECT_GT(Drawn()[1].x, 608);
}

TEST_F(HudTest, WrongWayOffsetComesFromTheWidth) {
    // Width and height differ so that the result tells them apart: the expected y of 50 rests on
    // the width of 200.
    Size(48, 200, 100);
    Layout(EVENTTYPE_RACE);
    cars[0].pPlayerInfo->isWrongWay = 1;
    HEWrongWay* w = Find<HEWrongWay>(0);
    Step(16);
    EXPECT_EQ(w->bVisible, 1);
    Clear();
    w->Render(PLAYER_ID_ONE);
    EXPECT_EQ(Drawn()[0].y, 100 - 50);
}

// ---------------------------------------------------------------- boost and items

TEST_F(HudTest, BoostBarSegmentsByCharge) {
    Size(65, 200, 48);
    Size(67, 8, 32);
    Layout(EVENTTYPE_RACE);
    HEBoostBar* bar = Find<HEBoostBar>(0);
    struct Row {
        f32 charge;
        u8 locked;
        std::vector<u32> colours; // of the segment bodies
    } rows[] = {{1.5f, 0, {0xff00ff00, 0xffffff00}},
                {3.01f, 0, {0xff00ff00, 0xff00ff00, 0xff00ff00}},
                {2.5f, 1, {0xffffffff, 0xffffffff, 0xffffffff}},
                {0.05f, 0, {}}};
    for (const Row& r : rows) {
        cars[0].pZoneInfo->fSlingshotChargeFromZone = r.charge;
        cars[0].pItems->bBoostPowerup = r.locked;
        Clear();
        bar->Render(PLAYER_ID_ONE);
        std::vector<u32> got;
        for (const Prim& p : Of(66))
            got.push_back(p.colour);
        EXPECT_EQ(got, r.colours) << r.charge;
    }
    cars[0].pZoneInfo->fSlingshotChargeFromZone = 1.5f;
    cars[0].pItems->bBoostPowerup = 0;
    Clear();
    bar->Render(PLAYER_ID_ONE);
    EXPECT_EQ(Of(66)[1].w, 27 - 8); // half of 54, less the cap
}

// The fade takes 250 ms each way, so 125 ms gives 127 both times. The 200 ms between them complete
// the fade-in before the draw that starts the fade-out.
TEST_F(HudTest, ZoneIndicatorFadesAndSlotsTwoToFourDrawNothing) {
    Layout(EVENTTYPE_RACE);
    HEBoostIndicator* ind = Find<HEBoostIndicator>(0);
    S().inAllyZone = true;
    BoostIndicator::SendConsumeMessage(PLAYER_ID_ONE);
    Step(16);
    Step(125);
    Clear();
    ind->Render(PLAYER_ID_ONE);
    ASSERT_EQ(Drawn().size(), 2u);
    EXPECT_EQ(IdOf(Drawn()[0]), 95);
    EXPECT_EQ(Drawn()[0].colour >> 24, 127u);
    EXPECT_EQ(IdOf(Drawn()[1]), 94);
    S().inAllyZone = false;
    Step(200);
    Clear();
    ind->Render(PLAYER_ID_ONE); // arms the fade-out
    Step(125);
    Clear();
    ind->Render(PLAYER_ID_ONE);
    EXPECT_EQ(Drawn()[0].colour >> 24, 127u);
    for (const Prim& p : Drawn())
        EXPECT_NE(IdOf(p), 0);
}

// A new item shows at its place inside the picture: faded in with one
// player, shown after 500 ms with more.
TEST_F(HudTest, HeldItemFadesInInsideThePictureAndChoosingShowsTwentyNine) {
    for (s32 players : {1, 2}) {
        Field(players);
        Layout(EVENTTYPE_RACE);
        HEItems* items = Find<HEItems>(0);
        S().car[0].textureOffset = -1;
        // The first draw meets the new item and starts its timing, so its alpha is 0 for either
        // number of players.
        items->Render(PLAYER_ID_ONE);
        EXPECT_EQ(IdOf(Drawn()[0]), 29);
        EXPECT_EQ(Drawn()[0].x, items->iXPos + 12);
        EXPECT_GE(Drawn()[0].x, 0);
        EXPECT_EQ(Drawn()[0].colour >> 24, 0u);
        if (players == 1) {
            Step(250);
            Clear();
            items->Render(PLAYER_ID_ONE);
            EXPECT_EQ(Drawn()[0].x, items->iXPos + 12);
            EXPECT_NEAR(f32(Drawn()[0].colour >> 24), 127.0f, 1.0f);
            Step(251);
        } else {
            Step(501);
        }
        Clear();
        items->Render(PLAYER_ID_ONE);
        EXPECT_EQ(Drawn()[0].x, items->iXPos + 12);
        EXPECT_EQ(Drawn()[0].colour >> 24, 255u);
    }
}

// Both cars have a shield, and the player is slowed by lightning as well, so the single shield and
// the absence of picture 29 show that the player's own effects are left out.
TEST_F(HudTest, EffectIconsByDistanceAndNoLightningOverOneself) {
    Layout(EVENTTYPE_RACE);
    Project();
    S().racers = 2;
    cars[0].pPhysObj->ObjPositionCopy = Vec4_t{0, 0, 0, 1};
    cars[1].pPhysObj->ObjPositionCopy = Vec4_t{0.05f, 0, 0, 1};
    cars[1].pItems->bShieldPowerup = 1;
    cars[0].pItems->bShieldPowerup = 1;
    cars[0].pItems->fLightningBoltEffect = 0.5f;
    Size(23, 40, 40);
    Clear();
    Find<HEItemHitIndicator>(0)->Render(PLAYER_ID_ONE);
    // Only the other car's shield: 1.5 times its size, 8.7 feet up.
    const std::vector<Prim> q = Of(23);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].w, 60);
    EXPECT_EQ(q[0].y, 228 - 60);
    for (const Prim& p : Drawn())
        EXPECT_NE(IdOf(p), 29);
}

// ---------------------------------------------------------------- team and portraits

TEST_F(HudTest, PortraitsOnlyWithOnePlayerAndNoAllyDrawsNothing) {
    // With one player the backdrop and the player's portrait are drawn, two pictures. The ally's
    // portrait and place add nothing until an ally is scripted below.
    for (s32 players : {1, 2}) {
        Field(players);
        Layout(EVENTTYPE_RACE);
        Clear();
        Find<HEHeadBackdrops>(0)->Render(PLAYER_ID_ONE);
        Find<HEPlayerPortrait>(0)->Render(PLAYER_ID_ONE);
        Find<HEAllyPortrait>(0)->Render(PLAYER_ID_ONE);
        Find<HEPositionAlly>(0)->Render(PLAYER_ID_ONE);
        EXPECT_EQ(Drawn().size(), players == 1 ? 2u : 0u) << players;
    }
    Field(1);
    S().relation[0][4] = S().relation[4][0] = TEAM_RELATION_ALLIES;
    Layout(EVENTTYPE_RACE);
    Clear();
    Find<HEAllyPortrait>(0)->Render(PLAYER_ID_ONE);
    Find<HEPositionAlly>(0)->Render(PLAYER_ID_ONE);
    ASSERT_EQ(Drawn().size(), 2u);
    EXPECT_EQ(Drawn()[0].tex, Head(4));
    EXPECT_EQ(IdOf(Drawn()[1]), 5); // the ally's place 5th
}

// Distance lowers the alpha: 255 at 10 feet, 127 at 110, 0 at 250. Nearness to a side lowers it
// further, from 127 to 12 at x 10, and at 195 feet there the result is still 10.
TEST_F(HudTest, OffScreenBadgeAlphas) {
    Layout(EVENTTYPE_RACE);
    HETeamIndicator* ti = Find<HETeamIndicator>(0);
    struct Row {
        f32 sx, d;
        u32 alpha;
    } rows[] = {{304, 10, 255}, {304, 110, 127}, {10, 110, 12}, {10, 195, 10}, {304, 250, 0}};
    for (const Row& r : rows) {
        cars[0].pPhysObj->ObjPositionCopy = Vec4_t{0, 0, 0, 1};
        cars[1].pPhysObj->ObjPositionCopy = Vec4_t{0, r.d, 0, 1};
        EXPECT_EQ(ti->_CalculateOOBIndicatorAlpha(Vec2_t{r.sx, 446}, 0, 608, &cars[0], &cars[1]), r.alpha)
            << r.d;
    }
}

// ---------------------------------------------------------------- event types

TEST_F(HudTest, EventTypeTexts) {
    struct Row {
        EventTypeE type;
        s32 players;
        const char* first;
        const char* second;
    } rows[] = {{EVENTTYPE_TIMEDCOLLECTION, 1, "0 ft", "1:30.00"},
                {EVENTTYPE_COLLECTION, 1, "45.00", "3 / 10"},
                {EVENTTYPE_SHOWDOWN, 1, "Score: -2", nullptr}};
    for (const Row& r : rows) {
        Field(r.players);
        event.limit = r.type == EVENTTYPE_TIMEDCOLLECTION ? 90.0f : 45.0f;
        S().car[0].items = 3;
        S().car[0].forced = 3;
        S().car[0].spinouts = 5;
        Layout(r.type);
        Clear();
        HUDElement* e = r.type == EVENTTYPE_COLLECTION ? static_cast<HUDElement*>(Find<HECollection>(0))
                        : r.type == EVENTTYPE_TIMEDCOLLECTION
                            ? static_cast<HUDElement*>(Find<HETimedCollection>(0))
                            : Find<HEShowdown>(0);
        e->Render(PLAYER_ID_ONE);
        std::vector<std::string> texts;
        for (const Prim& p : Drawn())
            if (p.kind == 'x') texts.push_back(p.text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts[0], r.first);
        if (r.second) {
            EXPECT_EQ(texts[1], r.second);
        }
        if (r.type == EVENTTYPE_COLLECTION) {
            // The anchor's y counts twice in the one-player boxes.
            EXPECT_EQ(Of(62)[0].y, 2 * e->iYPos - 13);
            EXPECT_EQ(Of(99)[0].y, 2 * e->iYPos + 17);
        }
    }
}

// The score stands clear of the lap numeral and its label, whatever the
// number of players (the sample pictures' sizes).
TEST_F(HudTest, ShowdownScoreClearOfTheLapFigures) {
    Size(59, 128, 64);
    Size(104, 64, 32);
    Size(97, 240, 24);
    Size(100, 200, 24);
    for (s32 players : {1, 2, 4}) {
        Field(players);
        Layout(EVENTTYPE_SHOWDOWN);
        for (s32 p = 0; p < players; p++) {
            Clear();
            Find<HELapInfo>(p)->Render(PlayerIdE(p));
            Find<HEShowdown>(p)->Render(PlayerIdE(p));
            // A copy is kept because score points into it while further records are looked up.
            const std::vector<Prim> drawn = Drawn();
            const Prim* score = nullptr;
            for (const Prim& q : drawn)
                if (q.kind == 'x' && q.text.rfind("Score: ", 0) == 0) score = &q;
            ASSERT_NE(score, nullptr) << players << " players, player " << p;
            // The height of the line is taken as 17 units times its vertical scale. The score
            // passes if it ends above or starts below each lap picture.
            const f32 top = score->y, bottom = score->y + 17 * score->sy;
            std::vector<Prim> lap = Of(59);
            const std::vector<Prim> label = Of(104);
            lap.insert(lap.end(), label.begin(), label.end());
            ASSERT_FALSE(lap.empty());
            for (const Prim& q : lap)
                EXPECT_TRUE(bottom <= q.y || top >= q.y + q.h)
                    << players << " players, player " << p << ": score at y " << top
                    << " over a lap picture at " << q.y << "-" << q.y + q.h;
        }
    }
}

TEST_F(HudTest, CollectionTimeRunsOutAndStopsAtTheFinish) {
    event.limit = 45;
    Event(EVENTTYPE_COLLECTION);
    // The start is in ticks, 60 a second. At 30 s the race has run for 20, leaving 25 of 45, and
    // at 90 s the time left stops at 0 instead of going negative.
    S().raceStart = 60 * 10; // 10 s
    SetNow(30000);
    EXPECT_FLOAT_EQ(HudTimeLeft(PLAYER_ID_ONE, true), 25);
    SetNow(90000);
    EXPECT_FLOAT_EQ(HudTimeLeft(PLAYER_ID_ONE, true), 0);
    S().car[0].finish = 40;
    // With the flag set, the finish at 40 s freezes the time left at 45 - 40 = 5. Without it the
    // clock runs on to 0.
    EXPECT_FLOAT_EQ(HudTimeLeft(PLAYER_ID_ONE, true), 5);
    EXPECT_FLOAT_EQ(HudTimeLeft(PLAYER_ID_ONE, false), 0);
}

TEST_F(HudTest, BestScoreRisesWithThePlayer) {
    CollectionEvent::mScoreToBeat = 1000;
    Layout(EVENTTYPE_TIMEDCOLLECTION);
    S().car[0].total = 1200;
    // The lap distance is set apart from the total, so the expected 1200 shows that the total is
    // what counts.
    S().car[0].lapDistance = 1300;
    Clear();
    Find<HEBestScore>(0)->Render(PLAYER_ID_ONE);
    EXPECT_EQ(Drawn().back().text, "1200 ft");
    S().car[0].total = 500;
    Clear();
    Find<HEBestScore>(0)->Render(PLAYER_ID_ONE);
    EXPECT_EQ(Drawn().back().text, "1000 ft");
    // The score to beat is static and would otherwise carry over into later tests.
    CollectionEvent::mScoreToBeat = 0;
}

} // namespace
