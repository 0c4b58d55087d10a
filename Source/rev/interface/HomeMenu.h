// The home-button menu wrapper: opens the console's menu over the game,
// freezing game time, game sound, rumble and the interface movie runtime
// while it shows, feeds it the four controllers each frame, draws it and
// carries out the choice (back to the game, reset, the console menu).
#pragma once

#include "hbm.h"
#include "kpad.h"
#include "types.h"

class HomeMenu {
  public:
    static HomeMenu* sInstance;
    static void CreateInstance();
    static void DestroyInstance();
    static HomeMenu* GetInstance() { return sInstance; }

    // Opens the menu: nothing while it is disabled or open, while the main
    // group has a stage change queued, or when its data cannot be loaded.
    void DisplayHomeMenu();
    // Allows or forbids the menu; answers the previous setting.
    u8 EnableHomeMenu(u8 enable);
    // Per frame while shown: draws the menu and acts on its result.
    void DrawHomeMenu();
    // Closes the menu and puts back what opening it paused.
    void HideHomeMenu();
    // Whether the menu is showing.
    static u8 IsActive();

    // Opens the menu's file and loads its layout, speaker sounds,
    // configuration and messages into the set-up record, with the work
    // block; false (nothing kept) when any is refused.
    bool InitHomeButtonInfo();
    // Frees the work block and closes the file (which frees what it loaded).
    void ReleaseHomeButtonInfo();
    // One controller's latest sample and cursor.
    void UpdateStatusForController(s32 chan);

    void* mResFile = nullptr;
    HBMDataInfo mHbmInfo = {};
    u8 mIsActive = 0;
    u8 mIsEnabled = 0;
    void* mSoundData = nullptr;
    void* mSoundBuffer = nullptr;
    HBMControllerData mConData = {};
    KPADStatus mKpadStatus[4] = {};
    s32 mPreviousStage = 0;
    u8 mAudioPreviouslyPaused = 0;
    u8 mPointerPreviouslyOn = 1;
};

// Moves the cursor by the classic controller's direction buttons (masked with
// 0xC003): 1 when it moved.
u8 calcDigitalCursorPos(u32 buttons, Vec2* pos);
// The library's sound callback: nothing to do, 0.
s32 SoundCallback(s32 evt, s32 num);
