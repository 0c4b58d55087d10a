// Matrices of the single-precision maths. Row-vector convention: a point p
// maps to p.x*xAxis + p.y*yAxis + p.z*zAxis + wAxis.
#pragma once

#include "qk/math/fpu/vector.h"

namespace qk {
namespace math {
namespace fpu {

// The rows of a matrix are the images of the axes, so a direction transforms as a weighted sum of
// rows and a point also adds wAxis. Everything else builds on that: a product sends the rows of
// its left operand through the right one, and the inverse and the quaternion conversion read the
// same rows.
template <typename T> class Matrix33Template {
  public:
    // Leaves the rows unset; GetMatrix33_Identity gives a usable starting value.
    Matrix33Template() = default;
    Matrix33Template(const Vector3Template<T>& x, const Vector3Template<T>& y, const Vector3Template<T>& z)
        : xAxis(x), yAxis(y), zAxis(z) {}

    // The index is not checked: anything other than 0 or 1 yields zAxis.
    Vector3Template<T>& GetRow(int i) { return i == 0 ? xAxis : (i == 1 ? yAxis : zAxis); }
    const Vector3Template<T>& GetRow(int i) const { return i == 0 ? xAxis : (i == 1 ? yAxis : zAxis); }

    Vector3Template<T> xAxis, yAxis, zAxis;
};

// Affine 4x3: the implied fourth column (0, 0, 0, 1) is not stored.
template <typename T> class Matrix44AffineTemplate {
  public:
    Matrix44AffineTemplate() = default; // rows left unset
    Matrix44AffineTemplate(const Vector3Template<T>& x, const Vector3Template<T>& y,
                           const Vector3Template<T>& z, const Vector3Template<T>& w)
        : xAxis(x), yAxis(y), zAxis(z), wAxis(w) {}

    Vector3Template<T>& GetW() { return wAxis; }
    const Vector3Template<T>& GetW() const { return wAxis; }
    void SetX(const Vector3Template<T>& v) { xAxis = v; }
    void SetY(const Vector3Template<T>& v) { yAxis = v; }
    void SetZ(const Vector3Template<T>& v) { zAxis = v; }
    void SetW(const Vector3Template<T>& v) { wAxis = v; }

    Vector3Template<T> xAxis, yAxis, zAxis, wAxis;
};
// Twelve floats without padding, so matrices in an array follow each other every 48 bytes.
static_assert(sizeof(Matrix44AffineTemplate<float>) == 12 * sizeof(float), "packed affine matrix");

template <typename T> inline Matrix33Template<T> GetMatrix33_Identity() {
    return Matrix33Template<T>(Vector3Template<T>(1, 0, 0), Vector3Template<T>(0, 1, 0),
                               Vector3Template<T>(0, 0, 1));
}
template <typename T> inline Matrix44AffineTemplate<T> GetMatrix44Affine_Identity() {
    return Matrix44AffineTemplate<T>(Vector3Template<T>(1, 0, 0), Vector3Template<T>(0, 1, 0),
                                     Vector3Template<T>(0, 0, 1), Vector3Template<T>(0, 0, 0));
}
// The template's T cannot be deduced from an empty argument list, so this overload lets callers
// leave it out and get float.
inline Matrix33Template<float> GetMatrix33_Identity() {
    return GetMatrix33_Identity<float>();
}
inline Matrix44AffineTemplate<float> GetMatrix44Affine_Identity() {
    return GetMatrix44Affine_Identity<float>();
}

template <typename T>
inline Vector3Template<T> TransformVector(const Vector3Template<T>& v, const Matrix44AffineTemplate<T>& m) {
    // wAxis is left out, so directions ignore translation. With identity axes and wAxis (5, 0, 0),
    // the vector (1, 2, 3) stays as it is while TransformPoint gives (6, 2, 3).
    return m.xAxis * v.x + m.yAxis * v.y + m.zAxis * v.z;
}
template <typename T>
inline Vector3Template<T> TransformPoint(const Vector3Template<T>& p, const Matrix44AffineTemplate<T>& m) {
    return TransformVector(p, m) + m.wAxis;
}
// out may be the input array; nothing is done for count < 1.
template <typename T>
inline void TransformPoints(const Vector3Template<T>* points, int count, const Matrix44AffineTemplate<T>& m,
                            Vector3Template<T>* out) {
    // Working in place is fine because each result is complete before it is stored. An out that
    // starts partway into points would overwrite inputs not yet read.
    for (int i = 0; i < count; ++i)
        out[i] = TransformPoint(points[i], m);
}

// Apply a, then b.
template <typename T>
inline Matrix44AffineTemplate<T> Mult(const Matrix44AffineTemplate<T>& a,
                                      const Matrix44AffineTemplate<T>& b) {
    // The three axes go through b as directions and the translation as a point, so b also scales
    // and turns a's offset. If a moves by (1, 0, 0) and b doubles and then moves by (0, 3, 0), the
    // product's wAxis is (2, 3, 0).
    return Matrix44AffineTemplate<T>(TransformVector(a.xAxis, b), TransformVector(a.yAxis, b),
                                     TransformVector(a.zAxis, b), TransformPoint(a.wAxis, b));
}
template <typename T>
inline Matrix44AffineTemplate<T> operator*(const Matrix44AffineTemplate<T>& a,
                                           const Matrix44AffineTemplate<T>& b) {
    return Mult(a, b);
}

// Inverse of a matrix whose 3x3 part is orthonormal (not checked).
template <typename T>
inline Matrix44AffineTemplate<T> InverseOfMatrixWithOrthonormal3x3(const Matrix44AffineTemplate<T>& m) {
    // The transpose undoes the rotation, and the new translation is the old one measured along the
    // old axes and negated. For rows (0, 1, 0), (-1, 0, 0), (0, 0, 1) and wAxis (5, 0, 0) it is
    // (0, 5, 0). Scaled rows would break this, since their transpose is not their inverse.
    return Matrix44AffineTemplate<T>(
        Vector3Template<T>(m.xAxis.x, m.yAxis.x, m.zAxis.x),
        Vector3Template<T>(m.xAxis.y, m.yAxis.y, m.zAxis.y),
        Vector3Template<T>(m.xAxis.z, m.yAxis.z, m.zAxis.z),
        -Vector3Template<T>(Dot(m.wAxis, m.xAxis), Dot(m.wAxis, m.yAxis), Dot(m.wAxis, m.zAxis)));
}

// Rotation matrix to quaternion by the trace method. A trace above threshold
// takes the direct formula; otherwise the largest diagonal element picks the
// component computed from its own square root (ties go to the later test).
template <typename T>
inline QuaternionTemplate<T> QuaternionFromMatrix33(const Matrix33Template<T>& m, T threshold) {
    const T m00 = m.xAxis.x, m01 = m.xAxis.y, m02 = m.xAxis.z;
    const T m10 = m.yAxis.x, m11 = m.yAxis.y, m12 = m.yAxis.z;
    const T m20 = m.zAxis.x, m21 = m.zAxis.y, m22 = m.zAxis.z;
    const T t = m00 + m11 + m22;
    QuaternionTemplate<T> q;
    // A threshold of at least -1 keeps the value under the root positive here; a higher one also
    // avoids dividing by a small s. The identity has t = 3, so s = 2, k = 0.25 and the result is
    // (0, 0, 0, 1).
    if (t > threshold) {
        const T s = Sqrt(T(1) + t);
        const T k = T(0.5) / s;
        q.x = k * (m12 - m21);
        q.y = k * (m20 - m02);
        q.z = k * (m01 - m10);
        q.w = T(0.5) * s;
    } else if (m00 > m11 && m00 > m22) {
        // s is twice the magnitude of q.x. A half turn about x has the diagonal (1, -1, -1), so s
        // = 2, q.x = 1 and q.w = 0.
        const T s = Sqrt(T(1) + m00 - (m11 + m22));
        const T k = T(0.5) / s;
        q.x = T(0.5) * s;
        q.y = k * (m10 + m01);
        q.z = k * (m02 + m20);
        q.w = k * (m12 - m21);
    } else if (m11 > m22) {
        // The component taken from the root is not negative in these branches, so w may come out
        // negative. Such a result can be the negated form of another branch's quaternion, which
        // stands for the same rotation.
        const T s = Sqrt(T(1) + m11 - (m22 + m00));
        const T k = T(0.5) / s;
        q.y = T(0.5) * s;
        q.x = k * (m10 + m01);
        q.z = k * (m21 + m12);
        q.w = k * (m20 - m02);
    } else {
        const T s = Sqrt(T(1) + m22 - (m00 + m11));
        const T k = T(0.5) / s;
        q.z = T(0.5) * s;
        q.x = k * (m02 + m20);
        q.y = k * (m21 + m12);
        q.w = k * (m01 - m10);
    }
    return q;
}

} // namespace fpu
} // namespace math
} // namespace qk
