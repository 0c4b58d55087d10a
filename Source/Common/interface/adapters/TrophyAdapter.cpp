// The trophy adapter: the earned trophies not yet shown to the player, one at
// a time; names, descriptions and pictures by achievement; counts and lists
// by trophy type.
#include "interface/adapters/TrophyAdapter.h"

#include <cstring>

#include "interface/adapters/AdapterKit.h"
#include "interface/adapters/DataAdapter.h"
#include "stylepoints/StylePointsManager.h"

using namespace AdapterKit;

// Serves trophy data to the menus in two ways. RetrieveNextUnshownTrophy picks one earned trophy,
// copies its details into the three static members and marks it shown; the GetCurrent handlers
// then read those members, so they describe whatever the last retrieval found. The other handlers
// query by achievement or by type and leave the members alone. Texts pass through
// DataAdapter::Utf8Encode before they go to a script.
char TrophyAdapter::mCurrentName[51] = "Invalid";
char TrophyAdapter::mCurrentDescription[501] = "Invalid";
s32 TrophyAdapter::mCurrentPicture = -1;

namespace {

// Replaces name, description and picture together, so the three describe the same trophy. Each
// text is encoded with the size of its destination as the limit.
void SetCurrent(const char* szName, const char* szDescription, s32 picture) {
    DataAdapter::Utf8Encode(szName, TrophyAdapter::mCurrentName, sizeof(TrophyAdapter::mCurrentName));
    DataAdapter::Utf8Encode(szDescription, TrophyAdapter::mCurrentDescription,
                            sizeof(TrophyAdapter::mCurrentDescription));
    TrophyAdapter::mCurrentPicture = picture;
}

// Each call offers the next earned trophy not yet shown, and marks it shown.
KytValue* sMethod_RetrieveNextUnshownTrophy(KytValue*, int n) {
    if (n != 0) return Undefined();
    s32 id = -1;
    // A row in 'RERT' stands for an earned trophy, and 'SMHS' = 0 selects one that has not been
    // offered. The name and picture are kept in 'HPRT' and are fetched by the same id.
    if (VDbCompilePerformOp(nullptr, "select 'DIIA' into \x82 from 'RERT' where 'SMHS' = 0\n", &id) ==
        VDB_ERROR_NOROWRESOLVE) {
        // With nothing left to show, the members are reset so the GetCurrent handlers do not go on
        // describing the previous trophy. The false result tells the script to stop asking.
        std::strcpy(TrophyAdapter::mCurrentName, "Invalid");
        std::strcpy(TrophyAdapter::mCurrentDescription, "Invalid");
        TrophyAdapter::mCurrentPicture = -1;
        return Boolean(false);
    }
    ColumnText name("HPRT", "NPRT");
    ColumnText description("HPRT", "DPRT");
    char nameText[51] = "", descriptionText[501] = "";
    s32 picture = TrophyAdapter::mCurrentPicture;
    // Both column buffers must be available because a single statement fills them together;
    // otherwise the texts stay empty.
    if (name.Ready() && description.Ready()) {
        VDbCompilePerformOp(
            nullptr,
            "select 'NPRT' into \x88 and 'DPRT' into \x88 and 'DIPG' into \x82 from 'HPRT' where "
            "'DIIA' = \x82\n",
            name.Buffer(), description.Buffer(), &picture, id);
        name.CopyTo(nameText, sizeof(nameText));
        description.CopyTo(descriptionText, sizeof(descriptionText));
    }
    SetCurrent(nameText, descriptionText, picture);
    // Runs even when the texts could not be read, so the next call moves on to another trophy and
    // a script looping until false is not held on this one.
    VDbCompilePerformOp(nullptr, "update 'RERT' set 'SMHS' = 1 where 'DIIA' = \x82\n", id);
    return Boolean(true);
}

KytValue* sMethod_GetCurrentTrophyName(KytValue*, int n) {
    if (n != 0) return Undefined();
    return String(TrophyAdapter::mCurrentName);
}
KytValue* sMethod_GetCurrentTrophyDescription(KytValue*, int n) {
    if (n != 0) return Undefined();
    return String(TrophyAdapter::mCurrentDescription);
}
KytValue* sMethod_GetCurrentTrophyPicture(KytValue*, int n) {
    if (n != 0) return Undefined();
    return Integer(TrophyAdapter::mCurrentPicture);
}

// Shared by the name and description lookups. N is the size of the raw text buffer and the encoded
// text gets one byte less: 52 gives 51 for names and 502 gives 501 for descriptions, the sizes of
// the mCurrent arrays. The column must be a four-letter literal, since the reference to five
// characters includes the terminator.
template <size_t N> KytValue* Lookup(const char (&column)[5], const char* szStmt, int n) {
    s32 achievement;
    if (n != 1 || !Int(0, &achievement)) return Undefined();
    char text[N];
    if (AdapterSelectText("HPRT", column, text, szStmt, achievement) != VDB_ERROR_NONE)
        return String("INVALID");
    char utf8[N - 1];
    DataAdapter::Utf8Encode(text, utf8, sizeof(utf8));
    return String(utf8);
}

KytValue* sMethod_GetTrophyNameFromAchievement(KytValue*, int n) {
    return Lookup<52>("NPRT", "select 'NPRT' into \x88 from 'HPRT' where 'DIIA' = \x82\n", n);
}
KytValue* sMethod_GetTrophyDescriptionFromAchievement(KytValue*, int n) {
    return Lookup<502>("DPRT", "select 'DPRT' into \x88 from 'HPRT' where 'DIIA' = \x82\n", n);
}

KytValue* sMethod_GetTrophyPictureFromAchievement(KytValue*, int n) {
    s32 achievement;
    if (n != 1 || !Int(0, &achievement)) return Undefined();
    // Returned as it is when the achievement has no row.
    s32 picture = -1;
    VDbCompilePerformOp(nullptr, "select 'DIPG' into \x82 from 'HPRT' where 'DIIA' = \x82\n", &picture,
                        achievement);
    return Integer(picture);
}

KytValue* sMethod_TrophyObtained(KytValue*, int n) {
    s32 achievement;
    if (n != 1 || !Int(0, &achievement)) return Undefined();
    StylePointsManagerC* spm = StylePointsManagerC::s_pInstance;
    // A missing style points manager means not obtained; the test also guards the call after it.
    return Boolean(spm && spm->TrophyHasBeenAchieved(AchievementE(achievement)));
}

KytValue* sMethod_GetTrophyTypeName(KytValue*, int n) {
    s32 type;
    if (n != 1 || !Int(0, &type)) return Undefined();
    static const char* const kNames[] = {"Unlockables", "Event Trophies", "Track Trophies"};
    // A type outside 0 to 2 gives undefined, not the INVALID text the lookups use.
    return InRange(type, 3) ? String(kNames[type]) : Undefined();
}

KytValue* sMethod_GetTotalTrophiesOfType(KytValue*, int n) {
    s32 type;
    if (n != 1 || !Int(0, &type)) return Undefined();
    s32 count = -1;
    VDbCompilePerformOp(nullptr, "select count(*) into \x82 from 'HPRT' where 'TYPT' = \x82\n", &count, type);
    return Integer(count);
}

KytValue* sMethod_GetCompletedTrophiesOfType(KytValue*, int n) {
    s32 type;
    if (n != 1 || !Int(0, &type)) return Undefined();
    s32 count = -1;
    // The inner join keeps only trophies that also have an earned row. If type 1 has ten trophies
    // and three of them each have one such row, this returns 3 where GetTotalTrophiesOfType
    // returns 10.
    VDbCompilePerformOp(
        nullptr,
        "select count(*) into \x82 from 'HPRT' inner join 'RERT' on 'HPRT'.'DIIA' = 'RERT'.'DIIA' "
        "where 'HPRT'.'TYPT' = \x82\n",
        &count, type);
    return Integer(count);
}

KytValue* sMethod_GetNthTrophyOfType(KytValue*, int n) {
    s32 type, nth;
    if (n != 2 || !Int(0, &type) || !Int(1, &nth)) return Undefined();
    // CurrentRow is set from a u16, so larger values are refused here: 65536 would otherwise wrap
    // to 0 and select the wrong trophy.
    if (nth < 0 || nth > 0xFFFF) return Integer(-1);
    // Zeroed so that QueryRef is 0 if the declaration fails, which the check before
    // VDbSQLDestroyCursor relies on.
    VDbExprCursor_t cursor = {};
    VDbCompilePerformOp(
        nullptr, "declare \x8a cursor for select 'DIIA' from 'HPRT' where 'TYPT' = \x82 order by 'DIIA'\n",
        &cursor, type);
    // Moves the cursor straight to the wanted row, so one fetch is enough. The ordering by 'DIIA'
    // in the declaration keeps a given number pointing at the same trophy from call to call.
    cursor.CurrentRow = u16(nth);
    s32 value = -1;
    VDbCompilePerformOp(nullptr, "fetch from \x8a 'DIIA' into \x82\n", &cursor, &value);
    // The cursor must be destroyed on each call, after the fetch, because this handler opens a new
    // one every time.
    if (cursor.QueryRef != 0) VDbSQLDestroyCursor(&cursor);
    return Integer(value);
}

#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
const AdapterMethodT kMethods[] = {
    M(RetrieveNextUnshownTrophy),
    M(GetCurrentTrophyName),
    M(GetCurrentTrophyDescription),
    M(GetCurrentTrophyPicture),
    M(GetTrophyNameFromAchievement),
    M(GetTrophyDescriptionFromAchievement),
    M(GetTrophyPictureFromAchievement),
    M(TrophyObtained),
    M(GetTrophyTypeName),
    M(GetTotalTrophiesOfType),
    M(GetCompletedTrophiesOfType),
    M(GetNthTrophyOfType),
};
#undef M

} // namespace

TrophyAdapter::TrophyAdapter() : KytExtObject(9) {
    // The texts are static and would otherwise carry over from an earlier adapter.
    std::strcpy(mCurrentName, "Invalid");
    std::strcpy(mCurrentDescription, "Invalid");
}

const char* TrophyAdapter::GetName() {
    return "TrophyAdapter";
}

void TrophyAdapter::Initialize() {
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
