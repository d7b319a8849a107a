# Shared build rules: warnings, sanitizers, and one helper that turns a source folder into a
# library plus its test program (tests/<same path>/*.cpp).

set(QUILLO_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

function(quillo_warnings target)
  target_compile_options(${target} PRIVATE ${QUILLO_WARNINGS})
endfunction()

# pkg-config modules as imported targets; their headers count as system headers.
find_package(PkgConfig REQUIRED)
function(quillo_pkg name)
  if(NOT TARGET PkgConfig::${name})
    pkg_check_modules(${name} REQUIRED IMPORTED_TARGET GLOBAL ${ARGN})
  endif()
endfunction()

# quillo_module(<target> [DEPS libs...] [TEST_DEPS libs...] [SOURCES extra...])
# Builds every .cpp of the current folder (not sub-folders) into a static library, and every
# .cpp under tests/<folder>/ (not sub-folders) into <target>_tests, registered with CTest.
function(quillo_module target)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs AND NOT M_SOURCES)
    # A module whose first sources are still to come builds as an empty library.
    set(srcs ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${srcs} "")
  endif()
  add_library(${target} STATIC ${srcs} ${M_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${M_DEPS})
  quillo_warnings(${target})

  if(QUILLO_BUILD_TESTS)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${rel}/*.cpp)
    if(tests)
      add_executable(${target}_tests ${tests})
      target_link_libraries(${target}_tests PRIVATE ${target} ${M_TEST_DEPS} quillo_testsupport GTest::gmock GTest::gtest_main)
      quillo_warnings(${target}_tests)
      include(GoogleTest)
      gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QUILLO_SOURCE_DIR=${PROJECT_SOURCE_DIR};ALSOFT_DRIVERS=null;QUILLO_TEST_OUTPUT=${PROJECT_BINARY_DIR}/test-output")
    endif()
  endif()
endfunction()
