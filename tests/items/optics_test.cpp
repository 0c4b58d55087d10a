// The optics pools: effects and elements handed out until none is left,
// textures loaded for their first user and released at the end.
#include "optics/optics.h"
#include "support.h"

namespace itemtest {
namespace {

using enttest::LogOf;

TEST_F(ItemTest, OpticsPoolsRunOutAndTexturesAreCountedByUse) {
    EXPECT_EQ(OpticsAddEffect(&OPTICS_PARM_EFFECT_SUN), nullptr); // not started
    OpticsInit(reinterpret_cast<void*>(0x1000));
    OpticalEffect_T* sun = OpticsAddEffect(&OPTICS_PARM_EFFECT_SUN);
    ASSERT_NE(sun, nullptr);
    EXPECT_EQ(sun->isActive, 1);
    EXPECT_EQ(sun->pEffect->Res, OPTICS_RES_SUNGLOW1);
    EXPECT_EQ(sun->pEffect->Size, 300.0f);
    for (OpticsSecondaryParmBlock& f : OPTICS_PARM_SECONDARY_FLARES)
        OpticsAddSecondary(sun, &f);
    EXPECT_EQ(sun->NumSecondaryFlares, 10);
    EXPECT_EQ(sun->SecondaryFlareList[9].pEffect->Width, 150.0f); // square
    EXPECT_EQ(OpticsResRefCount(OPTICS_RES_FLARE1), 3);
    EXPECT_EQ(LogOf("LLOpticsLoadTexture").size(), 5u); // the sun glow and four flares, once each
    for (s32 i = 0; i < 10; i++)
        OpticsAddSecondary(sun, &OPTICS_PARM_SECONDARY_FLARES[0]);
    EXPECT_EQ(sun->NumSecondaryFlares, 16); // never more
    // 800 effects; the elements (816) run out first.
    u32 made = 1;
    while (OpticsAddEffect(&OPTICS_PARM_EFFECT_LIGHT))
        made++;
    EXPECT_EQ(OpticsNumElements(), u32(OPTICS_MAX_ELEMENTS));
    EXPECT_EQ(made, OPTICS_MAX_ELEMENTS - 16u);
    EXPECT_EQ(OpticsAddEffect(&OPTICS_PARM_EFFECT_LIGHT), nullptr);
    OpticsShutdown();
    EXPECT_EQ(LogOf("LLOpticsReleaseTexture").size(), 5u + 1u); // the light glow too
    EXPECT_EQ(OpticsNumEffects(), 0u);
    EXPECT_EQ(LogOf("VisTestShutdown()").size(), 1u);
}

} // namespace
} // namespace itemtest
