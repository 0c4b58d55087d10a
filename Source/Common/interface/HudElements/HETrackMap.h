// The track map: the race track's picture with the start line and a head
// for every racing car, shared by all local players.
#pragma once

#include "Vector.h"
#include "interface/HudElements/HUDElement.h"

class HETrackMap : public HUDElement {
  public:
    // Reads the track's map frame from the track table.
    HETrackMap(s32 iNewMapWidth, s32 iNewMapHeight);
    void Run(PlayerIdE, u32) override {}
    void Render(PlayerIdE iPlayer) override;
    // A world point on the map, relative to its top-left corner; false when
    // the extents are missing or equal.
    bool MapPoint(f32 x, f32 y, Vec2_t* out) const;
    s32 Angle() const;

    Vec2_t vUpperLeftExtent = {-1, -1};
    Vec2_t vBottomRightExtent = {-1, -1};
    s32 iMapWidth = 0;
    s32 iMapHeight = 0;
    f32 fMapRotation = -1;
};

// Draw order of two cars on the map (never 0).
s32 _TrackMapComparator(void* a, void* b);
