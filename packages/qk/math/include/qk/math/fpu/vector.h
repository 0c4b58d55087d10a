// Vectors and quaternions of the single-precision maths. Layouts are packed
// (no fourth component in a three-vector): stored records depend on it.
#pragma once

#include "qk/math/fpu/scalar.h"

namespace qk {
namespace math {
namespace fpu {

// These are plain value types with componentwise arithmetic and no shared state. Lengths run
// through Dot into the scalar Sqrt and InvSqrt, so their results for zero come from there. The
// componentwise Min and Max likewise take their handling of ties and NaN from the scalar versions.
template <typename T> class Vector3Template {
  public:
    Vector3Template() = default; // components left unset
    Vector3Template(T ax, T ay, T az) : x(ax), y(ay), z(az) {}

    void Set(T ax, T ay, T az) {
        x = ax;
        y = ay;
        z = az;
    }
    T& X() { return x; }
    const T& X() const { return x; }
    T& GetX() { return x; }
    T& GetY() { return y; }
    T& GetZ() { return z; }
    const T& GetX() const { return x; }
    const T& GetY() const { return y; }
    const T& GetZ() const { return z; }
    void SetZ(T az) { z = az; }
    // Picks a named member instead of indexing memory past x. The index is not checked: anything
    // other than 0 or 1 means z.
    T& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    const T& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vector3Template& operator+=(const Vector3Template& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vector3Template& operator-=(const Vector3Template& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    // s is taken by value, so v *= v.x scales all three components by the old x.
    Vector3Template& operator*=(T s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // One division and three multiplications; the last bit can differ from dividing each
    // component.
    Vector3Template& operator/=(T s) { return *this *= T(1) / s; }
    void Negate() {
        x = -x;
        y = -y;
        z = -z;
    }

    // The declaration order is the memory layout, so reordering these changes every packed record.
    T x, y, z;
};
static_assert(sizeof(Vector3Template<float>) == 3 * sizeof(float), "packed three-vector");

template <typename T>
inline Vector3Template<T> operator+(const Vector3Template<T>& a, const Vector3Template<T>& b) {
    return Vector3Template<T>(a.x + b.x, a.y + b.y, a.z + b.z);
}
template <typename T>
inline Vector3Template<T> operator-(const Vector3Template<T>& a, const Vector3Template<T>& b) {
    return Vector3Template<T>(a.x - b.x, a.y - b.y, a.z - b.z);
}
template <typename T> inline Vector3Template<T> operator-(const Vector3Template<T>& a) {
    return Vector3Template<T>(-a.x, -a.y, -a.z);
}
template <typename T> inline Vector3Template<T> operator*(const Vector3Template<T>& a, T s) {
    return Vector3Template<T>(a.x * s, a.y * s, a.z * s);
}
template <typename T> inline Vector3Template<T> operator*(T s, const Vector3Template<T>& a) {
    return Vector3Template<T>(a.x * s, a.y * s, a.z * s);
}
template <typename T> inline Vector3Template<T> operator/(const Vector3Template<T>& a, T s) {
    // Goes through the reciprocal like operator/=, so both forms round alike. For floats a zero s
    // gives an infinite reciprocal, which turns zero components into NaN.
    const T r = T(1) / s;
    return a * r;
}

template <typename T> inline T Dot(const Vector3Template<T>& a, const Vector3Template<T>& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename T>
inline Vector3Template<T> Cross(const Vector3Template<T>& a, const Vector3Template<T>& b) {
    // The order of the operands matters: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapping
    // them negates the result.
    return Vector3Template<T>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
template <typename T> inline T MagnitudeSquared(const Vector3Template<T>& v) {
    return Dot(v, v);
}
template <typename T> inline T Magnitude(const Vector3Template<T>& v) {
    // Sqrt handles zero itself, so the zero vector has length 0 here although Normalize cannot
    // take it. For (3, 4, 0) the squared length 25 gives 5.
    return Sqrt(MagnitudeSquared(v));
}
// No test for zero length: the zero vector normalises to NaNs.
template <typename T> inline Vector3Template<T> Normalize(const Vector3Template<T>& v) {
    return v * InvSqrt(MagnitudeSquared(v));
}

template <typename T>
inline Vector3Template<T> Min(const Vector3Template<T>& a, const Vector3Template<T>& b) {
    // Each component is chosen separately, so the result may equal neither input: (1, 5, 2) and
    // (3, 4, 2) give (1, 4, 2). A NaN difference keeps a's component.
    return Vector3Template<T>(Min(a.x, b.x), Min(a.y, b.y), Min(a.z, b.z));
}
template <typename T>
inline Vector3Template<T> Max(const Vector3Template<T>& a, const Vector3Template<T>& b) {
    // Here a NaN difference keeps b's component, the opposite of Min.
    return Vector3Template<T>(Max(a.x, b.x), Max(a.y, b.y), Max(a.z, b.z));
}
template <typename T>
inline Vector3Template<T> Select(const MaskScalarTemplate<T>& mask, const Vector3Template<T>& a,
                                 const Vector3Template<T>& b) {
    // One mask decides for the whole vector, so components are not mixed as in Min and Max. Either
    // zero picks a, and a NaN mask picks b.
    return mask.mS >= 0 ? a : b;
}

template <typename T> class Vector4Template {
  public:
    Vector4Template() = default;
    Vector4Template(T ax, T ay, T az, T aw) : x(ax), y(ay), z(az), w(aw) {}
    void SetW(T aw) { w = aw; }

    T x, y, z, w;
};

// w is the scalar part.
template <typename T> class QuaternionTemplate {
  public:
    // Leaves the components unset, not at the identity (0, 0, 0, 1), so code that starts from this
    // must write all four, as each branch of QuaternionFromMatrix33 does.
    QuaternionTemplate() = default;
    QuaternionTemplate(T ax, T ay, T az, T aw) : x(ax), y(ay), z(az), w(aw) {}

    T x, y, z, w;
};

} // namespace fpu
} // namespace math
} // namespace qk
