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
      target_link_libraries(${target}_tests PRIVATE ${target} ${M_TEST_DEPS})
      quillo_add_tests(${target}_tests)
    endif()
  endif()
endfunction()

# What every test process finds in its environment: the source tree, OpenAL Soft without a sound
# device, and the folder for the pictures tests write (build/<preset>/test-output).
set(QUILLO_TEST_ENVIRONMENT
  "QUILLO_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
  "ALSOFT_DRIVERS=null"
  "QUILLO_TEST_OUTPUT=${PROJECT_BINARY_DIR}/test-output")

# quillo_add_tests(<test program>)
# Links the shared fixtures and gtest's main, and registers each test with CTest.
function(quillo_add_tests target)
  target_link_libraries(${target} PRIVATE quillo_testsupport GTest::gmock GTest::gtest_main)
  quillo_warnings(${target})
  include(GoogleTest)
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_TESTS)
  # gtest_discover_tests flattens the lists in its PROPERTIES, so an ENVIRONMENT of several
  # variables would keep only the first. The environment is set instead by a file of our own that
  # CTest reads after the discovered tests, when their names are known.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT [==[${QUILLO_TEST_ENVIRONMENT}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
