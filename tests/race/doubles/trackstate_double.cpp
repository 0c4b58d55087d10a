// The answers of the doubles the track reaches.
#include "trackdoubles.h"

TrackDoubleState& TD() {
    static TrackDoubleState s;
    return s;
}
void TrackDoublesReset() {
    TD() = TrackDoubleState{};
}
