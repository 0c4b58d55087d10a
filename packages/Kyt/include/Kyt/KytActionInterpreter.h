// The action interpreter: its value stack and the stacks of "this" and
// "with" objects that name lookup reads.
#pragma once

#include "Kyt/KytValue.h"

class KytCIH;
class KytScriptFunctionBase;

struct KytBasePtrStack {
    s32 m_nElements;
    s32 m_nCapacity;
    KytValue** m_aElements;
};

struct KytValuePtrStack {
    s32 m_nElements;
    s32 m_nSize;
    KytValue** m_aElements;

    KytValue* top() const { return m_nElements > 0 ? m_aElements[m_nElements - 1] : nullptr; }
};

struct KytConstantPool {
    s32 nItems;
    KytValue** apItems;
};

class KytActionInterpreter {
  public:
    // Element i below the top (0 = top), unchecked.
    KytValue* stackAt(s32 i) const { return stack.m_aElements[stack.m_nElements - 1 - i]; }
    void stackPush(KytValue* pValue) {
        stack.m_aElements[stack.m_nElements++] = pValue;
        pValue->AddRef();
    }
    void stackPop() {
        if (stack.m_nElements > 0) stack.m_aElements[--stack.m_nElements]->Release();
    }

    int setVariable(KytValue* pCurrentContext, KytValue* pWith, const ZoStringC* pVarName, KytValue* pValue,
                    int bGlobal, int bLookInFunctionScope, int bIsMember);
    // The dot-form target path of a holder.
    void getName(KytCIH* pCIH, ZoStringC& sName);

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
};

extern KytActionInterpreter gKytActionInterpreter;
