// Progression not built yet: save profiles and custom cars.
#include "createacar/BakeableCar.h"
#include "memorycard/ProfileManager.h"
#include "racedoubles.h"

namespace {
ProfileManager s_profiles;
}

ProfileManager* ProfileManager::GetInstance() {
    return &s_profiles;
}
s32 ProfileManager::GetActiveProfile() {
    return 0;
}
void ProfileManager::SetProfileNumTrophies(s32 slot, s32 value) {
    RaceLog(RaceCall("SetProfileNumTrophies", {slot, value}));
}
u8 ProfileManager::IsSavingEnabled() {
    return 0;
}
void BakeableCarC::SetSeriesAll(SeriesE series) {
    RaceLog(RaceCall("SetSeriesAll", {series}));
}
