// The HUD tests' fixture: a scripted field of cars, fake HUD textures of
// known sizes, the game clock stepped by hand and the recorded primitives.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cars/car.h"
#include "hudstate.h"
#include "interface/HUDManager.h"

namespace hudt {

class Hud : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A fresh field of `players` local players among `racers` cars.
    void Field(s32 players, s32 racers = 12);
    // HUD texture id's size (every id starts 100 x 50).
    void Size(s32 id, u16 w, u16 h);
    void SetNow(u32 ms);
    // Runs the manager so that now - the last run is dt.
    void Step(u32 dt);
    // Primitives recorded since the last Clear.
    std::vector<Prim> Drawn() const { return Prims(); }
    void Clear() { Prims().clear(); }
    // The texture of HUD id (or driver head of driver d).
    TMTexture_t* Tex(s32 id);
    TMTexture_t* Head(s32 d);
    // The textured quads of HUD id among the recorded primitives.
    std::vector<Prim> Of(s32 id) const;
    // The HUD texture id of a recorded quad, -1 when not a HUD texture.
    s32 IdOf(const Prim& p) const;
    HUDManager* m = nullptr;
};

} // namespace hudt
