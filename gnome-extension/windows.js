// The windows a user can switch to, and what the frontly command does to
// them, as one D-Bus interface that it calls. It is exported on the Shell's
// own connection, so it answers under the bus name org.gnome.Shell.
// Both extension formats load this one file; each entry passes in what it
// imports its own way (Gio, GLib, Meta and the Shell's Main module).

const WINDOWS_INTERFACE = `<node>
  <interface name="invalid.frontly.Windows1">
    <!-- Topmost first. Each: id, title, wm_class (on Wayland, the app id),
         minimised, maximised, workspace (-1 on every workspace), and its
         place in the stacking order (0 for the top). -->
    <method name="List">
      <arg name="windows" type="a(tssbbiu)" direction="out"/>
    </method>
    <!-- Un-minimises the window and activates it on its workspace, leaving
         the overview; an id that is not listed gets NoSuchWindow. -->
    <method name="Activate">
      <arg name="id" type="t" direction="in"/>
    </method>
    <!-- Minimises the window, where the window allows it; an id that is not
         listed gets NoSuchWindow. -->
    <method name="Minimize">
      <arg name="id" type="t" direction="in"/>
    </method>
    <!-- The id of the window with the focus, or of the one that an attached
         dialog with the focus belongs to; 0 when no window has it. -->
    <method name="ActiveWindow">
      <arg name="id" type="t" direction="out"/>
    </method>
    <!-- The number of changes to the windows so far (one mapped or closed,
         a title or class set), given once it differs from since, or when
         timeout milliseconds have passed. -->
    <method name="WaitForChange">
      <arg name="since" type="t" direction="in"/>
      <arg name="timeout" type="u" direction="in"/>
      <arg name="changes" type="t" direction="out"/>
    </method>
  </interface>
</node>`;

const WINDOWS_OBJECT_PATH = '/invalid/frontly/Windows1';
const NO_SUCH_WINDOW = 'invalid.frontly.Windows1.Error.NoSuchWindow';

// Exports the interface; returns the function that takes it away again.
function exportWindows(Gio, GLib, Meta, Main) {
    let overviewHiddenId = 0;  // the handlers and sources of a pending
    let activateSourceId = 0;  // activateAfterOverview
    let focusId = 0;
    let guardSourceId = 0;

    let changes = 0;
    const waiters = new Set();  // WaitForChange calls not yet answered
    let answerSourceId = 0;
    const windowHandlers = new Map();  // each window's signal handlers

    // The windows the Shell's window switcher offers, from every workspace:
    // normal windows and dialogs, an attached dialog standing for its parent,
    // none that asks to be left out of task bars. Topmost first.
    function switchableWindows() {
        const windows = [];
        for (const listed of global.display.get_tab_list(Meta.TabList.NORMAL_ALL, null)) {
            const window = listed.is_attached_dialog() ? listed.get_transient_for() : listed;
            if (window && !window.skip_taskbar && !windows.includes(window))
                windows.push(window);
        }
        return global.display.sort_windows_by_stacking(windows).reverse();
    }

    // The listed window with the id; otherwise null, and the call gets
    // NoSuchWindow.
    function listedWindow(id, invocation) {
        const window = switchableWindows().find(w => w.get_id() === id);
        if (!window)
            invocation.return_dbus_error(NO_SUCH_WINDOW, `No window has the id ${id}`);
        return window ?? null;
    }

    // GNOME 49 replaced get_maximized() with is_maximized().
    function isMaximized(window) {
        if (window.is_maximized)
            return window.is_maximized();
        return window.get_maximized() === Meta.MaximizeFlags.BOTH;
    }

    function workspaceOf(window) {
        if (window.is_on_all_workspaces())
            return -1;
        const workspace = window.get_workspace();
        return workspace ? workspace.index() : -1;
    }

    function cancelActivateAfterOverview() {
        if (overviewHiddenId)
            Main.overview.disconnect(overviewHiddenId);
        if (activateSourceId)
            GLib.source_remove(activateSourceId);
        if (focusId)
            global.display.disconnect(focusId);
        if (guardSourceId)
            GLib.source_remove(guardSourceId);
        overviewHiddenId = activateSourceId = focusId = guardSourceId = 0;
    }

    // When the overview drops its grab, just after it has emitted 'hidden',
    // mutter focuses any window that was mapped while it was open; so the
    // window is activated once more when that is done. A busy Shell may
    // drop the grab later still: for a moment, a focus that goes elsewhere
    // comes back to the window, once.
    function activateAfterOverview(window) {
        cancelActivateAfterOverview();
        const reactivate = () => {
            if (window.get_compositor_private() && global.display.focus_window !== window)
                Main.activateWindow(window);
        };
        overviewHiddenId = Main.overview.connect('hidden', () => {
            Main.overview.disconnect(overviewHiddenId);
            overviewHiddenId = 0;
            activateSourceId = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                activateSourceId = 0;
                reactivate();
                focusId = global.display.connect('notify::focus-window', () => {
                    if (global.display.focus_window === window)
                        return;
                    cancelActivateAfterOverview();
                    reactivate();
                });
                guardSourceId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, 500, () => {
                    guardSourceId = 0;
                    cancelActivateAfterOverview();
                    return GLib.SOURCE_REMOVE;
                });
                return GLib.SOURCE_REMOVE;
            });
        });
    }

    function answerWaiters() {
        for (const waiter of waiters) {
            GLib.source_remove(waiter.timeoutId);
            waiter.invocation.return_value(new GLib.Variant('(t)', [changes]));
        }
        waiters.clear();
    }

    // Counts a change; those of one main loop turn (a window created with
    // its title and class) wake the waiters once.
    function windowsChanged() {
        changes++;
        if (waiters.size && !answerSourceId) {
            answerSourceId = GLib.idle_add(GLib.PRIORITY_DEFAULT, () => {
                answerSourceId = 0;
                answerWaiters();
                return GLib.SOURCE_REMOVE;
            });
        }
    }

    function watchWindow(window) {
        windowHandlers.set(window, [
            window.connect('shown', windowsChanged),
            window.connect('notify::title', windowsChanged),
            window.connect('notify::wm-class', windowsChanged),
            window.connect('notify::skip-taskbar', windowsChanged),
            window.connect('unmanaged', () => {
                unwatchWindow(window);
                windowsChanged();
            }),
        ]);
    }

    function unwatchWindow(window) {
        for (const handler of windowHandlers.get(window) ?? [])
            window.disconnect(handler);
        windowHandlers.delete(window);
    }

    const service = {
        List() {
            return switchableWindows().map((window, place) => [
                window.get_id(), window.get_title() ?? '', window.get_wm_class() ?? '',
                window.minimized, isMaximized(window), workspaceOf(window), place,
            ]);
        },

        ActivateAsync([id], invocation) {
            const window = listedWindow(id, invocation);
            if (!window)
                return;
            if (window.minimized)
                window.unminimize();
            if (Main.overview.visible)
                activateAfterOverview(window);
            else
                cancelActivateAfterOverview();
            // Switches to the window's workspace and leaves the overview.
            Main.activateWindow(window);
            invocation.return_value(null);
        },

        MinimizeAsync([id], invocation) {
            const window = listedWindow(id, invocation);
            if (!window)
                return;
            cancelActivateAfterOverview();
            if (window.can_minimize())
                window.minimize();
            invocation.return_value(null);
        },

        ActiveWindow() {
            const focus = global.display.focus_window;
            const window = focus?.is_attached_dialog() ? focus.get_transient_for() : focus;
            return window ? window.get_id() : 0;
        },

        WaitForChangeAsync([since, timeout], invocation) {
            if (since !== changes) {
                invocation.return_value(new GLib.Variant('(t)', [changes]));
                return;
            }
            const waiter = {invocation};
            waiter.timeoutId = GLib.timeout_add(GLib.PRIORITY_DEFAULT, timeout, () => {
                waiters.delete(waiter);
                invocation.return_value(new GLib.Variant('(t)', [changes]));
                return GLib.SOURCE_REMOVE;
            });
            waiters.add(waiter);
        },
    };

    global.display.list_all_windows().forEach(watchWindow);
    const windowCreatedId = global.display.connect('window-created', (display, window) => {
        watchWindow(window);
        windowsChanged();
    });

    const exported = Gio.DBusExportedObject.wrapJSObject(WINDOWS_INTERFACE, service);
    exported.export(Gio.DBus.session, WINDOWS_OBJECT_PATH);
    return () => {
        cancelActivateAfterOverview();
        global.display.disconnect(windowCreatedId);
        for (const window of [...windowHandlers.keys()])
            unwatchWindow(window);
        // Whoever waits learns that the windows may have changed, and finds
        // the interface gone.
        if (answerSourceId)
            GLib.source_remove(answerSourceId);
        answerSourceId = 0;
        changes++;
        answerWaiters();
        exported.unexport();
    };
}
