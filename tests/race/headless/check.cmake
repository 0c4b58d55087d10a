# Runs race_headless and checks a whole race from its output and record log.
#   cmake -DRUN=<oval|road1|road12|badargs> -DPROGRAM=... -DDISC=... -DOUT=<prefix> -P check.cmake
# Log lines: "<tick> <type> <fields>"; type 7 is a flag (flag 0 green,
# 3 checkered), type 8 a line crossing ("car C lap L ...").

function(race name)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --disc ${DISC} --log ${OUT}_${name}.log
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

# What every completed race shows: the post-race menu, every racer at the
# flag, nobody off the road or NaN.
function(check_finished name racers)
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
  # A car off the ground for half a second has left the road.
  if(off GREATER 30)
    message(FATAL_ERROR "${name}: a car left the road for ${off} ticks:\n${out}")
  endif()
  # The order: finishers first, by finish time.
  string(REGEX MATCHALL "\n[0-9]+ [0-9]+ [^ ]+ [^ ]+ [0-9]+ [^ ]+" rows "${out}")
  set(last -1)
  foreach(row ${rows})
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

if(RUN STREQUAL "badargs")
  # Each bad command line: a message and exit 1.
  foreach(args "--track;0" "--track;12;--cars;6;--laps;3;--seed;1" "--track;0;--cars;0;--laps;3;--seed;1"
          "--track;0;--cars;13;--laps;3;--seed;1" "--track;0;--cars;6;--laps;x;--seed;1"
          "--track;0;--cars;6;--laps;3;--seed;-1" "--track;0;--cars;6;--laps;3;--seed;1;--what;1"
          "--track;0;--cars;6;--laps;3;--seed;1;--tick-limit;0"
          "--track;0;--cars;6;--laps;3;--seed;1;--disc;${OUT}_missing"
          "--track;0;--cars;6;--laps;3;--seed;1;--log;${OUT}_missing/x.log")
    execute_process(COMMAND ${PROGRAM} ${args} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
    if(NOT rc EQUAL 1 OR e STREQUAL "")
      message(FATAL_ERROR "'${args}': exit ${rc}, message '${e}'")
    endif()
  endforeach()
  # A race stopped short of the post-race menu fails too.
  execute_process(COMMAND ${PROGRAM} --track 0 --cars 2 --laps 1 --seed 1 --disc ${DISC} --tick-limit 100
                  RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e)
  if(NOT rc EQUAL 1 OR NOT e MATCHES "post-race menu in 100 frames" OR NOT o MATCHES "post-race-menu no")
    message(FATAL_ERROR "a race cut short: exit ${rc}, '${e}'\n${o}")
  endif()
elseif(RUN STREQUAL "oval")
  race(seed1 --track 0 --cars 6 --laps 3 --seed 1)
  set(first "${out}")
  check_finished(seed1 6)
  field("${out}" fly-through-frames fly)
  field("${out}" countdown countdown)
  field("${out}" results-opened results)
  if(fly GREATER 1)
    message(FATAL_ERROR "the fly-through ran ${fly} frames without curves")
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
  # The same seed gives the same race, another seed another.
  race(again --track 0 --cars 6 --laps 3 --seed 1)
  race(seed2 --track 0 --cars 6 --laps 3 --seed 2)
  file(SHA256 ${OUT}_seed1.log a)
  file(SHA256 ${OUT}_again.log b)
  file(SHA256 ${OUT}_seed2.log c)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "seed 1 twice gave different logs")
  endif()
  if(a STREQUAL c)
    message(FATAL_ERROR "seeds 1 and 2 gave the same log")
  endif()
elseif(RUN STREQUAL "road1")
  # The road course with most corners (6, first of the three with six).
  race(road1 --track 6 --cars 1 --laps 3 --seed 1)
  check_finished(road1 1)
elseif(RUN STREQUAL "road12")
  race(road12 --track 6 --cars 12 --laps 3 --seed 1)
  check_finished(road12 12)
else()
  message(FATAL_ERROR "unknown RUN ${RUN}")
endif()
