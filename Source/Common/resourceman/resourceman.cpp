// Named resource files. A file that fails to open leaves a null handle; a
// closed file's handle stays in the table until it is opened again.
#include "resourceman.h"

#include <cstdio>
#include <cstring>

#include "FileIO.h"
#include "Resource.h"

const ResManFileName_t ResFileLookupTable[RESFILE_COUNT] = {
    {RESFILE_CARPARTS, "carparts.dat"},
    {RESFILE_CARDATFE, "carresFE.dat"},
    {RESFILE_CARDAT, "cardata.dat"},
    {RESFILE_EFFECT, "effect.dat"},
    {RESFILE_TK_SKY, "tk_sky.dat"},
    {RESFILE_CARSKINS, "carskins.dat"},
    {RESFILE_DRIVERSKINS, "driverskins.dat"},
    {RESFILE_TK_COLLISION, "tk_collision.dat"},
    {RESFILE_GAMOBJCOLLISION, "GamObjCollision.dat"},
};

void* _ResManFile[RESFILE_COUNT];

namespace {
// What the game does without each file, in the table's order.
const char* const kWithout[RESFILE_COUNT] = {
    "the custom cars have no paint schemes, numbers or decals",
    "the front end's cars are not drawn",
    "the cars have no models or physics",
    "no particle effects, skid marks or zone textures",
    "no sky is drawn",
    "the cars are drawn without their paint",
    "the drivers are drawn without their paint",
    "the track has no collision and cannot be raced",
    "the track objects have no collision",
};

bool ValidFile(ResManFileT file) {
    return file >= 0 && file < RESFILE_COUNT;
}
} // namespace

void ResManClear(void) {
    std::memset(_ResManFile, 0, sizeof(_ResManFile));
}

u32 ResManOpenResource(ResManFileT file) {
    if (ValidFile(file)) {
        _ResManFile[file] = ResOpenDevice(ResFileLookupTable[file].Filename, FILE_DEVICE_DEFAULT);
        if (!_ResManFile[file])
            std::fprintf(stderr, "%s: cannot be opened; %s\n", ResFileLookupTable[file].Filename,
                         kWithout[file]);
    }
    return 1;
}

u32 ResManCloseResource(ResManFileT file) {
    if (ValidFile(file) && _ResManFile[file]) {
        ResClose(_ResManFile[file]);
    }
    return 1;
}

void* ResManGetResource(ResManFileT file) {
    return ValidFile(file) ? _ResManFile[file] : nullptr;
}
