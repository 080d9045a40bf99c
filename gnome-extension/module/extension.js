// Entry for GNOME Shell 45 and later, which load extensions as ES modules.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {exportWindows} from './windows.js';

export default class FrontlyExtension extends Extension {
    enable() {
        this._windows = exportWindows(Gio, GLib, Meta, Main);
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
