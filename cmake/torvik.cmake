# Helpers shared by every area's CMakeLists.

# torvik_library(NAME [DIRS dir...] [EXCLUDE dir...] [FILES file...] [LIBS lib...] [INCLUDES dir...])
# A static library made of every .cpp/.c under the given folders (relative to
# the calling CMakeLists), less those under EXCLUDE (folders or single files
# that belong to a target of their own), plus the listed FILES. New files are picked up on
# the next configure.
function(torvik_library name)
  cmake_parse_arguments(A "" "" "DIRS;EXCLUDE;FILES;LIBS;INCLUDES;PUBLIC_INCLUDES" ${ARGN})
  set(srcs)
  foreach(d ${A_DIRS})
    file(GLOB_RECURSE s CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  foreach(d ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${d}(/|$)")
  endforeach()
  foreach(f ${A_FILES})
    list(APPEND srcs ${CMAKE_CURRENT_SOURCE_DIR}/${f})
  endforeach()
  if(NOT srcs)
    # Folders not written yet: keep the target so dependants still link.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  foreach(i ${A_PUBLIC_INCLUDES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/${i})
  endforeach()
  foreach(i ${A_INCLUDES})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${i})
  endforeach()
endfunction()

# torvik_test(NAME [THREADED] SOURCES src... [LIBS lib...])
# One GoogleTest executable, registered with CTest test by test. THREADED
# suites run threads of their own: they carry the label "threaded" and the
# target threaded_tests builds them, for the ThreadSanitizer run.
if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()
function(torvik_test name)
  cmake_parse_arguments(A "THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(A_THREADED)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600 LABELS threaded)
    add_dependencies(threaded_tests ${name})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
