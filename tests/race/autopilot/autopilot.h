// Test support: a simple driver for cars on a loaded track. Per car it finds
// the nearest point on pace line 0 and a look-ahead point by racing-line
// travel, steers from the heading error towards that point and from the
// car's in-out against the one asked for, holds a target speed with the
// throttle and brakes for a corner whose radius the car's turn rate cannot
// follow at its present speed. An AI car gets the driving model's steering,
// acceleration and braking; a local player's car its input wheel, throttle
// and brake.
#pragma once

#include "types.h"

struct Car_t;

namespace autopilot {

struct Settings {
    f32 targetSpeed = 0.0f;   // feet per second
    f32 inOut = 0.0f;         // feet right of pace line 0 (left negative)
    f32 lookAhead = 60.0f;    // feet of line travel, at least
    f32 lookAheadTime = 0.5f; // seconds of travel at the present speed, added
    f32 headingGain = 2.5f;   // steering per radian of heading error
    f32 inOutGain = 0.04f;    // steering per foot off the in-out asked for
    f32 maxTurnRate = 1.0f;   // radians per second the car follows at full lock
    f32 speedBand = 4.0f;     // feet per second over which throttle and brake fade
};

struct Controls {
    f32 steering = 0.0f; // -1 full left .. +1 full right
    f32 throttle = 0.0f; // 0..1
    f32 brake = 0.0f;    // 0..1
    // What they came from.
    f32 headingError = 0.0f; // radians, positive: the aim is to the right
    f32 inOut = 0.0f;        // feet right of the line
    f32 cornerRadius = 0.0f; // feet; 0 when the line ahead is straight
    f32 speedLimit = 0.0f;   // feet per second the car aims for this tick
};

// The controls for the car this tick; nothing is written.
Controls Compute(const Car_t* car, const Settings& settings);
// Writes the controls where the car's driver would.
void Apply(Car_t* car, const Controls& controls);
// Both.
Controls Drive(Car_t* car, const Settings& settings);

// Runs the controller scan with the input and look-back of player cars
// 0..players-1 kept as they were: the scan would move a driven car's input
// to the idle controller's rest.
void ScanKeepingInputs(s32 players, void (*scan)());

} // namespace autopilot
