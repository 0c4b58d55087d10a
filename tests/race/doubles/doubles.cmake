# The race-service doubles (one <name>_double.cpp each) and the pick of them
# a test program links: every double but those whose real library the program
# links (or whose neighbour it replaces with its own).
set(race_doubles physics ai items renderobj camera particles sound gamesound frontend flow
    events zonerender aievents cars
    physworld linequery ailine lltrack trackstate optics lloptics
    renderhooks speedfx motblur carobj)

# race_doubles_except(<var> <double>...): the race doubles, in their link
# order, less the ones named, into <var> (names; prefix racedouble_ for the
# libraries).
function(race_doubles_except var)
  set(kept ${race_doubles})
  foreach(d ${ARGN})
    if(NOT d IN_LIST race_doubles)
      message(FATAL_ERROR "race_doubles_except: no race double named ${d}")
    endif()
  endforeach()
  list(REMOVE_ITEM kept ${ARGN})
  set(${var} ${kept} PARENT_SCOPE)
endfunction()
