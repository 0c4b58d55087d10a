// Fixture movies and the fixture project shared by the host's tests.
#pragma once

#include <string>

// A movie with a solid shape (1), a bitmap (2, a 4 x 4 texture), a sound (3)
// and a frame action that traces "menu <name>".
std::string FixtureMovie(const std::string& name);
// UI_PROJ2.DAT with groups MENUS.DAT (Screens/menu, Screens/other), PRE.DAT
// (pre, stored preload 1 on group and movie), GONE.DAT (gone; its file is
// removed) and COLD.DAT (cold, stored preload 2, never loaded); made once.
void MakeFixtureProject();

// IMAGES.DAT: two texture-material resources (8 x 8 red, 4 x 4 blue).
void MakeImages();
// UIMOVIES.DAT: two raw movies of 32 x 16 (3 and 1 frame pairs).
void MakeFmvLibrary();
