# libFuzzer targets, with AddressSanitizer and UBSan. Each ctest run fuzzes
# for FRONTLY_FUZZ_SECONDS, starting from the seeds in tests/fuzz/corpus.

set(FRONTLY_FUZZ_SECONDS 60 CACHE STRING "How long each fuzz test runs")
set(FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)

function(frontly_fuzz name)
  add_executable(${name} ${ARGN} tests/fuzz/${name}.cpp)
  target_include_directories(${name} PRIVATE Source tests)
  target_compile_options(${name} PRIVATE ${FUZZ_FLAGS} ${FRONTLY_WARNINGS})
  target_link_options(${name} PRIVATE ${FUZZ_FLAGS})
  # New inputs go to the build tree; the seeds in the repository stay as they are.
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/corpus/${name})
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${FRONTLY_FUZZ_SECONDS} -print_final_stats=1
      -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-
      ${corpus} ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 900)
endfunction()

frontly_fuzz(scanner_fuzz Source/scanner.cpp)
frontly_fuzz(run_fuzz ${FRONTLY_SOURCES} Source/windowed.cpp Source/messages_windowed.cpp tests/substitute_desktop.cpp)
target_link_options(run_fuzz PRIVATE -Wl,--wrap=malloc)
frontly_fuzz(arguments_fuzz ${FRONTLY_SOURCES} ${FRONTLY_MODES_SOURCES} Source/messages_windowed.cpp Source/failure_linux.cpp
  Source/arguments_linux.cpp tests/substitute_desktop.cpp)
target_link_options(arguments_fuzz PRIVATE -Wl,--wrap=malloc)
frontly_fuzz(modes_fuzz ${FRONTLY_SOURCES} ${FRONTLY_MODES_SOURCES} Source/messages_windowed.cpp Source/failure_linux.cpp
  tests/substitute_desktop.cpp)
target_link_options(modes_fuzz PRIVATE -Wl,--wrap=malloc)
frontly_fuzz(listing_fuzz ${FRONTLY_SOURCES} ${FRONTLY_MODES_SOURCES} Source/messages_windowed.cpp Source/failure_linux.cpp
  Source/arguments_linux.cpp tests/substitute_desktop.cpp)
# The target's model and strict reader go over every byte printed, several
# times: uninstrumented, they leave the runs' time and coverage to the program.
set_source_files_properties(tests/fuzz/listing_fuzz.cpp PROPERTIES COMPILE_OPTIONS -fno-sanitize=fuzzer)

# The X11 desktop's reads of a window's properties, answered from memory:
# the X11 rooms are compiled into the target, which reaches their file-local
# functions and state; libxcb is loaded as frontly loads it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-icccm)
frontly_fuzz(x11_text_fuzz Source/failure_linux.cpp Source/shell_linux.cpp
  Source/arguments_linux.cpp Source/scanner.cpp)
target_include_directories(x11_text_fuzz PRIVATE ${XCB_INCLUDE_DIRS})
target_link_libraries(x11_text_fuzz PRIVATE ${CMAKE_DL_LIBS})

# The Wayland desktops' handlers, fed by a fake compositor in the target
# itself (tests/fuzz/fake_compositor.h), with the protocol code generated as
# the Linux build does. shell_linux.cpp brings the clock that the waits
# read, and with it the launch and the argument splitting it uses, which
# are never called.
find_package(Threads REQUIRED)
include(cmake/wayland.cmake)
frontly_fuzz(wayland_fuzz ${FRONTLY_WAYLAND_SOURCES} Source/shell_linux.cpp Source/arguments_linux.cpp
  Source/scanner.cpp tests/fuzz/fake_compositor.cpp
  tests/fuzz/fake_windows.cpp tests/fuzz/fake_wire.cpp)
target_include_directories(wayland_fuzz PRIVATE ${FRONTLY_WAYLAND_INCLUDE_DIRS})
target_link_libraries(wayland_fuzz PRIVATE ${FRONTLY_WAYLAND_LIBRARIES} Threads::Threads)
