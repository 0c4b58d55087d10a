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

struct KytActionBlock {
    const KytInstruction* aActionStream;
};

struct KytAction {
    int nFrame;
    KytActionBlock* pBlock;
    KytCIH* pCIH;
};

struct KytFunction {
    KytCIH* pContext;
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
    void RegisterReferences();

    KytActionPool* m_aActionPool;
    KytActionPool* m_pStartDeque;
    KytActionPool* m_pEndDeque;
    KytActionPool* m_pCurDeque;
    int m_iActionPoolSize;
};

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
    void ProcessInputs();
    // Queues an input word unless the queue is full or its last word is the same.
    void addInput(unsigned int nInput);
    void addInput(KytInputType eInput, KytInputState eState, KytInputController eController);
    void clearBIL();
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
