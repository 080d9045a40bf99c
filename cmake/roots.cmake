# frontly on today's Debian: built, packaged and tested inside the Debian 13
# (trixie) and Debian unstable (sid) roots of tests/linux/roots.py, with each
# root's own compiler, protocol files, compositors and GNOME Shell. Nothing
# is built here: every test enters its root.

enable_testing()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(FRONTLY_ROOTS_PY ${PROJECT_SOURCE_DIR}/tests/linux/roots.py)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE FRONTLY_DEB_ARCHITECTURE
  OUTPUT_STRIP_TRAILING_WHITESPACE)

# The in-root build of release, in a build folder of the clone of its own.
function(frontly_root_build_dir release out)
  set(${out} ${PROJECT_SOURCE_DIR}/build/root-${release} PARENT_SCOPE)
endfunction()

# root.RELEASE.build configures frontly inside the root as the linux preset
# does, builds it and writes its package; root.RELEASE.package installs that
# package in the root and runs what it installed.
function(frontly_root release)
  frontly_root_build_dir(${release} build)
  add_test(NAME root.${release}.build
    COMMAND ${Python3_EXECUTABLE} ${FRONTLY_ROOTS_PY} run --cwd ${PROJECT_SOURCE_DIR} ${release} -- sh -c
      "cmake --preset linux -B \"$0\" -DFRONTLY_DEB_RELEASE=$1 && cmake --build \"$0\" && cmake --build \"$0\" --target package"
      ${build} ${release})
  set_tests_properties(root.${release}.build PROPERTIES FIXTURES_SETUP root.${release} TIMEOUT 1200)

  add_test(NAME root.${release}.package
    COMMAND ${Python3_EXECUTABLE} ${FRONTLY_ROOTS_PY} run ${release} -- python3
      ${PROJECT_SOURCE_DIR}/tests/linux/package_test.py
      --deb ${build}/frontly_${PROJECT_VERSION}_${release}_${FRONTLY_DEB_ARCHITECTURE}.deb
      --client ${build}/tests/wayland/wayland_client --target ${build}/tests/linux/target)
  set_tests_properties(root.${release}.package PROPERTIES FIXTURES_REQUIRED root.${release} TIMEOUT 600)
endfunction()

# root.RELEASE.NAME runs the in-root build's test NAME inside the root. It
# fails, never skips, unless each program named after NAME is in the root.
function(frontly_root_test release name)
  frontly_root_build_dir(${release} build)
  set(needs)
  foreach(program ${ARGN})
    list(APPEND needs --need ${program})
  endforeach()
  string(REPLACE "." "\\." pattern ${name})
  add_test(NAME root.${release}.${name}
    COMMAND ${Python3_EXECUTABLE} ${FRONTLY_ROOTS_PY} run ${needs} ${release} -- ctest --test-dir ${build}
      --tests-regex "^${pattern}$" --no-tests=error --output-on-failure)
  set_tests_properties(root.${release}.${name} PROPERTIES FIXTURES_REQUIRED root.${release} TIMEOUT 1800)
endfunction()

foreach(release trixie sid)
  frontly_root(${release})
  frontly_root_test(${release} linux.cli)
  frontly_root_test(${release} wayland.sway sway)
  frontly_root_test(${release} wayland.kwin kwin_wayland)
  frontly_root_test(${release} wayland.kwinentry kwin_wayland)
  frontly_root_test(${release} wayland.phoc phoc)
  frontly_root_test(${release} wayland.labwc labwc)
  frontly_root_test(${release} wayland.fallback kwin_wayland)
  foreach(suite extension install detection search states faults modes workspaces messages)
    frontly_root_test(${release} gnome.${suite} gnome-shell)
  endforeach()
endforeach()
frontly_root_test(sid wayland.wayfire wayfire)
# The soaks of today's KWin, labwc and GNOME Shell; FRONTLY_SOAK_RUNS, passed
# into the root, makes them longer.
foreach(release trixie sid)
  foreach(soak kwin:kwin_wayland labwc:labwc gnome:gnome-shell)
    string(REPLACE ":" ";" soak ${soak})
    list(GET soak 0 desktop)
    list(GET soak 1 program)
    frontly_root_test(${release} soak.${desktop} ${program})
    set_tests_properties(root.${release}.soak.${desktop} PROPERTIES TIMEOUT 3600)
  endforeach()
endforeach()
