// The menus' championship series and events: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "V3DbStmt.h"
#include "types.h"

class ChampionshipAdapter : public KytExtObject {
  public:
    ChampionshipAdapter();
    const char* GetName() override;
    void Initialize() override;

    // The series rows, open between InitChampionshipInfo and
    // ShutdownChampionshipInfo; mNumSeries keeps its value after closing.
    static VDbExprCursor_t mDbCursor;
    static s32 mNumSeries;
    // The active series' introduction has been shown.
    static u8 mIntroDisplayed;
};

extern ChampionshipAdapter* championshipAdapter;
