# Runs race_headless and checks a whole race from its output and record log.
#   cmake -DRUN=<oval|road1|field|track0..track11|backwards|wall|beside|cone|objects|badargs|audio|camera|demo|practice|frames1|frames2|frames3|frames4|hud|ovalviews|effects> -DPROGRAM=... -DDISC=... -DOUT=<prefix> [-DSNDWAV=...]
#         -P check.cmake
#   cmake -DRUN=damaged -DFILE=<disc file> -DKIND=<truncated|header|flipped> -DDAMAGE=<damage_file> ...
# Log lines: "<tick> <type> <fields>"; type 7 is a flag (flag 0 green,
# 3 checkered), type 8 a line crossing ("car C lap L ..."); the harness adds
# the car entities' "contact", "wall-contact", "death", "revival" and
# "driver-loop" lines. Flow lines:
# "start <module>", "stop <module>", "transition <group> <from> -> <to>".

function(race name)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --disc ${DISC} --log ${OUT}_${name}.log
                          --trace-flow ${OUT}_${name}.flow
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: exit ${rc}\n${out}\n${err}")
  endif()
  file(WRITE ${OUT}_${name}.out "${out}")
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The value after "key " on its own line.
function(field out key var)
  if(NOT out MATCHES "(^|\n)${key} ([^\n]*)")
    message(FATAL_ERROR "no '${key}' line in:\n${out}")
  endif()
  set(${var} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The full-screen camera's types in order match the pattern; no camera
# position or field of view was ever NaN.
function(check_camera out types)
  field("${out}" camera-types seen)
  field("${out}" camera-nan-frames nan)
  if(NOT " ${seen}" MATCHES "${types}" OR NOT nan EQUAL 0)
    message(FATAL_ERROR "camera types '${seen}' (want ${types}), ${nan} NaN frames")
  endif()
endfunction()

# What every completed race shows: the post-race menu, every racer at the
# flag, nobody NaN, nobody off the ground longer than maxOff ticks.
function(check_finished name racers)
  set(maxOff 30)
  if(ARGC GREATER 2)
    set(maxOff ${ARGV2})
  endif()
  field("${out}" post-race-menu menu)
  field("${out}" racers n)
  field("${out}" finishers f)
  field("${out}" past-lap-1 p)
  field("${out}" nan-ticks nan)
  field("${out}" longest-off-road-ticks off)
  if(NOT menu STREQUAL "yes" OR NOT n EQUAL racers OR NOT f EQUAL racers OR NOT p EQUAL racers)
    message(FATAL_ERROR "${name}: not every racer finished:\n${out}")
  endif()
  if(NOT nan EQUAL 0)
    message(FATAL_ERROR "${name}: a car held a NaN:\n${out}")
  endif()
  # A free pass carries its car along the line, on the road.
  field("${out}" free-pass-deaths passDeaths)
  if(NOT passDeaths EQUAL 0)
    message(FATAL_ERROR "${name}: ${passDeaths} cars fell while a free pass carried them:\n${out}")
  endif()
  # A car off the ground for half a second has left the road.
  if(off GREATER maxOff)
    message(FATAL_ERROR "${name}: a car left the road for ${off} ticks:\n${out}")
  endif()
  # The grid stands still through the countdown.
  field("${out}" grid-move-feet move)
  if(move GREATER 1 OR move LESS 0)
    message(FATAL_ERROR "${name}: a car moved ${move} ft on the grid before the green:\n${out}")
  endif()
  # One row per racer, each with a number and a driver (fields may be empty:
  # two spaces in a row), finishers first, by finish time.
  string(REGEX MATCHALL "\n[0-9]+ [0-9]+ [^ \n]* [^ \n]* [0-9]+ [^ \n]+" rows "${out}")
  list(LENGTH rows nrows)
  if(NOT nrows EQUAL racers)
    message(FATAL_ERROR "${name}: ${nrows} result rows for ${racers} racers:\n${out}")
  endif()
  set(last -1)
  foreach(row ${rows})
    if(NOT row MATCHES "^\n[0-9]+ [0-9]+ [^ ]+ [^_ ]+_[^ ]+ ")
      message(FATAL_ERROR "${name}: a car without a number or driver: '${row}'\n${out}")
    endif()
    string(REGEX REPLACE ".* " "" result "${row}")
    if(result MATCHES "-laps$")
      set(last 1000000)
    elseif(last GREATER_EQUAL 1000000 OR result LESS last)
      message(FATAL_ERROR "${name}: the order is not by finish time:\n${out}")
    else()
      set(last ${result})
    endif()
  endforeach()
endfunction()

# Every car of the field has its own driver with a name and a number: one
# result row per racer and a driver on every car of the grid, none twice.
function(check_named_field name racers)
  string(REGEX MATCHALL "\n[0-9]+ [0-9]+ [^ \n]* [^ \n]* [0-9]+ [^ \n]+" rows "${out}")
  list(LENGTH rows nrows)
  if(NOT nrows EQUAL racers)
    message(FATAL_ERROR "${name}: ${nrows} result rows for ${racers} racers:\n${out}")
  endif()
  foreach(row ${rows})
    if(NOT row MATCHES "^\n[0-9]+ [0-9]+ [0-9]+ [^_ ]+_[^_ ]+ ")
      message(FATAL_ERROR "${name}: a car without a number or a driver's name: '${row}'\n${out}")
    endif()
  endforeach()
  field("${out}" field-drivers drivers)
  string(REPLACE " " ";" drivers "${drivers}")
  list(LENGTH drivers n)
  set(unique ${drivers})
  list(REMOVE_DUPLICATES unique)
  list(LENGTH unique u)
  list(FIND drivers "-1" none)
  if(NOT n EQUAL racers OR NOT u EQUAL racers OR NOT none EQUAL -1)
    message(FATAL_ERROR "${name}: the grid's drivers are '${drivers}' for ${racers} racers")
  endif()
endfunction()

# What the AI core shows: every racer updated as often as the others (each
# tick); every racer in the pace formation from the grid placement until the
# countdown takes the cars off the AI (no state) to hold them on the grid;
# at the green the player's car (car 0) handed to its player and every other
# racer racing; after its finish each in post-race; the pace car parked out
# of the game throughout.
function(check_ai name racers)
  set(updates)
  math(EXPR last "${racers} - 1")
  foreach(car RANGE 0 ${last})
    if(NOT out MATCHES "\nai car ${car} updates ([0-9]+) state 7\n")
      message(FATAL_ERROR "${name}: car ${car} not in post-race at the end:\n${out}")
    endif()
    list(APPEND updates ${CMAKE_MATCH_1})
    if(car EQUAL 0)
      set(green 3)
    else()
      set(green 2)
    endif()
    file(STRINGS ${OUT}_${name}.log changes REGEX "^ai-state tick [0-9]+ car ${car} ")
    set(tick "ai-state tick [0-9]+ car ${car}")
    if(NOT changes MATCHES "^${tick} from 0 to 10;${tick} from 10 to 0;${tick} from 0 to ${green};.*from ${green} to 7$")
      message(FATAL_ERROR "${name}: car ${car} changed states ${changes}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES updates)
  list(LENGTH updates n)
  if(NOT n EQUAL 1 OR updates EQUAL 0)
    message(FATAL_ERROR "${name}: racers updated unevenly (${updates}):\n${out}")
  endif()
  if(NOT out MATCHES "\nai car ${racers} updates [0-9]+ state 8\n")
    message(FATAL_ERROR "${name}: the pace car left its parked state:\n${out}")
  endif()
  file(STRINGS ${OUT}_${name}.log pace REGEX "^ai-state tick [0-9]+ car ${racers} ")
  foreach(line ${pace})
    if(NOT line MATCHES "to 8$")
      message(FATAL_ERROR "${name}: the pace car changed state: ${line}")
    endif()
  endforeach()
endfunction()

# An event run, seed 1 twice: the post-race menu, byte-identical logs, the
# field the event's player configuration gives, the event's line and a
# leaderboard row and a result line for player 0.
function(event_race name racers)
  race(${name}_again ${ARGN} --seed 1)
  race(${name} ${ARGN} --seed 1)
  file(SHA256 ${OUT}_${name}.log a)
  file(SHA256 ${OUT}_${name}_again.log b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${name}: seed 1 twice gave different runs")
  endif()
  field("${out}" post-race-menu menu)
  field("${out}" field n)
  if(NOT menu STREQUAL "yes" OR NOT n EQUAL racers)
    message(FATAL_ERROR "${name}: menu ${menu}, field ${n} (want ${racers}):\n${out}")
  endif()
  if(NOT out MATCHES "\nplayer 0 result [^\n]+ winner (yes|no)\n")
    message(FATAL_ERROR "${name}: no result line for player 0:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# The stored player row: the table's one row, its score as wanted.
function(check_stored name table score)
  string(REGEX MATCHALL "\nstored ${table} [^\n]*" rows "${out}")
  list(LENGTH rows n)
  if(NOT n EQUAL 1 OR NOT rows MATCHES " score ${score} driver [0-9]+$")
    message(FATAL_ERROR "${name}: stored rows '${rows}', want one of score ${score}:\n${out}")
  endif()
endfunction()

# A picture against its golden, byte for byte; TORVIK_UPDATE_GOLDEN=1
# rewrites the golden instead.
function(check_golden png name)
  if(NOT EXISTS ${png})
    message(FATAL_ERROR "no ${png} for the golden ${name}")
  endif()
  if(DEFINED ENV{TORVIK_UPDATE_GOLDEN})
    file(COPY_FILE ${png} ${name})
  else()
    file(SHA256 ${png} got)
    file(SHA256 ${name} want)
    if(NOT got STREQUAL want)
      message(FATAL_ERROR "${png} differs from the golden ${name}")
    endif()
  endif()
endfunction()

# A run stopped by its tick limit (a message and exit 1), its output in out.
function(short_race name limit)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --disc ${DISC} --log ${OUT}_${name}.log --tick-limit ${limit}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  file(WRITE ${OUT}_${name}.out "${o}")
  if(NOT rc EQUAL 1 OR NOT e MATCHES "post-race menu in ${limit} frames")
    message(FATAL_ERROR "${name}: exit ${rc}, '${e}'\n${o}")
  endif()
  set(out "${o}" PARENT_SCOPE)
endfunction()

if(RUN STREQUAL "badargs")
  # Each bad command line: a message and exit 1.
  foreach(args "--track;0" "--track;12;--cars;6;--laps;3;--seed;1" "--track;0;--cars;0;--laps;3;--seed;1"
          "--track;0;--cars;13;--laps;3;--seed;1" "--track;0;--cars;6;--laps;x;--seed;1"
          "--track;0;--cars;6;--laps;3;--seed;-1" "--track;0;--cars;6;--laps;3;--seed;1;--what;1"
          "--track;0;--cars;6;--laps;3;--seed;1;--tick-limit;0"
          "--track;0;--cars;6;--laps;3;--seed;1;--session;practise"
          "--track;0;--cars;6;--laps;3;--seed;1;--event;drag"
          "--track;0;--cars;6;--laps;3;--seed;1;--items;drop"
          "--track;0;--cars;6;--laps;3;--seed;1;--disc;${OUT}_missing"
          "--track;0;--cars;6;--laps;3;--seed;1;--log;${OUT}_missing/x.log"
          "--track;0;--cars;6;--laps;3;--seed;1;--trace-flow;${OUT}_missing/x.flow"
          "--track;0;--cars;6;--laps;3;--seed;1;--frames-out;${OUT}_missing"
          "--track;0;--cars;6;--laps;3;--seed;1;--frames-out;${DISC};--every;0")
    execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
    if(NOT rc EQUAL 1 OR e STREQUAL "")
      message(FATAL_ERROR "'${args}': exit ${rc}, message '${e}'")
    endif()
  endforeach()
  # Asked for help, the usage on the output and exit 0, whatever else is given.
  foreach(args "--help" "-h" "--track;0;--help")
    execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
    if(NOT rc EQUAL 0 OR NOT o MATCHES "^usage: race_headless " OR NOT e STREQUAL "")
      message(FATAL_ERROR "'${args}': exit ${rc}, output '${o}', message '${e}'")
    endif()
  endforeach()
  # Every option that takes a value refuses an empty one with the usage
  # (the short tick limit ends a run that took it).
  foreach(option --track --cars --laps --seed --difficulty --log --trace-flow --disc --audio-out --players
          --camera --camera-log --session --event --items --sound-log --frames-out --every --input --scenario
          --soak --tick-limit)
    execute_process(COMMAND ${PROGRAM} --track 0 --cars 2 --laps 1 --seed 1 --disc ${DISC} --tick-limit 1
                            ${option} ""
                    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
    if(NOT rc EQUAL 1 OR NOT e MATCHES "^race_headless: ${option} needs a value, not an empty one\nusage: ")
      message(FATAL_ERROR "${option} '': exit ${rc}, message '${e}'")
    endif()
  endforeach()
  # More local players than racers: each player drives one of them.
  execute_process(COMMAND ${PROGRAM} --track 0 --cars 1 --laps 1 --seed 5 --players 3 --disc ${DISC}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 1 OR NOT e MATCHES "^race_headless: --players 3 needs at least 3 racers \\(--cars 1\\)\n")
    message(FATAL_ERROR "--players 3 --cars 1: exit ${rc}, message '${e}'\n${o}")
  endif()
  # A race stopped short of the post-race menu fails too (past the
  # fly-through, so the race has started and its summary is printed).
  execute_process(COMMAND ${PROGRAM} --track 0 --cars 2 --laps 1 --seed 1 --disc ${DISC} --tick-limit 800
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 1 OR NOT e MATCHES "post-race menu in 800 frames" OR NOT o MATCHES "post-race-menu no")
    message(FATAL_ERROR "a race cut short: exit ${rc}, '${e}'\n${o}")
  endif()
elseif(RUN STREQUAL "damaged")
  # A copy of the disc with one file damaged: a message, exit 1, and no
  # sanitizer report on the way.
  file(REMOVE_RECURSE ${OUT}_disc)
  file(COPY ${DISC}/ DESTINATION ${OUT}_disc)
  # tk_phys.dat's entries carry nothing that shows plausible values changed
  # (no checksum; a flip in its middle lands in a line's control points), so
  # its flip hits the container's entry table, which the reader checks.
  # cardata.dat's middle is the custom body template's texels, which no
  # check can tell from paint and a race without a custom car never reads,
  # so its flip hits the entry table as well (the physics archive's entry
  # among them).
  set(at)
  if((FILE STREQUAL "tk_phys.dat" OR FILE STREQUAL "cardata.dat") AND KIND STREQUAL "flipped")
    set(at 32)
  endif()
  if(KIND STREQUAL "folder")
    file(REMOVE ${OUT}_disc/${FILE})
    file(MAKE_DIRECTORY ${OUT}_disc/${FILE})
    set(rc 0)
  else()
    execute_process(COMMAND ${DAMAGE} ${OUT}_disc/${FILE} ${KIND} ${at} RESULT_VARIABLE rc)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot damage ${FILE}")
  endif()
  if(FILE STREQUAL "item_objects.dat")
    # The objects file: the race runs clean to the flag; without its table
    # (cut or a folder) it runs without objects, with a damaged resource
    # (its body inverted) without that resource's object.
    execute_process(COMMAND ${PROGRAM} --track 0 --cars 12 --laps 2 --seed 31337 --disc ${OUT}_disc
                    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
    file(REMOVE_RECURSE ${OUT}_disc)
    if(NOT rc EQUAL 0 OR "${o}${e}" MATCHES "Sanitizer|runtime error")
      message(FATAL_ERROR "${FILE} ${KIND}: exit ${rc}, message '${e}'\n${o}")
    endif()
    field("${o}" "objects placed" placed)
    if(KIND STREQUAL "flipped")
      if(NOT "${o}${e}" MATCHES "refused")
        message(FATAL_ERROR "${FILE} ${KIND}: the damaged resource was not reported\n${o}")
      endif()
    elseif(NOT "${o}${e}" MATCHES "item_objects.dat" OR NOT "${o}${e}" MATCHES "runs without objects"
           OR NOT placed EQUAL 0)
      message(FATAL_ERROR "${FILE} ${KIND}: ${placed} objects placed, '${e}'\n${o}")
    endif()
    return()
  endif()
  execute_process(COMMAND ${PROGRAM} --track 6 --cars 2 --laps 1 --seed 1 --disc ${OUT}_disc
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  file(REMOVE_RECURSE ${OUT}_disc)
  if(NOT rc EQUAL 1 OR NOT e MATCHES "race_headless: " OR e MATCHES "Sanitizer|runtime error")
    message(FATAL_ERROR "${FILE} ${KIND}: exit ${rc}, message '${e}'")
  endif()
  if(FILE STREQUAL "tk_phys.dat" AND NOT e MATCHES "damaged")
    message(FATAL_ERROR "${FILE} ${KIND}: not reported as damaged: '${e}'")
  endif()
elseif(RUN STREQUAL "audio")
  # The countdown heard: 880 Hz at each of the three steps (2, 3 and 4
  # seconds into the pre-green at 60 fields a second, which follows the
  # fly-through), 1760 Hz at GO (5 s); the race log as without the mix; the
  # same seed, the same WAV.
  race(plain --track 0 --cars 6 --laps 2 --seed 1)
  race(wav1 --track 0 --cars 6 --laps 2 --seed 1 --audio-out ${OUT}_1.wav)
  field("${out}" audio-frames frames)
  if(frames LESS 32000)
    message(FATAL_ERROR "audio-frames ${frames}: less than a second of sound")
  endif()
  race(wav2 --track 0 --cars 6 --laps 2 --seed 1 --audio-out ${OUT}_2.wav)
  foreach(pair "plain.log;wav1.log" "1.wav;2.wav")
    list(GET pair 0 a)
    list(GET pair 1 b)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}_${a} ${OUT}_${b} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${a} and ${b} differ")
    endif()
  endforeach()
  field("${out}" fly-through-frames fly)
  math(EXPR fly "${fly} * 1000 / 60")
  foreach(step "2050;2250;880" "3050;3250;880" "4050;4250;880" "5050;5450;1760")
    list(GET step 0 from)
    list(GET step 1 to)
    list(GET step 2 hz)
    foreach(t from to)
      math(EXPR ms "${${t}} + ${fly}")
      math(EXPR whole "${ms} / 1000")
      math(EXPR frac "${ms} % 1000 + 1000")
      string(SUBSTRING "${frac}" 1 3 frac)
      set(${t} "${whole}.${frac}")
    endforeach()
    execute_process(COMMAND ${SNDWAV} tone ${OUT}_1.wav --from ${from} --to ${to} ${hz}
                    OUTPUT_VARIABLE level RESULT_VARIABLE rc)
    string(REGEX MATCH "^[0-9.]+ ([0-9.]+)" m "${level}")
    if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1 GREATER 0.1)
      message(FATAL_ERROR "no ${hz} Hz at ${from}-${to} s: '${level}'")
    endif()
  endforeach()
  file(REMOVE ${OUT}_1.wav ${OUT}_2.wav)
elseif(RUN STREQUAL "sound")
  # The engine heard: its pitch follows rPM / 15 and the car's speed; seed 1
  # twice gives the same mix and log, seed 2 another mix. Twelve racers: the
  # live instances and a crash voice.
  race(s1 --track 6 --cars 1 --laps 1 --seed 1 --audio-out ${OUT}_1.wav --sound-log ${OUT}_1.txt)
  race(s2 --track 6 --cars 1 --laps 1 --seed 1 --audio-out ${OUT}_2.wav --sound-log ${OUT}_2.txt)
  race(s3 --track 6 --cars 1 --laps 1 --seed 2 --audio-out ${OUT}_3.wav)
  # Whole files: the finish's speech, read on the disc's thread, included.
  foreach(kind txt wav)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}_1.${kind} ${OUT}_2.${kind} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "seed 1 twice: the ${kind} files differ")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}_1.wav ${OUT}_3.wav RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    message(FATAL_ERROR "seeds 1 and 2 give the same mix")
  endif()
  execute_process(COMMAND ${SOUNDCHECK} pitch ${OUT}_1.wav ${OUT}_1.txt RESULT_VARIABLE rc
                  OUTPUT_VARIABLE figures ERROR_VARIABLE why)
  message(STATUS "${figures}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${why}")
  endif()
  race(s12 --track 6 --cars 12 --laps 1 --seed 1 --sound-log ${OUT}_12.txt)
  execute_process(COMMAND ${SOUNDCHECK} counts ${OUT}_12.txt RESULT_VARIABLE rc
                  OUTPUT_VARIABLE figures ERROR_VARIABLE why)
  message(STATUS "${figures}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${why}")
  endif()
  file(REMOVE ${OUT}_1.wav ${OUT}_2.wav ${OUT}_3.wav)
elseif(RUN STREQUAL "oval")
  race(seed1 --track 0 --cars 6 --laps 3 --seed 1 --camera-log ${OUT}_seed1.cam)
  set(first "${out}")
  check_finished(seed1 6)
  check_ai(seed1 6)
  # The AI drivers' qualifying results, generated at the race's set-up.
  if(NOT out MATCHES "\nqualifying series 0 drivers ([0-9]+)\nposition driver time\n1 [0-9]+ [0-9.]+\n")
    message(FATAL_ERROR "no qualifying table:\n${out}")
  endif()
  # The interface lends the HUD's five table fonts from the disc's "FONTS.DAT".
  field("${out}" hud-fonts fonts)
  if(NOT fonts STREQUAL "5 of 5")
    message(FATAL_ERROR "HUD fonts lent: ${fonts}")
  endif()
  field("${out}" fly-through-frames fly)
  field("${out}" countdown countdown)
  field("${out}" results-opened results)
  # The fly-through flies the track model's camera curves: six seconds of
  # the animated camera, 80 feet over the flat oval's line, round the track.
  string(REGEX MATCH "\nfly-through-camera ([0-9]+) low ([0-9.-]+) high ([0-9.-]+) path ([0-9]+)\n" m "${out}")
  set(camFrames ${CMAKE_MATCH_1})
  set(low ${CMAKE_MATCH_2})
  set(high ${CMAKE_MATCH_3})
  set(path ${CMAKE_MATCH_4})
  if(NOT m OR fly LESS 350 OR camFrames LESS 350 OR low LESS 79 OR high GREATER 81 OR path LESS 2000)
    message(FATAL_ERROR "fly-through: ${fly} frames, the animated camera ${camFrames} frames "
                        "between ${low} and ${high} ft over ${path} ft")
  endif()
  if(NOT countdown STREQUAL "3 2 1 0")
    message(FATAL_ERROR "countdown '${countdown}', not 3 2 1 GO")
  endif()
  if(NOT results STREQUAL "yes")
    message(FATAL_ERROR "the results never opened")
  endif()
  file(STRINGS ${OUT}_seed1.log log)
  # Green at the countdown's end, then one checkered flag.
  list(FILTER log INCLUDE REGEX "^[0-9]+ 7 ")
  set(flags "${log}")
  list(FILTER flags INCLUDE REGEX " flag 0 ")
  list(LENGTH flags greens)
  file(STRINGS ${OUT}_seed1.log checkered REGEX "^[0-9]+ 7 .* flag 3 ")
  list(LENGTH checkered n)
  if(greens EQUAL 0 OR NOT n EQUAL 1)
    message(FATAL_ERROR "${greens} green and ${n} checkered flag records")
  endif()
  # Line crossings for laps 0 to 3 of every car (all finish before the wind-up).
  foreach(car RANGE 0 5)
    foreach(lap RANGE 0 3)
      file(STRINGS ${OUT}_seed1.log hit REGEX "^[0-9]+ 8 car ${car} lap ${lap} ")
      if(NOT hit)
        message(FATAL_ERROR "no line crossing of car ${car} for lap ${lap}")
      endif()
    endforeach()
  endforeach()
  # The game's flow: the fly-through stage brings the physical track up
  # before the cars; quitting takes them down the other way round; then
  # shut-down stops the quick race group's modules and the main group's.
  file(STRINGS ${OUT}_seed1.flow flow)
  set(at)
  foreach(line "start Track(Physical)" "start Car(Logical)" "transition Race_Group 21 -> 28"
          "transition Race_Group 26 -> 32" "stop Car(Logical)" "stop Track(Physical)" "stop Quick Race"
          "stop DB")
    list(FIND flow "${line}" i)
    if(i LESS 0)
      message(FATAL_ERROR "no '${line}' in the flow trace")
    endif()
    list(APPEND at ${i})
  endforeach()
  set(last -1)
  foreach(i ${at})
    if(NOT i GREATER last)
      message(FATAL_ERROR "the flow is out of order: lines ${at} of ${OUT}_seed1.flow")
    endif()
    set(last ${i})
  endforeach()
  # The same seed gives the same race and the same flow, another seed another race.
  # Player 0's chase camera: settled frames within 2 feet of its tuning,
  # wider while boosting, the scroll shot after the finish, no NaN.
  check_camera("${first}" "^ 2 0 .*4")
  field("${first}" camera-chase-frames chase)
  if(NOT chase MATCHES "^([0-9]+) near ([0-9]+)$" OR CMAKE_MATCH_1 LESS 100 OR NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "the chase camera strayed from its tuning: ${chase}")
  endif()
  field("${first}" camera-fov-max fov)
  if(fov VERSION_LESS 75)
    message(FATAL_ERROR "the chase view never widened on the boost patch: ${fov}")
  endif()
  race(again --track 0 --cars 6 --laps 3 --seed 1 --camera-log ${OUT}_again.cam)
  race(seed2 --track 0 --cars 6 --laps 3 --seed 2)
  file(SHA256 ${OUT}_seed1.log a)
  file(SHA256 ${OUT}_again.log b)
  file(SHA256 ${OUT}_seed2.log c)
  file(SHA256 ${OUT}_seed1.flow fa)
  file(SHA256 ${OUT}_again.flow fb)
  file(SHA256 ${OUT}_seed1.cam ca)
  file(SHA256 ${OUT}_again.cam cb)
  if(NOT a STREQUAL b OR NOT fa STREQUAL fb OR NOT ca STREQUAL cb)
    message(FATAL_ERROR "seed 1 twice gave different logs")
  endif()
  if(a STREQUAL c)
    message(FATAL_ERROR "seeds 1 and 2 gave the same log")
  endif()
elseif(RUN STREQUAL "home")
  # A controller script (remote 0 is player 0's): HOME at field 1500 opens
  # the home menu over the race and HOME 61 fields later closes it. The main
  # group goes to its home-menu stage and straight back, the race runs no
  # tick while the menu shows and finishes with the same record log as the
  # race without the script. Sixty fields of menu are a whole number of the
  # host clock's 50 ms (three fields), so game time resumes on the same
  # milliseconds.
  race(plain --track 0 --cars 6 --laps 2 --seed 1)
  file(WRITE ${OUT}_home.txt "r0 connect ext=1\n*1499 r0\nr0 btn=Home\n*60 r0 btn=-\nr0 btn=Home\nr0 btn=-\n")
  file(REMOVE_RECURSE ${OUT}_frames)
  file(MAKE_DIRECTORY ${OUT}_frames)
  race(home --track 0 --cars 6 --laps 2 --seed 1 --input ${OUT}_home.txt --frames-out ${OUT}_frames --every 1530)
  check_finished(home 6)
  file(READ ${OUT}_home.flow flow)
  if(NOT flow MATCHES "transition Main Group 1 -> 2\ntransition Main Group 2 -> 1\n")
    message(FATAL_ERROR "home: the menu did not open and close over a still race:\n${flow}")
  endif()
  field("${out}" home-menu-fields shown)
  if(NOT shown STREQUAL "60 race-ticks 0")
    message(FATAL_ERROR "home: menu fields and the race ticks run in them: '${shown}'")
  endif()
  file(SHA256 ${OUT}_plain.log plainLog)
  file(SHA256 ${OUT}_home.log homeLog)
  if(NOT plainLog STREQUAL homeLog)
    message(FATAL_ERROR "home: the record log differs from the race without the menu "
                        "(${OUT}_plain.log, ${OUT}_home.log)")
  endif()
  # A field inside the menu (tests/lliface/golden; TORVIK_UPDATE_GOLDEN=1
  # rewrites it).
  check_golden(${OUT}_frames/field-001530.png ${CMAKE_CURRENT_LIST_DIR}/../../lliface/golden/home_menu_field.png)
  # A classic controller with no pointer aimed: Home, then a at once goes
  # back to the game (the menu opens on back to the game), and the race runs
  # on to the flag.
  file(WRITE ${OUT}_classic.txt "r0 connect ext=2\n*1499 r0\nr0 cbtn=Home\n*60 r0 cbtn=-\nr0 cbtn=a\nr0 cbtn=-\n")
  race(classic --track 0 --cars 6 --laps 2 --seed 1 --input ${OUT}_classic.txt)
  check_finished(classic 6)
  file(READ ${OUT}_classic.flow flow)
  if(NOT flow MATCHES "transition Main Group 1 -> 2\ntransition Main Group 2 -> 1\n")
    message(FATAL_ERROR "classic: the menu did not open and close over the race:\n${flow}")
  endif()
  # The pointer on button 1 and A: the host records the return to the
  # console menu and the run ends there.
  file(WRITE ${OUT}_menu.txt "r0 connect ext=1\n*1499 r0\nr0 btn=Home\nr0 btn=- ir=512,380,4\nr0 btn=A ir=512,380,4\nr0 btn=-\n")
  race(menu --track 0 --cars 6 --laps 2 --seed 1 --input ${OUT}_menu.txt)
  field("${out}" host-exit exit)
  if(NOT exit STREQUAL "menu")
    message(FATAL_ERROR "menu: host exit '${exit}':\n${out}")
  endif()
elseif(RUN STREQUAL "camera")
  # The saved camera types: the far chase keeps its tuning, the free-float
  # camera sits at the origin at 50 degrees.
  race(far --track 0 --cars 2 --laps 1 --seed 1 --camera far)
  check_camera("${out}" "^ 2 1 ")
  race(free --track 0 --cars 2 --laps 1 --seed 1 --camera free --camera-log ${OUT}_free.cam)
  check_camera("${out}" "^ 2 3 ")
  file(STRINGS ${OUT}_free.cam free REGEX "^[0-9]+ 0 type 3 ")
  list(LENGTH free n)
  list(FILTER free EXCLUDE REGEX " pos 0 0 0 ang [0-9]+ 0 0 fov 50 ")
  if(n LESS 100 OR free)
    message(FATAL_ERROR "the free-float camera moved (${n} frames): ${free}")
  endif()
  # Local players: one chase camera per player on its own viewport, and with
  # three a fourth quarter (type 6) on the car the race manager focuses on.
  foreach(players 2 3 4)
    race(p${players} --track 0 --cars 4 --laps 1 --seed 1 --players ${players} --camera-log ${OUT}_p${players}.cam)
    check_finished(p${players} 4)
    if(players EQUAL 2)
      set(vpts 1 2)
    else()
      set(vpts 3 4 5 6)
    endif()
    foreach(v ${vpts})
      file(STRINGS ${OUT}_p${players}.cam chase REGEX "^[0-9]+ ${v} type 0 car [0-9]+ ")
      if(NOT chase)
        message(FATAL_ERROR "${players} players: no chase camera on viewport ${v}")
      endif()
    endforeach()
  endforeach()
elseif(RUN STREQUAL "field")
  # Fields of 1 to 12 racers with 1 to 4 players: every car has a driver,
  # and the winner's time is as long whatever the players (three or four
  # run two ticks a frame at 30 frames a second: game time keeps step).
  foreach(pair 1:1 2:3 3:7 4:5 4:12)
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 players)
    list(GET pair 1 cars)
    race(p${players}c${cars} --track 0 --cars ${cars} --laps 1 --seed 3 --players ${players})
    check_named_field(p${players}c${cars} ${cars})
    if(NOT out MATCHES "\n1 [0-9]+ [0-9]+ [^ ]+ 1 ([0-9]+)\\.([0-9]+) ")
      message(FATAL_ERROR "p${players}c${cars}: no winner's time:\n${out}")
    endif()
    set(ms ${CMAKE_MATCH_1}${CMAKE_MATCH_2})
    if(NOT solo)
      set(solo ${ms})
    endif()
    math(EXPR lo "${solo} * 4 / 5")
    math(EXPR hi "${solo} * 5 / 4")
    if(ms LESS lo OR ms GREATER hi)
      message(FATAL_ERROR "p${players}c${cars}: the winner's time ${ms} ms, one player's ${solo} ms")
    endif()
  endforeach()
elseif(RUN MATCHES "^frames([1234])$")
  # The race frame's pictures: one every 150 fields for the whole race, the
  # same bytes, record log and flow for the same seed, with 1 to 4 local
  # players (three players get a fourth quarter).
  set(players ${CMAKE_MATCH_1})
  set(every 150)
  foreach(pass a b)
    file(REMOVE_RECURSE ${OUT}_${pass})
    file(MAKE_DIRECTORY ${OUT}_${pass})
    race(${pass} --track 6 --cars 12 --laps 1 --seed 1 --players ${players} --frames-out ${OUT}_${pass} --every ${every})
    check_named_field(${pass} 12)
    field("${out}" post-race-menu menu)
    field("${out}" finishers f)
    if(NOT menu STREQUAL "yes" OR NOT f EQUAL 12)
      message(FATAL_ERROR "${pass}: not every racer finished:\n${out}")
    endif()
    # Every driver figure's model loads.
    if(out MATCHES "driver model [0-9]+ refused")
      message(FATAL_ERROR "${pass}: a driver model was refused:\n${out}")
    endif()
    # Each player's scroll shot follows its finish: from the frame its car
    # finished, its viewport's camera orbits that car (an ellipse 35 ft along
    # it and 31.6 ft across, 13 ft up: 34.2 to 37.3 ft away) from behind it
    # round to its side and on, slowing after a quarter turn and stopping
    # about 170 degrees round.
    math(EXPR last "${players} - 1")
    foreach(p RANGE ${last})
      if(NOT out MATCHES "\nscroll-shot player ${p} finish ([0-9-]+) scroll ([0-9-]+) frames ([0-9]+) on-car ([0-9]+) near ([0-9.]+) far ([0-9.]+) turned ([0-9]+)\n")
        message(FATAL_ERROR "${pass}: no scroll-shot line for player ${p}:\n${out}")
      endif()
      set(finish ${CMAKE_MATCH_1})
      set(scroll ${CMAKE_MATCH_2})
      set(n ${CMAKE_MATCH_3})
      set(onCar ${CMAKE_MATCH_4})
      set(near ${CMAKE_MATCH_5})
      set(far ${CMAKE_MATCH_6})
      set(turned ${CMAKE_MATCH_7})
      if(finish LESS 0 OR NOT scroll EQUAL finish OR n LESS 60 OR NOT onCar EQUAL n OR near LESS 33
         OR far GREATER 38 OR turned LESS 150 OR turned GREATER 190)
        message(FATAL_ERROR "${pass}: player ${p} finished at frame ${finish}, scroll shot from ${scroll}: "
                            "${onCar} of ${n} frames on its car, ${near}-${far} ft away, turned ${turned} degrees")
      endif()
    endforeach()
    file(GLOB pngs_${pass} RELATIVE ${OUT}_${pass} ${OUT}_${pass}/field-*.png)
    list(SORT pngs_${pass})
    string(REGEX REPLACE "(Allocating|wall-seconds) [^\n]*\n" "" out_${pass} "${out}")
  endforeach()
  if(players EQUAL 1)
    # The real particle manager in a full field: systems run, no pool lends
    # more than it holds. A car thrown out of the course in traffic is put
    # back on the line by its entity's reset, and what counts is the flag.
    check_finished(frames1 12 1000000)
    field("${out}" particle-systems peak)
    field("${out}" particle-pools-over over)
    if(NOT peak MATCHES "^peak [1-9][0-9]*$" OR NOT over EQUAL 0)
      message(FATAL_ERROR "particles: '${peak}', ${over} frames with a pool past its size:\n${out}")
    endif()
  endif()
  if(NOT out_a STREQUAL out_b)
    message(FATAL_ERROR "seed 1 twice printed different summaries")
  endif()
  field("${out}" race-ticks ticks)
  list(LENGTH pngs_a n)
  math(EXPR least "${ticks} / ${every}")
  if(n LESS least OR NOT pngs_a STREQUAL pngs_b)
    message(FATAL_ERROR "pictures: ${n} (at least ${least}), the runs wrote different sets")
  endif()
  foreach(png ${pngs_a})
    file(SHA256 ${OUT}_a/${png} ha)
    file(SHA256 ${OUT}_b/${png} hb)
    if(NOT ha STREQUAL hb)
      message(FATAL_ERROR "${png} differs between two runs of seed 1")
    endif()
  endforeach()
  foreach(kind log flow)
    file(SHA256 ${OUT}_a.${kind} ha)
    file(SHA256 ${OUT}_b.${kind} hb)
    if(NOT ha STREQUAL hb)
      message(FATAL_ERROR "the ${kind} files differ between two runs of seed 1")
    endif()
  endforeach()
  # Golden pictures (tests/racerender/golden): a pre-green field of every
  # viewport and, with one player, a fly-through field (one viewport
  # whatever the players) and a mid-race field with the cars' particles. A
  # field's picture carries the fields drawn before it (trails, copies of
  # the frame before), so the goldens come from a run keeping every 30th
  # field up to the last golden, and its pre-green field has sky and road.
  # TORVIK_UPDATE_GOLDEN=1 rewrites them.
  set(golden ${CMAKE_CURRENT_LIST_DIR}/../../racerender/golden)
  set(shots field-000450.png track6_pregreen_p${players}.png)
  set(limit 450)
  set(particles)
  if(players EQUAL 1)
    list(APPEND shots field-000030.png track6_flythrough.png)
    # Mid-race: the player's car in the smoke and sparks of the cars round
    # it, the field picked by its particles near the player (asserted below).
    set(particlesField 1620)
    list(APPEND shots field-00${particlesField}.png track6_race_particles.png)
    set(limit ${particlesField})
    set(particles --particles-at ${particlesField})
  endif()
  file(REMOVE_RECURSE ${OUT}_early)
  file(MAKE_DIRECTORY ${OUT}_early)
  short_race(early ${limit} --track 6 --cars 12 --laps 1 --seed 1 --players ${players} --frames-out ${OUT}_early
             --every 30 ${particles})
  if(particles)
    if(NOT out MATCHES "\nparticles-at field ${particlesField} player-tyre-smoke [0-9]+ live [0-9]+ near-player ([0-9]+)\n"
       OR CMAKE_MATCH_1 LESS 100)
      message(FATAL_ERROR "field ${particlesField}: fewer than 100 live particles near the player's car:\n${out}")
    endif()
  endif()
  # The pre-green field: sky at the top of each player's viewport, road at
  # its bottom centre.
  execute_process(COMMAND ${FRAMECHECK} ${OUT}_early/field-000450.png ${players}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE fc ERROR_VARIABLE fe)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "field-000450.png: sky or road missing:\n${fc}${fe}")
  endif()
  while(shots)
    list(POP_FRONT shots png name)
    check_golden(${OUT}_early/${png} ${golden}/${name})
  endwhile()
elseif(RUN STREQUAL "ovalviews")
  # The frame on the oval from fixed points: every viewport's camera free-floats
  # at a point of its own beside the grid (1 to 4 players), the twelve cars and
  # their drivers standing on it before the countdown. The run stops short of
  # the race. Golden pictures in tests/racerender/golden;
  # TORVIK_UPDATE_GOLDEN=1 rewrites them.
  set(golden ${CMAKE_CURRENT_LIST_DIR}/../../racerender/golden)
  foreach(players 1 2 3 4)
    file(REMOVE_RECURSE ${OUT}_p${players})
    file(MAKE_DIRECTORY ${OUT}_p${players})
    execute_process(COMMAND ${PROGRAM} --track 0 --cars 12 --laps 1 --seed 1 --players ${players} --camera fixed
                            --disc ${DISC} --frames-out ${OUT}_p${players} --every 480 --tick-limit 500
                    RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
    if(NOT rc EQUAL 1 OR NOT e MATCHES "post-race menu in 500 frames")
      message(FATAL_ERROR "p${players}: exit ${rc}, '${e}'")
    endif()
    check_golden(${OUT}_p${players}/field-000480.png ${golden}/oval_fixed_p${players}.png)
  endforeach()
  # Team-mates in each other's zone: two seconds after the green the player's
  # chase camera shows the tether from its team-mate's car ahead to its own,
  # each car on its zone indicator.
  file(REMOVE_RECURSE ${OUT}_tether)
  file(MAKE_DIRECTORY ${OUT}_tether)
  execute_process(COMMAND ${PROGRAM} --track 0 --cars 12 --laps 1 --seed 1 --disc ${DISC}
                          --frames-out ${OUT}_tether --every 810 --tick-limit 810
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 1)
    message(FATAL_ERROR "tether: exit ${rc}: '${e}'")
  endif()
  check_golden(${OUT}_tether/field-000810.png ${golden}/oval_tether_p1.png)
elseif(RUN STREQUAL "demo")
  # The attract demo on the oval: post-race in the tick of the first finish
  # (its checkered flag), quit 20 s (1200 ticks) later, the group stopped by
  # the harness; every car in the AI's hands; the same seed, the same log.
  race(demo1 --session demo --track 0 --cars 6 --laps 2 --seed 1)
  field("${out}" post-race-tick post)
  field("${out}" quit-tick quit)
  file(STRINGS ${OUT}_demo1.log checkered REGEX "^[0-9]+ 7 .* flag 3 ")
  list(GET checkered 0 first)
  string(REGEX MATCH "^[0-9]+" firstTick "${first}")
  math(EXPR wait "${quit} - ${post}")
  math(EXPR late "${post} - ${firstTick}")
  if(post LESS 0 OR late LESS 0 OR late GREATER 1 OR wait LESS 1199 OR wait GREATER 1201)
    message(FATAL_ERROR "demo: post-race at ${post} (first finish ${firstTick}), quit ${wait} ticks later:\n${out}")
  endif()
  file(STRINGS ${OUT}_demo1.flow stopped REGEX "^stop Race_Manager-Sys$")
  if(NOT stopped)
    message(FATAL_ERROR "demo: the race group was not stopped")
  endif()
  if(NOT out MATCHES "\nqualifying series 0 drivers ([0-9]+)\n" OR CMAKE_MATCH_1 LESS 12)
    message(FATAL_ERROR "demo: no qualifying table of the field:\n${out}")
  endif()
  # The director puts the full-screen camera on the car in first place as
  # the race's cameras start: a chase shot, no trackside camera being
  # loaded. Its per-frame rules are dormant, so it stays there, and the
  # full-screen camera never changes type in the race.
  field("${out}" camera-first-race-frame director)
  if(NOT director MATCHES "^type 0 car ([0-9]+) leader ([0-9]+)$" OR NOT CMAKE_MATCH_1 EQUAL CMAKE_MATCH_2)
    message(FATAL_ERROR "demo: the first race frame's camera is not a chase shot on the leader: ${director}")
  endif()
  # Every car carries its driver, whose animation loops run.
  if(out MATCHES "no drivers")
    message(FATAL_ERROR "demo: the cars have no drivers:\n${out}")
  endif()
  file(STRINGS ${OUT}_demo1.log loops REGEX "^driver-loop ")
  list(LENGTH loops loops)
  if(loops LESS 100)
    message(FATAL_ERROR "demo: ${loops} driver animation changes")
  endif()
  field("${out}" camera-types types)
  # The fly-through's animated camera first, then the chase shot throughout.
  if(NOT types STREQUAL "2 0")
    message(FATAL_ERROR "demo: the full-screen camera changed type: ${types}")
  endif()
  race(demo2 --session demo --track 0 --cars 6 --laps 2 --seed 1)
  file(SHA256 ${OUT}_demo1.log a)
  file(SHA256 ${OUT}_demo2.log b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "demo: seed 1 twice gave different logs")
  endif()
  # The countdown holds the demo's grid as a race's, and a leader that has
  # just left the grid is not judged stuck on the seconds it stood there:
  # two racers on the road course used to end the demo before the line.
  foreach(grid "6 2 1" "0 4 97")
    string(REPLACE " " ";" grid "${grid}")
    list(GET grid 0 track)
    list(GET grid 1 racers)
    list(GET grid 2 seed)
    race(demo_t${track}_${racers} --session demo --track ${track} --cars ${racers} --laps 1 --seed ${seed})
    field("${out}" grid-move-feet move)
    field("${out}" post-race-tick post)
    if(move GREATER 1 OR move LESS 0 OR post LESS 0)
      message(FATAL_ERROR "demo on track ${track} with ${racers}: grid moved ${move} ft, post-race at ${post}:\n${out}")
    endif()
  endforeach()
elseif(RUN STREQUAL "practice")
  # A race weekend's practice on the road course: the player's car drives
  # out of its stall and runs its laps; the AI cars wait in theirs until the
  # session's exit times, each sent out by its pit-end record (type 1) to
  # pit driving (5) and racing (2); the pause screen leaves the session
  # through 31 and 24 back to the weekend stage 19; a qualifying table
  # follows; the same seed, the same log. Three of the player's laps: the
  # last AI car's exit time comes 109 s into the session.
  race(practice1 --session practice --track 6 --cars 6 --laps 3 --seed 1)
  foreach(re "^transition Race_Group 29 -> 31$" "^transition Race_Group 31 -> 24$"
          "^transition Race_Group 24 -> 19$")
    file(STRINGS ${OUT}_practice1.flow hit REGEX "${re}")
    if(NOT hit)
      message(FATAL_ERROR "practice: no flow line '${re}'")
    endif()
  endforeach()
  file(STRINGS ${OUT}_practice1.log player REGEX "^ai-state tick [0-9]+ car 0 from [0-9]+ to 3$")
  if(NOT player)
    message(FATAL_ERROR "practice: the player's car never left its stall")
  endif()
  foreach(car 1 2 3 4 5)
    file(STRINGS ${OUT}_practice1.log ends REGEX "^[0-9]+ 1 car ${car} ")
    file(STRINGS ${OUT}_practice1.log driving REGEX "^ai-state tick [0-9]+ car ${car} from 6 to 5$")
    file(STRINGS ${OUT}_practice1.log racing REGEX "^ai-state tick [0-9]+ car ${car} from 5 to 2$")
    list(LENGTH ends n)
    if(NOT n EQUAL 1 OR NOT driving OR NOT racing)
      message(FATAL_ERROR "practice: car ${car} did not leave its stall once (${n} pit ends)")
    endif()
  endforeach()
  # Practice wears no AI car out, so none pits on its own: no pit-start
  # record (type 0); each AI car's only stall is the one it starts in.
  file(STRINGS ${OUT}_practice1.log stops REGEX "^[0-9]+ 0 car ")
  if(stops)
    message(FATAL_ERROR "practice: an AI car pitted: ${stops}")
  endif()
  field("${out}" nan-ticks nan)
  if(NOT nan EQUAL 0)
    message(FATAL_ERROR "practice: NaN:\n${out}")
  endif()
  # The weekend fields its series' drivers: every AI driver of the field
  # (all but the player's, the first) has a qualifying time; the player
  # gets his in qualifying.
  field("${out}" field-drivers drivers)
  string(REPLACE " " ";" drivers "${drivers}")
  list(REMOVE_AT drivers 0)
  foreach(d ${drivers})
    if(NOT out MATCHES "\nqualifying series 0 drivers 5\n.*\n[1-5] ${d} [0-9]+\\.[0-9]+\n")
      message(FATAL_ERROR "practice: driver ${d} of the field has no qualifying time:\n${out}")
    endif()
  endforeach()
  race(practice2 --session practice --track 6 --cars 6 --laps 3 --seed 1)
  file(SHA256 ${OUT}_practice1.log a)
  file(SHA256 ${OUT}_practice2.log b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "practice: seed 1 twice gave different logs")
  endif()
  # An AI car stopped in its stall from the racing state (as if it had
  # driven in) gets the session's stand: its pit-start record in that tick,
  # its pit-end record 60-300 s (3600-18000 ticks) later, then pit driving
  # (5) and racing (2).
  race(practicepit --session practice --track 6 --cars 6 --laps 9 --seed 1 --scenario pit)
  file(STRINGS ${OUT}_practicepit.log placed REGEX "^scenario tick [0-9]+ car [0-9]+ pit$")
  if(NOT placed MATCHES "^scenario tick ([0-9]+) car ([0-9]+) pit$")
    message(FATAL_ERROR "practice: no AI car stopped in its stall:\n${out}")
  endif()
  set(at ${CMAKE_MATCH_1})
  set(car ${CMAKE_MATCH_2})
  file(STRINGS ${OUT}_practicepit.log start REGEX "^${at} 0 car ${car}$")
  file(STRINGS ${OUT}_practicepit.log ends REGEX "^[0-9]+ 1 car ${car} ")
  list(GET ends -1 end)
  string(REGEX MATCH "^[0-9]+" endTick "${end}")
  math(EXPR stand "${endTick} - ${at}")
  file(STRINGS ${OUT}_practicepit.log out1 REGEX "^ai-state tick ${endTick} car ${car} from 6 to 5$")
  file(STRINGS ${OUT}_practicepit.log racing REGEX "^ai-state tick [0-9]+ car ${car} from 5 to 2$")
  list(LENGTH racing r)
  if(NOT start OR stand LESS 3600 OR stand GREATER 18000 OR NOT out1 OR NOT r EQUAL 2)
    message(FATAL_ERROR "practice: car ${car} stopped at ${at}: pit start '${start}', stand ${stand} ticks, "
                        "out '${out1}', ${r} returns to racing")
  endif()
elseif(RUN MATCHES "^track([0-9]+)$")
  # Every sample track raced to the flag by a full field. Cars that tangle
  # in traffic may fly and be put back on the line by the car entity's
  # reset; what counts is that every one takes the flag.
  race(${RUN} --track ${CMAKE_MATCH_1} --cars 12 --laps 2 --seed 1)
  check_finished(${RUN} 12 1000000)
  if(RUN STREQUAL "track2" OR RUN STREQUAL "track11")
    # The banked oval and the tight road course: nobody off the ground for
    # half a second (a banking's outside wall stands square to the road, so
    # a car pushed up the slope into it is not thrown up off it).
    check_finished(${RUN} 12)
  endif()
  if(RUN STREQUAL "track6")
    # The road course with most corners, in full: nobody off the ground for
    # half a second, the AI core's states, and the car entities: car (18)
    # and wall (19) sparks on and off, contacts begun with cars and walls,
    # the drivers' loop states.
    check_finished(${RUN} 12)
    check_ai(${RUN} 12)
    foreach(re " on 1 .* kind 18$" " on 0 .* kind 18$" " on 1 .* kind 19$" " on 0 .* kind 19$"
            "^contact tick [0-9]+ car [0-9]+ with " "^wall-contact tick " "^driver-loop tick [0-9]+ car [0-9]+ from 0 to ")
      file(STRINGS ${OUT}_${RUN}.log hit REGEX "${re}" LIMIT_COUNT 1)
      if(NOT hit)
        message(FATAL_ERROR "${RUN}: no log line matching '${re}'")
      endif()
    endforeach()
  endif()
elseif(RUN STREQUAL "objects")
  # The tracks' objects on the oval and road course 6: placed, powerups
  # taken (their star bursts in the log), items granted and used by the
  # player; seed 1 twice the same log, seed 2 another; every racer finishes.
  foreach(track 0 6)
    race(t${track}s1 --track ${track} --cars 6 --laps 2 --seed 1 --items use)
    check_finished(t${track}s1 6)
    set(first "${out}")
    field("${out}" "objects placed" placed)
    field("${out}" "pickups powerup" taken)
    field("${out}" "items granted" items)
    string(REGEX MATCH "^([0-9 ]+) used ([0-9 ]+) free-passes" m "${items}")
    set(granted "${CMAKE_MATCH_1}")
    set(used "${CMAKE_MATCH_2}")
    string(REGEX MATCHALL "[1-9][0-9]*" granted "${granted}")
    string(REGEX MATCHALL "[1-9][0-9]*" used "${used}")
    string(REGEX MATCH "^[0-9]+" taken "${taken}")
    if(placed LESS 8 OR taken EQUAL 0 OR NOT granted OR NOT used)
      message(FATAL_ERROR "track ${track}: ${placed} objects placed, ${taken} powerups taken, items '${items}':\n${out}")
    endif()
    file(STRINGS ${OUT}_t${track}s1.log bursts REGEX " entity set car [0-9]+ delete null on 1 kind 3$" LIMIT_COUNT 1)
    if(NOT bursts)
      message(FATAL_ERROR "track ${track}: no star burst in the log")
    endif()
    race(t${track}s1b --track ${track} --cars 6 --laps 2 --seed 1 --items use)
    race(t${track}s2 --track ${track} --cars 6 --laps 2 --seed 2 --items use)
    # Another seed may leave a car off the ground longer after a free pass;
    # what counts there is that every racer finishes.
    check_finished(t${track}s2 6 1000000)
    file(SHA256 ${OUT}_t${track}s1.log a)
    file(SHA256 ${OUT}_t${track}s1b.log b)
    file(SHA256 ${OUT}_t${track}s2.log c)
    if(NOT a STREQUAL b)
      message(FATAL_ERROR "track ${track}: seed 1 twice gave different logs")
    endif()
    if(a STREQUAL c)
      message(FATAL_ERROR "track ${track}: seeds 1 and 2 gave the same log")
    endif()
  endforeach()
elseif(RUN STREQUAL "backwards" OR RUN STREQUAL "wall" OR RUN STREQUAL "beside")
  # An AI car set down turned round (or nose against the outside wall) ten
  # seconds after the green: it goes through the maneuvers the case calls
  # for, is back on its way within the time allowed and finishes; seed 1
  # twice the same run.
  race(${RUN}_again --track 0 --cars 6 --laps 3 --seed 1 --scenario ${RUN})
  race(${RUN} --track 0 --cars 6 --laps 3 --seed 1 --scenario ${RUN})
  file(SHA256 ${OUT}_${RUN}.log a)
  file(SHA256 ${OUT}_${RUN}_again.log b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${RUN}: seed 1 twice gave different runs")
  endif()
  # A car set down in traffic may throw another off the ground for up to a
  # second before both settle.
  check_finished(${RUN} 6 60)
  if(NOT out MATCHES "\nscenario ${RUN} car 5 placed-tick [0-9]+ maneuvers([ 0-9-]*) recovered-ticks ([0-9]+)\n")
    message(FATAL_ERROR "${RUN}: the car did not recover:\n${out}")
  endif()
  set(taken "${CMAKE_MATCH_1} ")
  set(ticks ${CMAKE_MATCH_2})
  if(RUN STREQUAL "backwards")
    # Turn-around (13), then back to driving (0), within 15 seconds.
    set(want " 13 .*0 ")
    set(limit 900)
  elseif(RUN STREQUAL "wall")
    # Driving steers it off the wall within 5 seconds: the car does not
    # stay put long enough to be stuck.
    set(want " 0 ")
    set(limit 300)
  else()
    # Set down beside the player's car (neither boosting): it side-swipes
    # it (5), touches it within a second and drives on.
    set(want " 5 .*0 ")
    set(limit 300)
    string(REGEX MATCH "placed-tick ([0-9]+)" m "${out}")
    set(placed ${CMAKE_MATCH_1})
    file(STRINGS ${OUT}_${RUN}.log touches REGEX "^contact tick [0-9]+ car 5 with 0$")
    set(hit no)
    foreach(line ${touches})
      string(REGEX MATCH "tick ([0-9]+)" m "${line}")
      math(EXPR dt "${CMAKE_MATCH_1} - ${placed}")
      if(dt GREATER 0 AND dt LESS 61)
        set(hit yes)
      endif()
    endforeach()
    if(NOT hit)
      message(FATAL_ERROR "beside: no contact with the player's car within a second: ${touches}")
    endif()
  endif()
  if(NOT taken MATCHES "${want}" OR ticks GREATER limit)
    message(FATAL_ERROR "${RUN}: maneuvers '${taken}' (want '${want}'), back after ${ticks} ticks")
  endif()
elseif(RUN STREQUAL "cone")
  # Ten seconds after the green the cone nearest the last racer (an AI car)
  # is set down on its line 250 feet ahead, on track 5, which has a gate of
  # two cones and a tank beside the road: the car avoids it (11) and passes
  # it within 10 seconds with its centre at least 4 feet to the side (half a
  # car and half a cone); seed 1 twice the same run, and every racer
  # finishes. Another car may still clip the cone.
  race(cone_again --track 5 --cars 6 --laps 2 --seed 1 --scenario cone)
  race(cone --track 5 --cars 6 --laps 2 --seed 1 --scenario cone)
  file(SHA256 ${OUT}_cone.log a)
  file(SHA256 ${OUT}_cone_again.log b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "cone: seed 1 twice gave different runs")
  endif()
  check_finished(cone 6 30)
  if(NOT out MATCHES "\nscenario cone car 5 placed-tick [0-9]+ maneuvers([ 0-9-]*) recovered-ticks ([0-9]+) cone-pushed [0-9.]+ cone-clearance ([0-9.]+)\n")
    message(FATAL_ERROR "cone: the car did not pass the cone:\n${out}")
  endif()
  set(taken "${CMAKE_MATCH_1} ")
  set(ticks ${CMAKE_MATCH_2})
  set(clear ${CMAKE_MATCH_3})
  if(NOT taken MATCHES " 11 " OR ticks GREATER 600 OR clear LESS 4.0)
    message(FATAL_ERROR "cone: maneuvers '${taken}' (want avoid, 11), past after ${ticks} ticks, ${clear} ft beside it")
  endif()
elseif(RUN STREQUAL "road1")
  # The road course with most corners (6, first of the three with six).
  race(road1 --track 6 --cars 1 --laps 3 --seed 1)
  check_finished(road1 1)
  check_ai(road1 1)
elseif(RUN STREQUAL "bestlap" OR RUN STREQUAL "teambestlap")
  # Best lap: the player alone; team best lap (reverse): the player and the
  # AI team-mate. The player's fastest lap is on the leaderboard and stored
  # in milliseconds under the track, the direction and the difficulty.
  if(RUN STREQUAL "bestlap")
    event_race(bestlap 1 --track 6 --cars 12 --laps 2 --event bestlap)
    set(table MTLB)
    set(reverse 0)
  else()
    event_race(teambestlap 2 --track 6 --cars 12 --laps 2 --event teambestlap --reverse)
    set(table TLBT)
    set(reverse 1)
  endif()
  if(NOT out MATCHES "\nevent ${RUN}[^\n]*\ntime-limit 0.000\nto-beat [0-9.]+ holder [0-9-]+\n" OR
     NOT out MATCHES "\nleaderboard [0-9]+ [0-9]+ 0 [0-9.]+ 1 1\n")
    message(FATAL_ERROR "${RUN}: no event lines or no leaderboard row of player 0:\n${out}")
  endif()
  check_stored(${RUN} ${table} "[0-9]+")
  if(NOT out MATCHES "\nstored ${table} track 6 reverse ${reverse} difficulty 1 ")
    message(FATAL_ERROR "${RUN}: the lap is not stored under its key:\n${out}")
  endif()
elseif(RUN STREQUAL "collection")
  # One lap against the track's limit (its stored CPU lap with a margin):
  # ended by the lap or the limit, whichever comes first; stars from the
  # placed items, none where nothing is placed; the finished run is stored.
  event_race(collection 1 --track 6 --cars 12 --laps 1 --event collection)
  field("${out}" time-limit limit)
  if(NOT out MATCHES "\n1 0 [^ ]+ [^ ]+ [0-9]+ ([0-9.]+) " OR CMAKE_MATCH_1 GREATER limit OR limit EQUAL 0)
    message(FATAL_ERROR "collection: the run did not end by its lap or the limit ${limit}:\n${out}")
  endif()
  if(NOT out MATCHES "\ncollection car 0 stars ([0-9]+) ")
    message(FATAL_ERROR "collection: no star count:\n${out}")
  endif()
  check_stored(collection LPSC ${CMAKE_MATCH_1})
elseif(RUN STREQUAL "timedcollection")
  # 90 seconds, the laps do not end it; the score is the distance in whole
  # feet, frozen at the end and stored.
  event_race(timedcollection 1 --track 6 --cars 12 --laps 1 --event timedcollection)
  if(NOT out MATCHES "\n1 0 [^ ]+ [^ ]+ [0-9]+ 90[.]0[0-9][0-9] ")
    message(FATAL_ERROR "timedcollection: the run did not end at 90 s:\n${out}")
  endif()
  if(NOT out MATCHES "\ncollection car 0 stars [0-9]+ distance ([0-9]+)[.][0-9]+\n" OR CMAKE_MATCH_1 LESS 1000)
    message(FATAL_ERROR "timedcollection: no distance score:\n${out}")
  endif()
  set(distance ${CMAKE_MATCH_1})
  if(NOT out MATCHES "\nleaderboard [0-9]+ [0-9]+ 0 ${distance} 1 1\n")
    message(FATAL_ERROR "timedcollection: player 0's distance is not on the leaderboard:\n${out}")
  endif()
  check_stored(timedcollection PCDT ${distance})
elseif(RUN STREQUAL "showdown")
  # Ended in the tick a car reaches 5 (spin-outs caused less suffered), or
  # once a car has run the laps. On track 11 a full field gets to 5 within a
  # minute, well inside ten laps (road course 6 takes six).
  event_race(showdown 12 --track 11 --cars 12 --laps 10 --event showdown)
  if(NOT out MATCHES "\nshowdown car [0-9]+ caused [0-9]+ suffered [0-9]+ score ([5-9]|[1-9][0-9])\n")
    message(FATAL_ERROR "showdown: no car reached 5:\n${out}")
  endif()
elseif(RUN STREQUAL "hud")
  # The heads-up display over a race on the oval with one and four players:
  # the countdown it showed, the drivers' pictures, each player's place picture and finishing
  # message at the flag matching the results table, the checkered flag; and
  # golden pictures (tests/hud/golden) at the countdown's "3" and, with one
  # player, after the finish. TORVIK_UPDATE_GOLDEN=1 rewrites them.
  set(golden ${CMAKE_CURRENT_LIST_DIR}/../../hud/golden)
  foreach(players 1 4)
    file(REMOVE_RECURSE ${OUT}_p${players})
    file(MAKE_DIRECTORY ${OUT}_p${players})
    # A field's picture carries the fields drawn before it: one player's
    # goldens need every 30th field; four players' one golden, that field.
    set(every 30)
    if(players EQUAL 4)
      set(every 510)
    endif()
    race(p${players} --track 0 --cars 12 --laps 1 --seed 1 --players ${players} --frames-out ${OUT}_p${players}
         --every ${every})
    # (Four players field racers without a number or driver: the full check
    # is the one-player race's.)
    if(players EQUAL 1)
      check_finished(p${players} 12)
    else()
      field("${out}" post-race-menu menu)
      field("${out}" finishers f)
      if(NOT menu STREQUAL "yes" OR NOT f EQUAL 12)
        message(FATAL_ERROR "p${players}: not every racer finished:\n${out}")
      endif()
    endif()
    field("${out}" countdown countdown)
    if(NOT countdown STREQUAL "3 2 1 0")
      message(FATAL_ERROR "p${players}: the HUD counted '${countdown}', not 3 2 1 GO")
    endif()
    # The drivers' pictures load though the cars are made before the display.
    field("${out}" "hud drivers-pictured" pictured)
    if(pictured LESS 1)
      message(FATAL_ERROR "p${players}: no driver's pictures loaded")
    endif()
    math(EXPR last "${players} - 1")
    foreach(p RANGE ${last})
      if(NOT out MATCHES "\nhud player ${p} elements ([0-9]+) place-shown ([0-9-]+) win-message ([0-9-]+) checkered ([0-9-]+)\n")
        message(FATAL_ERROR "p${players}: no HUD line for player ${p}:\n${out}")
      endif()
      set(elements ${CMAKE_MATCH_1})
      set(shown ${CMAKE_MATCH_2})
      set(message ${CMAKE_MATCH_3})
      set(checkered ${CMAKE_MATCH_4})
      # The player's car's row of the results table ("place car number driver ...").
      string(REGEX MATCH "\n([0-9]+) ${p} [0-9]+ [^ \n]+ [0-9]+ " row "${out}")
      set(place ${CMAKE_MATCH_1})
      math(EXPR want "${place} - 1")
      if(elements LESS 10 OR NOT shown EQUAL place OR NOT message EQUAL want OR NOT checkered EQUAL 1)
        message(FATAL_ERROR "p${players}: player ${p} finished ${place}, the HUD showed place ${shown}, "
                            "message ${message}, checkered ${checkered}, ${elements} elements")
      endif()
    endforeach()
  endforeach()
  set(shots p1 field-000510.png race_p1_countdown.png p4 field-000510.png race_p4_countdown.png
      p1 field-001650.png race_p1_finished.png)
  while(shots)
    list(POP_FRONT shots run png name)
    check_golden(${OUT}_${run}/${png} ${golden}/${name})
  endwhile()
elseif(RUN STREQUAL "effects")
  # The player's car's effects on road course 6, with one viewport (radial
  # blur, edge blur and bloom) and two (bloom alone): the scenario fills the
  # player's boost a second after the green, the controller script's boost
  # control (the nunchuk's C) fires it and the boost draws the speed lines
  # over the player's viewport only (four quads a frame, one a quadrant) and
  # lights its boost flames; then its car, set down at speed glancing off the
  # outside wall, runs its wall sparks. Later its boost is filled again and,
  # set down at the wall once more and held in a powerslide, the car lays
  # tyre smoke from its rear tyres while it scrapes and the script fires the
  # boost: smoke, sparks and flames in one frame. And a fogged night track
  # (track 2) from its fly-through. Golden pictures (tests/racerender/golden;
  # TORVIK_UPDATE_GOLDEN=1 rewrites them) of the boost's speed lines and
  # flames (the orange trails behind the car), of the wall sparks at the end
  # of the first scrape (one viewport), of the smoke, sparks and flames
  # together (one viewport) and of the sparks of the second scrape in the
  # top viewport (two), and of the fog.
  set(golden ${CMAKE_CURRENT_LIST_DIR}/../../racerender/golden)
  file(WRITE ${OUT}_boost.txt "r0 connect ext=1\n*759 r0\n*3 r0 nbtn=C\nr0 nbtn=-\n*427 r0\n*3 r0 nbtn=C\nr0 nbtn=-\n")
  set(lines)
  foreach(players 1 2)
    file(REMOVE_RECURSE ${OUT}_p${players})
    file(MAKE_DIRECTORY ${OUT}_p${players})
    # Frames 780 (boosting), 1040 (scraping) and 1196 (sliding along the
    # wall while boosting): every 52nd is kept.
    short_race(p${players} 1200 --track 6 --cars 4 --laps 1 --seed 1 --players ${players} --scenario effects
               --input ${OUT}_boost.txt --frames-out ${OUT}_p${players} --every 52)
    file(STRINGS ${OUT}_p${players}.log boosted REGEX "^scenario tick [0-9]+ car 0 boosting$")
    file(STRINGS ${OUT}_p${players}.log slid REGEX "^scenario tick [0-9]+ car 0 slide-scrape$")
    if(NOT out MATCHES "\neffects speed-line-quads ([0-9]+) boost-flame-frames ([0-9]+) wall-spark-frames ([0-9]+)\n")
      message(FATAL_ERROR "p${players}: no effects line:\n${out}")
    endif()
    set(quads ${CMAKE_MATCH_1})
    set(flames ${CMAKE_MATCH_2})
    set(sparks ${CMAKE_MATCH_3})
    math(EXPR odd "${quads} % 4")
    if(NOT boosted OR NOT slid OR quads EQUAL 0 OR NOT odd EQUAL 0 OR flames EQUAL 0 OR sparks EQUAL 0)
      message(FATAL_ERROR "p${players}: boost fired '${boosted}', slide '${slid}', ${quads} speed-line quads, "
                          "${flames} frames of boost flames, ${sparks} of wall sparks")
    endif()
    # The player's tyre smoke laid while its flames burn and it scrapes.
    if(NOT out MATCHES "\neffects-player tyre-smoke-frames ([0-9]+) with-flames-and-sparks ([0-9]+)\n"
       OR CMAKE_MATCH_1 EQUAL 0 OR CMAKE_MATCH_2 EQUAL 0)
      message(FATAL_ERROR "p${players}: no tyre smoke with the flames and sparks:\n${out}")
    endif()
    # Four speed-line quads a boosting frame (the flames' first frame comes
    # before the lines), in the player's viewport only however many there are.
    math(EXPR want "4 * (${flames} - 1)")
    list(APPEND lines "${quads}:${want}")
    check_golden(${OUT}_p${players}/field-000780.png ${golden}/track6_boost_p${players}.png)
    if(players EQUAL 1)
      check_golden(${OUT}_p1/field-001040.png ${golden}/track6_sparks_p1.png)
      check_golden(${OUT}_p1/field-001196.png ${golden}/track6_smoke_sparks_flames_p1.png)
    else()
      check_golden(${OUT}_p2/field-001196.png ${golden}/track6_sparks_p2.png)
    endif()
  endforeach()
  foreach(pair ${lines})
    string(REPLACE ":" ";" pair ${pair})
    list(GET pair 0 quads)
    list(GET pair 1 want)
    if(NOT quads EQUAL want)
      message(FATAL_ERROR "speed-line quads: ${lines} (drawn:four a boosting frame)")
    endif()
  endforeach()
  # The night oval's fog, dark blue from 300 ft and thick by 1500 ft, seen
  # from the fly-through (the run goes on into the pre-green for its summary).
  file(REMOVE_RECURSE ${OUT}_fog)
  file(MAKE_DIRECTORY ${OUT}_fog)
  short_race(fog 400 --track 2 --cars 2 --laps 1 --seed 1 --frames-out ${OUT}_fog --every 150)
  field("${out}" track-fog fog)
  if(NOT fog STREQUAL "on start 300 end 1500 colour 20 30 40")
    message(FATAL_ERROR "fog: track 2's fog is '${fog}'")
  endif()
  check_golden(${OUT}_fog/field-000150.png ${golden}/track2_fog_flythrough.png)
else()
  message(FATAL_ERROR "unknown RUN ${RUN}")
endif()
