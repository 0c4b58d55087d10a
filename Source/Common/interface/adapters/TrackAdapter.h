// The menus' track names and order: a script object of the movie runtime.
#pragma once

#include "Kyt/KytExtObject.h"

class TrackAdapter : public KytExtObject {
  public:
    TrackAdapter();
    const char* GetName() override;
    void Initialize() override;
};

extern TrackAdapter* trackAdapter;
