/*
 * Replaces the sound engine's stream calls with functions that answer from g_Audio and record what
 * they were asked. A test sets results, time and latency there before the player calls in, then
 * reads back the counters, queued request and destroyed handles.
 */
#include "fake_audio.h"

#include "snd.h"
#include "sndstrm.h"

FakeAudio g_Audio;

void SNDplaysetdef(SNDPLAYOPTS* opts) {
    *opts = {};
}
s32 SNDSTRM_overheadtap(s32, s32) {
    return 256;
}
s32 SNDSTRM_createtap(STREAMHANDLE, const SNDPLAYOPTS*, s32, s32, void* memory, s32) {
    // Without memory the tap is refused with -1, whatever createResult holds.
    return memory ? g_Audio.createResult : -1;
}
s32 SNDSTRM_queuerequestid(s32, s32, s32 requestId) {
    g_Audio.queuedRequestId = requestId;
    return g_Audio.requestResult;
}
s32 SNDSTRM_destroy(s32 s) {
    g_Audio.destroyed.push_back(s);
    return 0;
}
s32 SNDSTRM_requeststatus(s32, SNDREQUESTSTATUS* status) {
    *status = {};
    status->state = 2;
    status->currenttime = g_Audio.currentTime;
    return 0;
}
s32 SNDPROFILE_outputlatency() {
    return g_Audio.latency;
}
void SNDSYS_entercritical() {
    g_Audio.criticalDepth++;
    g_Audio.criticalEntries++;
}
void SNDSYS_leavecritical() {
    g_Audio.criticalDepth--;
}
void SNDSYS_service() {
    g_Audio.services++;
}
