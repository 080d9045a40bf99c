// The windows of the fake compositor (fake_compositor.h): the script's
// operations on wlroots toplevels and on KDE's windows and stacking order,
// and KWin's answers when frontly asks for a window or the stacking order.
#ifndef FRONTLY_FAKE_WINDOWS_H
#define FRONTLY_FAKE_WINDOWS_H

#include <stddef.h>
#include <stdint.h>

#include "fake_compositor.h"

namespace fake {

// The operations of each family, after the common ones of the script.
enum {
    OP_WLR_WINDOW,  // a toplevel with its title, app id, state and done
    OP_WLR_TOPLEVEL,
    OP_WLR_TITLE,
    OP_WLR_APP_ID,
    OP_WLR_STATE,
    OP_WLR_DONE,
    OP_WLR_CLOSED,
    OP_WLR_PARENT,
    OP_WLR_FINISHED,
    OP_WLR_COUNT
};
enum {
    OP_KDE_WINDOW,  // a new window, announced
    OP_KDE_ANNOUNCE_AGAIN,
    OP_KDE_TITLE,
    OP_KDE_APP_ID,
    OP_KDE_STATE,
    OP_KDE_UNMAP,
    OP_KDE_STACKING,
    OP_KDE_OTHER,  // an event frontly does not read
    OP_KDE_COUNT
};

void RunWlrootsOp(unsigned op);
void RunKdeOp(unsigned op);
// Announces KDE window k on the manager, with its uuid where the version has them.
void AnnounceKdeWindow(size_t k, bool withUuid);
// A KDE window object for what frontly asked, showing the first live
// window that matches, or a placeholder unmapped at once, as KWin does.
void AnswerKdeWindow(uint32_t id, const WindowRequest& request);
// The stacking order, one uuid a message, then done; the object goes.
void AnswerStackingOrder(uint32_t id);

}  // namespace fake

#endif
