# Unit tests on the host, against the substitute desktop; with
# FRONTLY_SANITIZE under AddressSanitizer and UBSan; with FRONTLY_FUZZ the
# fuzz targets instead.

option(FRONTLY_SANITIZE "Build the unit tests with AddressSanitizer and UBSan" OFF)
option(FRONTLY_FUZZ "Build the fuzz targets (clang)" OFF)

enable_testing()
if(FRONTLY_FUZZ)
  include(cmake/fuzz.cmake)
  return()
endif()

if(FRONTLY_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(GTest REQUIRED)
include(GoogleTest)

add_library(substitute_desktop STATIC tests/substitute_desktop.cpp)
target_include_directories(substitute_desktop PUBLIC Source tests)
target_compile_options(substitute_desktop PRIVATE ${FRONTLY_WARNINGS})

function(frontly_test target)
  add_executable(${target} ${ARGN})
  target_include_directories(${target} PRIVATE Source tests)
  target_compile_options(${target} PRIVATE ${FRONTLY_WARNINGS})
  target_link_libraries(${target} PRIVATE substitute_desktop GTest::gtest_main)
  gtest_discover_tests(${target})
endfunction()

# The console build's code, with main renamed so the test framework's main
# can call it.
frontly_test(console_tests ${FRONTLY_SOURCES} Source/console.cpp Source/messages_console.cpp
  tests/scanner_test.cpp tests/search_test.cpp tests/run_test.cpp)
set_source_files_properties(Source/console.cpp PROPERTIES COMPILE_DEFINITIONS main=ConsoleMain)

# The search's instruction count, measured by bench/run (not a test).
add_executable(search_cost ${FRONTLY_SOURCES} Source/messages_windowed.cpp bench/search_cost.cpp)
target_include_directories(search_cost PRIVATE Source tests)
target_link_libraries(search_cost PRIVATE substitute_desktop)
target_compile_options(search_cost PRIVATE -Os)

frontly_test(windowed_tests ${FRONTLY_SOURCES} Source/windowed.cpp Source/messages_windowed.cpp tests/windowed_test.cpp)

# The Linux program's argument handling, read back by the real run sequence
# on the substitute desktop; and its launch, for real, without a desktop.
frontly_test(arguments_linux_tests ${FRONTLY_SOURCES} ${FRONTLY_MODES_SOURCES} Source/messages_windowed.cpp
  Source/failure_linux.cpp Source/arguments_linux.cpp tests/arguments_linux_test.cpp)

# Cycling, toggling, listing and waiting, on the substitute desktop.
frontly_test(modes_tests ${FRONTLY_SOURCES} ${FRONTLY_MODES_SOURCES} Source/messages_windowed.cpp Source/failure_linux.cpp
  tests/modes_test.cpp tests/listing_test.cpp)
add_executable(launch_target tests/linux/target.cpp)
add_executable(shell_linux_tests Source/scanner.cpp Source/failure_linux.cpp Source/arguments_linux.cpp
  Source/shell_linux.cpp tests/shell_linux_test.cpp)
target_include_directories(shell_linux_tests PRIVATE Source tests)
target_compile_options(shell_linux_tests PRIVATE ${FRONTLY_WARNINGS})
target_compile_definitions(shell_linux_tests PRIVATE FRONTLY_TEST_TARGET="$<TARGET_FILE:launch_target>")
target_link_libraries(shell_linux_tests PRIVATE GTest::gtest_main)
add_dependencies(shell_linux_tests launch_target)
gtest_discover_tests(shell_linux_tests)
