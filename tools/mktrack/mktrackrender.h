// mktrack render: the track's render model from the physical track.
#pragma once

#include "mkmodel.h"
#include "mktracklib.h"

#include <string>

namespace mktrack {

// The render model of a built track, in Y-up feet: swap nodes 0-8 are the
// render groups (road with its boost pad, marks, walls, light poles, glass,
// pit objects, fence, pit signs, owner billboards), one instance per batch in
// a region tree by track sector, textures with their transforms and wraps,
// ambient, sun and fill lights (dimmer on tracks with lights), and the
// fly-over's look-at and position curves ("Acam").
bool BuildRender(const Options& o, const Track& t, mkmodel::Model* out, std::string* why);
// DIR/tk_rend.dat: a one-entry resource file of the model.
bool WriteRender(const std::string& dir, const mkmodel::Model& m, std::string* why);

} // namespace mktrack
