// The permanent object graph built at start-up and the special names of
// name lookup.
#pragma once

#include "Kyt/KytObject.h"

class KytMathObj;
class KytKey;
class KytStage;
class KytPrototype;

void KytValueInitialize();
void KytValueShutdown(int bQuiet);
void KytValueShutdownRemaining();

// Special names: matched exactly, for names of 3 to 8 bytes.
struct ObjectIndexEntry {
    const char* name;
    int id;
};

class ObjectIndex {
  public:
    enum {
        kTarget = 1,
        kThis = 2,
        kRoot = 3,
        kKey = 4,
        kMath = 5,
        kLevel0 = 6, // to kLevel9 = 15
        kParent = 16,
        kExtern = 17,
        kSuper = 18,
        kGlobal = 19,
        kMouse = 20,
        kLevel10 = 21, // to kLevel24 = 35
        kString = 36,
        kStage = 37
    };
    static const ObjectIndexEntry* in_word_set(const char* szName, unsigned int nLength);
};

// The constructor of every built-in class answers undefined; creation by
// these names is the interpreter's.
KytValue* _constructorObject(KytValue* pThis, int nArgs);

extern KytMathObj* gpGlobalMathObject;
extern KytKey* gpGlobalKeyObject;
extern KytStage* gpGlobalStageObject;
extern KytValue* gpGlobalStringObject;
extern KytPrototype* gpObjectPrototype;
extern KytPrototype* gpGlobalObjectPrototype;
extern KytPrototype* gpGlobalMovieclipPrototype;
extern KytNativeFunction* gpCBsetInterval;
extern KytNativeFunction* gpCBclearInterval;
extern KytNativeFunction* gpCBisNaN;
extern KytNativeFunction* gpCBunescape;
extern KytNativeFunction* gpCBescape;
extern KytNativeFunction* gpCBboolean;
extern KytNativeFunction* gpASSetPropFlags;
