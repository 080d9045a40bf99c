# GNOME Shell: frontly's desktop for it, which reaches frontly's own Shell
# extension over the session bus, and the extension itself, laid out in the
# build tree and installed in the format of the Shell it is for.

# Only libdbus-1's headers: gnome_bus.cpp loads the library itself when
# it tries GNOME, so runs on other desktops never load it. dpkg-shlibdeps
# cannot see a library loaded that way, so the package names it.
pkg_check_modules(DBUS REQUIRED dbus-1)
set(FRONTLY_GNOME_SOURCES Source/desktop_gnome.cpp Source/gnome_bus.cpp)
set(FRONTLY_GNOME_INCLUDE_DIRS ${DBUS_INCLUDE_DIRS})
set(FRONTLY_GNOME_LIBRARIES ${CMAKE_DL_LIBS})
list(APPEND FRONTLY_DEB_DEPENDS "libdbus-1-3")

# The extension's UUID names its folder, and frontly's message gives it in
# the command that enables the extension.
set(FRONTLY_GNOME_EXTENSION_SOURCE ${PROJECT_SOURCE_DIR}/gnome-extension)
file(READ ${FRONTLY_GNOME_EXTENSION_SOURCE}/legacy/metadata.json FRONTLY_GNOME_METADATA)
string(JSON FRONTLY_GNOME_UUID GET "${FRONTLY_GNOME_METADATA}" uuid)
file(READ ${FRONTLY_GNOME_EXTENSION_SOURCE}/module/metadata.json FRONTLY_GNOME_METADATA)
string(JSON FRONTLY_GNOME_MODULE_UUID GET "${FRONTLY_GNOME_METADATA}" uuid)
if(NOT FRONTLY_GNOME_MODULE_UUID STREQUAL FRONTLY_GNOME_UUID)
  message(FATAL_ERROR "the two formats of the GNOME Shell extension give different UUIDs")
endif()
set_source_files_properties(Source/desktop_gnome.cpp PROPERTIES
  COMPILE_DEFINITIONS FRONTLY_GNOME_UUID="${FRONTLY_GNOME_UUID}")

# GNOME Shell 45 moved extensions from scripts with imports to ES modules,
# and a Shell loads only its own format.
set(FRONTLY_GNOME_SHELL_FORMAT_DEFAULT legacy)
find_program(FRONTLY_GNOME_SHELL gnome-shell)
if(FRONTLY_GNOME_SHELL)
  execute_process(COMMAND ${FRONTLY_GNOME_SHELL} --version OUTPUT_VARIABLE FRONTLY_GNOME_SHELL_VERSION
    ERROR_QUIET)
  if(FRONTLY_GNOME_SHELL_VERSION MATCHES "GNOME Shell ([0-9]+)" AND CMAKE_MATCH_1 GREATER_EQUAL 45)
    set(FRONTLY_GNOME_SHELL_FORMAT_DEFAULT module)
  endif()
endif()
set(FRONTLY_GNOME_SHELL_FORMAT ${FRONTLY_GNOME_SHELL_FORMAT_DEFAULT} CACHE STRING
  "Format of the GNOME Shell extension to install: legacy (GNOME 43 and 44) or module (GNOME 45 and later)")
set_property(CACHE FRONTLY_GNOME_SHELL_FORMAT PROPERTY STRINGS legacy module)
if(NOT FRONTLY_GNOME_SHELL_FORMAT MATCHES "^(legacy|module)$")
  message(FATAL_ERROR "FRONTLY_GNOME_SHELL_FORMAT is '${FRONTLY_GNOME_SHELL_FORMAT}'; it may be legacy or module")
endif()

# Lays out the extension in one format in directory: the format's entry and
# metadata, and the one source of the logic, which the module format
# imports by name.
function(frontly_gnome_extension format directory)
  set(source ${FRONTLY_GNOME_EXTENSION_SOURCE})
  configure_file(${source}/${format}/extension.js ${directory}/extension.js COPYONLY)
  configure_file(${source}/${format}/metadata.json ${directory}/metadata.json COPYONLY)
  if(format STREQUAL legacy)
    configure_file(${source}/windows.js ${directory}/windows.js COPYONLY)
  else()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source}/windows.js)
    file(READ ${source}/windows.js logic)
    file(GENERATE OUTPUT ${directory}/windows.js CONTENT "${logic}\nexport {exportWindows};\n")
  endif()
endfunction()

set(FRONTLY_GNOME_EXTENSION ${CMAKE_CURRENT_BINARY_DIR}/gnome-extension/${FRONTLY_GNOME_UUID})
frontly_gnome_extension(${FRONTLY_GNOME_SHELL_FORMAT} ${FRONTLY_GNOME_EXTENSION})
install(DIRECTORY ${FRONTLY_GNOME_EXTENSION}/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/gnome-shell/extensions/${FRONTLY_GNOME_UUID})
