// Host layer of the console's settings: what the player chose in the
// console's own menus. The host reports an interlaced television, 4:3 unless
// set otherwise (torvik --aspect).
#pragma once

#include "types.h"

// 1 when progressive scan is switched on.
u8 SCGetProgressiveMode(void);
// 1 for 16:9, 0 for 4:3.
u8 SCGetAspectRatio(void);

// The console's language: 0 Japanese, 1 English, 2 German, 3 French,
// 4 Spanish, 5 Italian, 6 Dutch. English unless set.
enum : u8 {
    SC_LANG_JAPANESE = 0,
    SC_LANG_ENGLISH = 1,
    SC_LANG_GERMAN = 2,
    SC_LANG_FRENCH = 3,
    SC_LANG_SPANISH = 4,
    SC_LANG_ITALIAN = 5,
    SC_LANG_DUTCH = 6,
};
u8 SCGetLanguage(void);

// Host only: what the window's options or a test set in place of the
// console's menus (1 for progressive, 1 for 16:9).
void SCHostSetProgressiveMode(u8 on);
void SCHostSetAspectRatio(u8 wide);
void SCHostSetLanguage(u8 language);
