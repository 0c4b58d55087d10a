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
    // Every relation invalid; constant-initialised, nothing runs at start-up.
    constexpr TeamManager() : mNumCars(0), mTeamConfig(0), mRelationships() {
        for (auto& row : mRelationships)
            for (TeamRelation_t& r : row)
                r = TEAM_RELATION_INVALID;
    }
    virtual ~TeamManager() {}

    static TeamManager* spInstance;
    static TeamManager* GetInstance();
    // Relations, roles, colours and the starting grid of numCars racers.
    void Init(s32 numCars);
    // SELF when a = b, else the table's entry; no range check.
    TeamRelation_t GetRelationship(s32 a, s32 b);
    // The first car allied to the car, null when none.
    Car_t* GetTeammate(const Car_t* car);
    // An AI supporting car behind its team-mate takes the lead role.
    void ChangeMasterToSlave(Car_t* car);
    // Every relation back to invalid.
    void Shutdown();

    s32 mNumCars;
    s32 mTeamConfig;
    TeamRelation_t mRelationships[13][13];
};

extern TeamManager TeamMan;

extern const Color _colorYellow;
extern const Color _colorRed;
extern const Color _colorBlue;
extern const Color _colorGreen;
extern const Color _colorOrange;
extern const Color _colorCyan;
extern const Color _colorTan;
extern const Color _colorViolet;
extern const Color _rivalTeamColor;
enum : s32 { TEAM_NUM_COLORS = 7 };
extern const Color _teamColors[TEAM_NUM_COLORS];
