// Instance data of placed characters: the base record, the sprite base that
// movie clips and loaded movies share, and the loaded movie's instance.
#pragma once

#include <cstddef>

#include "types.h"
#include "Kyt/KytDisplayList.h"
#include "Kyt/KytSharedPtr.h"

struct KytCharacter;
struct KytFile;
struct KytEventActionSet;
class KytNativeHash;

class KytCharacterInst {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);

    KytCharacterInst() = default;
    // Frees the MovieClip method values made on first lookup (shut-down).
    static void CleanNativeFunctions();
    virtual void PreDestroy() {}
    virtual ~KytCharacterInst();
    virtual void DestroyGCPointers();

    s32 nClipDepth = -1;
    s32 nCreatedOnFrame = 0;
    KytCharacter* pCharacter = nullptr;
    KytNativeHash* mpNativeHash = nullptr;
    bool mbGCPointersDestroyed = false;
};

class KytCharacterSpriteInstBase : public KytCharacterInst {
  public:
    KytCharacterSpriteInstBase();
    ~KytCharacterSpriteInstBase() override;
    void PreDestroy() override;

    s32 nFrame;
    u32 nObjectClipActions : 24;
    u32 bJustLoaded : 1;
    u32 bIsPlaying : 1;
    u32 nIsCustomControl : 2;
    u32 mnUnusedFlagBits : 4;
    KytEventActionSet* pClipActions;
    KytDisplayList displayList;
    s32 nGotoAnded;
    s32 bCreatedDynamic;
};

// A movie shown at a level or in a clip.
class KytCharacterAnimationInst : public KytCharacterSpriteInstBase {
  public:
    explicit KytCharacterAnimationInst(KytSharedPtr<KytFile> file);
    ~KytCharacterAnimationInst() override;
    void PreDestroy() override;

    int getSwfVersion() const;

    u32 nLeftoverTime;
    KytSharedPtr<KytFile> pFile;
};
