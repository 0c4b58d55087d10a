// The action interpreter: its value stack and the stacks of "this" and
// "with" objects that name lookup reads.
#pragma once

#include "Kyt/Kyt.h"
#include "Kyt/KytActionCode.h"
#include "Kyt/KytValue.h"

class KytCIH;
class KytScriptFunctionBase;

// The value stack: numbers and booleans sit in their slots uncounted.
struct KytBasePtrStack {
    s32 m_nElements;
    s32 m_nCapacity;
    KytSlot* m_aElements;
};

struct KytValuePtrStack {
    s32 m_nElements;
    s32 m_nSize;
    KytValue** m_aElements;

    KytValue* top() const { return m_nElements > 0 ? m_aElements[m_nElements - 1] : nullptr; }
};

struct KytActionSetup {
    int nUnused;
};

// Handlers work on decoded instructions (KytActionCode.h): the running one
// is l->pCurrent, whose operand is already native; l->pInstruction is the
// next one, and a jump sets it (branches and With ends hold their target
// instruction). A function body starts at pCurrent + 1 and is
// pFunction->nCodeSize bytes long; the three Try blocks follow pCurrent + 1
// one after another. Byte sizes compare against nOffset differences. Pushes
// onto the with and this stacks go through pushValuePtr; a full stack sets
// mbAbort, which stops every loop and which no Try may catch.
class KytActionInterpreter {
  public:
    struct LocalContextT {
        const KytInstruction* pInstruction; // the next to run
        const KytInstruction* pCurrent;     // the one running
        KytCIH* pCurrentContext;
        KytValue* pCurWith;
        const KytInstruction* pRemoveWithAt;
        KytValue* pSuper; // null until looked up
        int bEncounteredReturn;
        class KytCharacterInst* pParentCharacter;
        // The stream's first byte and length (all bits set: to its End).
        u32 nStreamStart;
        u32 nStreamBytes;

        // An instruction past the stream's length ends it as End does.
        bool PastStream(const KytInstruction* p) const {
            return p->nOffset + 1 - nStreamStart > nStreamBytes;
        }
    };
    typedef void (*Handler)(KytActionInterpreter* pInterp, LocalContextT* pLocal);

    // Element i below the top (0 = top) as a value, boxed in its slot when
    // it is a number or boolean; below the bottom it is undefined.
    KytValue* stackAt(s32 i) const {
        return i < stack.m_nElements ? stack.m_aElements[stack.m_nElements - 1 - i].Value()
                                     : gpUndefinedValue;
    }
    // The same as a slot, boxing nothing: a copy, uncounted.
    KytSlot slotAt(s32 i) const {
        return i < stack.m_nElements ? stack.m_aElements[stack.m_nElements - 1 - i]
                                     : KytSlot::Ref(gpUndefinedValue);
    }
    // A push onto a full stack stops the running execution as an uncaught
    // throw does.
    void stackPush(KytValue* pValue) {
        if (stack.m_nElements >= stack.m_nCapacity) {
            Overflow("value");
            return;
        }
        stack.m_aElements[stack.m_nElements++] = KytSlot::Hold(pValue);
    }
    // The same for a slot whose reference (if any) the stack takes over.
    void stackPushSlot(KytSlot s) {
        if (stack.m_nElements >= stack.m_nCapacity) {
            Overflow("value");
            s.Drop();
            return;
        }
        stack.m_aElements[stack.m_nElements++] = s;
    }
    void stackPop() {
        if (stack.m_nElements > 0) stack.m_aElements[--stack.m_nElements].Drop();
    }
    // The same discipline for the this and with stacks.
    void pushValuePtr(KytValuePtrStack& s, KytValue* pValue, const char* szWhich) {
        if (s.m_nElements >= s.m_nSize) {
            Overflow(szWhich);
            return;
        }
        s.m_aElements[s.m_nElements++] = pValue;
        if (pValue) pValue->AddRef();
    }
    void popValuePtr(KytValuePtrStack& s) {
        if (s.m_nElements <= 0) return;
        KytValue* p = s.m_aElements[--s.m_nElements];
        if (p) p->Release();
    }

    void initialize(const KytInitParmsT& parms);
    void shutdown();
    ~KytActionInterpreter();

    // Runs one decoded stream: nMaxStreamBytes -1 runs frame or event
    // actions until End; 0 or more runs a body of that many bytes and leaves
    // exactly one result. Returns the instruction after the last one read.
    const KytInstruction* runStream(const KytInstruction* pStream, KytCIH* pCurrentContext,
                                    int nMaxStreamBytes, KytCharacterInst* pParentCharacter);
    void* PrepareForExecution(KytActionSetup* pSetup);
    void CleanupAfterExecution(void* pSaved, KytActionSetup* pSetup);
    // Sets the pending thrown value (one reference).
    void setThrown(KytValue* pValue);

    // Names and paths (segments and final names at most kMaxNameSize - 1 bytes;
    // longer ones resolve to nothing).
    static constexpr u32 kMaxNameSize = 256;
    bool getContext(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName,
                    KytValue** ppContext, ZoStringC& sName);
    KytValue* getObject(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pPathName);
    // Never null: undefined when nothing is found.
    KytValue* getVariable(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName, int bGlobal,
                          int bLookInFunctionScope, int bIsMember);
    KytValue* getVariable(KytValue* pCurrentContext, KytValue* pWith, const char* szVarName, int bGlobal,
                          int bLookInFunctionScope, int bIsMember);
    int setVariable(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName, KytValue* pValue,
                    int bGlobal, int bLookInFunctionScope, int bIsMember);
    void valueToObject(KytValue* pCurrentContext, KytValue* pWith, KytValue* pVal, KytValue** ppInst);
    // The dot-form and slash-form target paths of a holder.
    void getName(KytCIH* pCIH, ZoStringC& sName);
    void getName2(KytCIH* pCIH, ZoStringC& sName);

    // Calls a script or native function with the top nParams values as
    // arguments; they are replaced by one result.
    void callFunction(KytValue* pThis, KytValue* pFunction, int nParams);
    // A compiled function's body entered in the running loop rather than a
    // nested one: the caller's place and what the call puts back on return
    // wait in a frame, so a deep recursion costs no native stack and no
    // allocation. False (nothing changed) when the call takes the long way.
    bool enterCall(LocalContextT* l, KytValue* pThis, KytValue* pFunction, int nParams);
    // The return of a call entered so: back to the caller's place.
    void leaveCall(LocalContextT* l);
    KytValue* _createObject(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* szObject,
                            int nParams, bool bRunConstructor);
    bool isObjectOfType(KytValue* pObject, KytValue* pInterface);
    KytValue* _doCloneSprite(KytCIH* pCurrentCIH, KytValue* pWith, KytValue* pSource, KytValue* pTarget,
                             int nDepth, KytValue* pInitObject);

    void loadVariables(KytValue* pContext, KytValue* pWith, const ZoStringC* pUrl);
    static const char* urlDecode(const char* szURL, ZoStringC& sKey, ZoStringC& sValue);
    static void _escape(ZoStringC& s);
    static void _unEscape(ZoStringC& s);
    static bool _isNaN(KytValue* p);

    // Stops every running loop as a full stack does.
    void Abort(const char* szWhich);

    static KytValue* cbCallMethod_setInterval(KytValue* pThis, int nArgs);
    static KytValue* cbCallMethod_clearInterval(KytValue* pThis, int nArgs);
    static KytValue* cbCallMethod_isNaN(KytValue* pThis, int nArgs);
    static KytValue* cbCallMethod_unescape(KytValue* pThis, int nArgs);
    static KytValue* cbCallMethod_escape(KytValue* pThis, int nArgs);
    static KytValue* cbCallMethod_boolean(KytValue* pThis, int nArgs);
    static KytValue* cbCallMethod_ASSetPropFlags(KytValue* pThis, int nArgs);

    KytBasePtrStack stack;
    KytValuePtrStack withStack;
    KytValuePtrStack setTargetStack;
    KytValuePtrStack thisStack;
    KytScriptFunctionBase* mpCurrentFunction;
    KytConstantPool constantPool;
    KytValue* apRegisters[4];
    u32 input;
    KytValue* mpThrownValue;
    s32 mnStackFrameBase;
    bool bShutDown;
    // A stack overflowed: every running loop stops and nothing catches it.
    bool mbAbort;
    // A handler entered a call (enterCall): the loop takes the body up.
    bool mbEnteredCall;
    // Calls entered in the running loop, innermost last.
    struct CallFrame;
    CallFrame* mpCallFrames;
    s32 mnCallFrames;
    s32 mnCallFrameCapacity;

    static Handler sGlobalTable[LastKytAction];

  private:
    void Overflow(const char* szWhich);
};

// Registration of the handler groups (one per source file).
void KytRegisterOpcodeHandlers(KytActionInterpreter::Handler* t);
void KytRegisterVariableHandlers(KytActionInterpreter::Handler* t);
void KytRegisterCallHandlers(KytActionInterpreter::Handler* t);
void KytRegisterGlobalHandlers(KytActionInterpreter::Handler* t);

extern KytActionInterpreter gKytActionInterpreter;
