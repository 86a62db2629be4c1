/*
 * Runs catalog refreshes and subscription changes on a detached worker thread and shows the
 * results in the list. requestCatalog checks the form and sets busy on the window thread, and
 * catalogWorker makes the network calls. handOver queues the reply before it posts msgCatalogDone.
 * visibleItems mirrors the list box line for line, which selected and showDetail rely on.
 */
#include "main_windows/catalog/catalog.h"

#include <system_error>
#include <thread>
#include <utility>

#include "core/base/unicode.h"
#include "core/records/catalog_text.h"
#include "core/records/patterns.h"
#include "core/service/address.h"
#include "core/service/requests.h"
#include "main_windows/shell/bridge.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/log.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"

namespace kt::catalog {

namespace {

using shell::state;

// Runs on the worker thread. The reply is queued first and the message posted second, the order
// handleCatalogDone relies on.
void handOver(shell::CatalogReply reply) {
    shell::catalogReplies.put(std::move(reply));
    (void)PostMessageW(state.mainWindow, shell::msgCatalogDone, 0, 0);
}

}  // namespace

void requestCatalog(int command) {
    // A click is ignored while a sync or catalog task is running, so only one task runs at a time.
    if (state.busy) return;
    Result<std::string> base = service::normalizeBase(shell::get(state.baseEdit));
    if (!base) {
        shell::msg(base.error().message);
        return;
    }
    std::string key(uni::trimSpace(shell::get(state.keyEdit)));
    if (!matches(shaPattern(), key)) {
        shell::msg("Bitte zuerst einen gültigen API-Schlüssel eintragen.");
        return;
    }
    std::string modId;
    // Only the two subscription commands need a selection; a refresh leaves modId empty.
    if (command == idSubscribe || command == idUnsubscribe) {
        Selection choice = selected();
        if (!choice.ok) {
            shell::msg("Bitte eine Mod auswählen.");
            return;
        }
        // Moves the ID out of the Selection's own copy, so the view keeps its item.
        modId = std::move(choice.item.ID);
    }
    shell::setBusy(true);
    try {
        // The thread takes its arguments by value, so it owns them; it is detached and reports
        // only through handOver.
        std::thread(catalogWorker, std::move(modId), std::move(*base), std::move(key), command).detach();
    } catch (const std::system_error& e) {
        // Without a task no reply would ever come, and `busy` would stay set for good.
        shell::setBusy(false);
        shell::logLine(std::string("KATALOG: ") + e.what());
    }
}

void catalogWorker(std::string modId, std::string base, std::string key, int command) {
    if (!modId.empty()) {
        // A failed change still hands over a reply, so busy gets cleared; the catalog is not
        // fetched in that case.
        if (Status changed = service::changeSubscription(base, key, modId, command == idSubscribe); !changed) {
            handOver(shell::CatalogReply{.items = {}, .err = std::move(changed.error()), .changed = false});
            return;
        }
    }
    Result<std::vector<Item>> items = service::fetchList(base, key, "catalog");
    // changed is set whenever a modId was given, even when the fetch that follows fails, so the
    // saved-subscription line is still logged.
    shell::CatalogReply reply{.changed = !modId.empty()};
    if (items) {
        reply.items = std::move(*items);
    } else {
        reply.err = std::move(items.error());
    }
    handOver(std::move(reply));
}

LRESULT handleCatalogDone() {
    // Queued before the message was posted, so it is always there.
    shell::CatalogReply reply = shell::catalogReplies.take();
    shell::setBusy(false);
    if (reply.changed) shell::logLine("Abonnement gespeichert. Synchronisieren, sobald TF3 geschlossen ist.");
    // On an error, the previous catalog and list stay as they were.
    if (reply.err) {
        shell::logLine("KATALOG: " + reply.err->message);
        return 0;
    }
    view.catalogItems = std::move(reply.items);
    filterCatalog();
    shell::logLine("Katalog: " + std::to_string(view.catalogItems.size()) + " Mods");
    return 0;
}

void filterCatalog() {
    // The list is rebuilt from scratch so that line i and visibleItems[i] stay paired; the list
    // box has no sorting style, so LB_ADDSTRING keeps this order.
    const std::string needle = searchNeedle(shell::get(state.searchEdit));
    view.visibleItems.clear();
    (void)SendMessageW(state.catalogList, LB_RESETCONTENT, 0, 0);
    for (const Item& item : view.catalogItems) {
        if (!matchesSearch(item, needle)) continue;
        view.visibleItems.push_back(item);
        (void)SendMessageW(state.catalogList, LB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(win::ptr(listLine(item)).c_str()));
    }
    // Selects the first line, so the detail box shows an item whenever any match; with no match,
    // showDetail clears the box.
    if (!view.visibleItems.empty()) (void)SendMessageW(state.catalogList, LB_SETCURSEL, 0, 0);
    showDetail();
}

Selection selected() {
    // No selection is LB_ERR (-1), which as an unsigned number is never a valid index.
    const auto line = static_cast<std::size_t>(SendMessageW(state.catalogList, LB_GETCURSEL, 0, 0));
    // Any index past the end, LB_ERR included, gives a Selection with ok false.
    if (line < view.visibleItems.size()) return Selection{view.visibleItems[line], true};
    return Selection{};
}

void showDetail() {
    const Selection choice = selected();
    shell::set(state.detailEdit, choice.ok ? detailText(choice.item) : std::string());
}

void detailsCommand() {
    const Selection choice = selected();
    if (!choice.ok) return;
    const Result<std::string> base = service::normalizeBase(shell::get(state.baseEdit));
    if (!base) return;
    // The ID must match the id pattern before it goes into the page address. Every failed test
    // here returns without a message.
    if (!matches(idPattern(), choice.item.ID)) return;
    const Result<service::Url> page = service::endpoint(*base, "index.php?page=mod&id=" + choice.item.ID);
    if (!page) return;
    shell::openURL(page->buffer());
}

}  // namespace kt::catalog
