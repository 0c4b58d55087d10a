# Runs the interface flow walk twice; both runs must pass and record the same
# frames.
file(MAKE_DIRECTORY ${OUT})
foreach(run 1 2)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env INTERFACE_FLOW_FRAMES=${OUT}/frames${run}.txt ${PROGRAM}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run ${run} failed (${rc}):\n${out}")
  endif()
endforeach()
file(READ ${OUT}/frames1.txt first)
file(READ ${OUT}/frames2.txt second)
if(first STREQUAL "")
  message(FATAL_ERROR "no frames recorded")
endif()
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the two runs' frames differ: ${OUT}/frames1.txt ${OUT}/frames2.txt")
endif()
