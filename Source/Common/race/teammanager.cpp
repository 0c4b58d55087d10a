// Teams: the relation of every pair of racers, each car's team role and
// colour, and the starting grid in team order (the rival team at the front,
// the players' teams at the back, the other AI teams between them).
#include "race/teammanager.h"

#include <algorithm>
#include <iterator>

#include "V3DbStmt.h"
#include "ai/aicar.h"
#include "cars/car.h"
#include "cars/physobj.h"
#include "race/EventManager.h"
#include "race/racestate.h"
#include "racemon/racemon.h"
#include "track/ptrack.h"

constinit TeamManager TeamMan;
TeamManager* TeamManager::spInstance = &TeamMan;

constexpr Color _colorYellow = {254, 205, 76};
constexpr Color _colorRed = {227, 59, 58};
constexpr Color _colorBlue = {0, 107, 172};
constexpr Color _colorGreen = {2, 152, 24};
constexpr Color _colorOrange = {255, 127, 0};
constexpr Color _colorCyan = {0, 255, 255};
constexpr Color _colorTan = {255, 174, 185};
constexpr Color _colorViolet = {148, 0, 211};
constexpr Color _rivalTeamColor = _colorRed;
constexpr Color _teamColors[TEAM_NUM_COLORS] = {_colorYellow, _colorViolet, _colorBlue, _colorGreen,
                                                _colorOrange, _colorCyan,   _colorTan};

namespace {

// Cars placed on the grid during this Init.
u8 s_placed[CAR_MAX_CARS];

// The car among the first n whose driver is the given one; -1 when none.
s32 FindDriver(s32 driverId, s32 n) {
    if (driverId < 0) return -1;
    for (s32 i = 0; i < n; i++)
        if (cars[i].pInfo && cars[i].pInfo->driverId == driverId) return i;
    return -1;
}

bool IsLocalHuman(const Car_t* car) {
    return car->db.playerId >= PLAYER_ID_ONE && car->db.playerId <= PLAYER_ID_FOUR &&
           car->db.owner == CAR_OWNER_LOCAL;
}

// Puts the car on grid slot s; a slot outside the field is never used.
void Place(Car_t* car, s32 slot, s32 numCars) {
    if (slot < 0 || slot >= numCars) return;
    const s32 index = s32(car->carIndex);
    RMOSetRaceStartPosition(index, u8(slot));
    RMOInitRaceLogicData(car, 0, RS_STAGE_RACE);
    ptrack_car_pos_t pos{};
    if (PtkGetInitPos(u32(slot), PTK_INITPOS_GRID, ColumnsWideE(0), &pos)) {
        car->pTrack->ObjLoc = pos.Loc;
        PhysSetOrientationAndPosFromVectors(car->pPhysObj, &pos.OrientX, &pos.OrientY, &pos.OrientZ,
                                            &pos.Pos);
    }
    AICarInitData(car);
    s_placed[index] = 1;
}

void SetRowAndColumn(TeamManager* t, s32 car, s32 n, TeamRelation_t rel) {
    for (s32 k = 0; k < n; k++)
        t->mRelationships[k][car] = t->mRelationships[car][k] = rel;
}

void SetTeam(Car_t* car, AIBehaviourE role, const Color& color) {
    car->pTeamInfo->eBehavior = role;
    car->pTeamInfo->teamColor = color;
}

} // namespace

TeamManager* TeamManager::GetInstance() {
    return spInstance;
}

TeamRelation_t TeamManager::GetRelationship(s32 a, s32 b) {
    return a == b ? TEAM_RELATION_SELF : mRelationships[a][b];
}

Car_t* TeamManager::GetTeammate(const Car_t* car) {
    for (s32 j = 0; j < mNumCars; j++)
        if (GetRelationship(s32(car->carIndex), j) == TEAM_RELATION_ALLIES) return &cars[j];
    return nullptr;
}

void TeamManager::Init(s32 numCars) {
    if (numCars < 0) numCars = 0;
    if (numCars > GAME_MAX_RACERS) numCars = GAME_MAX_RACERS;
    mNumCars = numCars;
    std::fill(std::begin(s_placed), std::end(s_placed), u8(0));
    for (s32 i = 0; i < numCars; i++)
        for (s32 j = 0; j < numCars; j++)
            mRelationships[i][j] = TEAM_RELATION_NEUTRAL;

    s32 rival = -1, rivalMate = -1;
    GameManagerGetRivals(rival, rivalMate);

    // The rival team leads the grid in a race.
    const EventManager* events = EventManager::sEventManagerInstance;
    const EventTypeE type = events ? events->mEventType : EVENTTYPE_INVALID;
    if (type == EVENTTYPE_RACE || type == EVENTTYPE_RACE_REVERSE) {
        s32 front = 0;
        const s32 r = FindDriver(rival, numCars);
        if (r >= 0) {
            SetTeam(&cars[r], AI_BEHAVIOR_WINNER, _rivalTeamColor);
            Place(&cars[r], 0, numCars);
            front = 1;
            cars[r].pTeamInfo->iTargetPlace = 0;
            SetRowAndColumn(this, r, numCars, TEAM_RELATION_RIVALS);
        }
        const s32 m = FindDriver(rivalMate, numCars);
        if (m >= 0) {
            SetTeam(&cars[m], AI_BEHAVIOR_SLAVE, _rivalTeamColor);
            Place(&cars[m], front, numCars);
            cars[m].pTeamInfo->iTargetPlace = u32(front);
            SetRowAndColumn(this, m, numCars, TEAM_RELATION_RIVALS);
        }
    }

    // Team-mates as the database names them, each direction from its own row.
    for (s32 i = 0; i < numCars; i++) {
        s32 mate = -1;
        VDbCompilePerformOp(nullptr, "select 'PMRC'.'IAMT' into \x82 from 'PMRC' where 'DIRD' = \x82\n",
                            &mate, cars[i].pInfo->driverId);
        const s32 j = FindDriver(mate, numCars);
        if (j >= 0) mRelationships[i][j] = TEAM_RELATION_ALLIES;
    }
    for (s32 i = 0; i < numCars; i++)
        mRelationships[i][i] = TEAM_RELATION_SELF;

    const s32 players = GameGetNumPlayers() < numCars ? GameGetNumPlayers() : numCars;
    for (s32 p = 0; p < players; p++)
        SetTeam(&cars[p], AI_BEHAVIOR_PLAYER, _teamColors[p % TEAM_NUM_COLORS]);
    for (s32 p = 0; p < players; p++) {
        Car_t* mate = GetTeammate(&cars[p]);
        if (!mate) continue;
        if (mate->pTeamInfo->eBehavior != AI_BEHAVIOR_PLAYER)
            SetTeam(mate, AI_BEHAVIOR_SLAVE, cars[p].pTeamInfo->teamColor);
        else if (cars[p].pInfo->driverId < mate->pInfo->driverId)
            mate->pTeamInfo->teamColor = cars[p].pTeamInfo->teamColor;
    }

    // The players' teams fill the grid from the back, player 0 last.
    s32 back = numCars - 1;
    for (s32 p = 0; p < players; p++) {
        if (!s_placed[p]) Place(&cars[p], back--, numCars);
        Car_t* mate = GetTeammate(&cars[p]);
        if (mate && !IsLocalHuman(mate) && !s_placed[mate->carIndex]) Place(mate, back--, numCars);
    }

    // The other AI teams ahead of them; a team-mate already given a role
    // (a one-sided database link) keeps it and its slot.
    s32 target = numCars - 1, color = players;
    for (s32 i = 0; i < numCars; i++) {
        Car_t* car = &cars[i];
        if (car->pTeamInfo->eBehavior != AI_BEHAVIOR_INVALID) continue;
        const Color& c = _teamColors[color % TEAM_NUM_COLORS];
        SetTeam(car, AI_BEHAVIOR_FILLER, c);
        car->pTeamInfo->iTargetPlace = u32(target--);
        Place(car, back--, numCars);
        Car_t* mate = GetTeammate(car);
        if (mate && mate->pTeamInfo->eBehavior == AI_BEHAVIOR_INVALID) {
            SetTeam(mate, AI_BEHAVIOR_SLAVE, c);
            mate->pTeamInfo->iTargetPlace = u32(target--);
            Place(mate, back--, numCars);
        }
        color++;
    }
}

// Called when a local player attacks the car: a supporting AI car running
// behind its team-mate swaps roles with it.
void TeamManager::ChangeMasterToSlave(Car_t* car) {
    Car_t* mate = GetTeammate(car);
    if (!mate) return;
    const AIBehaviourE role = car->pTeamInfo->eBehavior;
    if (role == AI_BEHAVIOR_PLAYER || mate->pTeamInfo->eBehavior == AI_BEHAVIOR_PLAYER) return;
    if (role != AI_BEHAVIOR_SLAVE) return;
    if (RMOGetRacePosition(s32(car->carIndex)) > RMOGetRacePosition(s32(mate->carIndex))) {
        car->pTeamInfo->eBehavior = mate->pTeamInfo->eBehavior;
        mate->pTeamInfo->eBehavior = AI_BEHAVIOR_SLAVE;
    }
}

void TeamManager::Shutdown() {
    for (auto& row : mRelationships)
        for (TeamRelation_t& r : row)
            r = TEAM_RELATION_INVALID;
}
