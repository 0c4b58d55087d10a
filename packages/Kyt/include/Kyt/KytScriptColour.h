// The script Color: reads and writes the colour transform of one placed
// clip, text field or nested movie.
#pragma once

#include "Kyt/KytObject.h"

class KytCIH;

class KytScriptColour : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    // No target unless pTarget is a defined sprite, text or movie holder.
    explicit KytScriptColour(KytValue* pTarget);
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    void RegisterReferences() override;
    void DestroyGCPointers() override;

    static KytValue* setRGB(KytValue* pThis, int nArgs);
    static KytValue* getRGB(KytValue* pThis, int nArgs);
    static KytValue* getTransform(KytValue* pThis, int nArgs);
    static KytValue* setTransform(KytValue* pThis, int nArgs);

    static KytNativeFunction* psMethod_setRGB;
    static KytNativeFunction* psMethod_getRGB;
    static KytNativeFunction* psMethod_getTransform;
    static KytNativeFunction* psMethod_setTransform;

    KytCIH* pSprite;
};

inline KytScriptColour* KytValue::c_scriptcolour() {
    return static_cast<KytScriptColour*>(this);
}
