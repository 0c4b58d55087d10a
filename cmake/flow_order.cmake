# flow_in_order(<flow text> <what to name on failure> <line>...): the flow
# trace holds these lines in this order, other lines between them allowed.
function(flow_in_order flow where)
  set(rest "${flow}")
  foreach(line ${ARGN})
    string(FIND "${rest}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the flow lacks, in its order, '${line}' (${where})")
    endif()
    string(LENGTH "${line}\n" n)
    math(EXPR at "${at} + ${n}")
    string(SUBSTRING "${rest}" ${at} -1 rest)
  endforeach()
endfunction()

# A quick race played from the title: the set-up, loading in game, the race
# weekend, in game as the fly-through ends, the green flag, pause and resume,
# the flag, the post-race menu over the results, quit, the front-end loading
# screens, the front end.
set(QUICKRACE_FLOW "transition Interface_Group 7 -> 8" "transition Interface_Group 8 -> 9"
    "transition Interface_Group 9 -> 10" "transition Interface_Group 10 -> 11"
    "transition Race_Group 28 -> 29" "transition Interface_Group 11 -> 12"
    "transition Race_Group 31 -> 33" "transition Interface_Group 12 -> 11"
    "transition Race_Group 29 -> 30" "transition Race_Group 30 -> 26"
    "transition Interface_Group 11 -> 13" "transition Race_Group 26 -> 32"
    "transition Interface_Group 13 -> 14" "transition Interface_Group 15 -> 8")
