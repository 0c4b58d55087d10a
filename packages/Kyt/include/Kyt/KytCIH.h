// The character instance holder: the script value of one placed character.
#pragma once

#include "Kyt/KytValue.h"
#include "Kyt/KytRenderingContext.h"

class KytCharacterInst;
class KytNativeHash;

// Script-visible placement properties of a holder: _x, _y, _xscale,
// _yscale, _width, _height, _rotation, _alpha, the red, green and blue colour
// offsets (x 255) and _visible.
enum KytProceduralProperty {
    KytProceduralProperty_X = 0,
    KytProceduralProperty_Y = 1,
    KytProceduralProperty_XScale = 2,
    KytProceduralProperty_YScale = 3,
    KytProceduralProperty_Width = 4,
    KytProceduralProperty_Height = 5,
    KytProceduralProperty_Rotation = 6,
    KytProceduralProperty_Alpha = 7,
    KytProceduralProperty_RedOffset = 8,
    KytProceduralProperty_GreenOffset = 9,
    KytProceduralProperty_BlueOffset = 10,
    KytProceduralProperty_Visible = 11
};

class KytCIH : public KytValueGC {
  public:
    explicit KytCIH(KytVirtualFunctionTable_Indices eType)
        : KytValueGC(eType, CIH_ONLY), matrix{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
          cxform{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}, pParent(nullptr), pData(nullptr),
          pPrev(nullptr), pNext(nullptr), mnUnusedDepthBits(0), nCreatedOnFrame(0x3fff), nDepth(0),
          mnUnusedFlagBits(0), mbInCtor(0), mbIsVisible(1), mbIsZombie(0), mbHasClass(0), mbASChange(0),
          nZombieCounter(0), fRot(nullptr) {}

    // Drops the instance data (or makes a still referenced movie a zombie
    // when bAllowZombie is set).
    static void ClearCIH(KytCIH* pCIH, int bAllowZombie);
    // One tick of the holder's timeline and children.
    void tick();

    // The instance data's member table; null for a level placeholder, a
    // holder without instance data and a display-list head.
    KytNativeHash* getNativeHash();
    KytNativeHash* GetNativeHashVirtual() override;
    bool ContainsNativeHashVirtual() const override;
    // The movie-clip member table: clip properties and methods.
    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    bool objectMemberSet(KytValue* pContext, const ZoStringC* pName, KytValue* pValue) override;
    void RegisterReferences() override;
    // The first defined loaded movie or level placeholder from this holder up.
    KytCIH* getRootAnimation();
    // Moves the timeline to a frame (0-based).
    void jumpToFrame(int nTarget);
    // Reads and writes a placement property; bScript marks a script change
    // that timeline updates must keep (properties 0 to 7).
    float GetProceduralProperty(KytProceduralProperty eProperty);
    void setProceduralProperty(KytProceduralProperty eProperty, float fValue, bool bScript);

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
