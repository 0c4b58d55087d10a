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
