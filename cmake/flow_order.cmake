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
