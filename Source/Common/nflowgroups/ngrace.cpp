// Race group: a race weekend and its races. The stages decide which race
// services run; the per-frame work is the race frame: the display, the
// controllers, the race manager's fixed ticks, the pre-green logic, the
// cameras, the game sound and the time of day.
#include "Kyt/Kyt.h"
#include "V3DbStmt.h"
#include "ai/AIRespect.h"
#include "ai/aicar.h"
#include "camera/camgame.h"
#include "cars/car.h"
#include "cars/carinit.h"
#include "cars/carphysics.h"
#include "entities/gameentity.h"
#include "envmgr.h"
#include "gamemanager/GameManager.h"
#include "gametime/gametime.h"
#include "input/Inputmgr.h"
#include "input/rumble.h"
#include "interface/HUDManager.h"
#include "interface/HomeMenu.h"
#include "interface/flash.h"
#include "interface/loading.h"
#include "interface/transition.h"
#include "items/itemmanager.h"
#include "nflowgroups/fgrace.h"
#include "nflowgroups/flowgroups.h"
#include "nflowmodules/nflowmodules.h"
#include "race/EventManager.h"
#include "race/pregreen.h"
#include "race/racelogic.h"
#include "race/racemanager.h"
#include "race/racestate.h"
#include "race/raceweekend.h"
#include "racemon/racemon.h"
#include "render/RaceRender.h"
#include "render/carobj.h"
#include "render/llmotblur.h"
#include "render/marks.h"
#include "render/particles.h"
#include "render/senseofspeed.h"
#include "sound/music.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"

// Runs a race weekend as a chain of stages: each has a module list, a frame in GSProcess and entry
// work in GSTransition. Entering the transition to the race resets the cars and chooses the stage
// that follows, kept in _TransitionStage; the next frame queues it. Pausing keeps the stage it
// came from in _PrePauseStage, and the resume stage queues that one. Race frames run the race
// manager first, then the work that depends on its ticks: camera, game sound and time of day.
s32 _TransitionStage = -1;
// Set by GSTransition on entering pause and read by the resume frame. Both stage variables start
// at -1, which QueueWhenFree ignores, so nothing is queued before a real stage is stored. They
// stand outside the unnamed namespace, so other source files can link to them.
s32 _PrePauseStage = -1;

namespace {

FlowStageT s_stages[] = {{FLOW_STAGE_RACE_CAMERAFLYTHROUGH, "CameraFlyThrough"},
                         {FLOW_STAGE_RACE_RACEWEEKEND, "RaceWeekend"},
                         {FLOW_STAGE_RACE_TRANSITIONTORACEWEEKEND, "TransitionToRaceWeekend"},
                         {FLOW_STAGE_RACE_TRANSITIONFROMPRACTICE, "TransitionFromPractice"},
                         {FLOW_STAGE_RACE_TRANSITIONTORACE, "TransitionToRace"},
                         {FLOW_STAGE_RACE_TRANSITIONTOPREGREEN, "TransitionToPreGreen"},
                         {FLOW_STAGE_RACE_PREGREEN, "RacePreGreen"},
                         {FLOW_STAGE_RACE_RACE, "Race"},
                         {FLOW_STAGE_RACE_POSTRACE, "PostRace"},
                         {FLOW_STAGE_RACE_REPLAY, "Replay"},
                         {FLOW_STAGE_RACE_POSTRACEMENU, "PostRaceMenu"},
                         {FLOW_STAGE_RACE_MARKETING, "Marketing"},
                         {FLOW_STAGE_RACE_PAUSE, "Pause"},
                         {FLOW_STAGE_RACE_QUIT, "Quit"},
                         {FLOW_STAGE_RACE_RESUME, "Resume"},
                         {FLOW_STAGE_RACE_RESTART, "Restart"},
                         {-1, nullptr}};

// The moves are given as raw stage numbers, so they must be kept in step by hand with the
// FLOW_STAGE_RACE constants. The pair of -1 closes the table.
FlowStageTransitionT s_transitions[] = {
    {21, 22}, {21, 29}, {21, 32}, {21, 30}, {21, 20}, {20, 19}, {22, 21}, {22, 23}, {22, 21}, {22, 29},
    {22, 28}, {21, 28}, {23, 28}, {28, 29}, {28, 22}, {28, 32}, {28, 31}, {29, 31}, {31, 32}, {31, 33},
    {31, 34}, {31, 24}, {24, 21}, {33, 28}, {33, 29}, {34, 22}, {29, 22}, {32, 20}, {29, 24}, {29, 30},
    {29, 27}, {29, 32}, {29, 26}, {30, 24}, {30, 27}, {30, 26}, {30, 25}, {30, 32}, {25, 26}, {25, 32},
    {25, 34}, {26, 32}, {26, 34}, {25, 20}, {27, 32}, {-1, -1}};

// Names FMDemoCameraEnable but not FMDemoCamera, and leaves out the pre-green, draft-sharing and
// wind-sound modules that the race list has.
FlowModuleListEntryT s_raceWeekend[] = {{&FMTime},
                                        {&FMRand},
                                        {&FMGameManager},
                                        {&FMPhysics},
                                        {&FMPhysicalTrack},
                                        {&FMSoundData},
                                        {&FMEnvMgr},
                                        {&FMLogicalTrack},
                                        {&FMOscilloscope},
                                        {&FMParticleSys},
                                        {&FMRenderSky},
                                        {&FMRenderCar},
                                        {&FMRenderTrack},
                                        {&FMMotionBlur},
                                        {&FMBloom},
                                        {&FMSpeedFX},
                                        {&FMHeatShimmer},
                                        {&FMCarShadow},
                                        {&FMLogicalCar},
                                        {&FMRenderLogicalCar},
                                        {&FMRaceManagerDebris},
                                        {&FMRaceManagerSys},
                                        {&FMDemoCameraEnable},
                                        {&FMRaceMonitor},
                                        {&FMAI},
                                        {&FMPitManager},
                                        {&FMSimpleObject},
                                        {&FMSoundGame},
                                        {&FMPitBnr},
                                        {&FMSwapObj},
                                        {&FMMotionObj},
                                        {&FMCustomPitBnr},
                                        {&FMBodyDamage},
                                        {&FMPlayerManager},
                                        {&FMTeamManager},
                                        {nullptr}};
// Leaves out the logical cars, AI, race manager, race monitor, pit manager and environment that
// the weekend and race lists name. Passing through this stage therefore drops them, and the next
// stage's list asks for them again.
FlowModuleListEntryT s_transitionToRace[] = {
    {&FMTime},         {&FMRand},           {&FMGameManager},  {&FMPhysics},       {&FMPhysicalTrack},
    {&FMSoundData},    {&FMEffectResource}, {&FMLogicalTrack}, {&FMOscilloscope},  {&FMParticleSys},
    {&FMRenderSky},    {&FMRenderCar},      {&FMRenderTrack},  {&FMMotionBlur},    {&FMBloom},
    {&FMSpeedFX},      {&FMHeatShimmer},    {&FMCarShadow},    {&FMMotionObj},     {&FMCustomPitBnr},
    {&FMSimpleObject}, {&FMSoundGame},      {&FMBodyDamage},   {&FMPlayerManager}, {&FMTeamManager},
    {nullptr}};
// Has no FMPhysics or FMPhysicalTrack, unlike the race list. The picture comes from the
// fly-through camera and FMDemoCameraVpt instead of FMRaceVpt.
FlowModuleListEntryT s_flyThrough[] = {{&FMTime},
                                       {&FMRand},
                                       {&FMGameManager},
                                       {&FMSoundData},
                                       {&FMEnvMgr},
                                       {&FMLogicalTrack},
                                       {&FMOscilloscope},
                                       {&FMParticleSys},
                                       {&FMRenderSky},
                                       {&FMRenderLogicalCar},
                                       {&FMRenderCar},
                                       {&FMRenderTrack},
                                       {&FMMotionBlur},
                                       {&FMBloom},
                                       {&FMSpeedFX},
                                       {&FMHeatShimmer},
                                       {&FMCarShadow},
                                       {&FMLogicalCar},
                                       {&FMRenderLogicalCar},
                                       {&FMRaceManagerDebris},
                                       {&FMRaceManagerSys},
                                       {&FMRaceMonitor},
                                       {&FMAI},
                                       {&FMPitManager},
                                       {&FMSimpleObject},
                                       {&FMRaceCameraFlyThrough},
                                       {&FMDemoCameraVpt},
                                       {&FMSoundGame},
                                       {&FMPitBnr},
                                       {&FMSwapObj},
                                       {&FMMotionObj},
                                       {&FMCustomPitBnr},
                                       {&FMBodyDamage},
                                       {&FMShareDraft},
                                       {&FMSoundWind},
                                       {&FMPlayerManager},
                                       {&FMTeamManager},
                                       {nullptr}};
// Holds the same modules as s_race and s_pause, only in another order, so going from pre-green to
// race, or pausing either, asks for no module change. A module added to one of the three belongs
// in all of them if that is to hold.
FlowModuleListEntryT s_preGreen[] = {{&FMTime},
                                     {&FMRand},
                                     {&FMGameManager},
                                     {&FMPhysics},
                                     {&FMPhysicalTrack},
                                     {&FMSoundData},
                                     {&FMEnvMgr},
                                     {&FMDemoCamera},
                                     {&FMLogicalTrack},
                                     {&FMOscilloscope},
                                     {&FMParticleSys},
                                     {&FMRenderSky},
                                     {&FMRenderLogicalCar},
                                     {&FMRenderCar},
                                     {&FMRenderTrack},
                                     {&FMMotionBlur},
                                     {&FMBloom},
                                     {&FMSpeedFX},
                                     {&FMHeatShimmer},
                                     {&FMCarShadow},
                                     {&FMLogicalCar},
                                     {&FMRaceManagerDebris},
                                     {&FMRaceManagerSys},
                                     {&FMRaceMonitor},
                                     {&FMAI},
                                     {&FMPitManager},
                                     {&FMSimpleObject},
                                     {&FMRacePreGreen},
                                     {&FMRaceVpt},
                                     {&FMSoundGame},
                                     {&FMPitBnr},
                                     {&FMSwapObj},
                                     {&FMMotionObj},
                                     {&FMCustomPitBnr},
                                     {&FMBodyDamage},
                                     {&FMShareDraft},
                                     {&FMSoundWind},
                                     {&FMPlayerManager},
                                     {&FMTeamManager},
                                     {nullptr}};
// Uses FMSoundEngine where the weekend list has FMSoundGame, and leaves out FMRaceManagerDebris.
// Cars, AI and race manager stay listed, unlike in s_transitionToRace, so they carry over to the
// weekend.
FlowModuleListEntryT s_fromPractice[] = {
    {&FMTime},       {&FMRand},           {&FMGameManager},      {&FMPhysics},      {&FMPhysicalTrack},
    {&FMSoundData},  {&FMSoundEngine},    {&FMLogicalTrack},     {&FMOscilloscope}, {&FMParticleSys},
    {&FMRenderSky},  {&FMRenderCar},      {&FMRenderLogicalCar}, {&FMRenderTrack},  {&FMMotionBlur},
    {&FMBloom},      {&FMSpeedFX},        {&FMHeatShimmer},      {&FMCarShadow},    {&FMSimpleObject},
    {&FMMotionObj},  {&FMCustomPitBnr},   {&FMBodyDamage},       {&FMEnvMgr},       {&FMDemoCamera},
    {&FMLogicalCar}, {&FMRaceManagerSys}, {&FMRaceMonitor},      {&FMAI},           {&FMPitManager},
    {&FMPitBnr},     {&FMSwapObj},        {&FMPlayerManager},    {&FMTeamManager},  {nullptr}};
// Pairs FMDemoCamera with FMDemoCameraVpt and FMDemoCameraEnable in place of the race viewport.
// The pre-green, draft-sharing and wind-sound modules of the race are not wanted here.
FlowModuleListEntryT s_replay[] = {{&FMTime},
                                   {&FMRand},
                                   {&FMGameManager},
                                   {&FMPhysics},
                                   {&FMPhysicalTrack},
                                   {&FMSoundData},
                                   {&FMDemoCamera},
                                   {&FMDemoCameraVpt},
                                   {&FMEnvMgr},
                                   {&FMLogicalTrack},
                                   {&FMOscilloscope},
                                   {&FMParticleSys},
                                   {&FMRenderSky},
                                   {&FMRenderCar},
                                   {&FMRenderTrack},
                                   {&FMMotionBlur},
                                   {&FMBloom},
                                   {&FMSpeedFX},
                                   {&FMHeatShimmer},
                                   {&FMCarShadow},
                                   {&FMLogicalCar},
                                   {&FMRenderLogicalCar},
                                   {&FMRaceManagerDebris},
                                   {&FMRaceManagerSys},
                                   {&FMDemoCameraEnable},
                                   {&FMRaceMonitor},
                                   {&FMAI},
                                   {&FMPitManager},
                                   {&FMSimpleObject},
                                   {&FMPitBnr},
                                   {&FMSwapObj},
                                   {&FMMotionObj},
                                   {&FMSoundGame},
                                   {&FMCustomPitBnr},
                                   {&FMBodyDamage},
                                   {&FMPlayerManager},
                                   {&FMTeamManager},
                                   {nullptr}};
// Has FMSoundEffects but no FMSoundGame, and adds the fly-through camera. This stage's frame
// accordingly runs the fly-through and makes no game sound update.
FlowModuleListEntryT s_postRaceMenu[] = {{&FMTime},
                                         {&FMRand},
                                         {&FMGameManager},
                                         {&FMPhysics},
                                         {&FMPhysicalTrack},
                                         {&FMSoundData},
                                         {&FMSoundEffects},
                                         {&FMDemoCamera},
                                         {&FMDemoCameraVpt},
                                         {&FMEnvMgr},
                                         {&FMLogicalTrack},
                                         {&FMOscilloscope},
                                         {&FMParticleSys},
                                         {&FMRenderSky},
                                         {&FMRenderCar},
                                         {&FMRenderTrack},
                                         {&FMMotionBlur},
                                         {&FMBloom},
                                         {&FMSpeedFX},
                                         {&FMHeatShimmer},
                                         {&FMCarShadow},
                                         {&FMLogicalCar},
                                         {&FMRenderLogicalCar},
                                         {&FMRaceManagerDebris},
                                         {&FMRaceManagerSys},
                                         {&FMRaceCameraFlyThrough},
                                         {&FMDemoCameraVpt},
                                         {&FMRaceMonitor},
                                         {&FMAI},
                                         {&FMPitManager},
                                         {&FMSimpleObject},
                                         {&FMPitBnr},
                                         {&FMSwapObj},
                                         {&FMMotionObj},
                                         {&FMCustomPitBnr},
                                         {&FMBodyDamage},
                                         {&FMPlayerManager},
                                         {&FMTeamManager},
                                         {nullptr}};
// The replay set plus FMShareDraft and FMSoundWind.
FlowModuleListEntryT s_marketing[] = {{&FMTime},
                                      {&FMRand},
                                      {&FMGameManager},
                                      {&FMPhysics},
                                      {&FMPhysicalTrack},
                                      {&FMSoundData},
                                      {&FMDemoCamera},
                                      {&FMDemoCameraVpt},
                                      {&FMEnvMgr},
                                      {&FMLogicalTrack},
                                      {&FMOscilloscope},
                                      {&FMParticleSys},
                                      {&FMRenderSky},
                                      {&FMRenderCar},
                                      {&FMRenderTrack},
                                      {&FMMotionBlur},
                                      {&FMBloom},
                                      {&FMSpeedFX},
                                      {&FMHeatShimmer},
                                      {&FMCarShadow},
                                      {&FMLogicalCar},
                                      {&FMRenderLogicalCar},
                                      {&FMRaceManagerDebris},
                                      {&FMRaceManagerSys},
                                      {&FMDemoCameraEnable},
                                      {&FMRaceMonitor},
                                      {&FMAI},
                                      {&FMPitManager},
                                      {&FMSimpleObject},
                                      {&FMPitBnr},
                                      {&FMSwapObj},
                                      {&FMMotionObj},
                                      {&FMSoundGame},
                                      {&FMCustomPitBnr},
                                      {&FMBodyDamage},
                                      {&FMShareDraft},
                                      {&FMSoundWind},
                                      {&FMPlayerManager},
                                      {&FMTeamManager},
                                      {nullptr}};
// Serves the post-race stage as well, so the results come up over a race whose modules are all
// still listed.
FlowModuleListEntryT s_race[] = {{&FMTime},
                                 {&FMRand},
                                 {&FMGameManager},
                                 {&FMPhysics},
                                 {&FMPhysicalTrack},
                                 {&FMSoundData},
                                 {&FMEnvMgr},
                                 {&FMDemoCamera},
                                 {&FMRaceVpt},
                                 {&FMLogicalTrack},
                                 {&FMOscilloscope},
                                 {&FMParticleSys},
                                 {&FMRenderSky},
                                 {&FMRenderCar},
                                 {&FMRenderTrack},
                                 {&FMMotionBlur},
                                 {&FMBloom},
                                 {&FMSpeedFX},
                                 {&FMHeatShimmer},
                                 {&FMCarShadow},
                                 {&FMLogicalCar},
                                 {&FMRenderLogicalCar},
                                 {&FMRaceManagerDebris},
                                 {&FMRaceManagerSys},
                                 {&FMRaceMonitor},
                                 {&FMAI},
                                 {&FMPitManager},
                                 {&FMSimpleObject},
                                 {&FMRacePreGreen},
                                 {&FMSoundGame},
                                 {&FMPitBnr},
                                 {&FMSwapObj},
                                 {&FMMotionObj},
                                 {&FMCustomPitBnr},
                                 {&FMBodyDamage},
                                 {&FMShareDraft},
                                 {&FMSoundWind},
                                 {&FMPlayerManager},
                                 {&FMTeamManager},
                                 {nullptr}};
// Serves both pause and resume. It matches s_race module for module, so the race can be taken up
// again with its services still in place.
FlowModuleListEntryT s_pause[] = {{&FMTime},
                                  {&FMRand},
                                  {&FMGameManager},
                                  {&FMPhysics},
                                  {&FMPhysicalTrack},
                                  {&FMSoundData},
                                  {&FMDemoCamera},
                                  {&FMRaceVpt},
                                  {&FMEnvMgr},
                                  {&FMLogicalTrack},
                                  {&FMOscilloscope},
                                  {&FMParticleSys},
                                  {&FMRenderSky},
                                  {&FMRenderCar},
                                  {&FMRenderTrack},
                                  {&FMMotionBlur},
                                  {&FMBloom},
                                  {&FMSpeedFX},
                                  {&FMHeatShimmer},
                                  {&FMCarShadow},
                                  {&FMLogicalCar},
                                  {&FMRenderLogicalCar},
                                  {&FMRaceManagerDebris},
                                  {&FMRaceManagerSys},
                                  {&FMRaceMonitor},
                                  {&FMAI},
                                  {&FMPitManager},
                                  {&FMSimpleObject},
                                  {&FMRacePreGreen},
                                  {&FMSoundGame},
                                  {&FMPitBnr},
                                  {&FMSwapObj},
                                  {&FMMotionObj},
                                  {&FMCustomPitBnr},
                                  {&FMBodyDamage},
                                  {&FMShareDraft},
                                  {&FMSoundWind},
                                  {&FMPlayerManager},
                                  {&FMTeamManager},
                                  {nullptr}};
// The race set without the race viewport, pre-green, draft-sharing and wind-sound modules.
FlowModuleListEntryT s_quit[] = {{&FMTime},
                                 {&FMRand},
                                 {&FMGameManager},
                                 {&FMPhysics},
                                 {&FMPhysicalTrack},
                                 {&FMSoundData},
                                 {&FMEnvMgr},
                                 {&FMDemoCamera},
                                 {&FMLogicalTrack},
                                 {&FMOscilloscope},
                                 {&FMParticleSys},
                                 {&FMRenderSky},
                                 {&FMRenderCar},
                                 {&FMRenderTrack},
                                 {&FMMotionBlur},
                                 {&FMBloom},
                                 {&FMSpeedFX},
                                 {&FMHeatShimmer},
                                 {&FMCarShadow},
                                 {&FMLogicalCar},
                                 {&FMRenderLogicalCar},
                                 {&FMRaceManagerDebris},
                                 {&FMRaceManagerSys},
                                 {&FMRaceMonitor},
                                 {&FMAI},
                                 {&FMPitManager},
                                 {&FMSimpleObject},
                                 {&FMSoundGame},
                                 {&FMPitBnr},
                                 {&FMSwapObj},
                                 {&FMMotionObj},
                                 {&FMCustomPitBnr},
                                 {&FMBodyDamage},
                                 {&FMPlayerManager},
                                 {&FMTeamManager},
                                 {nullptr}};
// The race set without FMRacePreGreen. That module is absent from the transition to the race as
// well, and comes back with the pre-green list.
FlowModuleListEntryT s_restart[] = {{&FMTime},
                                    {&FMRand},
                                    {&FMGameManager},
                                    {&FMPhysics},
                                    {&FMPhysicalTrack},
                                    {&FMSoundData},
                                    {&FMDemoCamera},
                                    {&FMRaceVpt},
                                    {&FMEnvMgr},
                                    {&FMLogicalTrack},
                                    {&FMOscilloscope},
                                    {&FMParticleSys},
                                    {&FMRenderSky},
                                    {&FMRenderCar},
                                    {&FMRenderTrack},
                                    {&FMMotionBlur},
                                    {&FMBloom},
                                    {&FMSpeedFX},
                                    {&FMHeatShimmer},
                                    {&FMCarShadow},
                                    {&FMLogicalCar},
                                    {&FMRenderLogicalCar},
                                    {&FMRaceManagerDebris},
                                    {&FMRaceManagerSys},
                                    {&FMRaceMonitor},
                                    {&FMAI},
                                    {&FMPitManager},
                                    {&FMSimpleObject},
                                    {&FMSoundGame},
                                    {&FMPitBnr},
                                    {&FMSwapObj},
                                    {&FMMotionObj},
                                    {&FMCustomPitBnr},
                                    {&FMBodyDamage},
                                    {&FMShareDraft},
                                    {&FMSoundWind},
                                    {&FMPlayerManager},
                                    {&FMTeamManager},
                                    {nullptr}};

// Stands for a lap not yet driven; it is large so that a real lap time is lower and wins as
// fastest. An f32 holds it as 99999.9921875, so compare against this constant, not against a
// double written 99999.99.
constexpr f32 kNoLapTime = 99999.99f;

// Queues a race stage unless a race transition is pending; a stage that is
// not one (-1) queues nothing.
void QueueWhenFree(s32 stage) {
    // Zero and above count as stages here; only negative values are dropped.
    if (stage >= 0) FGRaceQueueTransition(stage);
}

// Advances the game sound by the ticks the race manager has processed, not by one per frame. Its
// callers run RaceManagerProcess earlier in the same frame, and that order must stay for the count
// to be this frame's.
void SoundUpdate() {
    if (NSndGameIsActive()) NSndGameUpdate(f32(RaceManagerGetProcessedTicks(0)));
}

// Like the sound, follows the race manager's ticks, so it too must come after RaceManagerProcess
// in the frame.
void TimeOfDay() {
    EnvProcess(0, RaceManagerGetProcessedTicks(1));
}

// Looks for devices before reading them, so a controller found in this scan can be read in the
// same frame.
void ControllerScan() {
    InputMgrDeviceScan();
    InputMgrInputScan();
}

// Keeps Render and RenderEnd together as a pair. The post-race menu calls the two itself so that
// the controller scan falls between them. With no renderer, nothing is drawn.
void Draw() {
    if (RaceRender* render = RaceRender::GetInstance()) {
        render->Render();
        render->RenderEnd();
    }
}

// The flag stays as set until the next call. RaceFrame writes it every frame, while the
// fly-through sets it on each frame and clears it once when it ends.
void HideHud(u8 hide) {
    if (HUDManager* hud = HUDManager::GetInstance()) hud->bHideAll = hide;
}

void RunHud() {
    if (HUDManager* hud = HUDManager::GetInstance()) hud->Run();
}

// The race weekend's menu waits through the fly-through: once the fly-through
// can be skipped its hint shows, and when it ends (skipped or played out) the
// menu leaves as its start press would take it, so the race never starts
// under it.
bool WeekendMenuUp() {
    // All three must hold: the movie layer is running, the interface has reached its weekend
    // stage, and the menu has not begun to leave. The last one keeps WeekendMenuFollowFlyThrough
    // from calling into a menu on its way out.
    return FlashIsStarted() &&
           flowManager.GetActiveStage(FLOW_GROUP_INTERFACE) == FLOW_STAGE_INTERFACE_RACEWEEKEND &&
           !_RWknd_UiState.m_bExiting;
}

// Starting the session marks the menu as exiting, so each runs until the
// menu is gone.
void WeekendMenuFollowFlyThrough() {
    if (!WeekendMenuUp()) return;
    // The end is tested before the skip, so a finished fly-through starts the session and does not
    // merely show the hint. Until then the hint call repeats each frame while skipping is
    // possible.
    if (RaceCameraFlyThroughDone())
        KytCallFunction("_global.StartRaceWeekendSession", nullptr, nullptr, 0, nullptr);
    else if (RaceCameraFlyThroughCanAbort())
        KytCallFunction("_global.ShowRaceWeekendHint", nullptr, nullptr, 0, nullptr);
}

// Does nothing when there is no menu instance; FMHomeMenu is only in the main group's
// full-initialisation list.
void EnableHomeMenu(u8 enable) {
    if (HomeMenu::sInstance) HomeMenu::sInstance->EnableHomeMenu(enable);
}

void ResetCurrentEvent() {
    if (BaseEvent* event = EventManager::CurrentEvent()) event->Reset();
}

void MuteEngines() {
    NSndEngineMute(1);
    NSndAIEngineMute(1);
}

// The interface is still loading the race (or online): the race waits.
bool InterfaceLoading() {
    // The online lobby and online game stages count as waiting too, so a race stage that asks this
    // holds its ticks while the interface is in any of the three.
    const s32 stage = flowManager.GetActiveStage(FLOW_GROUP_INTERFACE);
    return stage == FLOW_STAGE_INTERFACE_LOADINGINGAME || stage == FLOW_STAGE_INTERFACE_ONLINE_LOBBY ||
           stage == FLOW_STAGE_INTERFACE_ONLINE_GAME;
}

// Shuts down before setting up, so no item of the old session is left in the new one. The item
// manager must already exist: the pointer is used without a test.
void ResetItems() {
    ItemManager::GetInstance()->Shutdown();
    ItemManager::GetInstance()->Init();
}

// The race-weekend sessions before the race put the local players' cars
// back in their pit stalls.
void EnterRaceWeekend() {
    RaceWeekendUiStateEnter();
    RaceWeekendSetCanProcess(1);
    MusicProcess();
    const RaceWeekendSessionE session = RaceWeekendGetSession();
    // Only qualifying clears items, placed objects and camera flashes; practice reaches the pit
    // stalls without it.
    if (session == RACEWEEKEND_SESSION_QUALIFY) {
        // Thrown weapons go with their items before the placed objects reset.
        ResetItems();
        if (GameEntityManager* em = GameEntityManager::GetInstance()) em->ResetAll();
        CameraFlashReset();
    }
    if (session == RACEWEEKEND_SESSION_PRACTICE || session == RACEWEEKEND_SESSION_QUALIFY ||
        session == RACEWEEKEND_SESSION_QUELLMOOR) {
        // Local players take the first car slots: with two of them, cars[0] and cars[1] are put
        // back and the rest of the field is left alone.
        for (s32 p = 0; p < GameGetNumPlayersLocal(); p++) {
            Car_t* car = &cars[p];
            // The player record may be absent, but the car itself is still moved and its times
            // cleared.
            if (car->pPlayerInfo) car->pPlayerInfo->finished = 0;
            AICarTeleportToPitStall(car, 1, 0, 0);
            // Clears the finish time along with the finished flag above, so the player does not
            // enter the new session as one who has already finished.
            RMOForceRaceFinishTime(p, 0.0f);
            CarObjSetGhost(car, 0);
        }
    }
    // Stays suspended through the weekend menu; EnterRace lifts it, unless the race type makes
    // GSTransition suspend it again.
    RumbleSuspendSurfaceRumble(1);
}

// Clears the marks, cars, teams and current event left from the last session, then chooses the
// stage that follows. The choice is only stored here; the frame of the transition stage queues it.
void EnterTransitionToRace(s32 from, s32 settingsType) {
    RumbleSuspendSurfaceRumble(1);
    SkidClearSkids();
    ScuffClearScuffs();
    FMLogicalCar.GSReset();
    FMTeamManager.GSReset();
    ResetCurrentEvent();
    AIRPResetCars();
    switch (settingsType) {
    case RS_RACETYPE_PRACTICE:
    case RS_RACETYPE_QUELLMOOR:
        // Practice types go straight to the race stage, with neither fly-through nor pre-green.
        _TransitionStage = FLOW_STAGE_RACE_RACE;
        break;
    case RS_RACETYPE_RACE:
        // Only a real race resets the game data and placed objects here. Practice resets its data
        // in EnterRace, and only when the type has changed.
        GameManagerResetData(0);
        if (GameEntityManager* em = GameEntityManager::GetInstance()) em->ResetAll();
        CameraFlashReset();
        // A restart goes directly to pre-green; the fly-through is shown only when the race is
        // first started.
        if (from == FLOW_STAGE_RACE_RESTART) {
            _TransitionStage = FLOW_STAGE_RACE_PREGREEN;
        } else {
            _TransitionStage = FLOW_STAGE_RACE_CAMERAFLYTHROUGH;
            // Hidden from the moment of entry; the fly-through frame keeps it hidden and shows it
            // again when it ends.
            HideHud(1);
        }
        break;
    case RS_RACETYPE_SPEEDZONE:
        _TransitionStage = FLOW_STAGE_RACE_PREGREEN;
        break;
    case RS_RACETYPE_DEMO:
        // Leaves the stored stage as it was, so what follows depends on an earlier choice.
        break;
    default:
        // With -1 the transition frame queues nothing, and the stage holds until something else
        // moves it. A settings query that returns no value ends here too.
        _TransitionStage = -1;
        break;
    }
}

// Entering the race: practice types put the local players on the pit road,
// keeping the skid marks when the session's type does not change.
void EnterRace(s32 from, s32 settingsType, RSRaceTypeE typeBefore) {
    if (settingsType != RS_RACETYPE_RACE) RaceManagerSetFirstLoop();
    RumbleSuspendSurfaceRumble(0);
    RaceWeekendSetCanProcess(1);
    // Resuming must not touch the running session: past this line cars are moved, laps cleared and
    // marks wiped. Going from race to pause, resume and race again therefore changes only the
    // rumble and the weekend flag.
    if (from == FLOW_STAGE_RACE_RESUME) return;
    bool positionsOnly = false;
    if (settingsType == RS_RACETYPE_PRACTICE || settingsType == RS_RACETYPE_QUELLMOOR) {
        // An unchanged type means another run in the same session: only the local cars are moved,
        // and lap records and skid marks stay. For example, practice to practice stops here, while
        // a weekend going from another type to practice takes the full reset below.
        if (settingsType == typeBefore) {
            CarResetLocalPracticePositions();
            positionsOnly = true;
        } else {
            GameManagerResetData(0);
            CarSetPracticePositions();
            RaceManagerLogicInit();
            // Covers the whole field, not just the local players, so no fastest lap from the
            // earlier session can stand in the new one.
            for (s32 i = 0; i < GameGetNumRacers(); i++) {
                RMOSetFastestLapNum(i, 0);
                RMOSetFastestLapTime(i, kNoLapTime);
            }
        }
        // Practice does not run the pre-green laps, so their logic is closed before the cars are
        // sent out.
        RacePreGreenExit();
        for (s32 p = 0; p < GameGetNumPlayersLocal(); p++) {
            // A car driven over the network is skipped; its state is not set from this machine.
            if (cars[p].db.control == CAR_CONTROL_NETWORK) continue;
            // Hands the car to the pit-driving state with lap number 0, no lap time and a zero
            // start time, so timing starts afresh as it leaves the pits.
            AIStateChange(&cars[p], AI_STATE_PIT_DRIVING);
            RMOSetLapNum(p, 0);
            RMOSetLapTime(p, kNoLapTime);
            RMOSetRaceStartTime(p, 0.0f);
        }
    }
    // A race, and any other type that is not practice, also comes through here, as positionsOnly
    // is set only by the unchanged practice case.
    if (!positionsOnly) {
        SkidClearSkids();
        ScuffClearScuffs();
    }
}

// Restart: every racing car alive, upright and without lap times.
void Restart() {
    // The frame of the restart stage. GSTransition has already stopped the sound effects and reset
    // the items; the cars, laps and race state are put back here before the move to the transition
    // stage is queued.
    if (HUDManager* hud = HUDManager::GetInstance()) hud->Restart();
    for (s32 i = 0; i < GameGetNumRacers(); i++) {
        Car_t* car = &cars[i];
        if (CarEntity* entity = car->pEntity) {
            // The car must leave its death state before the idle animation is set on it.
            if (entity->IsDead()) entity->LeaveDeathState();
            entity->SetIdleAnimationState(0, 0);
        }
        // Physics may be missing for a car. Where present, both flags are cleared, so a car caught
        // in mid-spin does not carry the spin into the new start.
        if (car->pPhysics) {
            car->pPhysics->mIsSpinning = 0;
            car->pPhysics->mIsFlipping = 0;
        }
        // Writes one entry for each racer and lap: 4 racers over 10 laps make 40 writes. A lap not
        // driven is 0 in this table, not kNoLapTime, which serves the current and fastest lap
        // times.
        for (s32 lap = 0; lap < GameGetNumLaps(); lap++)
            RMOSetLapNTime(i, lap, 0.0f);
    }
    SenseOfSpeedEnable();
    ParticlesResetAllDefault();
    RSRestart();
    // Without this, a countdown begun by the abandoned race could end the new one.
    RaceLogicCancelRaceEndTimeout();
    // GSTransition will see the restart stage as the origin, so EnterTransitionToRace picks
    // pre-green for a race and leaves out the fly-through.
    QueueWhenFree(FLOW_STAGE_RACE_TRANSITIONTORACE);
}

// The race, post-race and pause frames share their tail. The heads-up
// display leaves while the pause menu or the results show, so only one
// screen's text is on the picture.
void RaceFrame(s32 stage) {
    // Worked out anew on each call, so the display returns by itself on the first race frame after
    // a pause. After the race it stays up until the results screen has loaded.
    HideHud(stage == FLOW_STAGE_RACE_PAUSE ||
            (stage == FLOW_STAGE_RACE_POSTRACE && _RL_bResultsScreenLoaded));
    // Drawing comes before the race manager, so the picture shows the state left by the previous
    // frame; input scanned next is ready for this frame's ticks.
    Draw();
    ControllerScan();
    // A paused frame still draws, reads the controllers and moves the camera, but leaves before
    // the race manager, so no race ticks are run. Sound and time of day are skipped with it.
    if (stage == FLOW_STAGE_RACE_PAUSE) {
        CamGameProcess();
        TIMEUpdate();
        return;
    }
    RaceManagerProcess();
    // The order counts: the pre-green logic acts on the ticks just run, and the camera follows
    // once the cars have moved.
    RacePreGreenProcess();
    CamGameProcess();
    SoundUpdate();
    TimeOfDay();
}

} // namespace

GS_FLOW_GROUP_TABLES(FGRaceC, "Race_Group", s_stages, s_transitions)

FlowModuleListEntryT* FGRaceC::GSGetStageModuleList(s32 stageId) const {
    // Stages that share a list can follow one another without a module change, such as race and
    // post-race, or pause and resume. A stage without a case gets a null list.
    switch (stageId) {
    case FLOW_STAGE_RACE_RACEWEEKEND:
        return s_raceWeekend;
    case FLOW_STAGE_RACE_TRANSITIONTORACEWEEKEND:
    case FLOW_STAGE_RACE_TRANSITIONTORACE:
        return s_transitionToRace;
    case FLOW_STAGE_RACE_CAMERAFLYTHROUGH:
        return s_flyThrough;
    case FLOW_STAGE_RACE_TRANSITIONTOPREGREEN:
    case FLOW_STAGE_RACE_PREGREEN:
        return s_preGreen;
    case FLOW_STAGE_RACE_TRANSITIONFROMPRACTICE:
        return s_fromPractice;
    case FLOW_STAGE_RACE_REPLAY:
        return s_replay;
    case FLOW_STAGE_RACE_POSTRACEMENU:
        return s_postRaceMenu;
    case FLOW_STAGE_RACE_MARKETING:
        return s_marketing;
    case FLOW_STAGE_RACE_RACE:
    case FLOW_STAGE_RACE_POSTRACE:
        return s_race;
    case FLOW_STAGE_RACE_PAUSE:
    case FLOW_STAGE_RACE_RESUME:
        return s_pause;
    case FLOW_STAGE_RACE_QUIT:
        return s_quit;
    case FLOW_STAGE_RACE_RESTART:
        return s_restart;
    default:
        return nullptr;
    }
}

// Sets the race state from the stage being entered; the resets and other entry work are left to
// GSTransition.
void FGRaceC::TransitionStartCallback(s32 newStageId) const {
    FGRaceSetStateForStage(newStageId);
}

void FGRaceC::GSProcess() {
    // Holds the whole group still while the Home Button menu shows: no ticks, drawing or
    // controller scan here. The main group draws that menu.
    if (HomeMenu::IsActive()) return;
    const s32 stage = GetActiveStage();
    switch (stage) {
    case FLOW_STAGE_RACE_RACEWEEKEND:
        // Nothing runs or draws until the interface has left its loading stage and the race group
        // has fully started.
        if (InterfaceLoading() || !flowManager.IsGroupStarted(FLOW_GROUP_RACE)) break;
        // Unlike RaceFrame, draws after the ticks and the camera, so the weekend picture shows
        // this frame's state.
        RaceManagerProcess();
        CamGameProcess();
        SoundUpdate();
        Draw();
        TimeOfDay();
        ControllerScan();
        break;
    case FLOW_STAGE_RACE_TRANSITIONTORACEWEEKEND:
        // Clears the old session before the weekend stage is queued: game data, tyre marks, the
        // event, placed objects and camera flashes.
        GameManagerResetData(0);
        SkidClearSkids();
        ScuffClearScuffs();
        ResetCurrentEvent();
        if (GameEntityManager* em = GameEntityManager::GetInstance()) em->ResetAll();
        CameraFlashReset();
        RumbleSuspendSurfaceRumble(1);
        QueueWhenFree(FLOW_STAGE_RACE_RACEWEEKEND);
        TransitionBegin(1);
        // The menu script can be called only once the movie layer is running.
        if (FlashIsStarted()) KytCallFunction("_global.AdvanceToRaceWeekend", nullptr, nullptr, 0, nullptr);
        break;
    case FLOW_STAGE_RACE_CAMERAFLYTHROUGH:
        // Comes before the loading test, so the display is hidden even on frames that do nothing
        // else.
        HideHud(1);
        if (InterfaceLoading()) break;
        EnableHomeMenu(1);
        if (flowManager.IsGroupStarted(FLOW_GROUP_RACE)) {
            ControllerScan();
            RaceManagerProcess();
            // The argument is 0 here and 1 in the post-race menu, which runs the same camera.
            RaceCameraFlyThroughProcess(0);
            CamGameProcess();
            SoundUpdate();
            TimeOfDay();
            // Follows the menu while the fly-through plays, and after its end only if nothing is
            // queued. Once a move is pending the session is not started again.
            if (!RaceCameraFlyThroughDone() || flowManager.GetNumQueuedTransitions() == 0)
                WeekendMenuFollowFlyThrough();
            // The queue is counted again because the menu call just above may have put a move into
            // it. Pre-green is queued only if nothing else is waiting, and the display comes back
            // in the same step.
            if (RaceCameraFlyThroughDone() && flowManager.GetNumQueuedTransitions() == 0) {
                HideHud(0);
                QueueWhenFree(FLOW_STAGE_RACE_PREGREEN);
            }
        }
        // Outside the test above, so the picture is drawn even before the group counts as started.
        Draw();
        break;
    case FLOW_STAGE_RACE_TRANSITIONTORACE:
        // Queues the stage chosen by EnterTransitionToRace; a stored -1 queues nothing and the
        // stage waits.
        QueueWhenFree(_TransitionStage);
        break;
    case FLOW_STAGE_RACE_TRANSITIONFROMPRACTICE:
        QueueWhenFree(FLOW_STAGE_RACE_RACEWEEKEND);
        // The race and interface groups must arrive at their weekend stages together, since the
        // weekend menu looks at the interface stage.
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_RACEWEEKEND);
        break;
    case FLOW_STAGE_RACE_POSTRACEMENU:
        // The race manager is paused on entering this stage and not run here, so the placed
        // objects get their curve animation from this call.
        if (GameEntityManager* em = GameEntityManager::GetInstance())
            em->ProcessAll(1, GameEntity::PROCESS_CURVEANIMATION);
        RaceCameraFlyThroughProcess(1);
        CamGameProcess();
        SenseOfSpeedUpdate();
        if (RaceRender* render = RaceRender::GetInstance()) render->Render();
        ControllerScan();
        if (RaceRender* render = RaceRender::GetInstance()) render->RenderEnd();
        break;
    case FLOW_STAGE_RACE_PREGREEN:
        // The heads-up display is run before the drawing, so its changes are in this frame's
        // picture.
        RunHud();
        Draw();
        ControllerScan();
        RaceManagerProcess();
        RacePreGreenProcess();
        CamGameProcess();
        SoundUpdate();
        TimeOfDay();
        // One frame, unless something else is pending.
        if (flowManager.GetNumQueuedTransitions() == 0) QueueWhenFree(FLOW_STAGE_RACE_RACE);
        break;
    case FLOW_STAGE_RACE_RACE:
        SenseOfSpeedUpdate();
        SenseOfSpeedUpdate();
        RunHud();
        RaceFrame(stage);
        break;
    case FLOW_STAGE_RACE_POSTRACE:
        SenseOfSpeedUpdate();
        RunHud();
        RaceFrame(stage);
        break;
    case FLOW_STAGE_RACE_PAUSE:
        RaceFrame(stage);
        break;
    case FLOW_STAGE_RACE_QUIT:
        // Outside a race the item manager is set up again every frame.
        ResetItems();
        // Only a race loads the front end from here. Other types stay in the quit stage until
        // something else moves them.
        if (RSGetRaceType() == RS_RACETYPE_RACE) {
            // The Home Button menu is shut off before the load begins; FrontEndFrame turns it on
            // again once the front-end load is complete.
            EnableHomeMenu(0);
            GameManagerStopRace();
            LoadingBeginLoad(3);
            flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_LOADINGFRONTENDINIT);
        }
        break;
    case FLOW_STAGE_RACE_RESUME:
        // Goes back to the stage the pause came from: a pause taken in pre-green returns to
        // pre-green, one taken in the race returns to the race.
        QueueWhenFree(_PrePauseStage);
        break;
    case FLOW_STAGE_RACE_RESTART:
        Restart();
        break;
    default:
        break;
    }
}

// Does the entry work for the new stage and returns 0 only for a pause of the post-race view. The
// race type is settled first, then positions and effects, then the stage's own set-up; the last
// part handles work that depends on both the old and the new stage.
u8 FGRaceC::GSTransition(s32 from, s32 to) {
    // Pausing the post-race views changes modules only; resume comes back here.
    if (from == FLOW_STAGE_RACE_POSTRACE && to == FLOW_STAGE_RACE_PAUSE) {
        // Leaving early skips the usual pause bookkeeping further down, so the stage to resume is
        // stored here.
        _PrePauseStage = from;
        return 0;
    }
    // The type the race had before this transition applies a queued one.
    const RSRaceTypeE typeBefore = RSGetRaceType();
    // Must come after typeBefore is taken and before the query below, so that EnterRace can
    // compare the old type with the new one.
    RSTransition();
    // Stays -1 if the query writes nothing, which no case in EnterTransitionToRace matches, so its
    // default branch is taken.
    s32 settingsType = -1;
    // The space after \x82 has to stay: a hex escape takes in all the hex digits that follow it,
    // and a letter such as f would become part of it.
    VDbCompilePerformOp(nullptr, "select 'PYTR' into \x82 from 'FNIG'\n", &settingsType);
    if (to == FLOW_STAGE_RACE_TRANSITIONTORACE || from == FLOW_STAGE_RACE_TRANSITIONTORACE) MusicProcess();
    InputMgrRefreshModes();

    switch (to) {
    case FLOW_STAGE_RACE_RACEWEEKEND:
    case FLOW_STAGE_RACE_PAUSE:
    case FLOW_STAGE_RACE_RACE:
        LLMotBlurSetEnable(0);
        break;
    case FLOW_STAGE_RACE_CAMERAFLYTHROUGH:
        CameraFlashReset();
        break;
    case FLOW_STAGE_RACE_PREGREEN:
        CameraFlashReset();
        // Cars are lined up only on a fresh pre-green. Coming back from a pause they must stay
        // where they were, and speedzone mode does not use these positions.
        if (GameGetGameMode() != GAMEMODE_SPEEDZONE && from != FLOW_STAGE_RACE_RESUME)
            CarSetPreGreenPositions();
        break;
    case FLOW_STAGE_RACE_QUIT:
        // While a championship is running the stored value is kept; otherwise quitting sets it to
        // -1.
        if (!flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP))
            VDbCompilePerformOp(nullptr, "update 'PMRC' set 'IAMT' = -1\n");
        break;
    default:
        break;
    }

    switch (to) {
    case FLOW_STAGE_RACE_RACEWEEKEND:
        EnterRaceWeekend();
        break;
    case FLOW_STAGE_RACE_TRANSITIONTORACEWEEKEND:
        MusicProcess();
        break;
    case FLOW_STAGE_RACE_CAMERAFLYTHROUGH:
    case FLOW_STAGE_RACE_PREGREEN:
        // The game sound is resumed only if it is both active and paused, so entering from a stage
        // that never paused it changes nothing.
        if (NSndGameIsActive() && NSndGameIsPaused()) NSndGameResume();
        RumbleSuspendSurfaceRumble(0);
        break;
    case FLOW_STAGE_RACE_TRANSITIONTORACE:
        EnterTransitionToRace(from, settingsType);
        break;
    case FLOW_STAGE_RACE_TRANSITIONTOPREGREEN:
        RumbleSuspendSurfaceRumble(1);
        break;
    case FLOW_STAGE_RACE_TRANSITIONFROMPRACTICE:
        // Undoes a pause of the race manager before going back to the weekend, which needs its
        // ticks: that stage's frame runs RaceManagerProcess.
        RaceManagerResume(0, 1);
        RaceManagerSetPausePlayer(-2);
        RumbleSuspendSurfaceRumble(1);
        break;
    case FLOW_STAGE_RACE_REPLAY:
    case FLOW_STAGE_RACE_MARKETING:
    case FLOW_STAGE_RACE_PAUSE:
    case FLOW_STAGE_RACE_QUIT:
        RumbleSuspendSurfaceRumble(1);
        FlashResetAllTimedInputs();
        break;
    case FLOW_STAGE_RACE_POSTRACEMENU:
        NSndFXStopAll();
        MusicProcess();
        // Halts the race behind the menu; from here the frame moves only the fly-through camera
        // and the placed objects' animation.
        RaceManagerPause(1, 1);
        flowManager.QueueTransition(FLOW_GROUP_INTERFACE, FLOW_STAGE_INTERFACE_ENDRACE);
        RumbleSuspendSurfaceRumble(1);
        FlashResetAllTimedInputs();
        break;
    case FLOW_STAGE_RACE_RACE:
        // Passes the type from before the change as well, which is how EnterRace tells another
        // practice run from a new session.
        EnterRace(from, settingsType, typeBefore);
        break;
    case FLOW_STAGE_RACE_POSTRACE:
        RumbleSuspendSurfaceRumble(1);
        // The engines are silenced as the results phase begins, though the race frame goes on
        // running behind it.
        MuteEngines();
        break;
    case FLOW_STAGE_RACE_RESUME:
        RumbleSuspendSurfaceRumble(1);
        break;
    case FLOW_STAGE_RACE_RESTART:
        RumbleSuspendSurfaceRumble(1);
        NSndFXStopAll();
        // Done on entry, before the restart frame puts the cars back, so items from the abandoned
        // race do not reach the new one.
        ResetItems();
        break;
    default:
        break;
    }

    // Records where to resume. The post-race view never gets this far when paused, as it has
    // stored its stage and returned above. Leaving pause for any stage releases the exclusive
    // input channel.
    if (to == FLOW_STAGE_RACE_PAUSE)
        _PrePauseStage = from;
    else if (from == FLOW_STAGE_RACE_PAUSE)
        FlashClearExclusiveChannel();
    // Written once for each fresh start; resuming into pre-green does not write the statistics
    // again.
    if (to == FLOW_STAGE_RACE_PREGREEN && from != FLOW_STAGE_RACE_RESUME) RMODumpPreRaceStats();
    // Quitting a running race from pause ends it with results.
    if (to == FLOW_STAGE_RACE_QUIT && from == FLOW_STAGE_RACE_PAUSE &&
        (_PrePauseStage == FLOW_STAGE_RACE_PREGREEN || _PrePauseStage == FLOW_STAGE_RACE_RACE) &&
        RSGetRaceType() == RS_RACETYPE_RACE)
        RaceManagerLogicExit();
    // Music starts only for a replay opened from the post-race stage, but stops on leaving a
    // replay whichever stage follows.
    if (to == FLOW_STAGE_RACE_REPLAY && from == FLOW_STAGE_RACE_POSTRACE)
        NSndFXStartThemeMusic();
    else if (from == FLOW_STAGE_RACE_REPLAY)
        NSndFXStopThemeMusic();
    // Has to stay last: the steps above may have allowed the surface rumble. Entering the race
    // stage in a weekend type, for example, calls it with 0 in EnterRace and then with 1 here, so
    // it ends suspended.
    if (RSRaceTypeIsDemo() || RSRaceTypeIsRaceWeekend()) RumbleSuspendSurfaceRumble(1);
    return 1;
}
