// Named resource files. A file that fails to open leaves a null handle; a
// closed file's handle stays in the table until it is opened again.
#include "resourceman.h"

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
