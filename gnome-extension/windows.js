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
    <!-- The windows as List gives them, with the id that ActiveWindow
         gives, the active workspace and the number of workspaces, read at
         one moment in one call. -->
    <method name="Snapshot">
      <arg name="windows" type="a(tssbbiu)" direction="out"/>
      <arg name="focus" type="t" direction="out"/>
      <arg name="workspace" type="i" direction="out"/>
      <arg name="workspaces" type="i" direction="out"/>
    </method>
    <!-- Un-minimises the window and activates it on its workspace, leaving
         the overview; an id that is not listed gets NoSuchWindow. -->
    <method name="Activate">
      <arg name="id" type="t" direction="in"/>
    </method>
    <!-- As Activate, but on the active workspace: a window on another one
         is moved to it first; one on every workspace stays so. -->
    <method name="ActivateHere">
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

// Exports the interface; returns {unexport(), debugCounts()}: the first
// takes it away again, the second tells what it holds.
function exportWindows(Gio, GLib, Meta, Main) {
    let overviewHiddenId = 0;  // the handlers and sources of a pending
    let activateSourceId = 0;  // activateAfterOverview
    let focusId = 0;
    let guardSourceId = 0;

    let changes = 0;
    const waiters = new Set();  // WaitForChange calls not yet answered
    let answerSourceId = 0;
    const windowHandlers = new Map();  // each window's signal handlers

    // The signal handlers connected (a waiting caller's watch among them)
    // and the sources added, counted as they come and go rather than read
    // off the ids kept, so that one lost without being released shows.
    const held = {signals: 0, sources: 0};

    // Connects a handler, counted until disconnect takes it away.
    function connect(object, signal, handler) {
        held.signals++;
        return object.connect(signal, handler);
    }

    function disconnect(object, id) {
        held.signals--;
        object.disconnect(id);
    }

    // Runs callback once, after milliseconds, or when the main loop is idle
    // for null; returns the source's id.
    function later(milliseconds, callback) {
        held.sources++;
        const once = () => {
            held.sources--;
            callback();
            return GLib.SOURCE_REMOVE;
        };
        if (milliseconds === null)
            return GLib.idle_add(GLib.PRIORITY_DEFAULT, once);
        return GLib.timeout_add(GLib.PRIORITY_DEFAULT, milliseconds, once);
    }

    // Removes a source of later's before it has run.
    function cancel(sourceId) {
        held.sources--;
        GLib.source_remove(sourceId);
    }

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

    // Mutter puts a window on every workspace when it is sticky, and, with
    // workspaces on the primary display only, when it is on another display.
    function workspaceOf(window) {
        if (window.is_on_all_workspaces())
            return -1;
        const workspace = window.get_workspace();
        return workspace ? workspace.index() : -1;
    }

    // List's reply: each window's fields, topmost first.
    function listWindows() {
        return switchableWindows().map((window, place) => [
            window.get_id(), window.get_title() ?? '', window.get_wm_class() ?? '',
            window.minimized, isMaximized(window), workspaceOf(window), place,
        ]);
    }

    // The id of the window with the focus, or of the one that an attached
    // dialog with the focus belongs to; 0 for none.
    function focusedWindow() {
        const focus = global.display.focus_window;
        const window = focus?.is_attached_dialog() ? focus.get_transient_for() : focus;
        return window ? window.get_id() : 0;
    }

    function cancelActivateAfterOverview() {
        if (overviewHiddenId)
            disconnect(Main.overview, overviewHiddenId);
        if (activateSourceId)
            cancel(activateSourceId);
        if (focusId)
            disconnect(global.display, focusId);
        if (guardSourceId)
            cancel(guardSourceId);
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
        overviewHiddenId = connect(Main.overview, 'hidden', () => {
            disconnect(Main.overview, overviewHiddenId);
            overviewHiddenId = 0;
            activateSourceId = later(null, () => {
                activateSourceId = 0;
                reactivate();
                focusId = connect(global.display, 'notify::focus-window', () => {
                    if (global.display.focus_window === window)
                        return;
                    cancelActivateAfterOverview();
                    reactivate();
                });
                guardSourceId = later(500, () => {
                    guardSourceId = 0;
                    cancelActivateAfterOverview();
                });
            });
        });
    }

    // Un-minimises the window and activates it, on its workspace.
    function activate(window) {
        if (window.minimized)
            window.unminimize();
        if (Main.overview.visible)
            activateAfterOverview(window);
        else
            cancelActivateAfterOverview();
        // Switches to the window's workspace and leaves the overview.
        Main.activateWindow(window);
    }

    // A wait, until it ends, holds its timeout and a watch of its caller:
    // one that has gone, as a frontly stopped in its wait, is waited for no
    // more.
    function startWait(invocation, timeout) {
        const waiter = {invocation};
        waiter.timeoutId = later(timeout, () => {
            waiter.timeoutId = 0;
            endWait(waiter);
            invocation.return_value(new GLib.Variant('(t)', [changes]));
        });
        held.signals++;
        waiter.watchId = Gio.bus_watch_name_on_connection(invocation.get_connection(), invocation.get_sender(),
            Gio.BusNameWatcherFlags.NONE, null, () => endWait(waiter));
        waiters.add(waiter);
    }

    // Releases what a wait holds; its caller is answered, if at all, apart.
    function endWait(waiter) {
        if (!waiters.delete(waiter))
            return;
        if (waiter.timeoutId)
            cancel(waiter.timeoutId);
        held.signals--;
        Gio.bus_unwatch_name(waiter.watchId);
    }

    function answerWaiters() {
        for (const waiter of [...waiters]) {
            endWait(waiter);
            waiter.invocation.return_value(new GLib.Variant('(t)', [changes]));
        }
    }

    // Counts a change; those of one main loop turn (a window created with
    // its title and class) wake the waiters once.
    function windowsChanged() {
        changes++;
        if (waiters.size && !answerSourceId) {
            answerSourceId = later(null, () => {
                answerSourceId = 0;
                answerWaiters();
            });
        }
    }

    // A window already watched is not watched twice: its first handlers
    // would be lost, never disconnected.
    function watchWindow(window) {
        if (windowHandlers.has(window))
            return;
        windowHandlers.set(window, [
            connect(window, 'shown', windowsChanged),
            connect(window, 'notify::title', windowsChanged),
            connect(window, 'notify::wm-class', windowsChanged),
            connect(window, 'notify::skip-taskbar', windowsChanged),
            connect(window, 'unmanaged', () => {
                unwatchWindow(window);
                windowsChanged();
            }),
        ]);
    }

    // Disconnects what watchWindow connected to the window.
    function unwatchWindow(window) {
        for (const handler of windowHandlers.get(window) ?? [])
            disconnect(window, handler);
        windowHandlers.delete(window);
    }

    const service = {
        List() {
            return listWindows();
        },

        Snapshot() {
            const workspaces = global.workspace_manager;
            return [listWindows(), focusedWindow(), workspaces.get_active_workspace_index(),
                workspaces.get_n_workspaces()];
        },

        ActivateAsync([id], invocation) {
            const window = listedWindow(id, invocation);
            if (!window)
                return;
            activate(window);
            invocation.return_value(null);
        },

        // Read when called, not when listed: a window that has gone to
        // another workspace since comes here all the same, and one put on
        // every workspace is left there, since change_workspace would take
        // it off the others.
        ActivateHereAsync([id], invocation) {
            const window = listedWindow(id, invocation);
            if (!window)
                return;
            const here = global.workspace_manager.get_active_workspace();
            if (!window.is_on_all_workspaces() && window.get_workspace() !== here)
                window.change_workspace(here);
            activate(window);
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
            return focusedWindow();
        },

        WaitForChangeAsync([since, timeout], invocation) {
            if (since !== changes) {
                invocation.return_value(new GLib.Variant('(t)', [changes]));
                return;
            }
            startWait(invocation, timeout);
        },
    };

    global.display.list_all_windows().forEach(watchWindow);
    const windowCreatedId = connect(global.display, 'window-created', (display, window) => {
        watchWindow(window);
        windowsChanged();
    });

    const exported = Gio.DBusExportedObject.wrapJSObject(WINDOWS_INTERFACE, service);
    exported.export(Gio.DBus.session, WINDOWS_OBJECT_PATH);
    return {
        unexport() {
            cancelActivateAfterOverview();
            disconnect(global.display, windowCreatedId);
            for (const window of [...windowHandlers.keys()])
                unwatchWindow(window);
            // Whoever waits learns that the windows may have changed, and
            // finds the interface gone.
            if (answerSourceId)
                cancel(answerSourceId);
            answerSourceId = 0;
            changes++;
            answerWaiters();
            exported.unexport();
        },

        debugCounts() {
            return {signals: held.signals, waits: waiters.size, sources: held.sources};
        },
    };
}
