# Modules compiled as unity builds: a batch of a module's .cc files goes to
# the compiler as one translation unit, so the headers they share (the
# standard library, the test framework, the JSON library, the platform's
# base) are parsed once per batch instead of once per file. An edit
# recompiles its whole batch, which KVT_UNITY_BATCH_SIZE keeps small. The
# library and its test program (<module>_tests) are opted in together.
# The back end's routes files name their file-scope helpers after their
# resource (answerShow, failShop), and its tests share tests/backend/
# backend_fixture.h, so a new routes file or test keeps to that.
# A file of a listed module must not repeat a name another file of the same
# module declares at file scope (anonymous namespace or static): rename it,
# or share one helper (content and liveshow keep theirs in
# content/content_support.h and liveshow/live_show_support.h, which a file
# names with `using` in its unnamed namespace). With
# -DKVT_UNITY_BATCH_SIZE=0 each module is one batch, which shows every
# clash, not only those of today's batches: the README's commands and CI
# build so (cold builds, where it costs least).
set(KVT_UNITY_MODULES
  platform_base platform_runloop platform_net platform_store platform_security
  platform_gfx platform_ui platform_services
  foundation_util foundation_logging foundation_persistence foundation_reachability
  foundation_keychain foundation_imagecache foundation_widgets
  sdk_friendnet sdk_analytics sdk_push shell content liveshow app backend kvt_testkit)
# Files per batch: large enough to share the parsing, small enough to keep
# an edit's recompile short; 0 puts a whole module in one batch.
set(KVT_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch")
option(KVT_UNITY "Compile the modules listed in cmake/unity.cmake as unity builds" ON)

# kvt_unity(<target> <module>): <target> is a unity build if <module> is listed.
function(kvt_unity target module)
  if(KVT_UNITY AND module IN_LIST KVT_UNITY_MODULES)
    set_target_properties(${target} PROPERTIES
      UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KVT_UNITY_BATCH_SIZE})
    # GCC warns about a class holding a file-local type only when the class
    # is not defined in the compiled file itself; in a batch every .cc file
    # is an included one, so each private Impl would warn. Builds with
    # KVT_UNITY=OFF keep the check.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()
