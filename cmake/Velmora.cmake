# velmora_module(<target> [STATIC|SHARED] SOURCES ... LIBS ...)
# A product unit: GBK literals, warnings, the project root on the include path.
function(velmora_module target kind)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} ${kind} ${M_SOURCES})
  target_compile_options(${target} PRIVATE ${VELMORA_GBK_FLAGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(M_LIBS)
    target_link_libraries(${target} PUBLIC ${M_LIBS})
  endif()
endfunction()

# velmora_tests(<target> SOURCES ... LIBS ... [LABELS ...])
# One test program per module; every case becomes a CTest test of its own.
function(velmora_tests target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${target} ${T_SOURCES})
  target_compile_options(${target} PRIVATE ${VELMORA_GBK_FLAGS})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS "${T_LABELS}"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
