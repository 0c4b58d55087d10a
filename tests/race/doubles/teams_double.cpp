// Later race Parts: the team manager, answering from its relation table.
#include "cars/car.h"
#include "race/teammanager.h"
#include "racedoubles_objects.h"

namespace {
TeamManager* s_pTeams = nullptr;
}

TeamManager::~TeamManager() {}
TeamManager* TeamManager::GetInstance() {
    return s_pTeams;
}
// Equal indices are answered first, so the table's diagonal is never read here.
TeamRelation_t TeamManager::GetRelationship(s32 a, s32 b) {
    return a == b ? TEAM_RELATION_SELF : mRelationships[a][b];
}
// The lowest-numbered ally wins. The car itself counts as SELF and is passed over; without an ally
// the answer is null.
Car_t* TeamManager::GetTeammate(const Car_t* car) {
    for (s32 j = 0; j < mNumCars; j++)
        if (GetRelationship(s32(car->carIndex), j) == TEAM_RELATION_ALLIES) return &cars[j];
    return nullptr;
}

void RaceDoublesResetTeams(s32 n) {
    static TeamManager s_teams;
    s_teams.mNumCars = n;
    s_teams.mTeamConfig = 0;
    for (auto& row : s_teams.mRelationships)
        for (TeamRelation_t& r : row)
            r = TEAM_RELATION_NEUTRAL;
    s_pTeams = &s_teams;
}
// Both directions are written to keep the table symmetric. RaceDoublesResetTeams must have run, as
// s_pTeams is null before.
void RaceDoublesMakeAllies(s32 a, s32 b) {
    s_pTeams->mRelationships[a][b] = s_pTeams->mRelationships[b][a] = TEAM_RELATION_ALLIES;
}
