// The file module over the disc.
#include "FileIO.h"
#include "nflowmodules/nflowmodules.h"
#include "torvikmain.h"

GS_FLOW_MODULE(FlowModuleFileIOC, FMFileIO, "FileIO")

u8 FlowModuleFileIOC::GSStart() {
    // One virtual device: the disc, reached with no path prefix.
    static char s_emptyPath[] = "";
    static FilevDevice_t s_disc = {{FILE_DEVICE_CD}, {s_emptyPath}, 1};
    static FilevDeviceList_t s_devices = {{&s_disc}, 1};
    static FileInitParmT s_parms = {{}, {}, {}, {}, {}, {}, {}, {}, 50, 50, 0};
    FileSetDeviceList(&s_devices);
    FileSetDefaultDevice(0);
    FileInit(&s_parms);
    FileAsyncSetErrorGameName(TORVIK_GAME_TITLE);
    return 1;
}

u8 FlowModuleFileIOC::GSStop() {
    return 1;
}
