// The player and AI engine sounds; the in-race frame calls these.
#pragma once

#include "types.h"

void NSndEngineInit(void);
void NSndEngineShutdown(void);
// Mute (1) or unmute (0) the players' and the AI cars' engine sounds.
void NSndEngineMute(u8 mute);
void NSndAIEngineMute(u8 mute);
// Resumes the players' engine sounds.
void NSndEngineResume(void);
// A listener's camera was cut.
void NSndEngineCameraChanged(void);
// True while the player engines are set up.
u8 NSndEngineIsInitialized(void);
// Updates each of the four player engines that has an event instance.
void NSndEngineUpdatePlayers(void);
// Sends pause_Engine to each player engine that has an event instance.
void NSndEngineSetPause(u8 paused);
void NSndAIEngineInit(void);
void NSndAIEngineShutdown(void);
// After a camera cut: the AI voice counts re-evaluated, the pack and car
// voices re-pointed.
void NSndAIEngineCameraCut(void);
void _NSndAIPackUpdate(void);
void _NSndAICarUpdate(void);
// The end of the AI frame: the ramp-frame count and the camera mark.
void NSndAIEngineFrameEnd(void);
