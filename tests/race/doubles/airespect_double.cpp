// AI respect ratings, read by the season statistics after a race: switched
// off wherever the race doubles stand in for the AI.
#include "ai/AIRespect.h"

bool AIRPIsEnabled(void) {
    return false;
}
f32 AIRPGetAverageRatingChange(s32) {
    return 0.0f;
}
f32 AIRPGetAverageRespect(s32) {
    return 0.0f;
}
u8 AIRPGetRating(const Car_t*, const Car_t*) {
    return 0;
}
