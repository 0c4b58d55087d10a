// Zones and slingshot charge.
#pragma once

#include "types.h"
#include "race/teammanager.h"
#include "render/ZoneRenderer.h"

struct Car_t;

// The zone part of each car.
struct CarZoneInfo_t {
    Car_t* pTarget;               // the teammate whose zone the car is in; null = none
    Car_t* pNewTarget;            // the raw answer of the last update
    s32 iInZoneTimer;             // hysteresis, 0..16 ticks
    f32 fSlingshotChargeFromZone; // 0..3.01
    f32 mSlingshotMaxForwardModifier;
    f32 mSlingshotMaxAccelerationModifier;
};

class ZoneManager {
  public:
    enum SlingshotChargeType : s32 {
        SLINGSHOT_CHARGE_POWERSLIDE = 0,
        SLINGSHOT_CHARGE_ALLY_ZONE = 1,
        SLINGSHOT_CHARGE_PITY = 2,
        SLINGSHOT_CHARGE_BOOSTING = 3,
        SLINGSHOT_CHARGE_GRINDING = 4,
        SLINGSHOT_CHARGE_AERO_PUSH = 5,
        SLINGSHOT_CHARGE_FUEL_CAN = 6,
        SLINGSHOT_CHARGE_REV = 7,
        SLINGSHOT_CHARGE_SLINGSHOT = 8,
    };

    // Seconds per whole charge, and fixed amounts.
    static constexpr f32 m_fSlingshotChargeTimePity = 2.0f;
    static constexpr f32 m_fSlingshotChargeTimePowerslideAI = 4.0f;
    static constexpr f32 m_fSlingshotChargeTimePowerslideMin = 4.0f;
    static constexpr f32 m_fSlingshotChargeTimePowerslideMax = 6.0f;
    static constexpr f32 m_fSlingshotChargeTimeGrindingAI = 2.0f;
    static constexpr f32 m_fSlingshotChargeTimeGrindingMin = 0.5f;
    static constexpr f32 m_fSlingshotChargeTimeGrindingMax = 3.0f;
    static constexpr f32 m_fSlingshotChargeTimeInAllyZoneAI = 4.0f;
    static constexpr f32 m_fSlingshotChargeTimeInAllyZoneMin = 2.0f;
    static constexpr f32 m_fSlingshotChargeTimeInAllyZoneMax = 6.0f;
    static constexpr f32 m_fSlingshotDechargeTimeWhenBoosting = 1.0f;
    static constexpr f32 m_fSlingshotDechargeTimeNaturally = 2.0f;
    static constexpr f32 m_fSlingshotChargeTimeAeroPush = 8.0f;
    static constexpr f32 m_fSlingshotChargePerFuelCan = 0.2f;
    static constexpr f32 m_fSlingshotChargePerRev = 0.11f;
    static constexpr f32 m_fSlingshotChargeSlingshot = 0.33f;
    static constexpr f32 kMaxSlingshotCharge = 3.01f;

    // Tether drawing.
    static constexpr f32 sZoneIndicatorSize = 8.0f;
    static constexpr f32 sZoneIndicatorAlpha = 1.0f;
    static constexpr f32 sZoneTetherMaxWidth = 25.0f;
    static constexpr f32 sZoneTetherMinWidth = 2.0f;
    static constexpr f32 sZoneTetherMaxAlpha = 1.0f;
    static constexpr f32 sZoneTetherMinAlpha = 1.0f;
    static constexpr f32 sZoneTetherColorScaleAverage = 0.525f;
    static constexpr f32 sZoneTetherColorScaleAmplitude = 0.125f;
    static constexpr s32 sZoneTetherColorScaleMaxPeriod = 60;
    static constexpr s32 sZoneTetherColorScaleMinPeriod = 60;

    // Hysteresis: ticks in or out of a zone before the target changes.
    static constexpr s32 kZoneTimerTicks = 16;

    virtual ~ZoneManager() {}

    static ZoneManager* spaInstance;
    static void CreateInstance();
    static void DestroyInstance();
    static ZoneManager* GetInstance();

    // Per-session reset: no targets, computer cars fully charged.
    void Init();
    void Shutdown();

    f32 GetZoneDistance(TeamRelation_t relation);
    // a runs close behind its allied team-mate b.
    u8 IsCarAInCarBZone(const Car_t* a, const Car_t* b);
    u8 CarHasSomeoneInTheirZoneWithRelationship(Car_t* car, TeamRelation_t relation);
    u8 CarIsInAZoneWithRelationship(Car_t* car, TeamRelation_t relation);
    Car_t* GetCarImInTheZoneOf(Car_t* car);

    // The race manager's per-frame calls, with the ticks the frame ran.
    static void UpdateZoneTargets(u32 ticks);
    static void UpdateTallyPoints(u32 ticks);
    static void UpdateSlingshotBoost(u32 ticks);

    static f32 GetMaxSlingshotCharge();
    // ticks: -1 for the fixed-amount types.
    static void ChargeSlingshot(Car_t* car, SlingshotChargeType type, s32 ticks);
    static void DechargeSlingshot(Car_t* car, SlingshotChargeType type, s32 ticks);
    static bool IsSlingshotCharged(Car_t* car);
    static s32 GetSlingshotChargeLevel(Car_t* car);

    void DrawZoneInfoForPlayer(s32 player);
    void DrawZoneTetherForTeam(Car_t* a, Car_t* b);

    ZoneRenderer m_rend;
    f32 m_fZoneDistance[NUM_TEAM_RELATION_TYPES] = {};
    f32 m_fZoneAngle[NUM_TEAM_RELATION_TYPES] = {};
    u8 m_bShouldDraw = 0;
    // Frame counter of the tether animation, advanced by the ticks run.
    s32 mCurrentAnimFrame = 0;

  private:
    void UpdateTargets(s32 ticks);
    void UpdateTally(s32 ticks);
    void UpdateBoost(s32 ticks);
    void OnTargetChanged(Car_t* car, Car_t* oldTarget, Car_t* newTarget);
    // The zone depth of a in b's zone, 0 when a is not in it.
    f32 ZoneDepth(const Car_t* a, const Car_t* b);
};
