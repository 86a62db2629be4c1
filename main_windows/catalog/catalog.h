// The catalog browser behind the lower half of the main window: refreshing the online catalog on
// a background task (optionally after a subscription change), filtering it into the list, the
// selected mod's details and its web page. Everything but `catalogWorker` runs on the window
// thread.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/records/records.h"

namespace kt::catalog {

// The command ids that start a catalog run.
inline constexpr int idRefreshCatalog = 106;
inline constexpr int idSubscribe = 107;
inline constexpr int idUnsubscribe = 108;

struct CatalogView {
    // The last successful reply, in the service's order.
    std::vector<Item> catalogItems;
    // What the list shows: line i is entry i.
    std::vector<Item> visibleItems;
};

// Window thread only.
inline CatalogView view;

// Checks the address, the key and (for subscribe and unsubscribe) the selection, sets `busy` and
// starts `catalogWorker`. Silent while `busy` is set; a failed check is shown in a box.
void requestCatalog(int command);

// The catalog task: changes the subscription of `modId` (unless it is empty), then fetches the
// catalog, and hands exactly one reply to the window thread.
void catalogWorker(std::string modId, std::string base, std::string key, int command);

// The window procedure's handling of `msgCatalogDone`; gives back 0.
LRESULT handleCatalogDone();

// Rebuilds `visibleItems` and the list from `catalogItems` and the search text, selects the first
// line and refreshes the details.
void filterCatalog();

struct Selection {
    Item item;
    bool ok = false;
};

[[nodiscard]] Selection selected();

// The selected item's details, or an empty detail box.
void showDetail();

// Opens the selected mod's web page; every failed step ends it silently.
void detailsCommand();

}  // namespace kt::catalog
