// Action byte code as the runtime holds it: every stream of a movie image is
// decoded once, at delivery, into an array of instructions that keep their
// byte offsets in the image, so byte limits, block sizes, branch distances
// and with ends keep the meaning they have in the file. Operands are decoded
// to native form: texts point into the image, constants are script values.
#pragma once

#include "types.h"

class KytValue;

enum Actions {
    KytActionInvalid = -1,
    KytActionEnd = 0x00,
    KytActionNextFrame = 0x04,
    KytActionPrevFrame = 0x05,
    KytActionPlay = 0x06,
    KytActionStop = 0x07,
    KytActionToggleQuality = 0x08,
    KytActionStopSounds = 0x09,
    KytActionAdd = 0x0A,
    KytActionSubtract = 0x0B,
    KytActionMultiply = 0x0C,
    KytActionDivide = 0x0D,
    KytActionEquals = 0x0E,
    KytActionLessThan = 0x0F,
    KytActionAnd = 0x10,
    KytActionOr = 0x11,
    KytActionNot = 0x12,
    KytActionStringEquals = 0x13,
    KytActionStringLength = 0x14,
    KytActionSubString = 0x15,
    KytActionPop = 0x17,
    KytActionToInteger = 0x18,
    KytActionGetVariable = 0x1C,
    KytActionSetVariable = 0x1D,
    KytActionSetTarget2 = 0x20,
    KytActionStringAdd = 0x21,
    KytActionGetProperty = 0x22,
    KytActionSetProperty = 0x23,
    KytActionCloneSprite = 0x24,
    KytActionRemoveSprite = 0x25,
    KytActionTrace = 0x26,
    KytActionStartDragMovie = 0x27,
    KytActionStopDragMovie = 0x28,
    KytActionStringLessThan = 0x29,
    KytActionThrow = 0x2A,
    KytActionCastOp = 0x2B,
    KytActionImplementsOp = 0x2C,
    KytActionRandom = 0x30,
    KytActionMBLength = 0x31,
    KytActionCharToAscii = 0x32,
    KytActionAsciiToChar = 0x33,
    KytActionGetTimer = 0x34,
    KytActionMBSubString = 0x35,
    KytActionMBCharToAscii = 0x36,
    KytActionMBAsciiToChar = 0x37,
    KytActionDelete = 0x3A,
    KytActionDelete2 = 0x3B,
    KytActionDefineLocal = 0x3C,
    KytActionCallFunction = 0x3D,
    KytActionReturn = 0x3E,
    KytActionModulo = 0x3F,
    KytActionNewObject = 0x40,
    KytActionDefineLocal2 = 0x41,
    KytActionInitArray = 0x42,
    KytActionInitObject = 0x43,
    KytActionTypeOf = 0x44,
    KytActionTargetPath = 0x45,
    KytActionEnumerate = 0x46,
    KytActionAdd2 = 0x47,
    KytActionLessThan2 = 0x48,
    KytActionEquals2 = 0x49,
    KytActionToNumber = 0x4A,
    KytActionToString = 0x4B,
    KytActionPushDuplicate = 0x4C,
    KytActionStackSwap = 0x4D,
    KytActionGetMember = 0x4E,
    KytActionSetMember = 0x4F,
    KytActionIncrement = 0x50,
    KytActionDecrement = 0x51,
    KytActionCallMethod = 0x52,
    KytActionNewMethod = 0x53,
    KytActionInstanceOf = 0x54,
    KytActionEnumerate2 = 0x55,
    KytActionPushThis = 0x56,
    KytActionPushGlobal = 0x58,
    KytActionPush0 = 0x59,
    KytActionPush1 = 0x5A,
    KytActionCallFuncAndPop = 0x5B,
    KytActionCallFuncSetVar = 0x5C,
    KytActionCallMethodPop = 0x5D,
    KytActionCallMethodSetVar = 0x5E,
    KytActionBitAnd = 0x60,
    KytActionBitOr = 0x61,
    KytActionBitXor = 0x62,
    KytActionBitLShift = 0x63,
    KytActionBitRShift = 0x64,
    KytActionBitURShift = 0x65,
    KytActionStrictEquals = 0x66,
    KytActionGreater = 0x67,
    KytActionExtends = 0x69,
    KytActionPushThisVariable = 0x70,
    KytActionPushGlobalVariable = 0x71,
    KytActionPushZeroSetVar = 0x72,
    KytActionPushTrue = 0x73,
    KytActionPushFalse = 0x74,
    KytActionPushNULL = 0x75,
    KytActionPushUndefined = 0x76,
    KytActionGotoFrame = 0x81,
    KytActionGetUrl = 0x83,
    KytActionStoreRegister = 0x87,
    KytActionDefineDictionary = 0x88,
    KytActionWaitForFrame = 0x8A,
    KytActionSetTarget = 0x8B,
    KytActionGotoLabel = 0x8C,
    KytActionDefineFunction2 = 0x8E,
    KytActionTry = 0x8F,
    KytActionWith = 0x94,
    KytActionPush = 0x96,
    KytActionBranchAlways = 0x99,
    KytActionGetUrl2 = 0x9A,
    KytActionDefineFunction = 0x9B,
    KytActionBranchIfTrue = 0x9D,
    KytActionCallFrame = 0x9E,
    KytActionGotoFrame2 = 0x9F,
    KytActionPushString = 0xA1,
    KytActionPushStringDictByte = 0xA2,
    KytActionPushStringDictWord = 0xA3,
    KytActionPushStringGetVar = 0xA4,
    KytActionPushStringGetMember = 0xA5,
    KytActionPushStringSetVar = 0xA6,
    KytActionPushStringSetMember = 0xA7,
    KytActionStringDictByteGetVar = 0xAE,
    KytActionStringDictByteGetMember = 0xAF,
    KytActionDictCallFuncPop = 0xB0,
    KytActionDictCallFuncSetVar = 0xB1,
    KytActionDictCallMethodPop = 0xB2,
    KytActionDictCallMethodSetVar = 0xB3,
    KytActionPushFloat = 0xB4,
    KytActionPushByte = 0xB5,
    KytActionPushWord = 0xB6,
    KytActionPushDWord = 0xB7,
    KytActionBranchIfFalse = 0xB8,
    LastKytAction = 0xB9
};

// How an opcode's operand lies in the image.
enum KytOperandKind {
    KytOperand_Invalid = 0, // not an opcode of the enumeration
    KytOperand_None,
    KytOperand_Aligned, // a record at the next multiple of 4
    KytOperand_Byte,    // 1 byte right after the opcode
    KytOperand_Word,    // 2 bytes, big-endian
    KytOperand_DWord    // 4 bytes, big-endian
};

// Operand kind of each opcode, and the size of an aligned record.
KytOperandKind KytActionOperandKind(u32 eAction);
u32 KytActionRecordSize(u32 eAction);
// The opcode's name as the enumeration spells it after "KytAction", or null.
const char* KytActionName(u32 eAction);

struct KytConstantPool {
    s32 nItems;
    KytValue** apItems;
};

// A decoded Push or DefineDictionary item in the form the interpreter runs:
// the low three bits say what it is. 0: a value to hold (a string, the
// undefined value); 1, 3, 5: an integer, float or boolean slot as the value
// stack holds it; 7: a register and 2: a dictionary entry, their number in
// the top 32 bits. The decoder follows apItems[nItems] with one form per
// item in the same block, so a Push reads no value object of its own.
enum : u32 { KytPushForm_Value = 0, KytPushForm_Lookup = 2, KytPushForm_Register = 7 };
inline const u64* KytPushForms(const KytConstantPool& pool) {
    return reinterpret_cast<const u64*>(pool.apItems + pool.nItems);
}

struct KytRegisterParam {
    u32 nRegister;
    const char* szParamName;
};

// DefineFunction and DefineFunction2; the body is the instructions that
// follow, nCodeSize bytes of them.
struct KytFunctionRecord {
    const char* szName;
    s32 nParams;
    s16 nRegisterCount;        // DefineFunction2 only
    s16 nFlags;                // DefineFunction2 only
    const char** aszParams;    // DefineFunction
    KytRegisterParam* aParams; // DefineFunction2
    u32 nCodeSize;
    KytConstantPool constantPool; // the dictionary when the definition last ran
};

struct KytTryRecord {
    u32 uTryCodeSize;
    u32 uCatchCodeSize;
    u32 uFinallyCodeSize;
    u8 uFlags; // 1 has catch, 2 has finally, 4 caught value goes to a register
    u8 uCaughtRegister;
    const char* szCaughtVarName;
};

struct KytInstruction {
    u32 nOffset; // of the opcode byte, from the image's start
    u8 eAction;
    union {
        s32 nValue;         // GotoFrame, StoreRegister, GotoFrame2, dictionary indices, integer pushes
        float fValue;       // PushFloat
        const char* szText; // SetTarget, GotoLabel, PushString and its forms
        struct {
            const char* szUrl;
            const char* szWin;
        } url;
        KytConstantPool push;          // Push, DefineDictionary
        const KytInstruction* pTarget; // branches: where to go on; With: the first instruction after
        KytFunctionRecord* pFunction;  // DefineFunction, DefineFunction2
        KytTryRecord* pTry;            // Try: its three blocks follow
    };
    s32 nTargetDelta; // branches and With: the stored distance
};
