# The two Windows programs, their release package, and the tests that run
# them under Wine.

enable_language(RC)

# No exceptions or RTTI, and the C runtime's own printf (msvcrt) rather
# than a static copy of mingw's.
set(FRONTLY_FLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -D__USE_MINGW_ANSI_STDIO=0)
# Static libgcc and libstdc++: the programs import only Windows' own DLLs.
set(FRONTLY_LINK -static -s -Wl,--gc-sections)

function(frontly_program target entry subsystem folder)
  add_executable(${target} ${subsystem} ${FRONTLY_SOURCES} ${entry} Source/shell_win32.cpp Source/frontly.rc)
  target_include_directories(${target} PRIVATE Source)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${FRONTLY_WARNINGS} ${FRONTLY_FLAGS}>)
  target_link_options(${target} PRIVATE ${FRONTLY_LINK})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME Frontly
    RUNTIME_OUTPUT_DIRECTORY "${PROJECT_SOURCE_DIR}/Source/${folder}")
endfunction()

# The resource compiler does not report the manifest as an input.
set_source_files_properties(Source/frontly.rc PROPERTIES OBJECT_DEPENDS ${PROJECT_SOURCE_DIR}/Source/frontly.manifest)

frontly_program(frontly_console "Source/console.cpp;Source/messages_console.cpp" "" "Release")
frontly_program(frontly_windowed "Source/windowed.cpp;Source/messages_windowed.cpp" WIN32 "Release Windowed")

# Release package: both programs in folders named for their builds, with a
# read-me and the licence in Windows line ends.
install(TARGETS frontly_console RUNTIME DESTINATION "Release")
install(TARGETS frontly_windowed RUNTIME DESTINATION "Release Windowed")
configure_file(package/README.txt README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE LICENSE.txt NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Frontly)
set(CPACK_PACKAGE_FILE_NAME Frontly-${PROJECT_VERSION}-win32)
include(CPack)

enable_testing()
add_subdirectory(tests/wine)
add_subdirectory(bench)
