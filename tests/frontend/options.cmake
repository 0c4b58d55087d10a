# The options saved and seen again: frontend_session plays options.txt on
# the built disc (the difficulty turned to legend, then back to the main
# menu, which saves the profile), then again on the same save folder,
# stopping once the options screen shows; it must show them as the first
# run left them (the two frames equal).
# Arguments: PROGRAM, SCRIPT, OUT (work folder).
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/save ${OUT}/first ${OUT}/again)
foreach(run first:1020 again:880)
  string(REPLACE ":" ";" pair ${run})
  list(GET pair 0 name)
  list(GET pair 1 frames)
  execute_process(COMMAND ${PROGRAM} --frames ${frames} --input ${SCRIPT} --save ${OUT}/save
                          --frames-out ${OUT}/${name} --every 30
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${name} run failed (${rc}):\n${out}\n${err}")
  endif()
endforeach()
# The first run's options after the change, the second run's as opened.
file(SHA256 ${OUT}/first/field-000930.png a)
file(SHA256 ${OUT}/again/field-000870.png b)
if(NOT a STREQUAL b)
  message(FATAL_ERROR "the options as reopened (${OUT}/again/field-000870.png) differ from those left "
                      "(${OUT}/first/field-000930.png)")
endif()
# And the change showed: the options before it differ.
file(SHA256 ${OUT}/first/field-000870.png c)
if(a STREQUAL c)
  message(FATAL_ERROR "the difficulty change did not show (${OUT}/first)")
endif()
