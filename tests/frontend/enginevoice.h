// The player's engine heard alone: frontend_session's `--engine-out
// FILE.wav` records the voices of the first player's engine event alone
// (the sound engine's mixer records marked voices beside the mix, which it
// leaves unchanged) and `--engine-log FILE.txt` what that engine was sent
// each field: the race stage, the car's speed, the revs and the engine and
// exhaust volumes, in the sound log's lines that sound_check reads.
// `--race-out FILE.wav` records instead every voice but the music stream's
// (the race and the menus without the music), from power-on as the mix.
#pragma once

#include <string>

namespace frontend {

// Opens what was asked for (any may be empty; the race's recording goes
// alone); false with why printed.
bool EngineVoiceStart(const std::string& wav, const std::string& log, const std::string& raceWav);
// After each field: the engine's voices chosen for the next frames, its line.
void EngineVoiceField();
// Before the sound engine's shut-down: the recording stopped, the log and
// the WAV file written; false with why printed.
bool EngineVoiceStop();

} // namespace frontend
