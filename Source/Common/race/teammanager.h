// Teams: each car's team role and colour, and the relation table of the cars.
#pragma once

#include "types.h"

struct Car_t;

enum TeamRelation_t : s32 {
    TEAM_RELATION_INVALID = -1,
    TEAM_RELATION_SELF = 0,
    TEAM_RELATION_NEUTRAL = 1,
    TEAM_RELATION_RIVALS = 2,
    TEAM_RELATION_ALLIES = 3,
    NUM_TEAM_RELATION_TYPES = 4,
};

enum AIBehaviourE : s32 {
    AI_BEHAVIOR_INVALID = -1,
    AI_BEHAVIOR_WINNER = 0,
    AI_BEHAVIOR_FILLER = 1,
    AI_BEHAVIOR_SLAVE = 2,
    AI_BEHAVIOR_PLAYER = 3,
};

struct Color {
    u8 mRed;
    u8 mGreen;
    u8 mBlue;
};

// The team part of each car.
struct CarTeamInfo_t {
    AIBehaviourE eBehavior;
    f32 fBehaviorMultiplier;
    u32 iTargetPlace;
    Color teamColor;
};

class TeamManager {
  public:
    virtual ~TeamManager();
    static TeamManager* GetInstance();
    // SELF when a = b, else the table's entry; no range check.
    TeamRelation_t GetRelationship(s32 a, s32 b);
    // The first car allied to the car, null when none.
    Car_t* GetTeammate(const Car_t* car);

    s32 mNumCars;
    s32 mTeamConfig;
    TeamRelation_t mRelationships[13][13];
};
