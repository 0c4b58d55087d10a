// The driver adapter: a driver's names, whether it may be chosen, and its
// four attribute ratings.
#include "interface/adapters/DriverAdapter.h"

#include "gamemanager/GameManager.h"
#include "interface/adapters/AdapterKit.h"
#include "nflowman/gsflowman.h"
#include "unlock/unlock.h"

using namespace AdapterKit;

namespace {

// Answers the menus' questions about one driver, reading the 'RVRD' table by the driver number the
// script passes. The script's call reaches a static function through kMethods, which Initialize
// registers; each function checks its argument count and then takes integers with Int. A missing
// or unreadable argument gives undefined, while a failed name query gives the text "INVALID", so a
// script can tell the two apart. The lock answer joins the unlock state with the running
// championship.
KytValue* Name(const char* szStmt, const char (&column)[5]) {
    s32 driver;
    if (!Int(0, &driver)) return Undefined();
    char text[16];
    if (AdapterSelectText("RVRD", column, text, szStmt, driver) != VDB_ERROR_NONE) return String("INVALID");
    return String(text);
}

KytValue* sMethod_GetFirstName(KytValue*, int n) {
    if (n != 1) return Undefined();
    return Name("select 'MANF' into \x88 from 'RVRD' where 'DIRD' = \x82\n", "MANF");
}

KytValue* sMethod_GetLastName(KytValue*, int n) {
    if (n != 1) return Undefined();
    return Name("select 'MANL' into \x88 from 'RVRD' where 'DIRD' = \x82\n", "MANL");
}

// During a championship the rival team cannot be chosen.
KytValue* sMethod_GetLocked(KytValue*, int n) {
    s32 driver;
    if (n != 1 || !Int(0, &driver)) return Undefined();
    s32 locked = UnlockIsDriverLocked(driver) ? 1 : 0;
    if (flowManager.IsGroupStarted(FLOW_GROUP_CHAMPIONSHIP)) {
        // Both start at -1, so a value GameManagerGetRivals leaves unset does not match an
        // ordinary driver number.
        s32 rival = -1, mate = -1;
        GameManagerGetRivals(rival, mate);
        if (driver == rival || driver == mate) locked = 1;
    }
    return Integer(locked);
}

KytValue* sMethod_GetAttribute(KytValue*, int n) {
    s32 driver, attribute;
    if (n != 2 || !Int(0, &driver) || !Int(1, &attribute)) return Undefined();
    // Zeroed first, so a query that writes nothing reads as rating 0, while an attribute number
    // out of range gives -1.
    s8 a[4] = {};
    VDbCompilePerformOp(
        nullptr,
        "select 'LSPA' into \x80 and 'ARDA' into \x80 and 'DNGA' into \x80 and 'TSBA' into \x80 "
        "from 'RVRD' where 'DIRD' = \x82\n",
        &a[0], &a[1], &a[2], &a[3], driver);
    return Integer(InRange(attribute, 4) ? s32(a[attribute]) : -1);
}

// M(GetLocked) becomes { "GetLocked", sMethod_GetLocked }, so renaming a function also changes the
// name that scripts must call.
#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {M(GetFirstName), M(GetLastName), M(GetLocked), M(GetAttribute)};
#undef M

} // namespace

DriverAdapter::DriverAdapter() : KytExtObject(4) {}

const char* DriverAdapter::GetName() {
    return "DriverAdapter";
}

void DriverAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
