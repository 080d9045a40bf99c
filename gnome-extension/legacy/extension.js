// Entry for GNOME Shell 43 and 44, which load extensions as scripts with
// imports.
const {Gio, GLib, Meta} = imports.gi;
const Main = imports.ui.main;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class FrontlyExtension {
    enable() {
        this._unexportWindows = Me.imports.windows.exportWindows(Gio, GLib, Meta, Main);
    }

    disable() {
        this._unexportWindows();
        this._unexportWindows = null;
    }
}

/* exported init */
function init() {
    return new FrontlyExtension();
}
