// Crash, damage and debris sounds.
#pragma once

void NSndCollisionInit(void);
void NSndCollisionShutdown(void);
void NSndCollisionUpdate(void);
void NSndDamageInit(void);
void NSndDamageShutdown(void);
void NSndDebrisInit(void);
void NSndDebrisShutdown(void);
