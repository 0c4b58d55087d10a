// The middleware's single-precision maths in one include.
#pragma once

#include "qk/math/fpu/scalar.h"
#include "qk/math/fpu/vector.h"
#include "qk/math/fpu/matrix.h"
#include "qk/math/fpu/aabbox.h"
