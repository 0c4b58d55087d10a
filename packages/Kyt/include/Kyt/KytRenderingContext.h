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

    // Colour transforms: appends reach the host at once, pops do not.
    void pushColourTransform();
    void popColourTransform();
    void appendColourTransform(const KytCXForm* pCXForm);
    // Vertex matrices: appends and pops reach the host at once; an appended
    // matrix applies first.
    void pushVertexMatrix();
    void popVertexMatrix();
    void appendVertexMatrix(const KytMatrix* pMatrix);
    // The current matrix, or the identity while nothing is pushed.
    void getVertexMatrix(KytMatrix* pOut) const;
    // True when one more colour transform and vertex matrix fit.
    bool canPush() const { return nCXFormStack < kStackDepth && nVertexMatrixStack < kStackDepth; }
    // out = A then B applied first (out may be A or B).
    static void multMatrix(const KytMatrix* pA, const KytMatrix* pB, KytMatrix* pOut);
    // Grows pRect by the four corners of pLocal seen through the current matrix.
    void expandBoundingRect(KytRect* pRect, const KytRect* pLocal) const;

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

// The clip-transform stack of drawing: complete transforms (a 4x4 row-vector
// matrix with colour multiply and add) that the host's draw callbacks read
// from the top entry. Callers pop by lowering m_nStackCount.
class KytMath {
  public:
    struct ClipTransform_t {
        float Pos44[4][4];
        float vColorMul4[4];
        float vColorAdd4[4];
    };

    static void ClipStackInit(unsigned long nMaxTransforms);
    static void ClipStackShutdown();
    static void ClipStackMakeUnit();
    static void ClipStackPushUnit();
    // The top entry (null without a stack).
    static ClipTransform_t* ClipStackTop() { return m_pStackBase ? m_pStackBase + m_nStackCount : nullptr; }
    // True when one more entry fits above the top.
    static bool ClipStackCanPush() { return m_pStackBase && m_nStackCount + 1 < m_nStackCapacity; }

    static void* m_pAllocatedBase;
    static ClipTransform_t* m_pStackBase;
    static u16 m_nStackCapacity;
    static u16 m_nStackCount;
};
