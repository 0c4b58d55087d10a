// The error screen that the disc and save-data wait loops show: white lines
// of the system font, centred on black, drawn through the frame protocol
// while the retrace callback is off. It programs the graphics processor
// directly, so the renderer's caches are emptied first.
#include "Font.h"
#include "GLib.h"
#include "Matrix.h"
#include "TMRender.h"
#include "Viewport.h"
#include "System.h"
#include "gx.h"
#include "os.h"
#include "oshostexit.h"
#include "vi.h"

#include <cstring>

namespace {

constexpr f32 kWidth = 608.0f, kHeight = 456.0f;
// Line i of n sits at -20 (n - 1) + 40 i; on the near plane.
constexpr f32 kLineStep = 40.0f, kLineZ = -0.4f;
// A line wider than the screen less its margins is broken between words.
// The width is in the font's units: the longest disc line, 455 of them, is
// drawn 566 pixels wide, 21 pixels in from each side of the screen.
constexpr s32 kTextWidth = 460;
constexpr s32 kMaxLines = 10;

PrFont_t* s_pFont = nullptr;
bool s_bInitialised = false;
const GlibColor4f_t s_TextColour = {1.0f, 1.0f, 1.0f, 1.0f};
f32 s_SavedProjection[7];
f32 s_SavedViewport[6];
bool s_bSavedRetraceCallback = false;

const Mtx kIdentity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

} // namespace

void LLErrorMessageInit(void) {
    if (s_bInitialised) return;
    s_bInitialised = true;
    if (FontAddFontFromBuffer(nullptr, 0, _FontSystemFont, _FontSystemFontSize) != 0) return;
    s_pFont = FontCreateFont(0);
    if (s_pFont && FontUploadTextures(s_pFont, 0) != 0) {
        FontDestroyFont(s_pFont);
        s_pFont = nullptr;
    }
}

void LLErrorMessageShutdown(void) {}

void LLErrorMessageRenderSetup(void) {
    TMRenderBindMaterial(nullptr);
    TMRenderBindModel(nullptr);
    s_bSavedRetraceCallback = GlibEnableVIRetraceCallback(false);
    GXGetProjectionv(s_SavedProjection);
    GXGetViewportv(s_SavedViewport);
    GlibSetClear(1);
    GlibSetEraseColor(0x000000FF);
    const Mtx44 projection = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    GXSetProjection(projection, GX_PERSPECTIVE);
    GXLoadPosMtxImm(kIdentity, GX_PNMTX0);
    GXLoadNrmMtxImm(kIdentity, GX_PNMTX0);
    GXLoadTexMtxImm(kIdentity, GX_TEXMTX0, GX_MTX2x4);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0.0f, 0.0f, kWidth, kHeight, 0.0f, 1.0f);
    GlibSetScissor(0, u32(kWidth), 0, u32(kHeight));
    MatSetStack(VptGetMatrixStack());
    MatPushUnit();
    MatScaleRow(1.0f / kWidth, -1.0f / kHeight, 1.0f);
}

// The lines given, each broken at spaces into lines that fit the screen as
// the disc messages are; a word wider than the screen stands alone. Returns
// the count, the lines in `out` (at most kMaxLines), their text in `store`.
s32 WrapLines(const char* const* lines, const char* out[kMaxLines], char (&store)[1024]) {
    s32 n = 0;
    u32 used = 0;
    for (s32 i = 0; lines && lines[i] && n < kMaxLines; i++) {
        const char* rest = lines[i];
        do {
            // The longest run of whole words from `rest` that fits.
            u32 take = 0, len = 0;
            for (;;) {
                while (rest[len] && rest[len] != ' ')
                    len++;
                char word[256];
                const u32 w = len < sizeof word ? len : sizeof word - 1;
                std::memcpy(word, rest, w);
                word[w] = 0;
                if (take && s_pFont && FontGetTextWidth(s_pFont, word, 0) > kTextWidth) break;
                take = len;
                if (!rest[len]) break;
                len++;
            }
            if (used + take + 1 > sizeof store) return n;
            std::memcpy(store + used, rest, take);
            store[used + take] = 0;
            out[n++] = store + used;
            used += take + 1;
            rest += take;
            while (*rest == ' ')
                rest++;
        } while (*rest && n < kMaxLines);
    }
    return n;
}

void LLErrorMessageRender(const char* const* lines) {
    if (!GlibIsActive()) {
        // No video output yet: keep the loop's pacing.
        VIWaitForRetrace();
        return;
    }
    GlibSwapBuffers();
    GlibSetUpRender(60);
    const char* wrapped[kMaxLines];
    static char s_Store[1024];
    const s32 n = WrapLines(lines, wrapped, s_Store);
    FontResetRenderState();
    FontSetRenderColor(0, &s_TextColour);
    FontLLRenderBegin();
    for (s32 i = 0; i < n; i++) {
        const Vec3_t at = {0.0f, -0.5f * kLineStep * f32(n - 1) + kLineStep * f32(i), kLineZ};
        FontLLRenderText(s_pFont, wrapped[i], FONT_LAYOUT_CENTER, 0, &at);
    }
    GlibFinishRender();
}

void LLErrorMessageRenderTeardown(void) {
    MatSetStack(VptGetMatrixStack());
    MatPop();
    VIWaitForRetrace();
    if (GlibIsActive()) {
        // Both buffers end cleared: the screen is not left behind the game.
        GXCopyDisp(GlibGetFrameBufferAddr(0), GX_TRUE);
        GXCopyDisp(GlibGetFrameBufferAddr(0), GX_TRUE);
        GXCopyDisp(GlibGetFrameBufferAddr(1), GX_TRUE);
        GXDrawDone();
    }
    GlibResetGPUState();
    GlibSetClearToDefault();
    GlibSetEraseColorToDefault();
    GXSetProjectionv(s_SavedProjection);
    GXSetViewport(s_SavedViewport[0], s_SavedViewport[1], s_SavedViewport[2], s_SavedViewport[3],
                  s_SavedViewport[4], s_SavedViewport[5]);
    GlibEnableVIRetraceCallback(s_bSavedRetraceCallback);
}

void LLErrorMessageShowUntilPowerOff(const char* const* lines) {
    SysEnableReset(false);
    LLErrorMessageRenderSetup();
    while (!OSHostPowerPressed())
        LLErrorMessageRender(lines);
    LLErrorMessageRenderTeardown();
    OSHostSetExitStatus(1);
    SysEnableReset(true);
    SysCheckReset();
}
