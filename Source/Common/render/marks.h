// Skid marks and paint scuffs on the track.
#pragma once

void SkidInitSkids(void);
void SkidClearSkids(void);
void SkidDestroySkids(void);
void ScuffInitScuffs(void);
void ScuffClearScuffs(void);
void ScuffDestroyScuffs(void);
