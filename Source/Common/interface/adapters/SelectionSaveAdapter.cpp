// The selection-save adapter: the entries last used on the event-select list
// and the main menu, so those menus reopen on them.
#include "interface/adapters/SelectionSaveAdapter.h"

#include "interface/adapters/AdapterKit.h"

using namespace AdapterKit;

// Lets menu scripts store two integers and read them back later. Initialize hands AdapterKit the
// kMethods table, which pairs each script-visible name with its handler. The handlers work on the
// two static members and not on the adapter object, so the values survive when the interface is
// stopped and a new adapter is registered. Both start at 0.
s32 SelectionSaveAdapter::lastEventSelect = 0;
s32 SelectionSaveAdapter::lastMainMenu = 0;

namespace {

KytValue* sMethod_GetLastEventSelect(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(SelectionSaveAdapter::lastEventSelect);
}
KytValue* sMethod_SetLastEventSelect(KytValue*, int n) {
    s32 v;
    // A wrong argument count or an argument Int cannot read leaves the stored value as it was; the
    // script gets undefined either way.
    if (n != 1 || !Int(0, &v)) return Undefined();
    SelectionSaveAdapter::lastEventSelect = v;
    return Undefined();
}
KytValue* sMethod_GetLastMainMenu(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(SelectionSaveAdapter::lastMainMenu);
}
KytValue* sMethod_SetLastMainMenu(KytValue*, int n) {
    s32 v;
    if (n != 1 || !Int(0, &v)) return Undefined();
    SelectionSaveAdapter::lastMainMenu = v;
    return Undefined();
}

#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {M(GetLastEventSelect), M(SetLastEventSelect), M(GetLastMainMenu),
                                   M(SetLastMainMenu)};
#undef M

} // namespace

SelectionSaveAdapter::SelectionSaveAdapter() : KytExtObject(2) {}

// This name is returned as a literal, so the pointer stays valid for the whole run.
const char* SelectionSaveAdapter::GetName() {
    return "SelectionSaveAdapter";
}

void SelectionSaveAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
