// The championship adapter: the series list (name, locked, completed),
// choosing the active series, its four events (type, name, track),
// selecting and starting an event, and the series' introduction flag.
#include "interface/adapters/ChampionshipAdapter.h"

#include "championship/championship.h"
#include "db/dbutil.h"
#include "interface/adapters/AdapterKit.h"
#include "interface/adapters/DataAdapter.h"

using namespace AdapterKit;

// Answers the menus' script calls about championship series and their events. Initialize registers
// the method table; the methods that read a series row then share one static cursor, which
// InitChampionshipInfo opens, and set its CurrentRow before they fetch a column. The event methods
// leave that cursor alone: they take an index from 0 to 3 and ask the championship module, or
// query the database with the race id it gives. A missing argument is answered with undefined.
VDbExprCursor_t ChampionshipAdapter::mDbCursor = {};
s32 ChampionshipAdapter::mNumSeries = 0;
// Starts at 0, is cleared again by SetActiveSeries and set by StartEvent, so the introduction is
// due from the choice of a series until one of its events starts.
u8 ChampionshipAdapter::mIntroDisplayed = 0;

namespace {

// A zero QueryRef marks the cursor as closed, so a second call destroys nothing.
void CloseSeries() {
    // The cursor's parse state goes with its query.
    if (ChampionshipAdapter::mDbCursor.QueryRef != 0) VDbSQLDestroyCursor(&ChampionshipAdapter::mDbCursor);
    ChampionshipAdapter::mDbCursor.QueryRef = 0;
    ChampionshipAdapter::mDbCursor._pInfo = nullptr;
}

// A new list over an open one closes the old query first.
KytValue* sMethod_InitChampionshipInfo(KytValue*, int) {
    CloseSeries();
    ChampionshipAdapter::mDbCursor = {0, 0, u32(-1), nullptr};
    VDbReturn_t ret = {};
    VDbCompilePerformOp(
        &ret,
        "declare \x8a cursor for select 'DIMC' and 'NSHC' and 'LUIT' and 'PCSI' from 'RSHC' order by "
        "'DROS' asc\n",
        &ChampionshipAdapter::mDbCursor);
    // Taken once at opening; later row arguments are clamped against this count.
    ChampionshipAdapter::mNumSeries = ret.rowsAffected;
    return Undefined();
}

KytValue* sMethod_ShutdownChampionshipInfo(KytValue*, int) {
    CloseSeries();
    return Undefined();
}

KytValue* sMethod_GetNumSeries(KytValue*, int) {
    return Integer(ChampionshipAdapter::mNumSeries);
}

// A row past the list reads the last row; a negative row, or no list, reads
// nothing and the fetch answers its error.
VDbErrorE FetchSeriesInt(s32 row, const char* szStmt, s32* pValue) {
    // With 5 series, row 9 becomes 4; with none, row 0 becomes -1 and is refused below.
    if (row >= ChampionshipAdapter::mNumSeries) row = ChampionshipAdapter::mNumSeries - 1;
    // The count outlives the cursor, so a row in range does not prove that the list is open;
    // QueryRef has to be tested too.
    if (row < 0 || ChampionshipAdapter::mDbCursor.QueryRef == 0) return VDB_ERROR_BADARGUMENT;
    ChampionshipAdapter::mDbCursor.CurrentRow = u16(row);
    return VDbCompilePerformOp(nullptr, szStmt, &ChampionshipAdapter::mDbCursor, pValue);
}

KytValue* sMethod_GetLocked(KytValue*, int n) {
    s32 row;
    if (n != 1 || !Int(0, &row)) return Undefined();
    s32 unlocked = 0;
    // The column holds an unlocked flag, so the answer is its inverse, and a row that cannot be
    // read counts as locked.
    if (FetchSeriesInt(row, "fetch from \x8a 'LUIT' into \x82\n", &unlocked) != VDB_ERROR_NONE)
        return Boolean(true);
    return Boolean(unlocked == 0);
}

KytValue* sMethod_GetButtonName(KytValue*, int n) {
    s32 row;
    if (n != 1 || !Int(0, &row)) return Undefined();
    // The same clamp as in FetchSeriesInt, repeated because this method fetches text instead of an
    // integer.
    if (row >= ChampionshipAdapter::mNumSeries) row = ChampionshipAdapter::mNumSeries - 1;
    if (row < 0 || ChampionshipAdapter::mDbCursor.QueryRef == 0) return String("INVALID");
    ChampionshipAdapter::mDbCursor.CurrentRow = u16(row);
    // The name is fetched through a buffer as wide as its column and only then cut to the 51 bytes
    // of text, so the fetch never writes into the smaller array.
    ColumnText col("RSHC", "NSHC");
    if (!col.Ready()) return String("INVALID");
    if (VDbCompilePerformOp(nullptr, "fetch from \x8a 'NSHC' into \x88\n", &ChampionshipAdapter::mDbCursor,
                            col.Buffer()) != VDB_ERROR_NONE)
        return String("INVALID");
    char text[51];
    col.CopyTo(text, sizeof(text));
    return String(text);
}

KytValue* sMethod_GetActiveSeriesName(KytValue*, int) {
    char text[51] = "";
    ChampionshipGetSeriesName(text, sizeof(text));
    return String(text);
}

KytValue* sMethod_GetActiveSeriesID(KytValue*, int) {
    return Integer(ChampionshipGetSeriesID());
}

// A series that cannot be fetched leaves the active series as it was.
KytValue* sMethod_SetActiveSeries(KytValue*, int n) {
    s32 row;
    if (n != 1 || !Int(0, &row)) return Undefined();
    s32 series = -1;
    // The row is a place in the sorted list, not a series id, so the id is fetched from that row
    // before the series is set.
    if (FetchSeriesInt(row, "fetch from \x8a 'DIMC' into \x82\n", &series) != VDB_ERROR_NONE)
        return Undefined();
    ChampionshipSetSeries(ChampionshipE(series));
    ChampionshipAdapter::mIntroDisplayed = 0;
    return Undefined();
}

// The event argument of methods 9 to 12, whatever the count; false when it
// is missing or outside the four events.
bool EventArg(s32* pEvent) {
    return Int(0, pEvent) && InRange(*pEvent, kEvents);
}

KytValue* sMethod_GetEventType(KytValue*, int) {
    s32 event;
    if (!Int(0, &event)) return Undefined();
    // An event outside the four answers this empty string, whereas a missing argument answers
    // undefined.
    char text[51] = "";
    if (InRange(event, kEvents)) {
        ColumnText col("TVEE", "SIDE");
        if (col.Ready()) {
            // The championship module gives the type as a number; its display text is looked up in
            // the enum table.
            DbGetEnumDisplay(DbUtilRefFromCode("TVEE"), ChampionshipGetEventType(event), col.Buffer());
            col.CopyTo(text, sizeof(text));
        }
    }
    return String(text);
}

KytValue* sMethod_GetEventName(KytValue*, int) {
    s32 event;
    if (!Int(0, &event)) return Undefined();
    char text[100] = "";
    // The name goes through Utf8Encode, which keeps two- and three-byte UTF-8 as it is and widens
    // other high bytes.
    if (InRange(event, kEvents)) DataAdapter::Utf8Encode(ChampionshipGetEventName(event), text, sizeof(text));
    return String(text);
}

KytValue* sMethod_GetEventTrackName(KytValue*, int) {
    s32 event;
    if (!Int(0, &event)) return Undefined();
    char text[40] = "";
    // The race id picks the 'ECAR' row, and the 'DIRT' value of that row picks the track whose
    // name is read.
    if (InRange(event, kEvents))
        AdapterSelectText("KCRT", "MNRT", text,
                          "select 'KCRT'.'MNRT' into \x88 from 'KCRT' inner join 'ECAR' on 'KCRT'.'DIRT' = "
                          "'ECAR'.'DIRT' where 'ECAR'.'DIAR' = \x82\n",
                          ChampionshipGetEventRaceID(event));
    return String(text);
}

KytValue* sMethod_GetEventTrackID(KytValue*, int) {
    s32 event;
    if (!Int(0, &event)) return Undefined();
    // The answer for an event out of range, which skips the query.
    s32 track = -1;
    if (InRange(event, kEvents))
        VDbCompilePerformOp(nullptr, "select 'DIRT' into \x82 from 'ECAR' where 'DIAR' = \x82\n", &track,
                            ChampionshipGetEventRaceID(event));
    return Integer(track);
}

KytValue* sMethod_SelectEvent(KytValue*, int n) {
    s32 event;
    if (n != 1 || !EventArg(&event)) return Undefined();
    ChampionshipSelectEvent(event);
    return Undefined();
}

KytValue* sMethod_StartEvent(KytValue*, int n) {
    s32 event;
    // An event outside the four is ignored here, so neither the championship nor the introduction
    // flag changes.
    if (n != 1 || !EventArg(&event)) return Undefined();
    ChampionshipStartEvent(event);
    ChampionshipAdapter::mIntroDisplayed = 1;
    return Undefined();
}

KytValue* sMethod_IsEventComplete(KytValue*, int n) {
    s32 event;
    if (n != 1 || !Int(0, &event)) return Undefined();
    // The range test comes first, so the championship module is asked only about events 0 to 3;
    // others answer false.
    return Boolean(InRange(event, kEvents) && ChampionshipIsEventComplete(event));
}

KytValue* sMethod_IsSeriesComplete(KytValue*, int n) {
    s32 row;
    if (n != 1 || !Int(0, &row)) return Undefined();
    s32 complete = 0;
    // The argument is a row of the series list, not an event index, and a row that cannot be read
    // counts as not complete.
    if (FetchSeriesInt(row, "fetch from \x8a 'PCSI' into \x82\n", &complete) != VDB_ERROR_NONE)
        return Boolean(false);
    return Boolean(complete != 0);
}

KytValue* sMethod_ShouldShowIntro(KytValue*, int) {
    return Boolean(ChampionshipAdapter::mIntroDisplayed == 0);
}

KytValue* sMethod_IsCurrentEventComplete(KytValue*, int n) {
    if (n != 0) return Undefined();
    const s32 event = ChampionshipGetActiveEventIndex();
    // An active index outside 0 to 3 answers false.
    return Boolean(InRange(event, kEvents) && ChampionshipIsEventComplete(event));
}

// Builds the script name and the function from one token: M(GetLocked) gives { "GetLocked",
// sMethod_GetLocked }.
#define M(Name)                                                                                              \
    { #Name, sMethod_##Name }
// Scripts call the methods by these names, so renaming a function here also changes what the
// movies must call.
const AdapterMethodT kMethods[] = {
    M(InitChampionshipInfo), M(ShutdownChampionshipInfo),
    M(GetNumSeries),         M(GetLocked),
    M(GetButtonName),        M(GetActiveSeriesName),
    M(GetActiveSeriesID),    M(SetActiveSeries),
    M(GetEventType),         M(GetEventName),
    M(GetEventTrackName),    M(GetEventTrackID),
    M(SelectEvent),          M(StartEvent),
    M(IsEventComplete),      M(IsSeriesComplete),
    M(ShouldShowIntro),      M(IsCurrentEventComplete),
};
#undef M

} // namespace

ChampionshipAdapter::ChampionshipAdapter() : KytExtObject(16) {}

const char* ChampionshipAdapter::GetName() {
    return "ChampionshipAdapter";
}

void ChampionshipAdapter::Initialize() {
    // The count comes from the array itself, so a new entry needs no other change.
    AdapterKit::Register(this, kMethods, sizeof(kMethods) / sizeof(kMethods[0]));
}
