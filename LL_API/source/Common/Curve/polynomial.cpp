// Real roots of a polynomial on an interval: recursive on the derivative,
// whose roots split the interval into monotonic pieces, each bracketed root
// refined by Brent's method.
#include "Curve.h"

#include <cmath>

namespace {

constexpr f32 kEps = 1e-7f;
// Brent's method converges in a few dozen steps on float data; the cap only
// stops arguments it cannot refine from running forever.
constexpr int kMaxBrentSteps = 200;

f32 _PolynomialHorner(const PolynomialT* p, f32 x) {
    f32 v = p->pCoeff[p->Degree];
    for (s32 i = p->Degree - 1; i >= 0; --i)
        v = v * x + p->pCoeff[i];
    return v;
}

inline bool _PolynomialSameSign(f32 a, f32 b) {
    return (a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f);
}

} // namespace

f32 _PolynomialCalculateHornerRoot(f32 a, f32 b, f32 fa, f32 fb, f32 tol, const PolynomialT* pPoly) {
    f32 c = 0.0f, fc = 0.0f, d = 0.0f, e = 0.0f;
    bool resetBracket = true;
    for (int step = 0; step < kMaxBrentSteps; ++step) {
        if (resetBracket) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b, b = c, c = a;
            fa = fb, fb = fc, fc = fa;
        }
        f32 tol1 = 2.0f * kEps * std::fabs(b) + 0.5f * tol;
        f32 xm = 0.5f * (c - b);
        if (std::fabs(xm) <= tol1 || fb == 0.0f) return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            // Inverse quadratic interpolation, or the secant when a = c.
            f32 s = fb / fa, p, q;
            if (a == c) {
                p = 2.0f * xm * s;
                q = 1.0f - s;
            } else {
                q = fa / fc;
                f32 r = fb / fc;
                p = s * (2.0f * xm * q * (q - r) - (b - a) * (r - 1.0f));
                q = (q - 1.0f) * (r - 1.0f) * (s - 1.0f);
            }
            if (p > 0.0f) q = -q;
            p = std::fabs(p);
            if (2.0f * p < 3.0f * xm * q - std::fabs(tol1 * q) && 2.0f * p < std::fabs(e * q)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        b += std::fabs(d) > tol1 ? d : (xm > 0.0f ? tol1 : -tol1);
        fb = _PolynomialHorner(pPoly, b);
        resetBracket = _PolynomialSameSign(fb, fc);
    }
    return b;
}

s32 PolynomialCalculateRoots(const f32* pCoeff, s32 Degree, f32 StartParam, bool bIncludeStart, f32 EndParam,
                             bool bIncludeEnd, f32* pRoots) {
    // Animation data feeds this: a degree beyond the buffers or a value that
    // is not finite has no root rather than an endless refinement.
    if (Degree < 0 || Degree > POLYNOMIAL_MAX_DEGREE) return 0;
    if (!std::isfinite(StartParam) || !std::isfinite(EndParam)) return 0;
    f32 sum = 0.0f;
    for (s32 i = 0; i <= Degree; ++i) {
        if (!std::isfinite(pCoeff[i])) return 0;
        sum += std::fabs(pCoeff[i]);
    }
    if (!std::isfinite(sum)) return 0;

    f32 tol = kEps * f32(Degree + 1) * (std::fabs(StartParam) + std::fabs(EndParam));
    if (sum <= tol) return -1;

    f32 coeff[POLYNOMIAL_MAX_DEGREE + 1];
    for (s32 i = 0; i <= Degree; ++i)
        coeff[i] = pCoeff[i] / sum;
    s32 n = Degree;
    while (n > 0 && std::fabs(coeff[n]) < tol)
        --n;
    if (n == 0) return 0;

    if (n == 1) {
        f32 r = -coeff[0] / coeff[1];
        pRoots[0] = r;
        bool afterStart = bIncludeStart ? StartParam < r + tol : StartParam < r - tol;
        bool beforeEnd = bIncludeEnd ? EndParam > r - tol : EndParam > r + tol;
        if (!afterStart || !beforeEnd) return 0;
        if (bIncludeStart && r < StartParam)
            pRoots[0] = StartParam;
        else if (bIncludeEnd && r > EndParam)
            pRoots[0] = EndParam;
        return 1;
    }

    // Roots of the derivative, ends excluded, split the interval into
    // pieces on which p is monotonic.
    f32 deriv[POLYNOMIAL_MAX_DEGREE];
    for (s32 i = 1; i <= n; ++i)
        deriv[i - 1] = f32(i) * coeff[i];
    f32 turns[POLYNOMIAL_MAX_DEGREE + 1];
    s32 m = PolynomialCalculateRoots(deriv, n - 1, StartParam, false, EndParam, false, turns);
    if (m < 0) return 0;

    PolynomialT poly = {coeff, n};
    s32 count = 0;
    f32 left = StartParam, fl = _PolynomialHorner(&poly, left);
    if (std::fabs(fl) <= tol && bIncludeStart) pRoots[count++] = StartParam;
    bool rightWasRoot = false;
    for (s32 k = 0; k <= m && count <= n; ++k) {
        bool last = k == m;
        f32 right = last ? EndParam : turns[k];
        f32 fr = _PolynomialHorner(&poly, right);
        if (last) rightWasRoot = false;
        if (rightWasRoot) {
            // A turning point found as a root already covers this piece's left end.
            rightWasRoot = false;
        } else if (std::fabs(fr) < tol) {
            if (!last || bIncludeEnd) {
                pRoots[count++] = right;
                rightWasRoot = true;
            }
        } else if ((fl < 0.0f && fr > 0.0f) || (fl > 0.0f && fr < 0.0f)) {
            f32 root;
            if (std::fabs(fl) < kEps)
                root = left;
            else if (std::fabs(fr) < kEps)
                root = right;
            else
                root = _PolynomialCalculateHornerRoot(left, right, fl, fr, 0.0f, &poly);
            pRoots[count++] = root;
            // Roots closer than the tolerance are one root, at their mean.
            if (count >= 2 && pRoots[count - 2] >= root - tol) {
                pRoots[count - 2] = 0.5f * (pRoots[count - 2] + root);
                --count;
            }
        }
        left = right;
        fl = fr;
    }
    return count;
}
