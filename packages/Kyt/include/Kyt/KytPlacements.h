// The placement rule the runtime refuses a movie by and the assembler
// checks its own output with: a character that places itself, directly or
// through others, would place copies of itself for ever when shown (a
// button's state places its records at once, a sprite's first frame its
// children). One reading of a place record and one walk, over the caller's
// view of the characters.
#pragma once

#include "Kyt/KytCharacter.h"
#include "types.h"

// Whether a place record puts a character on its depth: it names one, or it
// moves the one there (which, on an empty depth, places its character).
inline bool KytPlaceRecordPlaces(u32 eFlags) {
    return (eFlags & (KytPlaceObject_Move | KytPlaceObject_Character)) != 0;
}

// One character on the walk's path and where its list of placements stands
// (a sprite's frame and control, a button's record: the caller's to use).
struct KytPlacementStep {
    s32 nID;
    s32 nA, nB;
};

// A depth-first walk (white, grey on the path, black done) over characters
// 1 to nChars - 1, linear in the placements. places(id): whether the
// character places others (a button or a sprite); next(step): the next such
// character the step's character places, advancing the step, or -1 once it
// has no more. aColour holds nChars bytes, aPath nChars steps. Answers the
// character placed again, with aPath[0, *pnDepth) the path whose last step
// places it; 0 when no character places itself.
template <class Places, class Next>
s32 KytPlacementCycle(s32 nChars, Places places, Next next, u8* aColour, KytPlacementStep* aPath,
                      u32* pnDepth) {
    for (s32 i = 0; i < nChars; ++i)
        aColour[i] = 0;
    for (s32 nRoot = 1; nRoot < nChars; ++nRoot) {
        if (!places(nRoot) || aColour[nRoot]) continue;
        u32 nDepth = 0;
        aPath[nDepth++] = {nRoot, 0, 0};
        aColour[nRoot] = 1;
        while (nDepth > 0) {
            KytPlacementStep& s = aPath[nDepth - 1];
            const s32 t = next(s);
            if (t < 0) {
                aColour[s.nID] = 2;
                --nDepth;
            } else if (aColour[t] == 1) {
                *pnDepth = nDepth;
                return t;
            } else if (aColour[t] == 0) {
                aColour[t] = 1;
                aPath[nDepth++] = {t, 0, 0};
            }
        }
    }
    *pnDepth = 0;
    return 0;
}
