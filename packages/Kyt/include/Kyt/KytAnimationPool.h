// The player state: the root display list of levels, the holder sets that
// take input, the button list of the last render, the input queue, the
// interval timers and the action queue.
#pragma once

#include <cstddef>

#include "types.h"
#include "Kyt/Kyt.h"
#include "Kyt/KytActionInterpreter.h"
#include "Kyt/KytDisplayList.h"
#include "Kyt/KytRenderingContext.h"

class KytCIH;
class KytValue;

struct KytValueSet {
    u16 mnElements;
    u16 mnMaxElements;
    KytValue** maElements; // holders, or any listening value
};

struct ButtonHitTestRecord {
    KytCIH* pCIH;
    KytMatrix matrix;
};

struct KytIntervalTimer {
    int bValid;
    KytValue* pCBFunction;
    float fInterval;
    float fCurTime;
    KytValue* pContext; // referenced while the slot is valid
    KytValuePtrStack pParams;
};
constexpr int kKytTimerMaxParams = 6;

enum KYT_ACTION_TYPE { AAT_NONE = 0, AAT_ACTION = 1, AAT_FUNCTION = 2 };

// Frame actions of frame f are queued with nFrame -f and run only while the
// sprite is still on that frame.
struct KytAction {
    int nFrame;
    const KytInstruction* pActions; // the decoded stream
    KytCIH* pCIH;
};

struct KytFunction {
    KytValue* pContext; // a holder, or a listening object
    KytValue* pFuncDef;
    int nParams;
};

struct KytActionPool {
    KYT_ACTION_TYPE eActionType;
    u32 input;
    union {
        KytAction action;
        KytFunction function;
    };
};

class KytActionQueueC {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    explicit KytActionQueueC(int iPoolSize);
    ~KytActionQueueC();

    bool IsEmpty() const { return m_pStartDeque == m_pEndDeque; }
    void AddActionBack(const KytInstruction* pActions, KytCIH* pCIH, unsigned int input);
    void AddActionFront(const KytInstruction* pActions, KytCIH* pCIH, unsigned int input);
    void AddFunctionBack(KytValue* pContext, KytValue* pFuncDef, int nParams, unsigned int input);
    void AddFunctionFront(KytValue* pContext, KytValue* pFuncDef, int nParams, unsigned int input);
    // Drops the first queued action of a holder being removed (never the
    // one running).
    void RemoveActionFor(KytCIH* pCIH);
    // Drops queued actions whose stream lies in [pLow, pHigh): their movie's
    // records are being freed. The one running, if any, is left to finish.
    void DropActionsIn(const void* pLow, const void* pHigh);
    void RegisterReferences();

    KytActionPool* Next(KytActionPool* e) const {
        return e + 1 == m_aActionPool + m_iActionPoolSize ? m_aActionPool : e + 1;
    }
    KytActionPool* Prev(KytActionPool* e) const {
        return e == m_aActionPool ? m_aActionPool + m_iActionPoolSize - 1 : e - 1;
    }

    KytActionPool* m_aActionPool;
    KytActionPool* m_pStartDeque;
    KytActionPool* m_pEndDeque;
    KytActionPool* m_pCurDeque;
    bool m_bRunning = false; // inside the pool's walk: m_pCurDeque is running
    int m_iActionPoolSize;
};

// Grid position of a name ending in digits "_" digits (1), else 0; y is
// stored once the trailing number is read.
int _getCharacterGridPosition(const char* szName, int* pX, int* pY);
// Navigation score of a candidate at (x1, y1) from (x0, y0); -1 for none.
float _getButtonScore(int t, int x0, int y0, int x1, int y1);

struct KytAnalogStickInfo {
    float fXAxisValue;
    float fYAxisValue;
    u8 nController;
    KytInputType nSide;
};

class KytAnimationPoolData {
  public:
    static void* operator new(std::size_t nSize) noexcept;
    static void operator delete(void* p, std::size_t nSize);
    explicit KytAnimationPoolData(const KytInitParmsT& parms);
    ~KytAnimationPoolData();
    KytAnimationPoolData(const KytAnimationPoolData&) = delete;
    KytAnimationPoolData& operator=(const KytAnimationPoolData&) = delete;

    void PreDestroy();
    void tickIntervalTimers(int nMilliseconds);
    // Clears the script timers that belong to a movie instance being cleared.
    void removeTimerFunctions(KytCIH* pAnimCIH);
    // Releases a valid timer's function, object and arguments and frees its slot.
    void clearTimer(int nSlot);
    // Gives the holders of apNewInsts their first state.
    void _tickNewInsts();
    void runActions();
    // Input: key events to clips and listeners, button key conditions and
    // the button focus.
    void ProcessInputs();
    void ProcessInputSet(int t, int s, u32 w, int c, bool bFirst);
    void ProcessListenerEvents(int t, int s, u32 w, int c);
    void AddListenerToQueue(KytValue* pListener, int nBits, u32 w);
    int HandleFocusButton(int t, int s, KytCIH** ppNew);
    void HandleAutoNav(KytCIH* pNew, int t, int s);
    void setValidFocusButton();
    void _doButtonActions(KytCIH* pButton, int nTransitions);
    // Queues an input word unless the queue is full or its last word is the same.
    void addInput(unsigned int nInput);
    void addInput(KytInputType eInput, KytInputState eState, KytInputController eController);
    void clearBIL();
    void appendButtonToBIL(KytCIH* pCIH, const KytMatrix* pMatrix);
    void removeFromBIL(KytCIH* pBI);
    // True when a mask is set and neither the holder nor a parent is it.
    bool isInputMasked(KytCIH* pCIH) const;
    // Set discipline: a holder in at most one slot, with a reference; a
    // full set refuses it.
    static bool SetContains(const KytValueSet& s, const KytValue* p);
    static bool SetAdd(KytValueSet& s, KytValue* p);
    static void SetRemove(KytValueSet& s, KytValue* p);
    // Appends a new holder with a reference (a full list refuses it).
    void addNewInst(KytCIH* pCIH);
    void removeNewInst(KytCIH* pCIH);
    void RegisterReferences();

    KytCIH** apNewInsts;
    int nNewInsts;
    KytValueSet buttonSet;
    int mBILCount;
    ButtonHitTestRecord* aButtonInstanceList;
    KytValueSet listenerSet;
    KytValueSet inputSet;
    KytDisplayList displayList;
    KytIntervalTimer* aIntervalTimers;
    int nIntervalTimers;
    int nQueuedInputs;
    u32* aQueuedInputs;
    KytValue* pDragMC;
    KytMatrix mDragPos;
    KytValue* pOnPress;
    KytValue* pOnRollOver;
    KytValue* pTopMostSprite;
    KytCIH* pFocusButton;
    bool bButtonDown;
    int nXMousePos;
    int nYMousePos;
    KytAnalogStickInfo gAStickLeft;
    KytAnalogStickInfo gAStickRight;
    KytCIH* pInputMask;
    KytActionQueueC* m_pKytActionPool;
    int m_iMaxNewMovieClips;
    int m_iMaxIntervalTimers;
    int m_iMaxQueuedInputs;
    int m_iButtonInstanceListSize;
};
