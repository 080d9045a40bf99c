# GNOME Shell desktop and extension (being written).
set(FRONTLY_GNOME_SOURCES Source/desktop_gnome.cpp)
set(FRONTLY_GNOME_LIBRARIES)
