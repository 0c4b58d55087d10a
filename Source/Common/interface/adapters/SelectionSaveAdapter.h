// The menus' last event and menu selections: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"
#include "types.h"

class SelectionSaveAdapter : public KytExtObject {
  public:
    SelectionSaveAdapter();
    const char* GetName() override;
    void Initialize() override;

    // Not saved to the profile: they live while the program runs.
    static s32 lastEventSelect;
    static s32 lastMainMenu;
};

extern SelectionSaveAdapter* selectionSaveAdapter;
