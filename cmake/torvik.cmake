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
# One GoogleTest executable, registered with CTest suite by suite. THREADED
# suites stress threads of their own: they carry the label "threaded" and the
# target threaded_tests builds them, so `cmake --build --preset tsan --target
# threaded_tests && ctest --preset tsan -L threaded` runs them alone.
if(NOT TARGET threaded_tests)
  add_custom_target(threaded_tests)
endif()
# Test files that define a helper of the same name as another file of their
# executable, or that g++ warns about wrongly once inlined beside the others
# (hbm_test.cpp: stringop-overflow), compile alone. A new clash in a unity
# batch ("redefinition of", "is ambiguous") is mended by renaming the helper
# or by adding its file here.
set(TORVIK_UNITY_ALONE
  tests/anim/charmot_test.cpp tests/anim/golden_test.cpp
  tests/cars/carphysics_test.cpp
  tests/gamephysics/contact_support.cpp
  tests/gx/differential_test.cpp tests/gx/rect2d_test.cpp tests/gx/vertex_test.cpp
  tests/hud/neighbours_double.cpp tests/hud/prim2d_double.cpp
  tests/interface/neighbours.cpp
  tests/kyt/clip_test.cpp
  tests/lliface/hbm_test.cpp
  tests/maths/vector_test.cpp tests/maths/viewport_test.cpp
  tests/raceevents/bestlap_test.cpp
  tests/resource/async_test.cpp
  tests/snd/codec_test.cpp tests/snd/compat_test.cpp tests/snd/eventstream_test.cpp)
# Executables whose files share too many helper names to batch.
set(TORVIK_UNITY_OFF physics_test resource_tests snd_event_tests vdb_tests vdbq_tests)
# Executables none of whose rows starts a thread (no disc, stream, sound or
# window thread, none of their own): with TORVIK_THREAD_ROWS_ONLY they are
# neither built nor run, as ThreadSanitizer has nothing to watch in them. An
# executable not listed here is run under it.
set(TORVIK_NO_THREADS
  assert_tests gameflow_newdelete_tests hud_tests mkhud_tests kyt_rand_tests kyt_tests maths_tests
  mkobjects_tests model_tests physics_test qkarchive_test qkmesh_test render_tests texture_tests tool_tests
  mktrack_cli_tests track_collision_tests vdb_tests vdbq_tests vdbimg_tests vdbstmt_tests)
function(torvik_test name)
  cmake_parse_arguments(A "THREADED" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  if(TORVIK_THREAD_ROWS_ONLY AND name IN_LIST TORVIK_NO_THREADS)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  # Most of a test file's compile time is GoogleTest's headers: compile the
  # sources a few at a time in one unit so those headers are read once per batch.
  # Support files borrowed from another folder are shared by several
  # executables and hold helpers of the same names as theirs: they compile
  # alone. Fixtures in anonymous namespaces are fine in one unit.
  if(TORVIK_TEST_UNITY AND NOT name IN_LIST TORVIK_UNITY_OFF)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TORVIK_TEST_UNITY_BATCH})
    foreach(src ${A_SOURCES})
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
      cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR ${src} NORMALIZE here)
      cmake_path(RELATIVE_PATH src BASE_DIRECTORY ${CMAKE_SOURCE_DIR} OUTPUT_VARIABLE rel)
      if(NOT here OR rel IN_LIST TORVIK_UNITY_ALONE)
        set_source_files_properties(${src} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  set(labels "")
  if(A_THREADED)
    set(labels threaded)
    add_dependencies(threaded_tests ${name})
  endif()
  torvik_gtest_rows(${name} "${labels}")
endfunction()

# torvik_gtest_rows(TARGET LABELS)
# Registers a GoogleTest executable with CTest, one row per test suite named
# TARGET:Suite (its tests run in one process; a failure names the test in the
# row's output). The rows are listed when the executable is linked.
set(TORVIK_GTEST_ROWS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_rows.cmake)
function(torvik_gtest_rows name labels)
  set(rows ${CMAKE_CURRENT_BINARY_DIR}/${name}_rows.cmake)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${name}> -D NAME=${name} -D OUT=${rows}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D LABELS=${labels} -P ${TORVIK_GTEST_ROWS_SCRIPT}
    BYPRODUCTS ${rows} VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  file(WRITE ${include} "if(EXISTS \"${rows}\")\n  include(\"${rows}\")\nelse()\n  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
