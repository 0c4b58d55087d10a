// The console half of the buffer transitions: each kind's set-up, and the
// per-frame timer that ends the running transition.
#pragma once

void LLTransitionInit(void);
void LLTransDraw(void);
void LLTransFadeInit(void);
void LLTransWipeLRInit(void);
void LLTransWipeRLInit(void);
void LLTransWipeTBInit(void);
void LLTransWipeBTInit(void);
void LLTransShrinkCenterInit(void);
void LLTransShrinkBLInit(void);
void LLTransShrinkBRInit(void);
void LLTransShrinkTRInit(void);
void LLTransShrinkTLInit(void);
void LLTransExpandCenterInit(void);
void LLTransExpandBLInit(void);
void LLTransExpandBRInit(void);
void LLTransExpandTRInit(void);
void LLTransExpandTLInit(void);

#include "Vector.h"
#include "types.h"

struct TMShader_T;

// A kind's boxes in unit-square coordinates (origin top left, y down): box 0
// is corners 0-3, box 1 (two-box kinds) corners 4-7, each clockwise from the
// top left; alpha at the start and at the end. Set up by each kind, drawn by
// nothing.
struct LLTransGeometry_t {
    Vec2_t Start[8];
    Vec2_t End[8];
    u8 NumBoxes;
    f32 StartAlpha, EndAlpha;
};
extern LLTransGeometry_t _LLTrans_Geometry;
extern f32 _LLTrans_fTime;
extern f32 _LLTrans_fIncrement;
extern TMShader_T* _LLTrans_pShader;
