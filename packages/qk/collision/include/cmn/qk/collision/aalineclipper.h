// Clips one segment against any number of axis-aligned boxes, each grown by a
// fixed padding, with no division per clip.
#pragma once

#include "qk/collision/collisiontypes.h"

namespace qk {
namespace collision {

class AALineClipper {
  public:
    AALineClipper(const Vector3& pt1, const Vector3& pt2, const Vector3& padding, const AABBox& bbox) {
        Build(pt1, pt2, padding, bbox);
    }
    AALineClipper(const Vector3& pt1, const Vector3& pt2, const AABBox& bbox) {
        Build(pt1, pt2, Vector3(0.0f, 0.0f, 0.0f), bbox);
    }

    // Narrows [pa, pb] to the part of the segment inside box grown by the
    // padding; true when something is left (touching only is clipped away).
    bool ClipToAABBox(float& pa, float& pb, const AABBox& box) const {
        for (int i = 0; i < 3; ++i) {
            const float t0 = (box.m_min[i] - m_padding[i] - m_origin[i]) * m_recip[i];
            const float t1 = (box.m_max[i] + m_padding[i] - m_origin[i]) * m_recip[i];
            const float entry = t0 < t1 ? t0 : t1;
            const float exit = t0 < t1 ? t1 : t0;
            if (entry > pa) pa = entry;
            if (exit < pb) pb = exit;
        }
        return pa < pb;
    }

    Vector3 m_origin;
    Vector3 m_delta;
    Vector3 m_recip;
    Vector3 m_padding;

  private:
    void Build(const Vector3& pt1, const Vector3& pt2, const Vector3& padding, const AABBox& bbox) {
        for (int i = 0; i < 3; ++i) {
            const float a1 = math::fpu::Abs(pt1[i]);
            const float a2 = math::fpu::Abs(pt2[i]);
            float largest = math::fpu::Abs(bbox.m_min[i]);
            if (math::fpu::Abs(bbox.m_max[i]) > largest) largest = math::fpu::Abs(bbox.m_max[i]);
            if (a1 > largest) largest = a1;
            // The smallest normal float as a floor keeps an axis on which every
            // coordinate is zero from dividing by a zero delta.
            float tolerance = 1e-6f * largest;
            if (tolerance < kSmallestNormal) tolerance = kSmallestNormal;
            const float half = (pt2[i] - pt1[i]) * 0.5f;
            const float sign = half >= 0.0f ? 1.0f : -1.0f;
            const float absHalf = math::fpu::Abs(half);
            const float grow = (absHalf > tolerance ? absHalf : tolerance) - absHalf;
            m_origin[i] = pt1[i] - sign * grow;
            const float end = pt2[i] + sign * grow;
            m_delta[i] = end - m_origin[i];
            m_recip[i] = 1.0f / m_delta[i];
            m_padding[i] = padding[i] + 1e-6f * (a1 > a2 ? a1 : a2) + grow;
        }
    }
};

} // namespace collision
} // namespace qk
