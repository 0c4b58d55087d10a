/*
 * InstallDrawHost puts the functions below into gKytFuncs, and from then on they write to the
 * DrawHost behind gpDrawHost and take their scripted answers from its fields. A test installs the
 * host, drives the runtime, joins the log with Text and passes it to ExpectGolden. Objects are
 * logged by name or running number instead of by address, which keeps a log the same from run to
 * run. The DrawHost belongs to the caller and must outlive the last callback.
 */
#include "drawhost.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Kyt/Kyt.h"
#include "Kyt/KytRenderingContext.h"

namespace kyttest {

DrawHost* gpDrawHost = nullptr;

std::string F(float f) {
    char b[32];
    // Whole numbers take their own path because the loop below would print 100 as "1e+02", which
    // already reads back equal at one digit.
    if (f == float(int(f)) && f > -1e8f && f < 1e8f) {
        snprintf(b, sizeof(b), "%d", int(f));
        return b;
    }
    // Nine significant digits are enough for any f32, so the loop ends with an exact text: 0.1f
    // stops at one digit, a third at eight ("0.33333334").
    for (int p = 1; p <= 9; ++p) {
        snprintf(b, sizeof(b), "%.*g", p, double(f));
        if (strtof(b, nullptr) == f) break;
    }
    return b;
}

namespace {

void Log(const std::string& s) {
    gpDrawHost->log.push_back(s);
}

// The pointer must be null or a std::string such as the fake host's handles; anything else cannot
// be read this way.
std::string Handle(void* h) {
    if (!h) return "null";
    return *static_cast<std::string*>(h);
}

std::string Clip() {
    // The optimised drawer's top entry; the context's drawer does not use it.
    const KytMath::ClipTransform_t* e = KytMath::ClipStackTop();
    // With an empty stack or without this flag bit the suffix is empty and the draw line ends at
    // its op number.
    if (!e || KytMath::m_nStackCount == 0 || !(gKytOptFlags & 4)) return "";
    std::string s = " clip";
    // Only x and y of rows 0, 1 and 3 are logged, six numbers as on a matrix line; a change in
    // another entry of Pos44 would not show in a golden log.
    const float a[6] = {e->Pos44[0][0], e->Pos44[0][1], e->Pos44[1][0],
                        e->Pos44[1][1], e->Pos44[3][0], e->Pos44[3][1]};
    for (float f : a)
        s += " " + F(f);
    s += " mul";
    for (float f : e->vColorMul4)
        s += " " + F(f);
    s += " add";
    for (float f : e->vColorAdd4)
        s += " " + F(f);
    return s;
}

void SetVertexMatrix(KytMatrix* m) {
    Log("matrix " + F(m->a) + " " + F(m->b) + " " + F(m->c) + " " + F(m->d) + " " + F(m->tx) + " " +
        F(m->ty));
}

void SetColourTransform(KytCXForm* x) {
    std::string s = "cxform";
    for (float f : x->scale)
        s += " " + F(f);
    for (float f : x->translate)
        s += " " + F(f);
    Log(s);
}

void DrawRenderingUnit(void* ru, KytMaskRenderOperation e) {
    Log("draw " + Handle(ru) + " op " + std::to_string(int(e)) + Clip());
}

void DrawString(void* s, KytMaskRenderOperation e) {
    Log("string s" + std::to_string(*static_cast<int*>(s)) + " op " + std::to_string(int(e)) + Clip());
}

bool CustomControlUpdate(void* ru) {
    Log("ccupdate " + Handle(ru));
    return gpDrawHost->bCustomUpdate;
}

void CustomControlRender(const char* szType, const char* szTarget, void* ru, const char* szParams) {
    Log(std::string("ccrender ") + szType + " " + szTarget + " " + Handle(ru) + " [" + szParams + "]");
}

void* AllocateString(KytAllocateStringParameters* p) {
    // The handle is a heap int holding a number that counts up and is not reused, so a log line
    // names one string for good. DeallocateString deletes it.
    int* h = new int(gpDrawHost->nNextString++);
    ++gpDrawHost->nLiveStrings;
    float w = gpDrawHost->fCharWidth * float(strlen(p->szString));
    // Logged before the box is altered, so the line shows the box as it was asked for.
    Log("alloc s" + std::to_string(*h) + " \"" + p->szString + "\" font " +
        (p->szFontName ? p->szFontName : "null") + " box " + F(p->x0) + " " + F(p->y0) + " " + F(p->x1) +
        " " + F(p->y1) + " align " + std::to_string(int(p->eAlignment)) + " auto " +
        std::to_string(int(p->eBoxAlignment)) + " colour " + std::to_string(p->nColour) + " size " +
        F(p->fFontHeight) + " flags " + std::to_string(p->eFlags));
    // With the default width of 10, "abc" measures 30, so a self-sizing box with x0 at 5 gets x1 =
    // 35. A fixed box keeps its x1, though fTextWidth still reports 30.
    if (p->eBoxAlignment != KytStringAlignment_None) p->x1 = p->x0 + w;
    p->nMaxScroll = 1;
    p->fStrLen = float(strlen(p->szString));
    p->fTextWidth = w;
    p->fTextHeight = 12.0f;
    return h;
}

void DeallocateString(void* s, u32 flags) {
    int* h = static_cast<int*>(s);
    Log("dealloc s" + std::to_string(*h) + " flags " + std::to_string(flags));
    --gpDrawHost->nLiveStrings;
    delete h;
}

void StartSound(void* s, const char*) {
    Log("sound " + Handle(s));
}

void SetBackgroundColour(u32 n) {
    char b[32];
    snprintf(b, sizeof(b), "background 0x%08x", n);
    Log(b);
}

int PointHitTest(float x, float y, void*) {
    Log("hittest " + F(x) + " " + F(y));
    return gpDrawHost->nHitAnswer;
}

// Serves both the total and the loaded query, so the two answers agree and a file looks completely
// loaded.
int GetBytes(const char* szFile, KytGetBytesEnum) {
    Log(std::string("bytes ") + szFile);
    return gpDrawHost->nBytes;
}

} // namespace

std::string DrawHost::Text() const {
    std::string s;
    for (const std::string& l : log)
        s += l + "\n";
    return s;
}

void InstallDrawHost(DrawHost* p) {
    gpDrawHost = p;
    gKytFuncs.pfnSetVertexMatrix = SetVertexMatrix;
    gKytFuncs.pfnSetColourTransform = SetColourTransform;
    gKytFuncs.pfnDrawRenderingUnit = DrawRenderingUnit;
    gKytFuncs.pfnDrawString = DrawString;
    gKytFuncs.pfnCustomControlUpdate = CustomControlUpdate;
    gKytFuncs.pfnCustomControlRender = CustomControlRender;
    gKytFuncs.pfnAllocateString = AllocateString;
    gKytFuncs.pfnDeallocateString = DeallocateString;
    gKytFuncs.pfnStartSound = StartSound;
    gKytFuncs.pfnSetBackgroundColour = SetBackgroundColour;
    gKytFuncs.pfnPointHitTest = PointHitTest;
    gKytFuncs.pfnGetBytesTotal = GetBytes;
    gKytFuncs.pfnGetBytesLoaded = GetBytes;
}

void ExpectGolden(const std::string& name, const std::string& text) {
    std::string path = std::string(KYT_GOLDEN) + "/" + name + ".log";
    const char* szUpdate = getenv("KYT_UPDATE_GOLDEN");
    // Only the exact value "1" rewrites the file, and the test then passes without comparing
    // anything.
    if (szUpdate && strcmp(szUpdate, "1") == 0) {
        // Binary mode here and in the read below keeps line ends untouched, as the comparison is
        // byte for byte.
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "no golden log " << path << " (KYT_UPDATE_GOLDEN=1 writes it); got:\n" << text;
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string want = ss.str();
    if (want == text) return;
    // A line diff: the lines only one side has, in order.
    std::vector<std::string> a, b;
    std::istringstream sa(want), sb(text);
    for (std::string l; std::getline(sa, l);)
        a.push_back(l);
    for (std::string l; std::getline(sb, l);)
        b.push_back(l);
    std::string diff;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        if (i < a.size() && j < b.size() && a[i] == b[j]) {
            diff += "  " + a[i] + "\n";
            ++i, ++j;
            continue;
        }
        // The nearest resynchronisation point.
        size_t bi = a.size(), bj = b.size();
        // Searches outwards: one side skips k lines, the other at most k, so few lines are dropped
        // before the sides meet. For golden A B C against A C, B and C differ; at k = 1 the golden
        // C matches, giving "- B" and then a common C. If nothing matches within 64 steps, bi and
        // bj stay at the ends and the rest of both sides is printed as different.
        for (size_t k = 0; k < 64 && (i + k < a.size() || j + k < b.size()); ++k) {
            for (size_t x = 0; x <= k; ++x) {
                if (i + x < a.size() && j + k < b.size() && a[i + x] == b[j + k]) {
                    bi = i + x, bj = j + k;
                    break;
                }
                if (i + k < a.size() && j + x < b.size() && a[i + k] == b[j + x]) {
                    bi = i + k, bj = j + x;
                    break;
                }
            }
            if (bi != a.size() || bj != b.size()) break;
        }
        for (; i < bi; ++i)
            diff += "- " + a[i] + "\n";
        for (; j < bj; ++j)
            diff += "+ " + b[j] + "\n";
    }
    ADD_FAILURE() << "golden log " << name << " differs (- golden, + now):\n" << diff;
}

} // namespace kyttest
