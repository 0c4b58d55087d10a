# A disc error mid-race in CTest: faults_discerror plays race.txt on the built
# disc, the autopilot driving, and the drive stops reading 300 frames into
# the race for 120 fields. The error screen must hold the game for those
# fields and show the disc-error screen (the golden image;
# TORVIK_UPDATE_GOLDEN=1 rewrites it); after it the race must go on to the
# flag, the results and the front end.
# Arguments: PROGRAM, SCRIPT, GOLDEN (folder), OUT (work folder).
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/save)
execute_process(COMMAND ${PROGRAM} --drive --frames 5200 --input ${SCRIPT} --save ${OUT}/save --error-at 1300
                        --error-fields 120 --shot ${OUT}/discerror.png --trace-flow ${OUT}/flow.txt
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the run failed (${rc}):\n${out}\n${err}")
endif()
if(NOT out MATCHES "error-screen-fields 120\n")
  message(FATAL_ERROR "the error screen did not hold for the error's 120 fields:\n${out}")
endif()
if(NOT out MATCHES "game-time before ([0-9]+) after ([0-9]+) end ([0-9]+)\n")
  message(FATAL_ERROR "no game clock figures:\n${out}")
endif()
set(before ${CMAKE_MATCH_1})
set(after ${CMAKE_MATCH_2})
set(end ${CMAKE_MATCH_3})
# The game clock runs from the processor's time base, which the error screen
# does not stop: the first frame after it takes the error's time (2 s) in
# one step, no more; then the race goes on to the flag (more game time).
math(EXPR step "${after} - ${before}")
if(step LESS 1 OR step GREATER 2100)
  message(FATAL_ERROR "the game clock moved ${step} ms over the error (${before} -> ${after})")
endif()
math(EXPR rest "${end} - ${after}")
if(rest LESS 10000)
  message(FATAL_ERROR "the game clock moved only ${rest} ms after the error (${after} -> ${end})")
endif()
if(NOT out MATCHES "interface-stage 8\n")
  message(FATAL_ERROR "the run did not end in the front end:\n${out}")
endif()
# In order: the green flag, the error and its end while racing, the flag,
# the results, the front end again.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/flow_order.cmake)
file(READ ${OUT}/flow.txt flow)
flow_in_order("${flow}" "${OUT}/flow.txt" "transition Race_Group 28 -> 29" "disc error injected" "disc error cleared"
          "transition Race_Group 29 -> 30" "transition Interface_Group 11 -> 13"
          "transition Interface_Group 15 -> 8")
if("$ENV{TORVIK_UPDATE_GOLDEN}" STREQUAL "1")
  file(COPY_FILE ${OUT}/discerror.png ${GOLDEN}/discerror.png)
endif()
file(SHA256 ${OUT}/discerror.png a)
file(SHA256 ${GOLDEN}/discerror.png b)
if(NOT a STREQUAL b)
  message(FATAL_ERROR "the error screen ${OUT}/discerror.png differs from ${GOLDEN}/discerror.png")
endif()
