// Viewport module: screen rectangles with their camera, projection and
// clear colour; programs the graphics platform before a viewport is drawn
// and leaves its matrices in the matrix module's saved slots. Also keeps an
// object trash list and a registry of per-viewport callbacks.
#pragma once

#include "types.h"
#include "Matrix.h"
#include "Object.h"

enum : u32 {
    VPT_ERR_ALREADYACTIVE = 0x80001,
    VPT_ERR_NOTACTIVE = 0x80002,
    VPT_ERR_NOMEMORY = 0x80003, // an allocation failed and the heap left no status
};

// Flags bits.
enum : u32 {
    VPT_FLAG_OPEN = 0x1, // set at open; the users' to clear
    VPT_FLAG_PERSPECTIVE = 0x2,
    VPT_FLAG_ORTHOGRAPHIC = 0x4, // the render set-up builds an orthographic matrix
};

// Saved matrix slots filled by VptSetUpRender.
enum : u32 {
    VPT_SLOT_VIEWPORT = 1,   // MV: the viewport transform
    VPT_SLOT_PROJECTION = 2, // P
    VPT_SLOT_CAMERA = 3,     // V: the camera matrix, bottom row (0, 0, 0, 1)
    VPT_SLOT_PROJCAMERA = 4, // P·V
    VPT_SLOT_ALL = 5,        // MV·P·V
    VPT_SLOT_VIEWPROJ = 6,   // MV·P
};

// Screen height the open centres viewports in.
enum : u32 { VPT_SCREEN_HEIGHT = 456 };

enum { VPT_MAX_RENDER_REGIONS = 3 };

struct VptViewportHdr_t;
typedef void (*VptCameraFunc_t)(VptViewportHdr_t* pViewport, void* pCameraData);

struct VptLLViewportInfo_t {};
struct VptLLParmBlock_t {};
struct VptLLInitBlock_t {};

struct VptViewportHdr_t {
    u32 Priority; // order of the viewport list
    f32 PosX, PosY;
    f32 SizeX, SizeY;
    f32 ScaleSizeX, ScaleSizeY; // size used for the viewport transform and scissor
    u32 Flags;
    f32 EraseR, EraseG, EraseB;
    u8 RenderRegionsDefined;
    u8 RenderRegionsCurrent;
    void* pRenderRegions[VPT_MAX_RENDER_REGIONS];
    VptCameraFunc_t pCameraFunction;
    void* pCameraData;
    u8 CameraUpdated;
    u8 DrawRoutineIndex;
    ObjListHdr_t* pObjectList;
    Mat_t CameraMatrix;     // what the camera function left on the viewport stack
    Mat_t ProjectionMatrix; // the last projection built by the render set-up
    f32 Fovy;               // degrees
    f32 AspectRatio;
    f32 OrthoScale;
    f32 Left, Right, Top, Bottom; // window at the near plane, or screen bounds (orthographic)
    f32 NearPlane, FarPlane;
    f32 ZScale;
    VptLLViewportInfo_t LLViewportInfo;
};

struct VptViewportParms_t {
    u16 Priority;
    u8 DrawRoutineIndex;
    u8 RenderRegionsDefined; // at most 3
    void* pRenderRegions[VPT_MAX_RENDER_REGIONS];
    u16 Height;
    u16 Width;
    VptLLParmBlock_t LLParmBlock;
};

struct VptInitBlock_t {
    u32 MaxViewports;
    u32 NumCallbacks;
    u16 MaxTrashItems; // 0: no trash list
    u8 MatrixStackIndex;
    u8 MatrixStackSize;
    VptLLInitBlock_t LLInitBlock;
};

enum VptCallbackType_t : u32 {
    VPT_CALLBACK_PREPROCESS = 0,
    VPT_CALLBACK_AFTERRENDERSETUP = 1,
    VPT_CALLBACK_POSTPROCESS = 2,
    VPT_CALLBACK_TOTAL = 3,
};

typedef void (*VptCallbackFunc_t)(void* pData);

struct VptCallback_t {
    u32 Priority;
    VptCallbackType_t CallbackType;
    VptCallbackFunc_t pCallbackFunction;
    VptViewportHdr_t* pViewport;
};

struct VptCallbackTraverse_t {
    VptViewportHdr_t* pViewport;
    VptCallbackFunc_t pCallbackFunction;
    VptCallbackType_t CallbackType;
};

// Lifecycle
u32 VptInit(const VptInitBlock_t* pInitBlock);
u32 VptShutdown(void);

// Viewports
VptViewportHdr_t* VptOpen(const VptViewportParms_t* pOpenParms);
u32 VptClose(VptViewportHdr_t* pViewport);
void VptSetPos(VptViewportHdr_t* pViewport, f32 x, f32 y);
void VptSetSize(VptViewportHdr_t* pViewport, f32 w, f32 h);
void VptSetEraseColor(VptViewportHdr_t* pViewport, f32 r, f32 g, f32 b);
void VptSetCamera(VptViewportHdr_t* pViewport, VptCameraFunc_t pCameraFunction, void* pCameraData);
void* VptGetCamera(VptViewportHdr_t* pViewport);
void VptRemoveCamera(VptViewportHdr_t* pViewport);
void VptSetPerspective(VptViewportHdr_t* pViewport, f32 Fovy, f32 Aspect, f32 Near, f32 Far);
void VptSetZScale(VptViewportHdr_t* pViewport, f32 ZScale);
void VptUpdateCamera(VptViewportHdr_t* pViewport);
VptViewportHdr_t* VptGetCurrentViewport(void);
void VptSetCurrentViewport(VptViewportHdr_t* pViewport);
u32 VptGetMatrixStack(void);
void VptSetUpRender(VptViewportHdr_t* pViewport);

// Matrix builders.
void VptViewport(Mat_t* m, f32 x, f32 y, f32 w, f32 h, f32 depth);
void VptOrtho(Mat_t* m, f32 left, f32 right, f32 bottom, f32 top, f32 n, f32 f);
void VptFrustum(Mat_t* m, f32 left, f32 right, f32 bottom, f32 top, f32 n, f32 f);

// Callbacks: only recorded; nothing calls them.
u32 VptSetCallback(VptViewportHdr_t* pViewport, VptCallbackType_t CallbackType,
                   VptCallbackFunc_t pCallbackFunc, u32 Priority);
void VptRemoveCallback(VptViewportHdr_t* pViewport, VptCallbackFunc_t pFunc);

// Trash
void VptFlushObjectTrash(void);
void VptFlushObjectTrashSync(void);

// Platform half.
u32 VptLLInit(const VptInitBlock_t* pInitBlock);
u32 VptLLShutdown(void);
u32 VptLLOpen(VptViewportHdr_t* pViewport, const VptViewportParms_t* pOpenParms);
u32 VptLLClose(VptViewportHdr_t* pViewport);

extern void* _Vpt_ViewportList; // container lists of VptViewportHdr_t and VptCallback_t
extern void* _Vpt_CallbackList;
extern ObjListHdr_t* _Vpt_pTrashCan;
extern s32 _Vpt_TrashLatency;
