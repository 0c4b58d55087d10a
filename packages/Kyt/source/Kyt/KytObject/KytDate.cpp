// The script Date: construction from the host's clocks, the day arithmetic
// that keeps the two clocks in step, the text form and the 37 methods.
#include "Kyt/KytDate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "KytBuiltInP.h"

using namespace kytbuiltin;

namespace {

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeap(int y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

// Used as a template argument, so that one getter and one setter body serve every clock field.
enum Field { fDate, fYear, fHour, fMinute, fMonth, fSecond, fHundredths };

// Returns a reference, which lets Getter read and Setter write through the same switch.
// fHundredths takes the default branch, so each path returns a field.
s32& FieldOf(KytSysClock& c, Field f) {
    switch (f) {
    case fDate:
        return c.Date;
    case fYear:
        return c.Year;
    case fHour:
        return c.Hour;
    case fMinute:
        return c.Minute;
    case fMonth:
        return c.Month;
    case fSecond:
        return c.Second;
    default:
        return c.Hundredths;
    }
}

// Gives null unless the value is a defined Date, and the methods then answer undefined.
KytDate* Self(KytValue* pThis) {
    return pThis && pThis->getIsDefined() && pThis->getVtblIndex() == KytVFT_Date ? pThis->c_date() : nullptr;
}

template <Field F, bool UTC> KytValue* Getter(KytValue* pThis, int) {
    KytDate* d = Self(pThis);
    if (!d) return gpUndefinedValue;
    return KytInteger::Create(FieldOf(UTC ? d->mTMU : d->mTM, F));
}

// Writes the fields given (F, then month and date for the full-year forms)
// and brings the other clock in step.
template <Field F, bool UTC, bool FullYear> KytValue* Setter(KytValue* pThis, int nArgs) {
    KytDate* d = Self(pThis);
    if (!d || nArgs < 1) return gpUndefinedValue;
    KytSysClock& c = UTC ? d->mTMU : d->mTM;
    // The value is stored as given, without a range check, so code that reads the clocks must cope
    // with a month of 40 or a negative hour.
    FieldOf(c, F) = Arg(nArgs, 0)->toInteger();
    // Only the full-year setters read a second and third argument; the others ignore extras.
    if (FullYear && nArgs > 1) c.Month = Arg(nArgs, 1)->toInteger();
    if (FullYear && nArgs > 2) c.Date = Arg(nArgs, 2)->toInteger();
    // setDates subtracts the hours it is given, so the sign depends on the direction. With
    // hourDiff 2, local 10 becomes UTC 8, and passing -2 takes UTC 8 back to local 10.
    if (UTC)
        KytDate::setDates(&d->mTMU, &d->mTM, -d->hourDiff);
    else
        KytDate::setDates(&d->mTM, &d->mTMU, d->hourDiff);
    return KytInteger::Create(0);
}

// The weekday is worked out from the date on each call, so it follows any setter without being
// stored.
template <bool UTC> KytValue* GetDay(KytValue* pThis, int) {
    KytDate* d = Self(pThis);
    if (!d) return gpUndefinedValue;
    const KytSysClock& c = UTC ? d->mTMU : d->mTM;
    return KytInteger::Create(KytDate::getDayOfWeek(c.Year, c.Month, c.Date));
}

// Counts from 1900 on the local clock, so 2024 gives 124.
KytValue* GetYear(KytValue* pThis, int) {
    KytDate* d = Self(pThis);
    return d ? KytInteger::Create(d->mTM.Year - 1900) : gpUndefinedValue;
}
KytValue* GetTime(KytValue* pThis, int) {
    return Self(pThis) ? KytInteger::Create(0) : gpUndefinedValue;
}
KytValue* GetTimezoneOffset(KytValue* pThis, int) {
    KytDate* d = Self(pThis);
    return d ? KytInteger::Create(abs(d->hourDiff) * 60) : gpUndefinedValue;
}
KytValue* SetTime(KytValue* pThis, int nArgs) {
    return Self(pThis) && nArgs > 0 ? KytInteger::Create(0) : gpUndefinedValue;
}
KytValue* ToString(KytValue* pThis, int) {
    KytDate* d = Self(pThis);
    if (!d) return gpUndefinedValue;
    ZoStringC s;
    d->toString(s);
    return NewText(s);
}
KytValue* Utc(KytValue*, int) {
    return gpUndefinedValue;
}

// Each code is the position of the method in kDateMethods and of its cached value in psMethod_, so
// a new name must be added at the same place in both tables. Code 0 is kept for names not found.
const Word kWords[] = {{"getDate", 1},
                       {"getDay", 2},
                       {"getFullYear", 3},
                       {"getHours", 4},
                       {"getMilliseconds", 5},
                       {"getMinutes", 6},
                       {"getMonth", 7},
                       {"getSeconds", 8},
                       {"getTime", 9},
                       {"getTimezoneOffset", 10},
                       {"getUTCDate", 11},
                       {"getUTCDay", 12},
                       {"getUTCFullYear", 13},
                       {"getUTCHours", 14},
                       {"getUTCMilliseconds", 15},
                       {"getUTCMinutes", 16},
                       {"getUTCMonth", 17},
                       {"getUTCSeconds", 18},
                       {"getYear", 19},
                       {"setDate", 20},
                       {"setFullYear", 21},
                       {"setHours", 22},
                       {"setMilliseconds", 23},
                       {"setMinutes", 24},
                       {"setMonth", 25},
                       {"setSeconds", 26},
                       {"setTime", 27},
                       {"setUTCDate", 28},
                       {"setUTCFullYear", 29},
                       {"setUTCHours", 30},
                       {"setUTCMilliseconds", 31},
                       {"setUTCMinutes", 32},
                       {"setUTCMonth", 33},
                       {"setUTCSeconds", 34},
                       {"setYear", 35},
                       {"toString", 36},
                       {"UTC", 37}};

// Entries follow the codes in kWords by position alone. setYear uses the plain year setter, so
// unlike setFullYear it takes no month or date.
const KytNativeFunctionPtr kDateMethods[KytDate::kMethods + 1] = {nullptr,
                                                                  Getter<fDate, false>,
                                                                  GetDay<false>,
                                                                  Getter<fYear, false>,
                                                                  Getter<fHour, false>,
                                                                  Getter<fHundredths, false>,
                                                                  Getter<fMinute, false>,
                                                                  Getter<fMonth, false>,
                                                                  Getter<fSecond, false>,
                                                                  GetTime,
                                                                  GetTimezoneOffset,
                                                                  Getter<fDate, true>,
                                                                  GetDay<true>,
                                                                  Getter<fYear, true>,
                                                                  Getter<fHour, true>,
                                                                  Getter<fHundredths, true>,
                                                                  Getter<fMinute, true>,
                                                                  Getter<fMonth, true>,
                                                                  Getter<fSecond, true>,
                                                                  GetYear,
                                                                  Setter<fDate, false, false>,
                                                                  Setter<fYear, false, true>,
                                                                  Setter<fHour, false, false>,
                                                                  Setter<fHundredths, false, false>,
                                                                  Setter<fMinute, false, false>,
                                                                  Setter<fMonth, false, false>,
                                                                  Setter<fSecond, false, false>,
                                                                  SetTime,
                                                                  Setter<fDate, true, false>,
                                                                  Setter<fYear, true, true>,
                                                                  Setter<fHour, true, false>,
                                                                  Setter<fHundredths, true, false>,
                                                                  Setter<fMinute, true, false>,
                                                                  Setter<fMonth, true, false>,
                                                                  Setter<fSecond, true, false>,
                                                                  Setter<fYear, false, false>,
                                                                  ToString,
                                                                  Utc};

} // namespace

// Slot 0 stays empty, because objectMemberLookup does not ask for a method with code 0.
KytNativeFunction* KytDate::psMethod_[KytDate::kMethods + 1];

void KytDate::CleanNativeFunctions() {
    CleanMethods(psMethod_);
}

// Starts from the host's two clocks, takes the hour difference from them, then lays the given
// fields over the local clock and derives UTC from the result.
KytDate::KytDate(const s32* pArgs, int nArgs) : KytObject(KytVFT_Date, kHashSize), hourDiff(0) {
    s32 a[7];
    // -1 stands for a field not given, which also covers a null pArgs. A field passed as -1
    // therefore keeps the clock's value.
    for (int i = 0; i < 7; ++i)
        a[i] = pArgs && i < nArgs ? pArgs[i] : -1;
    // A host that writes nothing leaves cleared clocks, not stale memory.
    memset(&mTM, 0, sizeof mTM);
    memset(&mTMU, 0, sizeof mTMU);
    // The flag true asks for local time and false for UTC. Without a callback both clocks stay
    // zero and so does the difference.
    if (gKytFuncs.pfnGetRealTimeClock) {
        gKytFuncs.pfnGetRealTimeClock(&mTM, true);
        gKytFuncs.pfnGetRealTimeClock(&mTMU, false);
    }
    // The difference is local hour minus UTC hour, adjusted by 24 when the day numbers differ.
    // Local 01:00 on the 2nd against UTC 23:00 on the 1st gives 24 - 23 + 1 = 2; local 20:00 on
    // the 1st against UTC 01:00 on the 2nd gives 20 - 25 = -5.
    if (mTM.Date > mTMU.Date)
        hourDiff = 24 - mTMU.Hour + mTM.Hour;
    else if (mTM.Date < mTMU.Date)
        hourDiff = mTM.Hour - (mTMU.Hour + 24);
    else
        hourDiff = mTM.Hour - mTMU.Hour;
    // The given fields are applied only after hourDiff is known, as they would otherwise distort
    // it. Arguments run from year down to hundredths, in this order.
    s32* aFields[7] = {&mTM.Year,   &mTM.Month,  &mTM.Date,      &mTM.Hour,
                       &mTM.Minute, &mTM.Second, &mTM.Hundredths};
    for (int i = 0; i < 7; ++i)
        if (a[i] != -1) *aFields[i] = a[i];
    // Rebuilds UTC completely, since the fields above changed only the local clock.
    setDates(&mTM, &mTMU, hourDiff);
}

// Knows the method names alone: other names, or a missing context, give null without asking the
// base object.
KytValue* KytDate::objectMemberLookup(KytValue* pContext, const ZoStringC* pName) {
    if (!pContext) return nullptr;
    int nCode = FindWord(kWords, pName);
    return nCode ? Method(psMethod_[nCode], kDateMethods[nCode]) : nullptr;
}

// Months count from 0, so 1 is February and 3 is April. A month outside 0 to 11 falls to the
// default and gets 31.
int KytDate::dateGetNumDaysInMonth(int nMonth, int nYear) {
    switch (nMonth) {
    case 3:
    case 5:
    case 8:
    case 10:
        return 30;
    case 1:
        return IsLeap(nYear) ? 29 : 28;
    default:
        return 31;
    }
}

// Writes to pDst the time nHours before pSrc, carrying into day, month and year. For 23:00 on 31
// December 2023 and -2 hours, h is 25: the hour becomes 1, day 32 wraps to 1, month 12 wraps to 0
// and the year becomes 2024.
void KytDate::setDates(const KytSysClock* pSrc, KytSysClock* pDst, int nHours) {
    // Works from a copy, so the result is the same even if both pointers name one clock.
    const KytSysClock src = *pSrc;
    pDst->Year = src.Year;
    pDst->Month = src.Month;
    pDst->Date = src.Date;
    // Scripts may store any field value: wider arithmetic, wrapping stores.
    s64 h = s64(src.Hour) - nHours;
    if (h >= 24) {
        pDst->Hour = s32(h - 24 * (h / 24));
        pDst->Date = s32(u32(pDst->Date) + 1u);
        if (pDst->Date > dateGetNumDaysInMonth(src.Month, src.Year)) {
            pDst->Date = 1;
            pDst->Month = s32(u32(pDst->Month) + 1u);
            if (pDst->Month > 11) {
                pDst->Month = 0;
                pDst->Year = s32(u32(pDst->Year) + 1u);
            }
        }
    } else if (h < 0) {
        pDst->Hour = s32(h + 24);
        pDst->Date = s32(u32(pDst->Date) - 1u);
        if (pDst->Date < 1) {
            // The month steps back before its length is looked up, because the day needed is the
            // last of the previous month. One hour before midnight on 1 March 2024 is thus 29
            // February.
            pDst->Month = s32(u32(pDst->Month) - 1u);
            if (pDst->Month < 0) {
                pDst->Month = 11;
                pDst->Year = s32(u32(pDst->Year) - 1u);
            }
            pDst->Date = dateGetNumDaysInMonth(pDst->Month, pDst->Year);
        }
    } else {
        pDst->Hour = s32(h);
    }
    pDst->Minute = src.Minute;
    pDst->Second = src.Second;
    pDst->Hundredths = src.Hundredths;
}

// Uses the doomsday rule and returns 0 for Sunday to 6 for Saturday. For 4 July 2024 the century
// anchor is 2 and the July date is 11; 4 is raised to 11, leaving (2 + 24 + 6) % 7 = 4, a
// Thursday.
int KytDate::getDayOfWeek(int nYear, int nMonth, int nDate) {
    static const int kAnchors[4] = {3, 2, 0, 5};
    // For each month, a date that falls on the year's anchor weekday. January and February move
    // one day later in leap years.
    static const int kDoomsdays[12] = {31, 28, 7, 4, 9, 6, 11, 8, 5, 10, 7, 12};
    int c = nYear / 100;
    int y = nYear - 100 * c;
    // Century anchors repeat every four centuries from 1900. The second remainder keeps the index
    // in 0 to 3 for earlier centuries too, so the 1800s use entry 3.
    int anchor = kAnchors[(((c - 19) % 4) + 4) % 4];
    // A month outside the table gets 0 rather than an index past its end.
    int doomsday = nMonth >= 0 && nMonth < 12 ? kDoomsdays[nMonth] : 0;
    if (IsLeap(nYear) && (nMonth == 0 || nMonth == 1)) ++doomsday;
    s64 d = nDate;
    // Adds whole weeks until the date is not before the anchor date, which leaves the weekday
    // unchanged. The 64-bit type leaves room for any stored date.
    if (doomsday > d) d += 7 * ((doomsday - d + 6) / 7);
    // Rounds down for negative years as well: -5 gives -2, where plain division would give -1.
    int yFloor4 = y >= 0 ? y / 4 : -((-y + 3) / 4);
    int r = int(((d - doomsday) % 7 + (anchor + y + yFloor4) % 7) % 7);
    // A negative year can leave a negative remainder. toString uses the result as an index into
    // seven names, so it must end up in 0 to 6.
    return r < 0 ? r + 7 : r;
}

// Formats the local clock, for example "Thu Jul 4 09:05:00 GMT+0200 2024" when hourDiff is 2.
void KytDate::toString(ZoStringC& sOut) {
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jly", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int nDay = getDayOfWeek(mTM.Year, mTM.Month, mTM.Date);
    const char* szMonth = mTM.Month >= 0 && mTM.Month < 12 ? kMonths[mTM.Month] : "???";
    char buf[96];
    // The sign is printed apart from the absolute difference so that the zero padding covers the
    // digits alone: -5 gives "-0500".
    snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d GMT%s%02d00 %d", kDays[nDay], szMonth, mTM.Date,
             mTM.Hour, mTM.Minute, mTM.Second, hourDiff < 0 ? "-" : "+", abs(hourDiff), mTM.Year);
    sOut = ZoStringC(buf);
}
