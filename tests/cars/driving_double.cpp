// The driving model's set-up and ground placement as car creation calls
// them, recorded.
#include "cars/car.h"
#include "racedoubles.h"

void InitCarPhysics(Car_t* car) {
    RaceLog(RaceCall("InitCarPhysics", {CarArg(car)}));
}
void CarPhysPutOnGroundAndSetPhysData(Car_t* car, f32 offset) {
    RaceLog(RaceCall("CarPhysPutOnGroundAndSetPhysData", {CarArg(car), s64(offset)}));
}
