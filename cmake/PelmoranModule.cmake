# pelmoran_module(NAME <name> [DIRS <subfolders...>] [DEPS <targets...>] [TEST_DEPS <targets...>])
#
# One library per folder: every *.cpp directly in the folder (and in the DIRS named) goes into
# pelmoran_<name>; every tests/*_test.cpp goes into <name>_tests, registered with ctest. Headers
# are included from the repository root ("core/manifest.h"). Dependencies run one way only
# (docs/ARCHITECTURE.md); cmake/PelmoranLayers.cmake refuses a cycle.
function(pelmoran_module)
  cmake_parse_arguments(M "" "NAME" "DIRS;DEPS;TEST_DEPS;TEST_LABELS" ${ARGN})
  set(target pelmoran_${M_NAME})
  set(patterns "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(dir IN LISTS M_DIRS)
    list(APPEND patterns "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    set(sources ${PROJECT_BINARY_DIR}/generated/empty_${M_NAME}.cpp)
    file(WRITE ${sources} "// ${M_NAME} has no sources yet\n")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  target_link_libraries(${target} PUBLIC ${M_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY PELMORAN_MODULES ${target})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp")
  if(tests AND BUILD_TESTING)
    file(GLOB test_helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*_support.cpp")
    add_executable(${M_NAME}_tests ${tests} ${test_helpers})
    target_link_libraries(${M_NAME}_tests PRIVATE ${target} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${M_NAME}_tests PRIVATE
      PELMORAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}" PELMORAN_BINARY_DIR="${PROJECT_BINARY_DIR}")
    gtest_discover_tests(${M_NAME}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${M_NAME};${M_TEST_LABELS}" TIMEOUT 300)
  endif()
endfunction()
