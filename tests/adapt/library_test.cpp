// Asynchronous image libraries: items load on the disc thread, the texture
// is made on the main thread, and a load that completes after its item was
// released is dropped.
#include "Resource.h"
#include "adapttest.h"
#include "dvd.h"
#include "fixtures.h"

namespace {

class AsyncLibrary : public HostTest {
  protected:
    void SetUp() override {
        HostTest::SetUp();
        MakeImages();
        rec.m_uMaxLibraries = 1;
        Start(&rec);
        adapt->SetLibrary(0, "IMAGES.DAT", ADAPT_LIBTYPE_ASYNC);
        lib = adapt->GetOpaque()->GetLibrary(0);
        ASSERT_EQ(lib->NumItems(), 2u);
    }
    void TearDown() override {
        DVDHostHoldReads(false);
        HostTest::TearDown();
    }
    AdaptLibraryC* lib = nullptr;
};

TEST_F(AsyncLibrary, TheTextureIsMadeAtTheNextGet) {
    DVDHostHoldReads(true);
    lib->Load(0);
    EXPECT_EQ(lib->Get(0), nullptr) << "still on the disc";
    lib->Load(0); // a second reference asks nothing more
    DVDHostHoldReads(false);
    ResSync(0);
    AdaptTexture* t = lib->Get(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 8u);
    lib->Unload(0);
    EXPECT_EQ(lib->Get(0), t);
    lib->Unload(0);
    EXPECT_EQ(lib->Get(0), nullptr);
}

TEST_F(AsyncLibrary, ALoadCompletingAfterTheReleaseIsDropped) {
    DVDHostHoldReads(true);
    lib->Load(1);
    lib->Unload(1);
    EXPECT_EQ(lib->m_pItemData[1].uRefCount, 0);
    DVDHostHoldReads(false);
    ResSync(0);
    EXPECT_EQ(lib->Get(1), nullptr);
    EXPECT_EQ(lib->m_pItemData[1].pPending, nullptr);
    // Asked again, the item is made from the data already loaded.
    lib->Load(1);
    ASSERT_NE(lib->Get(1), nullptr);
    EXPECT_EQ(lib->Get(1)->Width(), 4u);
}

} // namespace
