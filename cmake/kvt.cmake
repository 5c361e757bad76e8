# kvt_module(<target> [DEPS <libs>...] [INCLUDES <dirs>...])
# A static library made of every .cc file below the calling folder.
function(kvt_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;INCLUDES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${ARG_INCLUDES})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS} Threads::Threads)
  endif()
endfunction()

# kvt_tests(<module-target> [DEPS <libs>...])
# One GoogleTest executable of every *_test.cc in the calling folder,
# registered with CTest and labelled by module.
function(kvt_tests module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  if(NOT sources OR NOT TARGET ${module})
    return()
  endif()
  set(exe ${module}_tests)
  add_executable(${exe} ${sources})
  target_link_libraries(${exe} PRIVATE ${module} ${ARG_DEPS} kvt_testkit GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${exe}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES LABELS ${module} ENVIRONMENT "KVT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# kvt_bench(<name> <source> [DEPS <libs>...])
function(kvt_bench name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
