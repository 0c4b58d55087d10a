// The front end's host: the menus, with their picture libraries.
#include "Adapt/AdaptProject.h"
#include "GLib.h"
#include "Kyt/KytRandom.h"
#include "Maths.h"
#include "interface/flash.h"
#include "nflowmodules/nflowmodules.h"

// Hosts the front end's menu movies: a start seeds the random generator, opens the flash layer in
// front-end mode, registers the picture libraries and loads the main movie into level 0. The list
// here names the other four hosts, which this module excludes.
static std::array FMAdapt_AntiDependencies =
    GSModuleList(&FMAdaptBoot, &FMAdaptInGame, &FMAdaptLoadFrontend, &FMAdaptLoadStartup);
GS_FLOW_MODULE_EXCLUDING(FlowModuleAdaptC, FMAdapt, "Adapt", FMAdapt_AntiDependencies, &FMViewport, &FMCamera,
                         &FMFont)

namespace {

struct Library {
    u16 number;
    const char* file;
    AdaptLibraryTypeE type;
};
constexpr Library kLibraries[] = {{1, "DRIVER_PICTURES.DAT", ADAPT_LIBTYPE_PRELOAD},
                                  {2, "TRACK_PICTURES.DAT", ADAPT_LIBTYPE_PRELOAD},
                                  {3, "DRIVER_HEADS.DAT", ADAPT_LIBTYPE_PREOPEN},
                                  {4, "TROPHY_PICTURES.DAT", ADAPT_LIBTYPE_PREOPEN},
                                  {5, "DRIVER_BODIES.DAT", ADAPT_LIBTYPE_PREOPEN}};

} // namespace

u8 FlowModuleAdaptC::GSStart() {
    KytSeedRand(MathGetRandomSeed());
    FlashStart(FLASH_MODE_FRONTEND);
    // Without fonts or a project the flash layer is closed again before the start is refused.
    if (!FlashHasFonts() || !FlashHasProject()) {
        FlashStop(FLASH_MODE_FRONTEND);
        return 0;
    }
    // All five libraries are registered before the movie is loaded.
    for (const Library& l : kLibraries)
        FlashSetLibrary(l.number, l.file, l.type);
    FlashLoad("main", "_level0");
    return 1;
}

u8 FlowModuleAdaptC::GSStop() {
    // Preloads are released while the flash layer is still running.
    FlashReleasePreloads();
    FlashStop(FLASH_MODE_FRONTEND);
    GlibEnableVIRetraceCallback(true);
    return 1;
}
