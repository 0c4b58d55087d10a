// The native heads-up display's manager: every element of every local
// player, the HUD textures and the driver pictures. Layouts are built when
// a race event sets up its interface; the race flow runs the elements each
// frame and the race render draws them at the end of the frame.
#pragma once

#include "TMRender.h"
#include "Vector.h"
#include "gamemanager/GameManager.h"
#include "interface/HudElements/HEShared.h"
#include "types.h"

struct Car_t;
struct VptManagerStack_t;
class GameEntity;
class HETrackMap;

class HUDManager {
  public:
    static constexpr s32 kSlots = 22;
    static constexpr s32 kTextures = 107;
    static constexpr s32 kDrivers = 24;
    static constexpr s32 kWarningSlots = 5;

    HUDManager() = default;
    virtual ~HUDManager() {}

    static HUDManager* GetInstance();
    // Track id, the six files and the HUD textures; the track's map.
    void Init();
    // Deletes every element, unloads the HUD textures and closes the files.
    void Shutdown();
    // A car's driver pictures (picture, head, map head and one of four ads).
    static void LoadDriverTextures(Car_t* car);
    static void UnloadDriverTextures(Car_t* car);
    void UnloadDriverTexturesByTextureIndex(s32 textureIndex);
    // A player's layout for a race, best-lap, collection, timed collection
    // or showdown event.
    void SetupRaceLayout(PlayerIdE ePlayer);
    void SetupBestLapLayout(PlayerIdE ePlayer);
    void SetupCollectionLayout(PlayerIdE ePlayer);
    void SetupTimedCollectionLayout(PlayerIdE ePlayer);
    void SetupShowdownLayout(PlayerIdE ePlayer);
    void SetupDefaultLayout(PlayerIdE ePlayer, s32 iHUDHeight, s32 iHUDWidth, s32 iHUDPosX, s32 iHUDPosY);
    void AddBoostToHUD(PlayerIdE ePlayer, s32 iHUDHeight, s32 iHUDWidth, s32 iHUDPosX, s32 iHUDPosY);
    // Advances every element by the game time since the last call.
    void Run();
    // Draws the elements and flushes the 2D primitives.
    void Render();
    void Restart();
    void SetPostraceMode(PlayerIdE ePlayer, bool postraceMode);
    // First texture / palette of HUD texture id 0-106; null outside.
    TMTexture_t* GetTexture(s32 id);
    TMClut_t* GetPalette(s32 id);
    HECountdown* GetHUDCountdown();
    // A player's finishing message (place from 0); nothing without one.
    void DisplayWinMessage(PlayerIdE ePlayer, s8 place);
    void DisplayClearMessage(PlayerIdE ePlayer);
    // Every player's win message clears 4000 ms from now.
    static void DisplayClearWinMessages();
    // The ad of the user's driver bouncing over a player's view, and off.
    void ShowAds(s32 player, Car_t* user);
    void HideAds(s32 player);
    void FadeIn(PlayerIdE ePlayer);
    void FadeOut(PlayerIdE ePlayer);
    void FadeReset(PlayerIdE ePlayer);
    // A warning (kind 0 a rocket, 1 a free pass) about an entity closing in
    // on a player: the slot taken, -1 when none is free or the player is bad.
    s32 AddWarning(s32 player, s32 kind, GameEntity* entity);
    void RemoveWarning(s32 player, s32 slot);
    // A world point on the player's HUD; 0 (result untouched) when it is
    // behind the camera, near the sides or in the top 15% of the view.
    u8 FindHUDPosition(Vec2_t* pResult, PlayerIdE ePlayer, Vec4_t* worldPosition, Vec4_t* retClipVec);

    HUDElement* vElements[MAX_PLAYERS][kSlots] = {};
    s32 mTrackId = -1;
    void* textureFile = nullptr;
    void* driverFile = nullptr;
    void* headFile = nullptr;
    void* adFile = nullptr;
    void* trackMapFile = nullptr;
    void* trackMapHeadFile = nullptr;
    TMTexLib_t vTexLibs[kTextures] = {};
    TMTexLib_t vDriverTexLibs[kDrivers] = {};
    TMTexLib_t vDriverHeadTexLibs[kDrivers] = {};
    TMTexLib_t vAdTexLibs[kDrivers] = {};
    s32 chosenAd[kDrivers] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    TMTexLib_t vTrackMapHeadLibs[kDrivers] = {};
    TMTexLib_t vTrackMapLib = {};
    u8 bHideAll = 0;
    HEText* mPrimaryText[MAX_PLAYERS] = {};
    HECountdown* mCountdown = nullptr;
    HEWinMessage* mWinState = nullptr;
    HEGameEvents* mGameEvents[MAX_PLAYERS] = {};
    HEDriverTalk* mDriverTalk[MAX_PLAYERS] = {};
    HEAds* mAds[MAX_PLAYERS] = {};
    HEFade* mFade[MAX_PLAYERS] = {};
    HEWarning* mWarning[MAX_PLAYERS] = {};
    HETrackMap* mTrackMap = nullptr;
    u32 iLastTime = 0;
    VptManagerStack_t* mPlayerViewports[MAX_PLAYERS] = {};
    // Whether the map resource and each HUD texture resource are loaded.
    bool mTrackMapLoaded = false;
    bool mTexLoaded[kTextures] = {};

  private:
    // Driver d's picture, heads and chosen ad from the open files; and back.
    void LoadDriverLibs(s32 d);
    void UnloadDriverLibs(s32 d);
    void Add(PlayerIdE ePlayer, HUDElement* e);
    void ViewportRect(PlayerIdE ePlayer, s32* vh, s32* vw, s32* vx, s32* vy);
};
