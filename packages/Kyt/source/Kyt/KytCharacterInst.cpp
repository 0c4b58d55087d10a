// The loaded movie's instance data and the pool allocation of every
// instance record.
#include "Kyt/KytCharacterInst.h"

#include "Kyt/KytCharacter.h"
#include "Kyt/KytLoader.h"
#include "Kyt/KytPool.h"

void* KytCharacterInst::operator new(std::size_t n) noexcept {
    return gpNonGCPoolManager ? gpNonGCPoolManager->Allocate(u32(n)) : nullptr;
}
void KytCharacterInst::operator delete(void* p, std::size_t n) {
    if (p) gpNonGCPoolManager->Deallocate(p, u32(n));
}

KytCharacterAnimationInst::KytCharacterAnimationInst(KytSharedPtr<KytFile> file)
    : nLeftoverTime(0), pFile(file) {
    pCharacter = file ? file->mCharacter : nullptr;
}

KytCharacterAnimationInst::~KytCharacterAnimationInst() {
    pFile = KytSharedPtr<KytFile>();
}

void KytCharacterAnimationInst::PreDestroy() {
    displayList.clear(false);
}

int KytCharacterAnimationInst::getSwfVersion() const {
    KytCharacterAnimation* pAnim = pFile ? KytAnimationOf(pFile->mCharacter) : nullptr;
    return pAnim ? pAnim->nSwfVersion : 6;
}
