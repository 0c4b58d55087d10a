// The interface sound adapter: menu effects and driver speech on the
// players' streams.
#include "interface/adapters/UiSoundAdapter.h"

#include "interface/adapters/AdapterKit.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "sound/nsndstream.h"

using namespace AdapterKit;

namespace {

// Plays menu effects and driver speech for scripts and can cut that speech off. Effects are chosen
// through a small index table, while speech is routed by channel to a player's sound stream.
// StopAllDriverSounds purges those same streams, so it ends speech that PlayDriverSound started
// there.
KytValue* sMethod_Play(KytValue*, int n) {
    s32 sound;
    if (n != 1 || !Int(0, &sound)) return Undefined();
    static const u16 kPatches[] = {21, 18, 17, 16, 28};
    // Sounds 0 to 4 pick a patch from the table and anything else plays patch 20: sound 3 plays
    // 16, sound 7 plays 20.
    NSndPlayMenuFX(InRange(sound, 5) ? kPatches[sound] : 20);
    return Undefined();
}

// A negative channel speaks on player channel 0; a channel past the four
// player streams has no stream and plays nothing.
KytValue* sMethod_PlayDriverSound(KytValue*, int n) {
    s32 channel, driver, mood;
    if (n != 3 || !Int(0, &channel) || !Int(1, &driver) || !Int(2, &mood)) return Undefined();
    // Moods other than 1, 2 and 3 keep this selection speech, so an unknown mood still says
    // something.
    NSndFXDriverSpeechE kind = NSNDFX_DRIVERSPEECH_FE_SELECT;
    switch (mood) {
    case 1:
        kind = NSNDFX_DRIVERSPEECH_ANGRY;
        break;
    case 2:
        kind = NSNDFX_DRIVERSPEECH_HAPPY;
        break;
    case 3:
        kind = NSNDFX_DRIVERSPEECH_SAD;
        break;
    default:
        break;
    }
    if (channel < 0)
        NSndFXPlayDriverSpeech(driver, kind, false);
    else if (channel < kPlayers)
        NSndFXPlayDriverSpeechOnPlayerChannel(driver, kind, channel, false);
    return Undefined();
}

KytValue* sMethod_StopAllDriverSounds(KytValue*, int) {
    // A channel may have no stream, so each is tested before it is purged.
    for (s32 channel = 0; channel < kPlayers; ++channel)
        if (PhysicalSoundStreamC* s = NSndStreamGetPlayerStream(channel)) s->Purge();
    return Undefined();
}

#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {M(Play), M(PlayDriverSound), M(StopAllDriverSounds)};
#undef M

} // namespace

UiSoundAdapter::UiSoundAdapter() : KytExtObject(3) {}

const char* UiSoundAdapter::GetName() {
    return "UiSoundAdapter";
}

void UiSoundAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
