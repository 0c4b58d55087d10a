// The character instance holder: the script value of one placed character.
#pragma once

#include "Kyt/KytValue.h"
#include "Kyt/KytRenderingContext.h"

class KytCharacterInst;
class KytNativeHash;

class KytCIH : public KytValueGC {
  public:
    // The instance data's member table; null for a level placeholder, a
    // holder without instance data and a display-list head.
    KytNativeHash* getNativeHash();

    ZoStringC mMyName;
    KytMatrix matrix;
    KytCXForm cxform;
    KytCIH* pParent;
    KytCharacterInst* pData;
    KytCIH* pPrev;
    KytCIH* pNext;
    u32 mnUnusedDepthBits : 1;
    u32 nCreatedOnFrame : 14;
    s32 nDepth : 17; // depth + 16384
    u32 mnUnusedFlagBits : 10;
    u32 mbInCtor : 1;
    u32 mbIsVisible : 1;
    u32 mbIsZombie : 2;
    u32 mbHasClass : 1;
    u32 mbASChange : 1;
    u32 nZombieCounter : 16;
    float* fRot;
};

inline KytCIH* KytValue::c_cih(bool) {
    return static_cast<KytCIH*>(this);
}
