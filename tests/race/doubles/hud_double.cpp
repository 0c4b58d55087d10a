// Car render objects.
#include "cars/car.h"
#include "racedoubles.h"

// Car render objects: the two bits, as the real ones set them.
void CarObjSetVisibility(Car_t* car, u8 on) {
    RaceLog(RaceCall("CarObjSetVisibility", {CarArg(car), on}));
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_VISIBLE) : (car->render.flags & ~CAROBJ_FLAG_VISIBLE);
}
u8 CarObjGetVisibility(const Car_t* car) {
    return (car->render.flags & CAROBJ_FLAG_VISIBLE) ? 1 : 0;
}
void CarObjSetGhost(Car_t* car, u8 on) {
    RaceLog(RaceCall("CarObjSetGhost", {CarArg(car), on}));
    car->render.flags =
        on ? (car->render.flags | CAROBJ_FLAG_GHOST) : (car->render.flags & ~CAROBJ_FLAG_GHOST);
}
