# The Linux program frontly: the core, the Linux entry and launch, and one
# file per desktop; its man page and package; and the tests that run it on
# real X servers, window managers and compositors.

include(GNUInstallDirs)
find_package(PkgConfig REQUIRED)
# frontly loads libxcb only when it tries X11 (Source/x11_xcb.cpp), and
# takes only constants from xcb-icccm; the test helpers and floors link
# libxcb.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-icccm)
list(APPEND FRONTLY_DEB_DEPENDS "libxcb1 (>= 1.6)")
# The X11 desktop, a file per concern; x11_text.cpp decodes bytes alone.
set(FRONTLY_X11_SOURCES Source/desktop_x11.cpp Source/x11_events.cpp Source/x11_stacking.cpp Source/x11_reads.cpp
  Source/x11_text.cpp Source/x11_xcb.cpp)

# Each sets FRONTLY_<DESKTOP>_SOURCES, _INCLUDE_DIRS and _LIBRARIES, and adds
# to FRONTLY_DEB_DEPENDS the packages of the libraries it loads at run time.
include(cmake/wayland.cmake)
include(cmake/gnome.cmake)

# Small and quick to start: no exceptions or RTTI, only the libraries that
# are used, no symbols, and relative relocations packed (glibc 2.36). KWin
# reads the whole executable of every client that connects, twice.
set(FRONTLY_LINUX_FLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -ffunction-sections
  -fdata-sections)
set(FRONTLY_LINUX_LINK -Wl,--as-needed -Wl,--gc-sections -Wl,-O1 -Wl,-z,pack-relative-relocs -s)

add_executable(frontly ${FRONTLY_SOURCES} ${FRONTLY_MODES_SOURCES} Source/linux.cpp Source/messages_linux.cpp Source/failure_linux.cpp Source/arguments_linux.cpp
  Source/shell_linux.cpp Source/desktop_linux.cpp ${FRONTLY_X11_SOURCES} ${FRONTLY_WAYLAND_SOURCES} ${FRONTLY_GNOME_SOURCES})
target_include_directories(frontly PRIVATE Source ${XCB_INCLUDE_DIRS} ${FRONTLY_WAYLAND_INCLUDE_DIRS}
  ${FRONTLY_GNOME_INCLUDE_DIRS})
target_compile_definitions(frontly PRIVATE FRONTLY_VERSION="${PROJECT_VERSION}")
target_compile_options(frontly PRIVATE ${FRONTLY_WARNINGS} ${FRONTLY_LINUX_FLAGS})
target_link_options(frontly PRIVATE ${FRONTLY_LINUX_LINK})
target_link_libraries(frontly PRIVATE ${CMAKE_DL_LIBS} ${FRONTLY_WAYLAND_LIBRARIES} ${FRONTLY_GNOME_LIBRARIES})

# The man page, compressed as Debian wants it.
set(FRONTLY_MAN_PAGE ${CMAKE_CURRENT_BINARY_DIR}/frontly.1.gz)
add_custom_command(OUTPUT ${FRONTLY_MAN_PAGE}
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/package/frontly.1 > ${FRONTLY_MAN_PAGE}
  DEPENDS package/frontly.1 VERBATIM)
add_custom_target(frontly_man_page ALL DEPENDS ${FRONTLY_MAN_PAGE})

install(TARGETS frontly RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${FRONTLY_MAN_PAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Shell completion, where each shell finds it by itself: bash-completion and
# fish in the data folders; zsh on its fpath, which Debian's zsh gives
# vendor-completions for /usr (the package) and site-functions for the
# rest. The prefix is known only when installing: CPack installs into /usr.
install(FILES package/completion/frontly.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  RENAME frontly)
install(FILES package/completion/frontly.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(CODE [[
  string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
  if(prefix STREQUAL "/usr")
    set(FRONTLY_ZSH_FOLDER vendor-completions)
  else()
    set(FRONTLY_ZSH_FOLDER site-functions)
  endif()
]])
install(FILES package/completion/_frontly DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/\${FRONTLY_ZSH_FOLDER}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME frontly)
set(CPACK_PACKAGE_VENDOR "The Frontly developers")
set(CPACK_PACKAGE_CONTACT "The Frontly developers <frontly@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "switch to a program's window, or start the program")
set(CPACK_PACKAGE_DESCRIPTION "frontly brings a program's window to the front, restoring it when minimised, or starts the program when no window matches. It works on X11 window managers, wlroots compositors, KDE Plasma and GNOME Shell (with its extension).")
# A package is built for the Debian release it was built on, and its name
# says which: frontly_1.1_bookworm_amd64.deb.
set(FRONTLY_OS_CODENAME "")
if(EXISTS /etc/os-release)
  file(STRINGS /etc/os-release FRONTLY_OS_CODENAME REGEX "^VERSION_CODENAME=")
  string(REGEX REPLACE "^VERSION_CODENAME=\"?([^\"]*)\"?$" "\\1" FRONTLY_OS_CODENAME "${FRONTLY_OS_CODENAME}")
endif()
# Debian unstable calls itself by the next release's name: its builds say sid.
set(FRONTLY_DEB_RELEASE "${FRONTLY_OS_CODENAME}" CACHE STRING
  "The Debian release the package is for, named in its file name")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(FRONTLY_DEB_RELEASE AND CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
  set(CPACK_DEBIAN_FILE_NAME
    frontly_${PROJECT_VERSION}_${FRONTLY_DEB_RELEASE}_${CPACK_DEBIAN_PACKAGE_ARCHITECTURE}.deb)
else()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
list(JOIN FRONTLY_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
include(CPack)

enable_testing()
add_subdirectory(tests/linux)
add_subdirectory(tests/x11)
add_subdirectory(tests/wayland)
add_subdirectory(tests/gnome)
add_subdirectory(tests/completion)
add_subdirectory(tests/soak)
add_subdirectory(bench)
