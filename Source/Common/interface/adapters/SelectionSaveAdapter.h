// The menus' last event and menu selections: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class SelectionSaveAdapter : public KytExtObject {
  public:
    SelectionSaveAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern SelectionSaveAdapter* selectionSaveAdapter;
