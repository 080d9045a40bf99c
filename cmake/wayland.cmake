# Wayland desktops (being written).
set(FRONTLY_WAYLAND_SOURCES Source/wayland.cpp)
set(FRONTLY_WAYLAND_LIBRARIES)
