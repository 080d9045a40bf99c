// Entry for GNOME Shell 45 and later, which load extensions as ES modules.
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import Meta from 'gi://Meta';

import * as Main from 'resource:///org/gnome/shell/ui/main.js';
import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {exportWindows} from './windows.js';

export default class FrontlyExtension extends Extension {
    enable() {
        this._unexportWindows = exportWindows(Gio, GLib, Meta, Main);
    }

    disable() {
        this._unexportWindows();
        this._unexportWindows = null;
    }
}
