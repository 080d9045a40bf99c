"""The benchmark behind bench/run: one module a part (windows, x11, wlroots,
kwin, gnome), what they share (measuring) and the report (report)."""
