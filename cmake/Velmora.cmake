# velmora_module(<target> [STATIC|SHARED|OBJECT] [NO_GBK] SOURCES ... LIBS ...)
# A product unit: GBK literals, warnings, the project root on the include path.
# NO_GBK for a unit without GBK literals (its code may then use <chrono>,
# whose unit suffixes do not build with a GBK execution character set).
function(velmora_module target kind)
  cmake_parse_arguments(M "NO_GBK" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} ${kind} ${M_SOURCES})
  if(NOT M_NO_GBK)
    target_compile_options(${target} PRIVATE ${VELMORA_GBK_FLAGS})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(M_LIBS)
    target_link_libraries(${target} PUBLIC ${M_LIBS})
  endif()
endfunction()

# velmora_tests(<target> [NO_GBK] SOURCES ... LIBS ... [LABELS ...])
# One test program per module; every case becomes a CTest test of its own.
# Tests wait on events, never on time, so a case whose event never comes
# would wait for ever: CTest ends it after five minutes. Each test process
# gets a runtime folder of its own, so cases CTest runs side by side never
# meet on a named mutex. Its source goes into each program rather than into
# the testing library: nothing refers to it, and a linker takes from a
# library only what something refers to.
function(velmora_tests target)
  cmake_parse_arguments(T "NO_GBK" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/platform/testing/OwnRuntimeFolder.cpp)
  if(NOT T_NO_GBK)
    target_compile_options(${target} PRIVATE ${VELMORA_GBK_FLAGS})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  # Listing a sanitizer build's cases on a busy machine can take longer than
  # the default 5 s.
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${properties}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# velmora_check_exports(<shared library> <allowed>)
# A test that fails when the library exports a function or object of its own
# beyond <allowed>: a regex alternation of class and function names.
function(velmora_check_exports target allowed)
  add_test(NAME ${target}_exports
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> "-DALLOWED=${allowed}"
            -P ${PROJECT_SOURCE_DIR}/cmake/CheckExports.cmake)
endfunction()
