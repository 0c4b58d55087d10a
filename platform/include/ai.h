// Host layer of the audio output interface. Output is 32000 Hz stereo PCM16,
// one frame of 96 samples every 3 ms. Headless, frames are made on demand (see
// AXHostPump); in real-time mode an audio thread asks for one every 3 ms.
#pragma once

#include "types.h"

#include <string>
#include <vector>

constexpr u32 AI_SAMPLE_RATE = 32000;
constexpr u32 AI_FRAME_SAMPLES = 96;

// Called once per audio frame, on the audio thread in real-time mode.
typedef void (*AIDCallback)(void);

void AIInit(void* stack);
AIDCallback AIRegisterDMACallback(AIDCallback cb);
void AIStartDMA(void);
void AIStopDMA(void);
bool AIIsDMAStarted(void);
void AIReset(void);

// Host only: the sink for one frame of interleaved stereo samples. Heard only
// while DMA runs.
void AIHostSubmitFrame(const s16* stereo);
// Host only: real time starts an audio thread that calls the DMA callback
// every 3 ms; choose before the sound engine starts.
void AIHostSetRealTime(bool realTime);
bool AIHostIsRealTime(void);
// Host only: the sound card's mode. While on, real time takes its frames
// from the card's callback (AIHostCardFill) instead of the 3 ms thread; off,
// the thread runs again while real time is on. Set by the window.
void AIHostSetCard(bool card);
bool AIHostIsCard(void);
// Host only, the card's callback: fills n stereo samples, running the DMA
// callback once per 96 samples needed and keeping what a frame leaves over
// for the next call. Without a DMA callback or a heard frame: silence.
void AIHostCardFill(s16* stereo, u32 samples);
// Host only: whether anything keeps the mix (yes unless told). A program
// with no card, capture or file says so before its sound starts: the mixers
// then keep every voice's timing and skip the sums nobody hears.
void AIHostSetOutputKept(bool kept);
bool AIHostIsOutputKept(void);
// Host only: capture everything heard into memory, for tests.
void AIHostCaptureBegin(void);
std::vector<s16> AIHostCaptureEnd(void);
// Host only: write everything heard to a WAV file (PCM16, 32 kHz, stereo).
// A failed write stops the file and keeps the reason. With fromPowerOn the
// file holds 32000/60 frames for every video field from field 0: silence for
// the fields that passed before it opened and for every field the mixer does
// not play (before the sound engine starts and after it stops), up to the
// last field at close; the mixer's frames then sit within one audio frame of
// their field.
bool AIHostWavOpen(const char* path, std::string* why, bool fromPowerOn = false);
bool AIHostWavClose(std::string* why); // fixes the header; false on any failure
u64 AIHostWavFrames(void);             // stereo frames written so far
// Host only, from the field clock after each field: silence up to the field
// for a file opened fromPowerOn while the mixer does not play.
void AIHostWavField(u64 field);
