// Input recording and playback, a debugging facility: recording reports each
// queued input word, each update that ran a frame and each attached movie
// to the host; playback replays such a record instead of host input. Both
// switches start off and nothing in the runtime turns them on.
#pragma once

#include <cstddef>

#include "types.h"
#include "Kyt/ZoString.h"

// A record stream to replay: records one after another, each preceded by
// its size (u32, host order): 4 a screen grab (KytSavedInputRecord), 8 an
// input word (KytSavedInputRecordInput), 260 a movie checkpoint
// (KytSavedInputRecordCheckpoint). Playback is on while pSavedInputs is set.
struct SavedInputPlayback {
    const u8* pSavedInputs;
    const u8* pCurSavedInput;
    int nInputFileSize;
    int nLoadedAnims;
    u32 nCurTick;
};

struct KytFileSavedInputState {
    enum State {
        Invalid = 0,
        ExpectedBySavedInputButUnavailable = 1,
        LoadedButNotAtCheckpoint = 2,
        ReadyToBeLinked = 3,
        Linked = 4
    };
    ZoStringC mName;
    State mState = Invalid;
};

class KytSavedInputCheckpoints {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    KytSavedInputCheckpoints() = default;
    ~KytSavedInputCheckpoints();
    KytSavedInputCheckpoints(const KytSavedInputCheckpoints&) = delete;
    KytSavedInputCheckpoints& operator=(const KytSavedInputCheckpoints&) = delete;

    KytFileSavedInputState* Find(const char* szName);
    // False when no room could be made.
    bool Add(const char* szName, KytFileSavedInputState::State eState);
    void Clear();
    // Every entry is ReadyToBeLinked or LoadedButNotAtCheckpoint.
    bool AllReady() const;

    KytFileSavedInputState* mPending = mInline;
    s32 mnPending = 0;
    s32 mnCapacity = 2;
    KytFileSavedInputState mInline[2];
};

extern int gbSavedInputsEnabled;
extern SavedInputPlayback gSIPlayback;
extern KytSavedInputCheckpoints* gpSavedInputCheckpoints;

inline bool KytSavedInputPlaybackOn() {
    return gSIPlayback.pSavedInputs != nullptr;
}

// Recording: each reports one record to pfnDebugAddSavedInput.
void KytSavedInputReportInput(u32 nInput);
void KytSavedInputReportFrame();
void KytSavedInputReportMovie(const char* szName);
// Playback: one update's records, then one millisecond of the root movie.
void KytSavedInputPlaybackStep();
// The checkpoint list's part of a linked file's notification.
void KytSavedInputNotify(const char* szName);
