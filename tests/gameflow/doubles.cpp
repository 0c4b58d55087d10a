// Recording doubles of what the game flow calls in subsystems not built yet
// and the race doubles do not cover: each call appends "name(args)" to the
// race doubles' ordered log. Answers are set through gf::D().
#include "support.h"

#include <cstdio>

#include "camera/camgame.h"
#include "createacar/BakeableCar.h"
#include "createadriver/CreateADriver.h"
#include "entities/gameentity.h"
#include "interface/HUDManager.h"
#include "interface/HomeMenu.h"
#include "items/itemmanager.h"
#include "optics/skyobj.h"
#include "race/raceweekend.h"
#include "cars/car.h"
#include "racedoubles.h"
#include "render/llmotblur.h"
#include "render/shimmer.h"
#include "render/marks.h"
#include "render/particles.h"
#include "render/senseofspeed.h"
#include "sound/nsndfx.h"
#include "sound/nsndgame.h"
#include "vptmanager.h"
#include "ai/AIRespect.h"
#include "ai/aicar.h"

namespace gf {

Answers& D() {
    static Answers s_answers;
    return s_answers;
}

} // namespace gf

using gf::D;

// ---------------------------------------------------------------- AI

// ---------------------------------------------------------------- render

// ---------------------------------------------------------------- progression's neighbours
