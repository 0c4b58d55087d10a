// The camera manager: the chase tuning table, the scroll-shot tweaks and
// the trackside camera list of the demo director.
#pragma once

#include "camera/camgame.h"

// One trackside camera as the track camera resource stores it.
enum CameraSetE : s32 {
    CAMERA_SET_TV_ONE = 0,
    CAMERA_SET_TV_TWO = 1,
    CAMERA_SET_PACECAR = 2,
    CAMERA_SET_INVALID = 4,
};

struct TrackCameraT {
    u32 CameraID;
    CameraSetE eSet;
    CameraTypeE CameraType;
    f32 FocalLength;
    f32 MinFocalLength;
    f32 MaxFocalLength;
    Vec3_t TargetPoint;
    Vec3_t UpVector;
    Vec3_t Translation;
    f32 fCarRelativeWeight;
    f32 fPackRelativeWeight;
    f32 fDopplerMultiplier;
    f32 fActivatePaceLinePercent;
    f32 fDeactivatePaceLinePercent;
    u8 bCarInRange;
    u8 uCameraWeighting;
    u16 pad;
};

// The trackside list: created empty, and nothing loads it.
class _TrackCameraListC {
  public:
    struct Layout {
        u32 count;
        TrackCameraT cameras[1];
    };
    u32 GetCount() const { return m_Resource ? m_Resource->count : 0; }
    TrackCameraT* GetAtIndex(u32 i) const {
        return m_Resource && i < m_Resource->count ? &m_Resource->cameras[i] : nullptr;
    }
    s32 GetIndexOf(const TrackCameraT* record) const;
    TrackCameraT* FindCamera(u32 id) const;

    void* m_ResFile = nullptr;
    u32 m_uTrackId = u32(-1);
    Layout* m_Resource = nullptr;
};

struct CarCameraT {
    CameraTypeE Type;
    CamChaseModeT Mode;
};

struct CarCamTweakT {
    Vec3_t m_ChaseCurScrollTrgPos;
    f32 m_fCamDistChaseToScroll;
    f32 m_fCamHeightChaseToScroll;
    f32 m_fCamDistFarChaseToScroll;
    f32 m_fCamHeightFarChaseToScroll;
    f32 m_fCamDistOtherToScroll;
    f32 m_fCamHeightOtherToScroll;
};

class CameraManC {
  public:
    enum { NUM_ROWS = 3, NUM_ENTRIES = 23 };
    static CarCameraT m_aCarCameras[NUM_ROWS][NUM_ENTRIES];
    static const CarCamTweakT m_aCarCamTweaks;
    static CameraManC* s_pInstance;
    _TrackCameraListC m_TrackCameras;
};
