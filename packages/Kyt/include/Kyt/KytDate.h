// The script Date: a calendar time held as local and universal clocks with
// the whole-hour difference between them. No epoch milliseconds.
#pragma once

#include "Kyt/Kyt.h"
#include "Kyt/KytObject.h"

class KytDate : public KytObject {
  public:
    static constexpr s32 kHashSize = 8;
    static constexpr int kMethods = 37;

    // Up to seven script arguments (year, month, date, hours, minutes,
    // seconds, milliseconds); -1 keeps the clock's field.
    KytDate(const s32* pArgs, int nArgs);
    // Frees the method values made on first lookup (shut-down).
    static void CleanNativeFunctions();

    KytValue* objectMemberLookup(KytValue* pContext, const ZoStringC* pName) override;
    void toString(ZoStringC& sOut);

    // dst = src moved back by nHours; one day of carry at most.
    static void setDates(const KytSysClock* pSrc, KytSysClock* pDst, int nHours);
    // 0 = Sunday.
    static int getDayOfWeek(int nYear, int nMonth, int nDate);
    static int dateGetNumDaysInMonth(int nMonth, int nYear);

    // The method values, made on first lookup; indexed by member code.
    static KytNativeFunction* psMethod_[kMethods + 1];

    KytSysClock mTM;  // local
    KytSysClock mTMU; // universal
    int hourDiff;
};

inline KytDate* KytValue::c_date() {
    return static_cast<KytDate*>(this);
}
