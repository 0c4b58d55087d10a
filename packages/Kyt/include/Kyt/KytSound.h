// The script Sound: a sound exported by name from the clip's movie, played by
// the host.
#pragma once

#include "Kyt/KytObject.h"

class KytCIH;
struct KytCharacter;

class KytSound : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    explicit KytSound(KytCIH* pClip);
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;

    static KytValue* attachSound(KytValue* pThis, int nArgs);
    static KytValue* start(KytValue* pThis, int nArgs);
    static KytValue* stop(KytValue* pThis, int nArgs);

    static KytNativeFunction* psMethod_attachSound;
    static KytNativeFunction* psMethod_start;
    static KytNativeFunction* psMethod_stop;

    KytCharacter* pParentAnim; // the movie that holds the clip's character
    void* zID;                 // the host's handle of the attached sound
    const char* szName;        // its export name (not owned)
};

inline KytSound* KytValue::c_sound() {
    return static_cast<KytSound*>(this);
}
