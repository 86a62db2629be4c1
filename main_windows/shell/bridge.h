// The bridge between background tasks and the window thread: a task puts what it hands over
// into its queue first and then posts the matching message to the main window; the window
// thread takes it out when it handles the message.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/records/records.h"
#include "main_windows/shell/queue.h"

namespace kt::shell {

inline constexpr UINT msgLogPending = WM_APP + 1;
inline constexpr UINT msgSyncDone = WM_APP + 2;
inline constexpr UINT msgCatalogDone = WM_APP + 3;

// The catalog task's answer. `items` is not used when `err` is set; `changed` may be true beside
// an `err` of the catalog fetch that followed a successful subscription change.
struct CatalogReply {
    std::vector<Item> items;
    std::optional<Error> err;
    bool changed = false;
};

// They exist from program start to its end and are never closed.
inline BoundedQueue<std::string> logLines(256);
inline BoundedQueue<Status> syncResults(1);
inline BoundedQueue<CatalogReply> catalogReplies(1);

// The log sink of a sync run, on the sync task: waits while 256 lines are pending, never drops one.
void postLog(std::string_view line);

// Window thread: shows every line waiting in `logLines`, without waiting for more.
void drain();

// The window procedure's handling of `msgLogPending` and `msgSyncDone`; both give back 0.
LRESULT handleLogPending();
LRESULT handleSyncDone();

}  // namespace kt::shell
