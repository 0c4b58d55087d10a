// Game sound tests: a disc of sound files written by the sound tools, a
// database of the settings and playlist tables, and the recording doubles'
// state.
#pragma once

#include "types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Car_t;
struct CamMain_t;

namespace gstest {

// What the doubles answer and record.
struct World {
    std::vector<std::string> log;
    s32 rsStage = 4; // RS_STAGE_RACE
    bool demo = false, weekend = false, replay = false;
    s32 numCars = 0, numLocal = 1, numViewports = 1, numAI = 0;
    bool flashStarted = true;
    u32 gameMs = 0;
    // Per viewport type: the camera's position, yaw and followed car.
    struct Cam {
        f32 x = 0, y = 0, z = 0;
        s32 yaw = 0;
        f32 scale = 1.0f;
        Car_t* follow = nullptr;
        s32 type = 0; // CAMERATYPE_CHASE
    } cams[7];
    // Race and car answers for the car sound families.
    bool interactive = true;
    s32 raceType = 2; // RS_RACETYPE_RACE
    s32 gameMode = 0;
    u32 processedTicks = 1;
    bool demoCamera = false;
    f32 demoCarWeight = 0, demoPackWeight = 0, demoDoppler = 1.0f;
    u32 boosting = 0, outOfRace = 0, hidden = 0; // bit per car index
    s32 shareDraft[4] = {};
    s32 surface = 0; // PTK_SURF_ASPHALT
    // RangeRandF answers these in turn (then the middle of the range).
    std::vector<f32> randF;
    // Rand32 answers these in turn (then n - 1), recording each n.
    std::vector<u32> rand;
    std::vector<s32> randAsked;
};
World& W();
// Starts or stops a flow group with an active stage.
void SetGroup(s32 group, bool started, s32 stage = -1);
CamMain_t* Camera(s32 vpt);
// Car i at a position with a velocity (feet, feet per tick).
Car_t* PlaceCar(s32 i, f32 x, f32 y, f32 z, f32 vx = 0, f32 vy = 0, f32 vz = 0);
// Car i with physics, tires, items and info records of the test's own: an AI
// car (player id -1) unless player is 0..3.
Car_t* MakeCar(s32 i, s32 player = -1, f32 x = 0, f32 y = 0, f32 z = 0);

// The disc's files: "nsound.dat", "nmusic.dat", "DRIVER00.DAT".."DRIVER02.DAT".
std::string DiscRoot();
// Bank 7's patch count and the length of each patch in samples at 32 kHz.
constexpr s32 kBank7Patches = 45;
// An event bank of the given classes' modules (one a line "NAME CRC").
std::vector<u8> EventBank(const std::vector<std::pair<std::string, s32>>& classes);
std::vector<u8> EventSystem();
std::vector<u8> CompatBlock();
std::vector<u8> Bank(s32 patches, s32 lengthMs);
// A short stream file of a sine at hz.
std::vector<u8> Stream(f32 hz, s32 ms);
// Writes a resource file of the entries (empty entries allowed).
void WriteResFile(const std::string& name, const std::vector<std::vector<u8>>& entries);

// Loads a database from vdb text, made the default.
void LoadDb(const std::string& text);
// The settings row and the playlist tables with the given rows.
std::string SoundDb(const std::string& dnscRow, const std::string& playlistRows, s32 track = 1);
void Exec(const char* statement);

// Sound up as the flow brings it: minimal, then full.
class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    void StartFull();
    void StopFull();
    // Audio frames pumped through the engine.
    void Pump(u32 frames);
    bool m_full = false;
};

} // namespace gstest
