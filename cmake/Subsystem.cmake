# brevicanto_subsystem(<name> [LINKS <targets>...])
# One static library per subsystem folder, made of every .cpp in the folder
# (main.cpp excluded). Adding a class means adding its files: no CMake edit.
function(brevicanto_subsystem name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/*.qrc")
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(compiled)
    add_library(${name} STATIC ${sources})
    # Ninja reruns moc only for files it moc'ed before, so a header added to
    # an existing build (a rebase, a new class) would never get its moc code.
    # When the folder's file list changes, drop the stamp so moc runs again.
    set(list_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt")
    set(previous "")
    if(EXISTS "${list_file}")
      file(READ "${list_file}" previous)
    endif()
    if(NOT previous STREQUAL "${sources}")
      file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp")
      file(WRITE "${list_file}" "${sources}")
    endif()
    target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC brevicanto_options ${ARG_LINKS})
    set_target_properties(${name} PROPERTIES UNITY_BUILD ${BREVICANTO_UNITY})
    if(BREVICANTO_UNITY)
      # In a batch every file but the first reads like a header to GCC, which then
      # warns of each class that holds a type from its own file's anonymous namespace.
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
  else()
    # A subsystem with no code yet still links its layers for those above it.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE brevicanto_options ${ARG_LINKS})
  endif()
endfunction()

# brevicanto_test_folder(<subsystem target> [LINKS <targets>...])
# Every Test*.cpp in the calling folder becomes one QtTest executable and one ctest test.
function(brevicanto_test_folder subsystem)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Test*.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  foreach(test_source ${tests})
    get_filename_component(test_name "${test_source}" NAME_WE)
    add_executable(${test_name} ${test_source} ${helpers})
    target_link_libraries(${test_name} PRIVATE ${subsystem} test_support Qt6::Test Qt6::DBus ${ARG_LINKS})
    add_test(NAME ${folder}.${test_name} COMMAND ${test_name})
    # Two engine threads: ctest runs tests side by side, and an engine that
    # takes every core on a machine already busy spins its threads while the
    # live tests' audio queues overflow. The tests' models are tiny.
    # QtTest's own watchdog stops a test function after 5 minutes: as long as
    # the whole test may take, so a function slowed by a busy machine fails on
    # ctest's bound, not before it.
    set_tests_properties(${folder}.${test_name} PROPERTIES LABELS ${folder} TIMEOUT 600
      ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=600000;QT_QPA_PLATFORM=offscreen;GGML_NO_BACKTRACE=1;BREVICANTO_ENGINE_THREADS=2;BREVICANTO_SOURCE_DIR=${PROJECT_SOURCE_DIR};BREVICANTO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
  endforeach()
endfunction()
