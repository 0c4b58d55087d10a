// The front-end skin slots while a skin is still loading on the disc thread:
// unloading waits for the load in flight outside the slots' lock, so the
// load's completion, which takes the lock, can finish.
#include <chrono>
#include <thread>

#include "Resource.h"
#include "dvd.h"
#include "gluetest.h"
#include "interface/FECarSkinMgr.h"
#include "resourceman/resourceman.h"
#include "terflib.h"

void SetResManFile(ResManFileT file, void* handle);

namespace {

// The completion path of a skin load: the slot is marked loaded under the lock.
void SkinLoaded(void*, s32 index, void* pData, u32, void*) {
    FECarSkinMgrC* m = FECarSkinMgrC::GetInstance();
    SysEnterCriticalSectionFunc(&FECarSkinMgrC::s_CritSection);
    SkinStateT& s = m->m_pSkin[index];
    s.m_pTexture = static_cast<TexMatTypeHdr_t*>(pData);
    s.m_uState = FECARSKIN_LOADED;
    SysExitCriticalSectionFunc(&FECarSkinMgrC::s_CritSection);
}

} // namespace

TEST_F(GlueTest, UnloadingSkinsWaitsForALoadInFlightOutsideTheLock) {
    std::vector<terf::Entry> e(3);
    std::string why;
    for (u32 i = 0; i < 3; ++i)
        ASSERT_TRUE(terf::MakeEntry("s" + std::to_string(i), terf::Bytes(4096, u8(i)), 0, &e[i], &why));
    terf::Bytes out;
    ASSERT_TRUE(terf::Build(e, terf::PackOptions{}, &out, &why));
    ASSERT_TRUE(terf::WriteFile(AdaptDiscRoot() + "/skins.dat", out));
    void* file = ResOpenDevice("skins.dat", 44);
    ASSERT_NE(file, nullptr);
    SetResManFile(RESFILE_CARDATFE, file);
    FECarSkinMgrC::Create();
    FECarSkinMgrC* m = FECarSkinMgrC::GetInstance();

    DVDHostHoldReads(true);
    m->m_pSkin[2].m_uState = FECARSKIN_LOADING;
    ASSERT_NE(ResLoadAsync(file, 2, 0, 0, SkinLoaded, nullptr), nullptr);
    // The disc answers once the unload is waiting.
    std::thread disc([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        DVDHostHoldReads(false);
    });
    m->UnloadSkins();
    disc.join();
    EXPECT_EQ(m->m_pSkin[2].m_uState, FECARSKIN_FREE);
    EXPECT_EQ(m->m_pSkin[2].m_pTexture, nullptr);
    EXPECT_FALSE(ResIsLoaded(file, 2));
    FECarSkinMgrC::Destroy();
    SetResManFile(RESFILE_CARDATFE, nullptr);
    ResClose(file);
}
