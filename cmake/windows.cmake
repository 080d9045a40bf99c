# The two Windows programs, and the tests that run them under Wine.

set(FRONTLY_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion)
# No exceptions or RTTI, and the C runtime's own printf (msvcrt) rather
# than a static copy of mingw's.
set(FRONTLY_FLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -D__USE_MINGW_ANSI_STDIO=0)
# Static libgcc and libstdc++: the programs import only Windows' own DLLs.
set(FRONTLY_LINK -static -s -Wl,--gc-sections)

function(frontly_program target entry subsystem folder)
  add_executable(${target} ${subsystem} ${FRONTLY_SOURCES} ${entry})
  target_include_directories(${target} PRIVATE Source)
  target_compile_options(${target} PRIVATE ${FRONTLY_WARNINGS} ${FRONTLY_FLAGS})
  target_link_options(${target} PRIVATE ${FRONTLY_LINK})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME Frontly
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_SOURCE_DIR}/Source/${folder}")
endfunction()

frontly_program(frontly_console Source/console.cpp "" "Release")
frontly_program(frontly_windowed Source/windowed.cpp WIN32 "Release Windowed")

enable_testing()
add_subdirectory(tests/wine)
