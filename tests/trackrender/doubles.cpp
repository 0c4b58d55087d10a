// The track render's neighbours: the viewport manager's engine viewports,
// the track objects' group switches, the database's owners, the music and
// the named resource files.
#include "doubles.h"

#include "db/dbutil.h"
#include "geominst.h"
#include "optics/optics.h"
#include "race/track.h"
#include "resourceman/resourceman.h"
#include "sound/music.h"
#include "track/ptrack.h"

s32 g_PrimaryOwner = 0, g_SecondaryOwner = 1;
u32 g_MusicCalls;
TMViewport_t g_EngineVpt[4];
void* g_NamedFile[16];
s32 g_GlowRefCount;

u8 TrackObj_bRIDGroupOn[TRACK_OBJ_NUM_GROUPS];

void MusicProcess(void) {
    g_MusicCalls++;
}
s32 TrackGetTrackID(void) {
    return 3;
}
void DbUtilGetOwnersForTrack(s32, s32& primary, s32& secondary) {
    primary = g_PrimaryOwner;
    secondary = g_SecondaryOwner;
}
TMViewport_t* VptParmGetIdx(u32 index) {
    return index < 4 ? &g_EngineVpt[index] : nullptr;
}
void* ResManGetResource(ResManFileT file) {
    return u32(file) < 16 ? g_NamedFile[file] : nullptr;
}
s32 OpticsResRefCount(OpticsResTypeT) {
    return g_GlowRefCount;
}
// The track shaders ask which viewport is drawn.
s32 VptParmGetVpt(void);
s32 VptParmGetVpt(void) {
    return 0;
}
