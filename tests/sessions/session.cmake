# One session of data/sessions/ played from power-on, the controller script
# alone: it must end at its power button (exit 0 before the --frames guard)
# having walked its flow in order, show the golden frames named for it
# (TORVIK_UPDATE_GOLDEN=1 rewrites them) and leave what it saves; a second
# run on the same save folder must show what the first left.
# Arguments: SESSION (quickrace|menus|options|championship|taps|twoplayers|
# fourplayers|setupkept|events|events2p|reverse|onethentwo|champthenthree|twothenchamp), PROGRAM, SCRIPT,
# DISC, GOLDEN (folder), SNDWAV, SOUNDCHECK, VDB (the vdb tool), OUT (work folder), TWICE (optional) with RECORDER,
# PAUSE (optional: PROGRAM is the recorder and the pause is measured). The
# quick race's PROGRAM is one that records the player's engine alone
# (frontend_session's --engine-out and --engine-log).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/flow_order.cmake)
file(REMOVE_RECURSE ${OUT})

# Runs the script on the save folder into ${OUT}/<name>.
function(play name guard)
  set(dir ${OUT}/${name})
  file(MAKE_DIRECTORY ${dir}/frames ${OUT}/save)
  execute_process(COMMAND ${PROGRAM} --disc ${DISC} --frames ${guard} --input ${SCRIPT} --save ${OUT}/save
                          --frames-out ${dir}/frames --every 30 --trace-flow ${dir}/flow.txt ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name}: exit ${rc}:\n${out}\n${err}")
  endif()
  # The power button ends it, not the guard: no frame kept near the guard.
  file(GLOB pictures ${dir}/frames/field-*.png)
  list(SORT pictures)
  list(POP_BACK pictures last)
  string(REGEX MATCH "field-0*([0-9]+)\\.png$" m "${last}")
  math(EXPR near "${guard} - 60")
  if(NOT m OR NOT CMAKE_MATCH_1 LESS near)
    message(FATAL_ERROR "${name}: ran into the --frames ${guard} guard (last frame ${last}):\n${out}")
  endif()
  file(READ ${dir}/flow.txt flow)
  # A field number leading a line is not part of the transition.
  string(REGEX REPLACE "(^|\n)[0-9]+:? " "\\1" flow "${flow}")
  set(flow "${flow}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

# The last race's printed results: as many rows as racers, each with a
# driver's name, and local players 1 to PLAYERS each marked on one row
# (P1...); the row of player k names the k-th driver given, when given.
function(expect_results name players)
  set(drivers ${ARGN})
  list(LENGTH drivers ndrivers)
  set(head "place number driver result best-lap player\n")
  string(FIND "${out}" "${head}" at REVERSE)
  string(REGEX MATCH "race results: ([0-9]+) racers[^\n]*\n${head}" m "${out}")
  if(at EQUAL -1 OR NOT m)
    message(FATAL_ERROR "${name}: no race results printed:\n${out}")
  endif()
  string(REGEX MATCHALL "race results: ([0-9]+) racers" all "${out}")
  list(POP_BACK all last)
  string(REGEX MATCH "[0-9]+" racers "${last}")
  string(LENGTH "${head}" n)
  math(EXPR at "${at} + ${n}")
  string(SUBSTRING "${out}" ${at} -1 rest)
  string(REGEX MATCHALL "[^\n]+" lines "${rest}")
  set(marks)
  foreach(i RANGE 1 ${racers})
    list(POP_FRONT lines line)
    if(NOT line MATCHES "^${i} [^ ]+ (.+) [0-9.]+(-laps)? [0-9.]+ (P[1-4]|-)$" OR CMAKE_MATCH_1 STREQUAL "-")
      message(FATAL_ERROR "${name}: results row ${i} is not a named row: '${line}'")
    endif()
    if(NOT CMAKE_MATCH_3 STREQUAL "-")
      list(APPEND marks ${CMAKE_MATCH_3})
      set(raced "${CMAKE_MATCH_1}")
      string(SUBSTRING "${CMAKE_MATCH_3}" 1 1 k)
      if(k LESS_EQUAL ndrivers)
        math(EXPR k0 "${k} - 1")
        list(GET drivers ${k0} want)
        if(NOT raced STREQUAL want)
          message(FATAL_ERROR "${name}: player ${k} raced ${raced}, not ${want}")
        endif()
      endif()
    endif()
  endforeach()
  list(SORT marks)
  set(want)
  foreach(p RANGE 1 ${players})
    list(APPEND want P${p})
  endforeach()
  if(NOT marks STREQUAL want)
    message(FATAL_ERROR "${name}: players marked '${marks}', want '${want}':\n${rest}")
  endif()
endfunction()

# No race of the session paused itself: its first field went on racing.
function(expect_no_pause name)
  string(FIND "${flow}" "transition Race_Group 28 -> 31" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${name}: a race paused at its first field (${OUT}/${name}/flow.txt)")
  endif()
endfunction()

# The mix's level in 50 ms windows (1600 frames): one "start peak rms"
# entry a window, into OUT.
function(mix_windows wav out)
  execute_process(COMMAND ${SNDWAV} track ${wav} --window 1600 --hop 1600
                  RESULT_VARIABLE rc OUTPUT_VARIABLE text)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "sndwav track ${wav}: exit ${rc}")
  endif()
  string(REGEX MATCHALL "[0-9.]+ [0-9.]+ [0-9.]+" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The first race's results are heard: from the flag's results to Continue,
# no stretch of digital silence (50 ms windows at level 0) longer than a
# load's, a second.
function(expect_heard_results name)
  file(STRINGS ${OUT}/${name}/flow.txt shown REGEX "^[0-9]+ transition Race_Group 29 -> 30$")
  file(STRINGS ${OUT}/${name}/flow.txt left REGEX "^[0-9]+ transition Interface_Group 13 -> 14$")
  list(GET shown 0 shown)
  list(GET left 0 left)
  string(REGEX MATCH "^[0-9]+" from "${shown}")
  string(REGEX MATCH "^[0-9]+" to "${left}")
  if(NOT from OR NOT to)
    message(FATAL_ERROR "${name}: no results to hear (fields '${from}' to '${to}')")
  endif()
  mix_windows(${OUT}/${name}/mix.wav lines)
  set(run 0)
  set(longest 0)
  set(windows 0)
  foreach(l ${lines})
    string(REPLACE " " ";" f "${l}")
    list(GET f 0 t)
    list(GET f 2 rms)
    # Window start in fields (20 windows a second, 3 fields each).
    string(REPLACE "." ";" parts "${t}")
    list(GET parts 0 whole)
    list(GET parts 1 frac)
    string(SUBSTRING "${frac}" 0 2 hundredths)
    math(EXPR field "${whole} * 60 + (1${hundredths} - 100) * 60 / 100")
    if(field LESS from OR field GREATER to)
      continue()
    endif()
    math(EXPR windows "${windows} + 1")
    if(rms STREQUAL "0.00000")
      math(EXPR run "${run} + 1")
      if(run GREATER longest)
        set(longest ${run})
      endif()
    else()
      set(run 0)
    endif()
  endforeach()
  math(EXPR ms "${longest} * 50")
  message(STATUS "${name}: results fields ${from}-${to}, longest digital silence ${ms} ms")
  if(windows EQUAL 0 OR longest GREATER 20)
    message(FATAL_ERROR "${name}: the results fall silent for ${ms} ms (fields ${from} to ${to})")
  endif()
endfunction()

# The flow holds these lines in this order (other lines between them).
function(expect_flow name)
  flow_in_order("${flow}" "${name}: ${OUT}/${name}/flow.txt" ${ARGN})
endfunction()

# Each name:picture pair against ${GOLDEN}/<session>-<name>.png.
function(expect_goldens name)
  foreach(shot ${ARGN})
    string(REPLACE ":" ";" pair ${shot})
    list(GET pair 0 what)
    list(GET pair 1 picture)
    set(have ${OUT}/${name}/frames/${picture})
    set(want ${GOLDEN}/${SESSION}-${what}.png)
    if(NOT EXISTS ${have})
      message(FATAL_ERROR "${name}: no ${have}")
    endif()
    if("$ENV{TORVIK_UPDATE_GOLDEN}" STREQUAL "1")
      file(COPY_FILE ${have} ${want})
    endif()
    file(SHA256 ${have} a)
    file(SHA256 ${want} b)
    if(NOT a STREQUAL b)
      message(FATAL_ERROR "${what}: ${have} differs from ${want}")
    endif()
  endforeach()
endfunction()

# A new save and profile 1 (newprofile.txt), then the statement run on the
# saved profile, the save the session then plays on. A new profile's
# set-up has no reverse row and its event row passes over the event types
# still locked (the same golden for every session that calls this).
function(profile_with statement)
  set(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/newprofile.txt)
  play(profile 2000)
  file(COPY_FILE ${OUT}/profile/frames/field-000930.png ${OUT}/profile/frames/locked.png)
  set(want ${GOLDEN}/newprofile-locked.png)
  if("$ENV{TORVIK_UPDATE_GOLDEN}" STREQUAL "1")
    file(COPY_FILE ${OUT}/profile/frames/locked.png ${want})
  endif()
  file(SHA256 ${OUT}/profile/frames/locked.png a)
  file(SHA256 ${want} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "new profile: ${OUT}/profile/frames/field-000930.png differs from ${want}")
  endif()
  set(profile ${OUT}/save/home/Profile0.db)
  execute_process(COMMAND ${VDB} exec ${profile} "${statement}" -o ${profile} RESULT_VARIABLE rc ERROR_VARIABLE why)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vdb exec on ${profile}: ${why}")
  endif()
endfunction()

# The same picture in two runs (or not).
function(same a b want)
  file(SHA256 ${OUT}/${a} ha)
  file(SHA256 ${OUT}/${b} hb)
  if(want AND NOT ha STREQUAL hb)
    message(FATAL_ERROR "${OUT}/${a} and ${OUT}/${b} differ")
  elseif(NOT want AND ha STREQUAL hb)
    message(FATAL_ERROR "${OUT}/${a} and ${OUT}/${b} are the same")
  endif()
endfunction()

# TWICE: two plays at once on fresh save folders, each slowing the other's
# disc: PROGRAM, and RECORDER recording the player's engine alone beside the
# mix. The same flow and mix byte for byte: the recording changes nothing
# heard, and the quick race's row (played by the recorder) shows PROGRAM's.
if(TWICE)
  set(cmds)
  foreach(n a b)
    file(MAKE_DIRECTORY ${OUT}/${n}/save ${OUT}/${n}/frames)
    if(n STREQUAL "a")
      set(program ${PROGRAM})
      set(engine)
    else()
      set(program ${RECORDER})
      set(engine --engine-out ${OUT}/${n}/engine.wav --engine-log ${OUT}/${n}/engine.txt)
    endif()
    # Run side by side (a pipeline whose pipe neither uses), each writing its
    # own output file. Few pictures kept: the frames between are drawn
    # without pixels.
    list(APPEND cmds COMMAND sh -c "exec \"$@\" >${OUT}/${n}/out.txt 2>&1" sh ${program} --disc ${DISC}
         --frames 5400 --input ${SCRIPT} --save ${OUT}/${n}/save --frames-out ${OUT}/${n}/frames --every 1200 --trace-flow ${OUT}/${n}/flow.txt
         --audio-out ${OUT}/${n}/mix.wav ${engine})
  endforeach()
  execute_process(${cmds} RESULTS_VARIABLE rcs)
  if(NOT rcs STREQUAL "0;0")
    message(FATAL_ERROR "exits ${rcs} (${OUT}/a/out.txt, ${OUT}/b/out.txt)")
  endif()
  foreach(f flow.txt mix.wav)
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/a/${f} ${OUT}/b/${f} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "two plays differ: ${OUT}/a/${f} and ${OUT}/b/${f}")
    endif()
  endforeach()
  return()
endif()

# PAUSE: the quick race's pause heard, played by the recorder with the mix
# and, beside it, the mix without its music (--race-out: the race's voices
# and the menus' sounds). The sample settings keep in-game music on, and
# music plays on through a pause at the level it has in the race, so the
# full mix drops by only a few dB; the race without its music must fall at
# least 20 dB below the second of racing before the pause while paused and
# come back within 1 dB of it in the second after resume. The music is
# heard through the pause (the paused mix above -40 dBFS).
if(PAUSE)
  file(MAKE_DIRECTORY ${OUT}/save ${OUT}/frames)
  execute_process(COMMAND ${PROGRAM} --disc ${DISC} --frames 5400 --input ${SCRIPT} --save ${OUT}/save
                          --frames-out ${OUT}/frames --every 1200 --trace-flow ${OUT}/flow.txt
                          --audio-out ${OUT}/mix.wav --race-out ${OUT}/race.wav
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR err MATCHES "DSP voice")
    message(FATAL_ERROR "exit ${rc} (a voice on the DSP is not in the recording):\n${out}\n${err}")
  endif()
  # The fields of the one pause (race -> pause) and of its resume (back to
  # the race).
  file(STRINGS ${OUT}/flow.txt paused REGEX "^[0-9]+ transition Race_Group 29 -> 31$")
  file(STRINGS ${OUT}/flow.txt resumed REGEX "^[0-9]+ transition Race_Group 33 -> 29$")
  list(LENGTH paused np)
  list(LENGTH resumed nr)
  if(NOT np EQUAL 1 OR NOT nr EQUAL 1)
    message(FATAL_ERROR "want one pause and one resume in ${OUT}/flow.txt: '${paused}', '${resumed}'")
  endif()
  string(REGEX MATCH "^[0-9]+" p "${paused}")
  string(REGEX MATCH "^[0-9]+" r "${resumed}")
  # Windows in fields (both files hold 32000/60 frames a field from
  # power-on): a second of racing ending just before the pause, the pause
  # clear of its edges, a second of racing just after resume.
  math(EXPR racingFrom "${p} - 63")
  math(EXPR racingTo "${p} - 3")
  math(EXPR pausedFrom "${p} + 6")
  math(EXPR pausedTo "${r} - 6")
  math(EXPR resumedFrom "${r} + 6")
  math(EXPR resumedTo "${r} + 66")
  if(pausedTo LESS_EQUAL pausedFrom)
    message(FATAL_ERROR "the pause (fields ${p} to ${r}) is too short to measure")
  endif()
  # The level of a stretch of fields, in tenths of a dBFS.
  function(level wav from to var)
    foreach(f from to)
      math(EXPR whole "${${f}} / 60")
      math(EXPR part "(${${f}} % 60) * 10000 / 60 + 10000")
      string(SUBSTRING "${part}" 1 4 part)
      set(${f}s "${whole}.${part}")
    endforeach()
    execute_process(COMMAND ${SNDWAV} level ${wav} --from ${froms} --to ${tos}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE why)
    if(NOT rc EQUAL 0 OR NOT text MATCHES "^[0-9.]+ (-?[0-9]+)\\.([0-9])")
      message(FATAL_ERROR "sndwav level ${wav} --from ${froms} --to ${tos}: ${why}")
    endif()
    set(${var} "${CMAKE_MATCH_1}${CMAKE_MATCH_2}" PARENT_SCOPE)
  endfunction()
  set(figures)
  foreach(wav mix race)
    foreach(w racing paused resumed)
      level(${OUT}/${wav}.wav ${${w}From} ${${w}To} ${wav}_${w})
      math(EXPR whole "${${wav}_${w}} / 10")
      math(EXPR tenth "${${wav}_${w}} % 10")
      string(REPLACE "-" "" tenth "${tenth}")
      if(${wav}_${w} LESS 0 AND whole EQUAL 0)
        set(whole "-0")
      endif()
      string(APPEND figures " ${wav} ${w} ${whole}.${tenth} dBFS;")
    endforeach()
  endforeach()
  message(STATUS "fields racing ${racingFrom}-${racingTo}, paused ${pausedFrom}-${pausedTo}, "
                 "resumed ${resumedFrom}-${resumedTo}:${figures}")
  math(EXPR drop "${race_racing} - ${race_paused}")
  if(drop LESS 200)
    message(FATAL_ERROR "the paused race is not quiet: the race without music drops ${drop}/10 dB (want 20)")
  endif()
  # What comes back on resume is held on the player's engine alone (a second
  # run, the recorder's marked voices): the rest of the race goes on where it
  # stopped, so other cars and events make the windows around the pause
  # differ by more than the pause itself.
  file(MAKE_DIRECTORY ${OUT}/engine/save)
  execute_process(COMMAND ${PROGRAM} --disc ${DISC} --frames 5400 --input ${SCRIPT} --save ${OUT}/engine/save
                          --engine-out ${OUT}/engine/engine.wav --engine-log ${OUT}/engine/engine.txt
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  file(STRINGS ${OUT}/engine/engine.txt start REGEX "^audio-start-field [0-9]+$")
  if(NOT rc EQUAL 0 OR NOT start MATCHES "([0-9]+)$")
    message(FATAL_ERROR "the engine run: exit ${rc}:\n${out}\n${err}")
  endif()
  set(start ${CMAKE_MATCH_1})
  foreach(w racing resumed)
    math(EXPR engineFrom "${${w}From} - ${start}")
    math(EXPR engineTo "${${w}To} - ${start}")
    level(${OUT}/engine/engine.wav ${engineFrom} ${engineTo} engine_${w})
  endforeach()
  math(EXPR back "${engine_resumed} - ${engine_racing}")
  message(STATUS "player's engine in tenths of a dBFS: racing ${engine_racing}, resumed ${engine_resumed}")
  if(back GREATER 10 OR back LESS -10)
    message(FATAL_ERROR "the player's engine after resume is ${back}/10 dB from before the pause (want within 1 dB)")
  endif()
  if(mix_paused LESS -400)
    message(FATAL_ERROR "no music through the pause: the paused mix is ${mix_paused}/10 dBFS")
  endif()
  return()
endif()

if(SESSION STREQUAL "quickrace")
  play(first 5400 --audio-out ${OUT}/first/mix.wav --engine-out ${OUT}/first/engine.wav
       --engine-log ${OUT}/first/engine.txt)
  expect_flow(first ${QUICKRACE_FLOW})
  expect_goldens(first title:field-000570.png setup:field-000810.png weekend:field-001020.png
                 countdown:field-001230.png race:field-002100.png pause:field-002370.png
                 results-first:field-003450.png results:field-003900.png)
  file(GLOB_RECURSE profile ${OUT}/save/*Profile0.db)
  if(NOT profile)
    message(FATAL_ERROR "no Profile0.db in ${OUT}/save")
  endif()
  # The race is heard: from the green flag (field 2050) to the flag, the
  # mix's level stays above a whisper in nine windows of ten.
  mix_windows(${OUT}/first/mix.wav lines)
  set(windows 0)
  set(quiet 0)
  foreach(l ${lines})
    string(REPLACE " " ";" f "${l}")
    list(GET f 0 t)
    list(GET f 2 rms)
    if(t GREATER_EQUAL 35 AND t LESS 60)
      math(EXPR windows "${windows} + 1")
      if(rms LESS 0.01)
        math(EXPR quiet "${quiet} + 1")
      endif()
    endif()
  endforeach()
  math(EXPR loud "${windows} - ${quiet}")
  math(EXPR need "${windows} * 9 / 10")
  if(windows EQUAL 0 OR loud LESS need)
    message(FATAL_ERROR "the race is near silent: ${quiet} of ${windows} windows below 0.01")
  endif()
  # The player's engine heard alone follows the revs it is sent and the
  # car's speed, from the green flag to the flag: its pitch within 3% of
  # rPM / 15 at the median and within 8% in nine windows of ten, rising
  # with the speed as the car gathers it (sound_check pitch).
  execute_process(COMMAND ${SOUNDCHECK} pitch ${OUT}/first/engine.wav ${OUT}/first/engine.txt
                  RESULT_VARIABLE rc OUTPUT_VARIABLE figures ERROR_VARIABLE why)
  message(STATUS "${figures}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the player's engine: ${why}")
  endif()
elseif(SESSION STREQUAL "menus")
  play(first 2200)
  # The HOME menu opens over the main menu and closes on b; opened again, a
  # at once goes back to the game (the menu opens on back to the game, and
  # no pointer is aimed).
  expect_flow(first "transition Interface_Group 7 -> 8" "transition Main Group 1 -> 2"
              "transition Main Group 2 -> 1" "transition Main Group 1 -> 2" "transition Main Group 2 -> 1")
  # The memory check of a first start (a new save), the four profiles (the
  # second chosen), the HOME menu over the main menu, the options' hint,
  # the credits with theirs, and the main menu after b from the series.
  expect_goldens(first memory:field-000630.png profiles:field-000750.png home:field-000870.png
                 options:field-001170.png credits:field-001380.png main:field-001740.png
                 again:field-001830.png)
  # After a the main menu goes on as it was.
  same(first/frames/field-001740.png first/frames/field-001950.png TRUE)
  file(GLOB_RECURSE profile ${OUT}/save/*Profile1.db)
  if(NOT profile)
    message(FATAL_ERROR "no Profile1.db in ${OUT}/save: profile 2 was not made")
  endif()
elseif(SESSION STREQUAL "options")
  play(first 1400)
  expect_flow(first "transition Interface_Group 7 -> 8")
  play(again 1400)
  # A second start: the memory check says the save is there and a loads it.
  expect_goldens(again memory:field-000630.png)
  # The options as the first run left them (legend) when they open again,
  # and not as they opened in the first run (veteran).
  same(first/frames/field-000930.png again/frames/field-000870.png TRUE)
  same(first/frames/field-000870.png again/frames/field-000870.png FALSE)
elseif(SESSION STREQUAL "championship")
  play(first 16000)
  # Four times the event runs to its flag, the post-race menu, and the
  # front end again.
  set(event "transition Race_Group 28 -> 29" "transition Race_Group 30 -> 26"
            "transition Interface_Group 11 -> 13" "transition Interface_Group 15 -> 8")
  expect_flow(first "transition Interface_Group 7 -> 8" ${event} ${event} ${event} ${event})
  # Each event's track shows the rival team's billboards: none is missing.
  if(err MATCHES "driver_billboards")
    message(FATAL_ERROR "championship: a billboard is missing:\n${err}")
  endif()
  # Each event's results show its own figures: the first event's best lap
  # before its leaderboard is built, the second event's leaderboard once the
  # post-race menu is up. Back from the second event: the series' events,
  # two won, the third chosen; back from the fourth: all four won and the
  # series complete; b then shows the series list on the Sprint Cup.
  expect_goldens(first results-one:field-002760.png results-two:field-006480.png
                 standings-two:field-007680.png standings:field-015120.png list:field-015390.png)
  # Leaving the series list ends the championship's mode: as many stops as
  # starts, the last in a field before the shut-down's (the database's stop).
  file(STRINGS ${OUT}/first/flow.txt starts REGEX "^[0-9]+ start Championship$")
  file(STRINGS ${OUT}/first/flow.txt stops REGEX "^[0-9]+ stop Championship$")
  file(STRINGS ${OUT}/first/flow.txt down REGEX "^[0-9]+ stop DB$")
  list(LENGTH starts nstarts)
  list(LENGTH stops nstops)
  string(REGEX MATCH "[0-9]+ stop Championship$" last "${stops}")
  string(REGEX MATCH "^[0-9]+" lastStop "${last}")
  string(REGEX MATCH "^[0-9]+" shutdown "${down}")
  if(nstarts EQUAL 0 OR NOT nstarts EQUAL nstops OR NOT lastStop OR NOT shutdown OR NOT lastStop LESS shutdown)
    message(FATAL_ERROR "championship: started ${nstarts} times, stopped ${nstops} ('${stops}'), "
                        "shut down at '${down}' (${OUT}/first/flow.txt)")
  endif()
  # The autosave after the last event kept the completed series and what it
  # unlocked: the second run's profiles show profile 1's three trophies, the
  # trophy check shows the first (a rival driver), the series list the
  # completed series, and the quick race set-up the rival's car and the
  # final event's track with no "(locked)".
  set(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/championship-again.txt)
  play(again 3000)
  expect_goldens(again profiles:field-000690.png trophy:field-000750.png series:field-001320.png
                 car:field-001860.png track:field-002130.png)
  # The profile saved after the trophy check keeps its three trophies, none
  # left to show again.
  foreach(check "3:select count(*) into \\x82 from 'RERT'"
                "0:select count(*) into \\x82 from 'RERT' where 'SMHS' = 0")
    string(REGEX MATCH "^([0-9]+):(.*)$" m "${check}")
    execute_process(COMMAND ${VDB} exec ${OUT}/save/home/Profile0.db "${CMAKE_MATCH_2}"
                    OUTPUT_VARIABLE got OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_VARIABLE why)
    if(NOT rc EQUAL 0 OR NOT got STREQUAL CMAKE_MATCH_1)
      message(FATAL_ERROR "championship: '${CMAKE_MATCH_2}' on the saved profile gave '${got}' ${why}, not ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # Profile 1's header turned to say the slot is empty (its exists flag,
  # byte 7, from 1 to 0) beside the completed series: the memory check names
  # the profile as damaged, and its image is kept aside byte for byte before
  # the slot is taken again as a new profile.
  set(home ${OUT}/save/home)
  file(READ ${home}/Profile0.hdr header HEX)
  string(SUBSTRING "${header}" 14 2 flag)
  if(NOT flag STREQUAL "01")
    message(FATAL_ERROR "championship: Profile0.hdr's exists flag is '${flag}', not 01")
  endif()
  string(SUBSTRING "${header}" 0 14 head)
  string(SUBSTRING "${header}" 16 -1 tail)
  string(REGEX REPLACE "(..)" "\\\\x\\1" bytes "${head}00${tail}")
  execute_process(COMMAND printf "${bytes}" OUTPUT_FILE ${OUT}/lying.hdr)
  file(COPY_FILE ${OUT}/lying.hdr ${home}/Profile0.hdr)
  file(SHA256 ${home}/Profile0.db progress)
  play(lying 3000)
  foreach(line "Profile 1: Error loading from system memory." "Profile0.db: kept as Profile0.db.damaged")
    string(FIND "${out}" "${line}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "lying header: '${line}' not printed:\n${out}")
    endif()
  endforeach()
  # The kept files are the image the series was saved in and the header found.
  file(SHA256 ${OUT}/lying.hdr lying)
  foreach(kept "Profile0.db.damaged:${progress}" "Profile0.hdr.damaged:${lying}")
    string(REPLACE ":" ";" kept "${kept}")
    list(GET kept 0 name)
    list(GET kept 1 want)
    set(have "missing")
    if(EXISTS ${home}/${name})
      file(SHA256 ${home}/${name} have)
    endif()
    if(NOT have STREQUAL want)
      message(FATAL_ERROR "lying header: ${home}/${name} is ${have}, not the file found (${want})")
    endif()
  endforeach()
  expect_goldens(lying lying:field-000630.png)
elseif(SESSION STREQUAL "taps")
  play(first 1600)
  # Every tap of the menus taken: the credits, then the set-up (reached
  # only when each Down and Up after the credits was), and the race loaded.
  expect_flow(first "transition Interface_Group 7 -> 8" "transition Interface_Group 8 -> 9"
              "transition Interface_Group 9 -> 10" "transition Interface_Group 10 -> 11")
  # The set-up after Left and Up (car 0, the marker on the players' row),
  # and the race weekend's start hint shown once a press is taken.
  expect_goldens(first setup:field-001050.png hint:field-001260.png)
  # The tap 1 s into the fly-through starts nothing; the one at field 1262,
  # after the hint, starts the race at once.
  file(STRINGS ${OUT}/first/flow.txt start REGEX "^[0-9]+ transition Interface_Group 10 -> 11$")
  string(REGEX MATCH "^[0-9]+" at "${start}")
  if(NOT at OR at LESS 1262 OR at GREATER 1265)
    message(FATAL_ERROR "taps: the race weekend's start at field '${at}', not at the tap of field 1262")
  endif()
elseif(SESSION STREQUAL "twoplayers" OR SESSION STREQUAL "fourplayers")
  play(first 5400)
  set(players 2)
  if(SESSION STREQUAL "fourplayers")
    set(players 4)
  endif()
  # The race runs to the flag and back to the front end.
  expect_flow(first "transition Interface_Group 7 -> 8" "transition Race_Group 28 -> 29"
              "transition Race_Group 29 -> 30" "transition Interface_Group 11 -> 13"
              "transition Interface_Group 15 -> 8")
  # The set-up with its players, then each player's viewport and HUD from
  # the countdown through the race to the flag, and the results with every
  # racer named and each player's row marked.
  if(SESSION STREQUAL "twoplayers")
    set(flag 003150)
  else()
    set(flag 003390)
  endif()
  expect_goldens(first setup:field-000840.png countdown:field-001230.png race:field-002100.png
                 flag:field-${flag}.png results:field-003900.png)
  if(SESSION STREQUAL "fourplayers")
    # Every player holding an item, each icon reading right in its
    # viewport (the right-hand ones drawn mirrored).
    expect_goldens(first items:field-001770.png)
  endif()
  if(SESSION STREQUAL "twoplayers")
    # Player 1 in car 11; player 2 passes over the locked car 12 to car 0.
    expect_results(first 2 "Gus Pemberton" "Rusty Calder")
  else()
    expect_results(first 4)
  endif()
elseif(SESSION STREQUAL "setupkept")
  play(first 6000)
  # A quick race quit from the pause menu, back to the front end, then the
  # championship's first event raced to its flag.
  expect_flow(first "transition Interface_Group 7 -> 8" "transition Race_Group 29 -> 31"
              "transition Race_Group 31 -> 32" "transition Interface_Group 15 -> 8"
              "transition Race_Group 28 -> 29" "transition Race_Group 29 -> 30")
  # The set-up left with car 3 and 5 laps, the same choices when it opens
  # again after the race, and the championship's event raced in car 3.
  expect_goldens(first left:field-000870.png back:field-002370.png champ:field-003600.png)
  expect_results(first 1 "Jody Pruitt")
elseif(SESSION STREQUAL "events" OR SESSION STREQUAL "events2p")
  # On a profile with the timed collection, the collection and the team
  # best lap unlocked, as the first series unlock them.
  profile_with("delete from 'VELU' where 'PTVE' = 4 or 'PTVE' = 6 or 'PTVE' = 8")
  play(first 26000)
  # Five events in a row, each run to its end, its post-race menu and back
  # to the main menu: a showdown, a timed collection, a collection, a team
  # best lap and a best lap.
  set(event "transition Race_Group 28 -> 29" "transition Race_Group 29 -> 30" "transition Race_Group 30 -> 26"
            "transition Race_Group 26 -> 32" "transition Interface_Group 15 -> 8")
  expect_flow(first "transition Interface_Group 7 -> 8" ${event} ${event} ${event} ${event} ${event})
  # Each event's fields: the showdown everyone; a team best lap each player
  # and their team-mate; the other events the players alone.
  set(players 1)
  if(SESSION STREQUAL "events2p")
    set(players 2)
  endif()
  math(EXPR team "2 * ${players}")
  string(REGEX MATCHALL "race results: [0-9]+ racers" fields "${out}")
  set(want "race results: 12 racers" "race results: ${players} racers" "race results: ${players} racers"
           "race results: ${team} racers" "race results: ${players} racers")
  if(NOT fields STREQUAL want)
    message(FATAL_ERROR "${SESSION}: fields '${fields}', want '${want}'")
  endif()
  # Each event's heads-up display in the race (the showdown's score clear of
  # the lap figures) and its results with every player's row marked (the
  # showdown's places with their scores, the leaderboards' stored rows
  # beside the players').
  set(races 2160 6360 13860 17400 21540)
  if(SESSION STREQUAL "events")
    set(shots 3960 11820 14820 19140 23400)
  else()
    set(shots 3960 11820 14940 19200 23430)
  endif()
  set(pairs)
  foreach(what showdown timed collection team bestlap)
    list(POP_FRONT shots at)
    list(POP_FRONT races race)
    foreach(shot "${what}-race:${race}" "${what}-results:${at}")
      string(REGEX MATCH "^(.*):([0-9]+)$" m "${shot}")
      string(LENGTH "${CMAKE_MATCH_2}" n)
      math(EXPR n "6 - ${n}")
      string(REPEAT "0" ${n} zeros)
      list(APPEND pairs "${CMAKE_MATCH_1}:field-${zeros}${CMAKE_MATCH_2}.png")
    endforeach()
  endforeach()
  expect_goldens(first ${pairs})
  expect_results(first ${players})
elseif(SESSION STREQUAL "reverse")
  # The race's reverse and the best lap's reverse unlocked in the saved
  # profile, as a series with a reverse round unlocks them.
  profile_with("delete from 'VELU' where 'PTVE' = 1 or 'PTVE' = 3")
  play(first 6000)
  if(out MATCHES "damaged")
    message(FATAL_ERROR "reverse: the edited profile was refused:\n${out}")
  endif()
  expect_flow(first "transition Interface_Group 7 -> 8" "transition Race_Group 28 -> 29"
              "transition Race_Group 29 -> 30" "transition Race_Group 30 -> 26" "transition Race_Group 26 -> 32"
              "transition Interface_Group 15 -> 8")
  # The set-up's reverse row turned on, the track raced the other way round
  # and its results.
  expect_goldens(first setup:field-000900.png race:field-002100.png results:field-004440.png)
  expect_results(first 1)
elseif(SESSION STREQUAL "onethentwo" OR SESSION STREQUAL "champthenthree" OR SESSION STREQUAL "twothenchamp")
  play(first 12000 --audio-out ${OUT}/first/mix.wav)
  # Two races in a row, each run to its flag and back to the front end.
  set(race "transition Race_Group 28 -> 29" "transition Race_Group 29 -> 30" "transition Interface_Group 15 -> 8")
  expect_flow(first "transition Interface_Group 7 -> 8" ${race} ${race})
  expect_no_pause(first)
  if(SESSION STREQUAL "onethentwo")
    # The one-player race's results held half a minute, heard throughout;
    # then the two-player race in split screen with both players marked.
    expect_heard_results(first)
    expect_goldens(first race:field-008100.png)
    expect_results(first 2)
  elseif(SESSION STREQUAL "champthenthree")
    expect_goldens(first race:field-006000.png)
    expect_results(first 3)
  else()
    # The championship's event after the two-player race: one viewport,
    # one car, one named row (player 1's); the quick race set-up after it
    # still shows 2 players.
    expect_goldens(first event:field-006000.png setup:field-008490.png)
    expect_results(first 1)
    string(REGEX MATCHALL "race results: [0-9]+ racers" counts "${out}")
    list(GET counts -1 last)
    if(NOT last STREQUAL "race results: 1 racers")
      message(FATAL_ERROR "twothenchamp: the championship's event printed '${last}', not one racer")
    endif()
  endif()
else()
  message(FATAL_ERROR "unknown session '${SESSION}'")
endif()
