# The AI core over the pace-line harness: the race doubles less the AI's own
# (ai, ailine, aievents, airespect), the maneuver layer's recording double.
set(ai_dir ${CMAKE_SOURCE_DIR}/tests/ai)
race_doubles_except(ai_test_doubles ai ailine aievents)
list(TRANSFORM ai_test_doubles PREPEND racedouble_)
add_library(aimaneuverdouble STATIC ${ai_dir}/maneuver_double.cpp)
target_link_libraries(aimaneuverdouble PUBLIC racedouble_log ai)
target_include_directories(aimaneuverdouble PUBLIC ${ai_dir} ${CMAKE_SOURCE_DIR}/tests/race/doubles)
set(ai_group)
foreach(t aimaneuverdouble ai racemonharness ${ai_test_doubles} racedouble_log racemon track racecore cars game hud lliface racerender racedouble_hudfonts
        entities gameanim renderobj raceevents racerules gamephysics mkmodellib mktexlib llgfx llmaths)
  list(APPEND ai_group $<TARGET_FILE:${t}>)
endforeach()
torvik_test(ai_tests
  SOURCES ${ai_dir}/ai_support.cpp ${ai_dir}/ai_test.cpp ${ai_dir}/state_test.cpp ${ai_dir}/line_test.cpp ${ai_dir}/motion_test.cpp
          ${ai_dir}/support_test.cpp
  LIBS aimaneuverdouble ai racemonharness ${ai_test_doubles} game llgfx -Wl,--start-group ${ai_group} -Wl,--end-group)
target_include_directories(ai_tests PRIVATE ${ai_dir} ${CMAKE_SOURCE_DIR}/tests/race/doubles ${CMAKE_SOURCE_DIR}/tests/racemon)
add_dependencies(ai_tests disc)
target_compile_definitions(ai_tests PRIVATE GAME_DISC_DIR="${CMAKE_BINARY_DIR}/disc" DATA_DIR="${CMAKE_SOURCE_DIR}/data"
                                            AI_TEST_MANEUVER_DOUBLE)

# The maneuver layer over the same harness with the real core.
set(aimaneuver_group)
foreach(t aimaneuver ai racemonharness ${ai_test_doubles} racedouble_log racemon track racecore cars game hud lliface racerender racedouble_hudfonts
        entities gameanim renderobj raceevents racerules gamephysics mkmodellib mktexlib llgfx llmaths)
  list(APPEND aimaneuver_group $<TARGET_FILE:${t}>)
endforeach()
torvik_test(aimaneuver_tests
  SOURCES ${ai_dir}/ai_support.cpp ${ai_dir}/maneuver_test.cpp
  LIBS aimaneuver ai racemonharness ${ai_test_doubles} game llgfx -Wl,--start-group ${aimaneuver_group} -Wl,--end-group)
target_include_directories(aimaneuver_tests PRIVATE ${ai_dir} ${CMAKE_SOURCE_DIR}/tests/race/doubles
                                                    ${CMAKE_SOURCE_DIR}/tests/racemon)
add_dependencies(aimaneuver_tests disc)
target_compile_definitions(aimaneuver_tests PRIVATE GAME_DISC_DIR="${CMAKE_BINARY_DIR}/disc" DATA_DIR="${CMAKE_SOURCE_DIR}/data")
