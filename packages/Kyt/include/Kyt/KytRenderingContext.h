// Transforms and the drawing context.
#pragma once

#include "types.h"

// 2D affine transform: (x, y) maps to (a x + c y + tx, b x + d y + ty).
struct KytMatrix {
    float a, b, c, d, tx, ty;
};

// Colour transform: v becomes v scale + translate, channels alpha, red,
// green, blue; translate 1.0 is full intensity.
struct KytCXForm {
    float scale[4];
    float translate[4];
};

struct KytRect {
    float fLeft, fTop, fRight, fBottom;
};

class KytRenderingContext {
  public:
    static constexpr int kStackDepth = 16;

    KytRenderingContext()
        : curCXForm{{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}}, curVertexMatrix{1.0f, 0.0f, 0.0f,
                                                                                         1.0f, 0.0f, 0.0f},
          aCXFormStack(), aVertexMatrixStack(), nCXFormStack(0), nVertexMatrixStack(0) {}

    KytCXForm curCXForm;
    KytMatrix curVertexMatrix;
    KytCXForm aCXFormStack[kStackDepth];
    KytMatrix aVertexMatrixStack[kStackDepth];
    int nCXFormStack;
    int nVertexMatrixStack;
};

extern KytRenderingContext* gpRenderingContext;
extern KytMatrix gIdentityMatrix;
extern KytCXForm gIdentityCXForm;

// The clip-transform stack of drawing.
class KytMath {
  public:
    static void ClipStackInit(int nEntries);
    static void ClipStackShutdown();
    static void ClipStackPush(const KytMatrix* pMatrix);
    static void ClipStackPop();
};
