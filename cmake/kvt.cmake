include(${CMAKE_CURRENT_LIST_DIR}/unity.cmake)

# Headers that most translation units read, parsed once per build instead of
# once per file: each group is precompiled in one small target that every
# module, test program or benchmark made by the functions below reuses, so a
# new module gets them without an edit. Only standard, test-framework and
# platform base headers that stay put belong here; a project header that
# changes often would rebuild everything.
set(KVT_PCH_MODULE_HEADERS
  <algorithm> <atomic> <cmath> <cstdint> <cstdio> <cstdlib> <cstring> <functional> <map>
  <memory> <mutex> <optional> <set> <string> <string_view> <unordered_map> <vector>
  <platform/base/value.h> <platform/base/error.h>)
set(KVT_PCH_TEST_HEADERS ${KVT_PCH_MODULE_HEADERS} <gtest/gtest.h> <filesystem> <fstream> <thread>)

# kvt_pch(<target> <group>): <target> reuses the group's precompiled headers.
# The group's target has only the flags every target of the build has, so
# the compiler accepts its headers for all of them (-Winvalid-pch says if not).
function(kvt_pch target group)
  if(NOT KVT_PCH)
    return()
  endif()
  set(owner kvt_pch_${group})
  if(NOT TARGET ${owner})
    set(anchor ${CMAKE_BINARY_DIR}/kvt_pch/${group}.cc)
    if(NOT EXISTS ${anchor})
      file(WRITE ${anchor} "// Carries the ${group} group's precompiled headers.\n")
    endif()
    add_library(${owner} OBJECT ${anchor})
    target_include_directories(${owner} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${owner} PRIVATE Threads::Threads)
    if(group STREQUAL "tests")
      target_link_libraries(${owner} PRIVATE GTest::gtest)
      kvt_test_code(${owner})
      target_precompile_headers(${owner} PRIVATE ${KVT_PCH_TEST_HEADERS})
    else()
      target_precompile_headers(${owner} PRIVATE ${KVT_PCH_MODULE_HEADERS})
    endif()
  endif()
  target_precompile_headers(${target} REUSE_FROM ${owner})
endfunction()

# kvt_module(<target> [DEPS <libs>...] [INCLUDES <dirs>...])
# A static library made of every .cc file below the calling folder.
function(kvt_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  list(JOIN ARG_DEPS " " deps)
  set_property(GLOBAL APPEND PROPERTY KVT_LAYERING_LINES "module ${target} ${dir} ${deps}")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
    kvt_pch(${target} modules)
    kvt_unity(${target} ${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# kvt_test_code(<target>): <target> is test code, optimised for debugging
# (-Og) where the build type asks for more. Its checks' code is most of what
# an optimised build compiles and none of what it measures: -Og compiles it
# in about 60 % of -O2's CPU time and keeps the warnings that need the
# optimiser's analysis (-Wmaybe-uninitialized), while the libraries under
# test stay at the build type's level.
function(kvt_test_code target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og>)
endfunction()

# kvt_tests(<module-target> [ISOLATED] [DEPS <libs>...])
# One GoogleTest executable of every *_test.cc in the calling folder,
# registered with CTest and labelled by module: each test on its own, or
# with KVT_TEST_PER_PROGRAM the whole program as one test, except for
# ISOLATED programs, whose tests need a process each.
function(kvt_tests module)
  cmake_parse_arguments(ARG "ISOLATED" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(NOT sources OR NOT TARGET ${module})
    return()
  endif()
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY KVT_LAYERING_LINES "tests ${dir} ${module}")
  set(exe ${module}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${module} ${ARG_DEPS} kvt_testkit GTest::gtest_main GTest::gmock)
  kvt_test_code(${exe})
  kvt_pch(${exe} tests)
  kvt_unity(${exe} ${module})
  if(KVT_TEST_PER_PROGRAM AND NOT ARG_ISOLATED)
    add_test(NAME ${exe} COMMAND ${exe} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
    set_tests_properties(${exe} PROPERTIES
      LABELS ${module} ENVIRONMENT "KVT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  else()
    # Listing a sanitized program's tests takes seconds on a busy machine
    # (5 by default).
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      PROPERTIES LABELS ${module} ENVIRONMENT "KVT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

# kvt_bench(<name> <source> [DEPS <libs>...])
function(kvt_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  kvt_pch(${name} modules)
endfunction()

# Writes what the modules declare, and registers the test that every quoted
# include stays within its module's dependency list and the layer order.
function(kvt_layering_check)
  get_property(lines GLOBAL PROPERTY KVT_LAYERING_LINES)
  list(JOIN lines "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/layering.txt "${text}\n")
  add_executable(kvt_layering_check ${CMAKE_SOURCE_DIR}/tools/layering_check.cc)
  target_link_libraries(kvt_layering_check PRIVATE tools_layering)
  add_test(NAME layering COMMAND kvt_layering_check ${CMAKE_SOURCE_DIR}
           ${CMAKE_BINARY_DIR}/layering.txt)
  set_tests_properties(layering PROPERTIES LABELS tools_layering)
endfunction()
