// The opcode table: operand kinds, record sizes and names.
#include "Kyt/KytActionCode.h"

namespace {

// Answers three questions about an action opcode: what kind of operand it has, how large its
// operand record is, and what it is called. One constant array holds the answers, indexed directly
// by opcode, and three lookup functions each read one column of it behind the same range check. An
// opcode past the array gets the same answers as an unassigned row: invalid kind, size 0, null
// name. The array is never written, so the lookups share no changing state and may be called in
// any order. Ask for the kind first, because valid and invalid opcodes alike can have size 0.
struct OpInfo {
    // Null marks an unassigned opcode and goes together with KytOperand_Invalid: a row in the
    // table has both or neither. The text is a string literal, so it lives as long as the program
    // and must not be freed.
    const char* szName;
    // Holds a KytOperandKind squeezed into one byte; KytActionOperandKind casts it back on the way
    // out. The braces in the table accept only constants that fit, so an enumerator too large for
    // a u8 would stop the build rather than be cut short.
    u8 eKind;
    // Nonzero only in rows of kind KytOperand_Aligned, where the values run from 4 to 28 in
    // multiples of 4. Rows of byte, word and dword kind keep 0 because the kind already gives the
    // operand's width. As with the kind, a value above 255 would not compile here.
    u8 nRecordSize;
};

// A row's position is its opcode; the hex notes on the right are labels that the compiler does not
// check. Adding or dropping a row in the middle shifts the opcodes after it, which is why
// unassigned codes keep a placeholder. For example, 0x96 is 150, and row 150 holds Push, aligned,
// 8. More rows than LastKytAction fail to compile, but missing rows at the end are silently
// zero-filled: null name, size 0 and whichever kind has the value 0, which need not be
// KytOperand_Invalid. Extend the enum and this table together.
const OpInfo kOps[LastKytAction] = {
    {"End", KytOperand_None, 0},                     // 0x00
    {nullptr, KytOperand_Invalid, 0},                // 0x01
    {nullptr, KytOperand_Invalid, 0},                // 0x02
    {nullptr, KytOperand_Invalid, 0},                // 0x03
    {"NextFrame", KytOperand_None, 0},               // 0x04
    {"PrevFrame", KytOperand_None, 0},               // 0x05
    {"Play", KytOperand_None, 0},                    // 0x06
    {"Stop", KytOperand_None, 0},                    // 0x07
    {"ToggleQuality", KytOperand_None, 0},           // 0x08
    {"StopSounds", KytOperand_None, 0},              // 0x09
    {"Add", KytOperand_None, 0},                     // 0x0A
    {"Subtract", KytOperand_None, 0},                // 0x0B
    {"Multiply", KytOperand_None, 0},                // 0x0C
    {"Divide", KytOperand_None, 0},                  // 0x0D
    {"Equals", KytOperand_None, 0},                  // 0x0E
    {"LessThan", KytOperand_None, 0},                // 0x0F
    {"And", KytOperand_None, 0},                     // 0x10
    {"Or", KytOperand_None, 0},                      // 0x11
    {"Not", KytOperand_None, 0},                     // 0x12
    {"StringEquals", KytOperand_None, 0},            // 0x13
    {"StringLength", KytOperand_None, 0},            // 0x14
    {"SubString", KytOperand_None, 0},               // 0x15
    {nullptr, KytOperand_Invalid, 0},                // 0x16
    {"Pop", KytOperand_None, 0},                     // 0x17
    {"ToInteger", KytOperand_None, 0},               // 0x18
    {nullptr, KytOperand_Invalid, 0},                // 0x19
    {nullptr, KytOperand_Invalid, 0},                // 0x1A
    {nullptr, KytOperand_Invalid, 0},                // 0x1B
    {"GetVariable", KytOperand_None, 0},             // 0x1C
    {"SetVariable", KytOperand_None, 0},             // 0x1D
    {nullptr, KytOperand_Invalid, 0},                // 0x1E
    {nullptr, KytOperand_Invalid, 0},                // 0x1F
    {"SetTarget2", KytOperand_None, 0},              // 0x20
    {"StringAdd", KytOperand_None, 0},               // 0x21
    {"GetProperty", KytOperand_None, 0},             // 0x22
    {"SetProperty", KytOperand_None, 0},             // 0x23
    {"CloneSprite", KytOperand_None, 0},             // 0x24
    {"RemoveSprite", KytOperand_None, 0},            // 0x25
    {"Trace", KytOperand_None, 0},                   // 0x26
    {"StartDragMovie", KytOperand_None, 0},          // 0x27
    {"StopDragMovie", KytOperand_None, 0},           // 0x28
    {"StringLessThan", KytOperand_None, 0},          // 0x29
    {"Throw", KytOperand_None, 0},                   // 0x2A
    {"CastOp", KytOperand_None, 0},                  // 0x2B
    {"ImplementsOp", KytOperand_None, 0},            // 0x2C
    {nullptr, KytOperand_Invalid, 0},                // 0x2D
    {nullptr, KytOperand_Invalid, 0},                // 0x2E
    {nullptr, KytOperand_Invalid, 0},                // 0x2F
    {"Random", KytOperand_None, 0},                  // 0x30
    {"MBLength", KytOperand_None, 0},                // 0x31
    {"CharToAscii", KytOperand_None, 0},             // 0x32
    {"AsciiToChar", KytOperand_None, 0},             // 0x33
    {"GetTimer", KytOperand_None, 0},                // 0x34
    {"MBSubString", KytOperand_None, 0},             // 0x35
    {"MBCharToAscii", KytOperand_None, 0},           // 0x36
    {"MBAsciiToChar", KytOperand_None, 0},           // 0x37
    {nullptr, KytOperand_Invalid, 0},                // 0x38
    {nullptr, KytOperand_Invalid, 0},                // 0x39
    {"Delete", KytOperand_None, 0},                  // 0x3A
    {"Delete2", KytOperand_None, 0},                 // 0x3B
    {"DefineLocal", KytOperand_None, 0},             // 0x3C
    {"CallFunction", KytOperand_None, 0},            // 0x3D
    {"Return", KytOperand_None, 0},                  // 0x3E
    {"Modulo", KytOperand_None, 0},                  // 0x3F
    {"NewObject", KytOperand_None, 0},               // 0x40
    {"DefineLocal2", KytOperand_None, 0},            // 0x41
    {"InitArray", KytOperand_None, 0},               // 0x42
    {"InitObject", KytOperand_None, 0},              // 0x43
    {"TypeOf", KytOperand_None, 0},                  // 0x44
    {"TargetPath", KytOperand_None, 0},              // 0x45
    {"Enumerate", KytOperand_None, 0},               // 0x46
    {"Add2", KytOperand_None, 0},                    // 0x47
    {"LessThan2", KytOperand_None, 0},               // 0x48
    {"Equals2", KytOperand_None, 0},                 // 0x49
    {"ToNumber", KytOperand_None, 0},                // 0x4A
    {"ToString", KytOperand_None, 0},                // 0x4B
    {"PushDuplicate", KytOperand_None, 0},           // 0x4C
    {"StackSwap", KytOperand_None, 0},               // 0x4D
    {"GetMember", KytOperand_None, 0},               // 0x4E
    {"SetMember", KytOperand_None, 0},               // 0x4F
    {"Increment", KytOperand_None, 0},               // 0x50
    {"Decrement", KytOperand_None, 0},               // 0x51
    {"CallMethod", KytOperand_None, 0},              // 0x52
    {"NewMethod", KytOperand_None, 0},               // 0x53
    {"InstanceOf", KytOperand_None, 0},              // 0x54
    {"Enumerate2", KytOperand_None, 0},              // 0x55
    {"PushThis", KytOperand_None, 0},                // 0x56
    {nullptr, KytOperand_Invalid, 0},                // 0x57
    {"PushGlobal", KytOperand_None, 0},              // 0x58
    {"Push0", KytOperand_None, 0},                   // 0x59
    {"Push1", KytOperand_None, 0},                   // 0x5A
    {"CallFuncAndPop", KytOperand_None, 0},          // 0x5B
    {"CallFuncSetVar", KytOperand_None, 0},          // 0x5C
    {"CallMethodPop", KytOperand_None, 0},           // 0x5D
    {"CallMethodSetVar", KytOperand_None, 0},        // 0x5E
    {nullptr, KytOperand_Invalid, 0},                // 0x5F
    {"BitAnd", KytOperand_None, 0},                  // 0x60
    {"BitOr", KytOperand_None, 0},                   // 0x61
    {"BitXor", KytOperand_None, 0},                  // 0x62
    {"BitLShift", KytOperand_None, 0},               // 0x63
    {"BitRShift", KytOperand_None, 0},               // 0x64
    {"BitURShift", KytOperand_None, 0},              // 0x65
    {"StrictEquals", KytOperand_None, 0},            // 0x66
    {"Greater", KytOperand_None, 0},                 // 0x67
    {nullptr, KytOperand_Invalid, 0},                // 0x68
    {"Extends", KytOperand_None, 0},                 // 0x69
    {nullptr, KytOperand_Invalid, 0},                // 0x6A
    {nullptr, KytOperand_Invalid, 0},                // 0x6B
    {nullptr, KytOperand_Invalid, 0},                // 0x6C
    {nullptr, KytOperand_Invalid, 0},                // 0x6D
    {nullptr, KytOperand_Invalid, 0},                // 0x6E
    {nullptr, KytOperand_Invalid, 0},                // 0x6F
    {"PushThisVariable", KytOperand_None, 0},        // 0x70
    {"PushGlobalVariable", KytOperand_None, 0},      // 0x71
    {"PushZeroSetVar", KytOperand_None, 0},          // 0x72
    {"PushTrue", KytOperand_None, 0},                // 0x73
    {"PushFalse", KytOperand_None, 0},               // 0x74
    {"PushNULL", KytOperand_None, 0},                // 0x75
    {"PushUndefined", KytOperand_None, 0},           // 0x76
    {nullptr, KytOperand_Invalid, 0},                // 0x77
    {nullptr, KytOperand_Invalid, 0},                // 0x78
    {nullptr, KytOperand_Invalid, 0},                // 0x79
    {nullptr, KytOperand_Invalid, 0},                // 0x7A
    {nullptr, KytOperand_Invalid, 0},                // 0x7B
    {nullptr, KytOperand_Invalid, 0},                // 0x7C
    {nullptr, KytOperand_Invalid, 0},                // 0x7D
    {nullptr, KytOperand_Invalid, 0},                // 0x7E
    {nullptr, KytOperand_Invalid, 0},                // 0x7F
    {nullptr, KytOperand_Invalid, 0},                // 0x80
    {"GotoFrame", KytOperand_Aligned, 4},            // 0x81
    {nullptr, KytOperand_Invalid, 0},                // 0x82
    {"GetUrl", KytOperand_Aligned, 8},               // 0x83
    {nullptr, KytOperand_Invalid, 0},                // 0x84
    {nullptr, KytOperand_Invalid, 0},                // 0x85
    {nullptr, KytOperand_Invalid, 0},                // 0x86
    {"StoreRegister", KytOperand_Aligned, 4},        // 0x87
    {"DefineDictionary", KytOperand_Aligned, 8},     // 0x88
    {nullptr, KytOperand_Invalid, 0},                // 0x89
    {"WaitForFrame", KytOperand_None, 0},            // 0x8A
    {"SetTarget", KytOperand_Aligned, 4},            // 0x8B
    {"GotoLabel", KytOperand_Aligned, 4},            // 0x8C
    {nullptr, KytOperand_Invalid, 0},                // 0x8D
    {"DefineFunction2", KytOperand_Aligned, 28},     // 0x8E
    {"Try", KytOperand_Aligned, 20},                 // 0x8F
    {nullptr, KytOperand_Invalid, 0},                // 0x90
    {nullptr, KytOperand_Invalid, 0},                // 0x91
    {nullptr, KytOperand_Invalid, 0},                // 0x92
    {nullptr, KytOperand_Invalid, 0},                // 0x93
    {"With", KytOperand_Aligned, 4},                 // 0x94
    {nullptr, KytOperand_Invalid, 0},                // 0x95
    {"Push", KytOperand_Aligned, 8},                 // 0x96
    {nullptr, KytOperand_Invalid, 0},                // 0x97
    {nullptr, KytOperand_Invalid, 0},                // 0x98
    {"BranchAlways", KytOperand_Aligned, 4},         // 0x99
    {"GetUrl2", KytOperand_None, 0},                 // 0x9A
    {"DefineFunction", KytOperand_Aligned, 24},      // 0x9B
    {nullptr, KytOperand_Invalid, 0},                // 0x9C
    {"BranchIfTrue", KytOperand_Aligned, 4},         // 0x9D
    {"CallFrame", KytOperand_None, 0},               // 0x9E
    {"GotoFrame2", KytOperand_Aligned, 4},           // 0x9F
    {nullptr, KytOperand_Invalid, 0},                // 0xA0
    {"PushString", KytOperand_Aligned, 4},           // 0xA1
    {"PushStringDictByte", KytOperand_Byte, 0},      // 0xA2
    {"PushStringDictWord", KytOperand_Word, 0},      // 0xA3
    {"PushStringGetVar", KytOperand_Aligned, 4},     // 0xA4
    {"PushStringGetMember", KytOperand_Aligned, 4},  // 0xA5
    {"PushStringSetVar", KytOperand_Aligned, 4},     // 0xA6
    {"PushStringSetMember", KytOperand_Aligned, 4},  // 0xA7
    {nullptr, KytOperand_Invalid, 0},                // 0xA8
    {nullptr, KytOperand_Invalid, 0},                // 0xA9
    {nullptr, KytOperand_Invalid, 0},                // 0xAA
    {nullptr, KytOperand_Invalid, 0},                // 0xAB
    {nullptr, KytOperand_Invalid, 0},                // 0xAC
    {nullptr, KytOperand_Invalid, 0},                // 0xAD
    {"StringDictByteGetVar", KytOperand_Byte, 0},    // 0xAE
    {"StringDictByteGetMember", KytOperand_Byte, 0}, // 0xAF
    {"DictCallFuncPop", KytOperand_Byte, 0},         // 0xB0
    {"DictCallFuncSetVar", KytOperand_Byte, 0},      // 0xB1
    {"DictCallMethodPop", KytOperand_Byte, 0},       // 0xB2
    {"DictCallMethodSetVar", KytOperand_Byte, 0},    // 0xB3
    {"PushFloat", KytOperand_DWord, 0},              // 0xB4
    {"PushByte", KytOperand_Byte, 0},                // 0xB5
    {"PushWord", KytOperand_Word, 0},                // 0xB6
    {"PushDWord", KytOperand_DWord, 0},              // 0xB7
    {"BranchIfFalse", KytOperand_Aligned, 4},        // 0xB8
};

} // namespace

// The kind gives the form of the operand, not its meaning: PushFloat (0xB4) and PushDWord (0xB7)
// both give KytOperand_DWord, so the caller must still go by the opcode to interpret the bits. Nor
// can the kind be guessed from the opcode's high bit: WaitForFrame (0x8A), GetUrl2 (0x9A) and
// CallFrame (0x9E) lie above 0x80 and have no operand.
KytOperandKind KytActionOperandKind(u32 eAction) {
    // The test must come before the indexing, as nothing else guards the read. Because eAction is
    // unsigned, a negative number passed in arrives as a huge one and takes the invalid branch: -1
    // becomes 4294967295. The cast is required since C++ does not turn an integer into an enum by
    // itself.
    return eAction < LastKytAction ? KytOperandKind(kOps[eAction].eKind) : KytOperand_Invalid;
}

// A result of 0 has several meanings: opcode out of range, unassigned, without operand, or with a
// byte, word or dword operand. PushWord (0xB6) gives 0 although it has an operand, while GetUrl
// (0x83) gives 8. Rely on the size only after KytActionOperandKind has returned
// KytOperand_Aligned.
u32 KytActionRecordSize(u32 eAction) {
    // The largest size the table can return at present is 28, for DefineFunction2 (0x8E). Code
    // that reserves room for one record of any opcode has to be checked again if a larger row is
    // added.
    return eAction < LastKytAction ? kOps[eAction].nRecordSize : 0;
}

// Null is an ordinary result, not only a sign of a bad argument, so test for it before printing or
// comparing: strcmp and std::string both require a real string. The pointer refers to static text,
// which the caller may keep but does not own.
const char* KytActionName(u32 eAction) {
    // Opcode 0x47 gives "Add2". Opcode 0x77 passes the range test and gets null from its own row,
    // the same answer as a code past the end, so one null check covers both cases.
    return eAction < LastKytAction ? kOps[eAction].szName : nullptr;
}
