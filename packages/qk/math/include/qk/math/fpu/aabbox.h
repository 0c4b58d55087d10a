// Axis-aligned bounding box. Closed: points on its faces belong to it.
#pragma once

#include "qk/math/fpu/matrix.h"

namespace qk {
namespace math {
namespace fpu {

template <typename MatrixT, typename VectorT, typename Policy> class AABBoxTemplate {
  public:
    AABBoxTemplate() = default; // corners left unset
    AABBoxTemplate(const VectorT& min, const VectorT& max) : m_min(min), m_max(max) {}

    // 1 when the boxes touch or overlap on every axis; a NaN coordinate fails
    // its axis.
    unsigned Overlaps(const AABBoxTemplate& other) const {
        for (int k = 0; k < 3; ++k) {
            if (!(other.m_max[k] >= m_min[k])) return 0;
            if (!(other.m_min[k] <= m_max[k])) return 0;
        }
        return 1;
    }

    // The tight axis-aligned box around this box placed by m (null: a copy).
    AABBoxTemplate Transform(const MatrixT* m) const {
        if (!m) return *this;
        const VectorT c = (m_max + m_min) * 0.5f;
        const VectorT e = (m_max - m_min) * 0.5f;
        const VectorT cw = TransformPoint(c, *m);
        VectorT ew;
        for (int k = 0; k < 3; ++k)
            ew[k] = Abs(m->xAxis[k]) * e.x + Abs(m->yAxis[k]) * e.y + Abs(m->zAxis[k]) * e.z;
        return AABBoxTemplate(cw - ew, cw + ew);
    }

    VectorT m_min, m_max;
};

} // namespace fpu
} // namespace math
} // namespace qk
