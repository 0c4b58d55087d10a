// The character instance holder: the script value of one placed character.
#pragma once

#include "Kyt/KytValue.h"
#include "Kyt/KytRenderingContext.h"

class KytCharacterInst;
class KytCharacterSpriteInstBase;
class KytNativeHash;

// Clip-event bits (placement clip actions, member-hash handler masks,
// buttons and listeners).
enum KytClipEvent {
    KytClipEvent_Load = 0x1,
    KytClipEvent_EnterFrame = 0x2,
    KytClipEvent_Unload = 0x4,
    KytClipEvent_MouseMove = 0x8,
    KytClipEvent_MouseDown = 0x10,
    KytClipEvent_MouseUp = 0x20,
    KytClipEvent_KeyDown = 0x40,
    KytClipEvent_KeyUp = 0x80,
    KytClipEvent_Data = 0x100,
    KytClipEvent_Initialize = 0x200,
    KytClipEvent_Press = 0x400,
    KytClipEvent_Release = 0x800,
    KytClipEvent_ReleaseOutside = 0x1000,
    KytClipEvent_RollOver = 0x2000,
    KytClipEvent_RollOut = 0x4000,
    KytClipEvent_DragOver = 0x8000,
    KytClipEvent_DragOut = 0x10000,
    KytClipEvent_KeyPress = 0x20000,
    KytClipEvent_Construct = 0x40000,
    KytClipEvent_MouseWheel = 0x80000
};

// Button visual states (record state bits).
enum KytCharacterButtonRecordState {
    KytButtonState_None = 0,
    KytButtonState_Up = 1,
    KytButtonState_Over = 2,
    KytButtonState_Down = 4,
    KytButtonState_HitTest = 8
};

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

    ~KytCIH() override;
    // Drops the instance data (running Unload when bDestroyGC is set, and
    // keeping a loaded movie that script functions still scope as a zombie).
    static void ClearCIH(KytCIH* pCIH, int bDestroyGC);
    // The display list lets go of the holder; script references to it see
    // an undefined holder afterwards.
    void Remove();
    void Release() override;
    void PreDestroy() override;
    void DestroyGCPointers() override;
    bool getHasClass() const override { return mbHasClass; }
    void setHasClass(int bHasClass) override { mbHasClass = bHasClass ? 1 : 0; }
    // One tick of the holder's timeline and children.
    void tick();
    // Draws the instance; the caller has applied its matrix and colour
    // transform (pClip is the optimised drawer's top entry, or null).
    void render(KytRenderingContext* pContext, const KytMath::ClipTransform_t* pClip, int eMaskOperation);
    // Bounds in the parent's space (empty: left and top 1e9, right and
    // bottom -1e9).
    void getBoundingRect(KytRect* pRect);
    void _getBoundingRect(KytRenderingContext* pContext, KytRect* pRect);
    // Clip events: queued or run; 1 when something was.
    int queueClipEvents(int nEventFlags, unsigned int input, int bFromListenerSet);
    void SetEventHandler(int nBit);
    void RemoveEventHandler(int nBit);
    int HasEvent(int nBits);
    // Binds a placed clip to its registered class and runs the constructor.
    void associateInstToClass();
    // A button's visual state: the records of that state placed anew.
    void gotoState(int eState);
    // Brings a text field's host text object up to date.
    void ensureStringAllocated(KytCIH* pParent);
    void decZombieCount();
    // A defined (or, with bUndefOK, any) movie clip or loaded movie.
    bool isSpriteInstBase(bool bUndefOK = false) const {
        u32 t = getVtblIndex();
        return (t == KytVFT_CharacterSpriteInst || t == KytVFT_CharacterAnimationInst) &&
               (bUndefOK || getIsDefined()) && pData;
    }
    KytCharacterSpriteInstBase* getSpriteInstBase() const;
    bool getASChanged() const { return mbASChange; }

    // Text handle of an empty text field (no host text object).
    static char emptyAssetString[1];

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
    // The timeline's part of a tick: one frame on, looping at the end.
    void stepTimeline();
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
