# The quick race session in CTest: frontend_session plays quickrace.txt on
# the built disc with the autopilot on the player's controller (--drive),
# recording the controllers, then plays the recording alone. Each run
# must go from the title through the memory check, the profile and the quick
# race set-up into the race, pause and resume it, race to the flag, show the
# results and the post-race menu and reach the front end again before the
# --frames guard; the save folder must hold
# profile 0's database; the title and set-up frames must match the golden
# images (TORVIK_UPDATE_GOLDEN=1 rewrites them) and the replay must give
# the recording run's frames and flow trace.
# Arguments: PROGRAM, SCRIPT, GOLDEN (folder), OUT (work folder).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/flow_order.cmake)
file(REMOVE_RECURSE ${OUT})
set(frames 4800)
# The replay is compared with the recording run on every 150th field.
set(every 150)
# The frames the goldens keep: the title before the first press, the set-up
# before the race starts. A picture carries the fields drawn before it, so
# they come from a third run that keeps every 30th field up to the set-up.
set(shots title:field-000570.png setup:field-000810.png)
foreach(run 1 2)
  set(dir ${OUT}/run${run})
  file(MAKE_DIRECTORY ${dir}/save ${dir}/frames)
  if(run EQUAL 1)
    set(how --drive --input ${SCRIPT} --input-record ${OUT}/recorded.txt)
  else()
    set(how --input ${OUT}/recorded.txt)
  endif()
  execute_process(COMMAND ${PROGRAM} ${how} --frames ${frames} --save ${dir}/save
                          --frames-out ${dir}/frames --every ${every} --trace-flow ${dir}/flow.txt
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run ${run} failed (${rc}):\n${out}\n${err}")
  endif()
  if(NOT out MATCHES "interface-stage 8\n")
    message(FATAL_ERROR "run ${run} did not end in the front end:\n${out}")
  endif()
  file(READ ${dir}/flow.txt flow)
  flow_in_order("${flow}" "run ${run}: ${dir}/flow.txt" ${QUICKRACE_FLOW})
  file(GLOB_RECURSE profile ${dir}/save/*Profile0.db)
  if(NOT profile)
    message(FATAL_ERROR "run ${run}: no Profile0.db in ${dir}/save")
  endif()
endforeach()
# The replay walks the recording run's flow and shows its frames.
file(READ ${OUT}/run1/flow.txt a)
file(READ ${OUT}/run2/flow.txt b)
if(NOT a STREQUAL b)
  message(FATAL_ERROR "the replay's flow trace differs from the recording run's (${OUT}/run*/flow.txt)")
endif()
file(GLOB pictures RELATIVE ${OUT}/run1/frames ${OUT}/run1/frames/*.png)
list(LENGTH pictures count)
math(EXPR least "${frames} / ${every} / 2")
if(count LESS least)
  message(FATAL_ERROR "only ${count} frames written")
endif()
foreach(p ${pictures})
  file(SHA256 ${OUT}/run1/frames/${p} a)
  if(NOT EXISTS ${OUT}/run2/frames/${p})
    message(FATAL_ERROR "the replay lacks ${p}")
  endif()
  file(SHA256 ${OUT}/run2/frames/${p} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "the replay differs at ${p}")
  endif()
endforeach()
# The goldens.
file(MAKE_DIRECTORY ${OUT}/golden/save ${OUT}/golden/frames)
execute_process(COMMAND ${PROGRAM} --drive --input ${SCRIPT} --frames 840 --save ${OUT}/golden/save
                        --frames-out ${OUT}/golden/frames --every 30
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the run to the set-up failed (${rc}):\n${out}\n${err}")
endif()
foreach(shot ${shots})
  string(REPLACE ":" ";" pair ${shot})
  list(GET pair 0 name)
  list(GET pair 1 picture)
  if("$ENV{TORVIK_UPDATE_GOLDEN}" STREQUAL "1")
    file(COPY_FILE ${OUT}/golden/frames/${picture} ${GOLDEN}/${name}.png)
  endif()
  file(SHA256 ${OUT}/golden/frames/${picture} a)
  file(SHA256 ${GOLDEN}/${name}.png b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${name}: ${OUT}/golden/frames/${picture} differs from ${GOLDEN}/${name}.png")
  endif()
endforeach()
