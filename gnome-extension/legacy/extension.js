// Entry for GNOME Shell 43 and 44, which load extensions as scripts with
// imports.
const {Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class FrontlyExtension {
    enable() {
        this._windows = Me.imports.windows.exportWindows(Gio, GLib, Meta, Main);
    }

    // What the latest enable exported is kept, so that debugCounts still
    // tells what it holds after disable: nothing, if all was released.
    disable() {
        this._windows.unexport();
    }

    // For the tests, through the Shell's Eval: {signals, waits, sources}.
    debugCounts() {
        return this._windows?.debugCounts() ?? {signals: 0, waits: 0, sources: 0};
    }
}

/* exported init */
function init() {
    return new FrontlyExtension();
}
