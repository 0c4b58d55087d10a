/*
 * Builds and clears the harness race for each test and records what is queued while it runs.
 * BeginField starts the race, then registers one shared observer, whose Notify copies each watched
 * record into a list that QueuedOf filters by type. TakeLog empties the doubles' log, so each call
 * returns what happened since the last. TearDown has to run between two BeginField calls.
 */
#include "handlers_support.h"

#include "V3DbStmt.h"
#include "race/pitmanager.h"

namespace rrtest {

namespace {

std::vector<Queued>& Records() {
    static std::vector<Queued> v;
    return v;
}

EQEventType_e s_AllTypes[RACEEVENT_TOTAL];

// Sees every record as it is queued.
class QueueWatch : public CEventObserver {
  public:
    QueueWatch() : CEventObserver(s_AllTypes, 0) {}
    void Watch(EQEventType_e type) {
        // Adding may move the vector's storage, so the list pointer is set again after each
        // addition.
        m_Types.push_back(type);
        m_NotifyEventList.pEventList = m_Types.data();
        m_NotifyEventList.uNumEvents = u32(m_Types.size());
    }
    void Notify(_TorvikEvent_t* pEvent) override {
        const u8* data = static_cast<const u8*>(EQEventData(pEvent));
        // Copies the payload bytes, so they stay readable after the event is gone.
        Records().push_back({pEvent->type, std::vector<u8>(data, data + pEvent->size)});
    }

  private:
    std::vector<EQEventType_e> m_Types;
};

QueueWatch& Watcher() {
    static QueueWatch w;
    static bool s_bSetUp = false;
    if (!s_bSetUp) {
        // The types a handler queues.
        w.Watch(RACEEVENT_CARPARTICLES);
        s_bSetUp = true;
    }
    return w;
}

} // namespace

Log TakeLog() {
    Log l = RaceDoubleLog();
    RaceDoubleLog().clear();
    return l;
}

void Fixture::BeginField(s32 n, const std::vector<s8>& playerIds, s32 laps) {
    std::vector<rmh::Script> scripts;
    for (s32 i = 0; i < n; i++)
        scripts.push_back({0.05f + 0.01f * f32(i), 1, {}});
    rmh::Options o;
    o.playerIds = playerIds;
    o.laps = laps;
    rmh::Begin(scripts, o);
    m_Begun = true;
    std::memset(PitManagerPlayerInfo, 0, sizeof(PitManagerPlayerInfo));
    Records().clear();
    // A failure here leaves BeginField alone, not its caller.
    ASSERT_TRUE(EQObserverRegister(&Watcher(), 1));
    RaceDoubleLog().clear();
}

void Fixture::TearDown() {
    // Makes a second call harmless.
    if (!m_Begun) return;
    m_Begun = false;
    EQObserverUnRegister(&Watcher());
    rmh::End();
}

std::vector<Queued> Fixture::QueuedOf(EQEventType_e type) const {
    std::vector<Queued> out;
    for (const Queued& q : Records())
        if (q.type == type) out.push_back(q);
    return out;
}

} // namespace rrtest
