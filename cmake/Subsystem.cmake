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
# Every Test*.cpp in the calling folder is one QtTest class (registered with
# BREVICANTO_TEST_MAIN, support/TestMain.h) and one ctest test,
# <folder>.<TestClass>, which runs that class alone in a process of its own.
# An engineer's build links each class into an executable named after it, so
# that an edit rebuilds one test. The batched build (BREVICANTO_UNITY) links a
# folder's classes into one executable, <folder>_tests, compiled as one file
# like the libraries: names private to a test file must then be unique in
# its folder. Either way the variable named after a class holds the target that
# has it, for the folder's own settings: target_compile_definitions(${TestFoo} ...).
# The classes named after OWN_SERVICES run inside test services of their own
# (scripts/with-test-services), not the suite's shared ones: tests that load a
# sound server so hard that it can misbehave afterwards for every client.
function(brevicanto_test_folder subsystem)
  cmake_parse_arguments(ARG "" "" "LINKS;OWN_SERVICES" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/Test*.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  get_filename_component(folder "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
  if(BREVICANTO_UNITY)
    set(target ${folder}_tests)
    add_executable(${target} ${tests} ${helpers})
    brevicanto_test_executable(${target} ${subsystem} ${ARG_LINKS})
  endif()
  foreach(test_source ${tests})
    get_filename_component(test_name "${test_source}" NAME_WE)
    if(NOT BREVICANTO_UNITY)
      set(target ${test_name})
      add_executable(${target} ${test_source} ${helpers})
      brevicanto_test_executable(${target} ${subsystem} ${ARG_LINKS})
    endif()
    brevicanto_test_command(command ${target} ${test_name})
    if(test_name IN_LIST ARG_OWN_SERVICES)
      set(command "${PROJECT_SOURCE_DIR}/scripts/with-test-services" ${command})
      set_property(GLOBAL PROPERTY BREVICANTO_OWN_SERVICES_${folder}.${test_name} TRUE)
    endif()
    add_test(NAME ${folder}.${test_name} COMMAND ${command})
    set(${test_name} ${target} PARENT_SCOPE)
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

# brevicanto_test_on_pipewire(<folder> <TestClass>...)
# Registers each named test of the folder a second time, <folder>.<TestClass>.pipewire,
# run against PipeWire's PulseAudio server of the test services instead of
# PulseAudio. Each server's devices are locked apart: the two copies run side by side.
function(brevicanto_test_on_pipewire folder)
  foreach(test_name ${ARGN})
    if(BREVICANTO_UNITY)
      brevicanto_test_command(command ${folder}_tests ${test_name})
    else()
      brevicanto_test_command(command ${test_name} ${test_name})
    endif()
    # A test on services of its own shares no server: nothing to lock.
    set(lock pipewire)
    get_property(own GLOBAL PROPERTY BREVICANTO_OWN_SERVICES_${folder}.${test_name})
    if(own)
      set(command "${PROJECT_SOURCE_DIR}/scripts/with-test-services" ${command})
      set(lock "")
    endif()
    get_test_property(${folder}.${test_name} ENVIRONMENT environment)
    get_test_property(${folder}.${test_name} TIMEOUT timeout)
    add_test(NAME ${folder}.${test_name}.pipewire COMMAND ${command})
    set_tests_properties(${folder}.${test_name}.pipewire PROPERTIES LABELS "${folder};pipewire" TIMEOUT ${timeout}
      RESOURCE_LOCK "${lock}" ENVIRONMENT "${environment};BREVICANTO_SOUND_SERVER=pipewire")
  endforeach()
endfunction()

# The command that runs one test class: the batched executable is told which.
function(brevicanto_test_command out target test_name)
  if(BREVICANTO_UNITY)
    set(${out} "$<TARGET_FILE:${target}>" ${test_name} PARENT_SCOPE)
  else()
    set(${out} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()

# The libraries and settings every test executable has.
function(brevicanto_test_executable target subsystem)
  target_link_libraries(${target} PRIVATE ${subsystem} test_main test_support Qt6::Test Qt6::DBus ${ARGN})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${BREVICANTO_UNITY})
  if(BREVICANTO_UNITY)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
