/*
 * Tests the catalog side of the main window. Replies delivered through shell::catalogReplies and
 * msgCatalogDone fill view.catalogItems, the list box and the details; search text filters the
 * list; and requestCatalog and detailsCommand refuse bad input. Every test builds a fresh folder
 * and TestWindow with a valid form, then reads the results back from the controls in shell::state,
 * the log lines and the captured message boxes. Only ARunEndsWithOneReplyAndFreesTheButtons lets a
 * real request run, and it pumps messages until busy clears.
 */
#include "main_windows/catalog/catalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/service/address.h"
#include "main_windows/shell/bridge.h"
#include "main_windows/shell/controls.h"
#include "main_windows/shell/state.h"
#include "main_windows/shell/text.h"
#include "tests/main_windows/support/files.h"
#include "tests/main_windows/support/form_fill.h"
#include "tests/main_windows/support/window.h"

namespace kt::catalog {
namespace {

using shell::state;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Builds an item with a fixed author, category and description, so list and detail texts are
// predictable. subscribed decides whether the list line starts with [Abo] or [ ].
Item item(std::string id, std::string title, std::string version, bool subscribed = false) {
    Item made;
    made.ID = std::move(id);
    made.Title = std::move(title);
    made.Version = std::move(version);
    made.Subscribed = subscribed;
    made.Author = "Autor";
    made.Category = "Kategorie";
    made.Description = "Beschreibung";
    return made;
}

// Reads every list line back through LB_GETTEXT into a 512-character buffer and converts each line
// to UTF-8.
std::vector<std::string> listLines() {
    std::vector<std::string> lines;
    const LRESULT count = SendMessageW(state.catalogList, LB_GETCOUNT, 0, 0);
    for (LRESULT line = 0; line < count; ++line) {
        wchar_t text[512] = {};
        (void)SendMessageW(state.catalogList, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text));
        lines.push_back(win::fromUtf16(text));
    }
    return lines;
}

// Hands a reply to the window as the catalog task does.
void deliver(shell::CatalogReply reply) {
    // The reply is queued before the message, so the handler finds it. SendMessageW returns only
    // after the window has handled the message.
    shell::catalogReplies.put(std::move(reply));
    (void)SendMessageW(state.mainWindow, shell::msgCatalogDone, 0, 0);
}

void typeSearch(std::string_view text) {
    // Setting the text sends EN_CHANGE to the window, as typing does.
    shell::set(state.searchEdit, text);
}

class CatalogBrowser : public ::testing::Test {
protected:
    void SetUp() override { testing::fillValidForm(folder); }

    // The IDs differ only in their last character. Gleise is the only subscribed item, so only its
    // line shows [Abo].
    const std::vector<Item> catalog{item("64b7f0a1c2d3e4f5a6b7c8d9", "Gleise", "1.0", true),
                                    item("64b7f0a1c2d3e4f5a6b7c8da", "Bahnhof", "2.1"),
                                    item("64b7f0a1c2d3e4f5a6b7c8db", "Lastwagen", "0.9")};
    std::string folder = testing::freshTestFolder();
    testing::TestWindow window{folder};
};

TEST_F(CatalogBrowser, AReplyFillsTheListSelectsTheFirstLineAndCountsEveryItem) {
    // The search is typed before the reply arrives, so the filter applies to the new catalog as it
    // loads: only Bahnhof contains bahn.
    typeSearch("bahn");
    deliver({.items = catalog});
    EXPECT_EQ(view.catalogItems, catalog);
    EXPECT_THAT(listLines(), ElementsAre("[ ] Bahnhof  |  v2.1"));
    EXPECT_EQ(SendMessageW(state.catalogList, LB_GETCURSEL, 0, 0), 0);
    // The details use single bars and a CRLF before the description. List lines use spaced double
    // bars and a v before the version.
    EXPECT_EQ(testing::controlText(state.detailEdit), "Bahnhof | v2.1 | Autor | Kategorie\r\nBeschreibung");
    // All items are counted, whatever the search hides.
    EXPECT_THAT(testing::logControlLines(), ElementsAre("Katalog: 3 Mods"));

    // Clearing the search brings back all three items in catalog order.
    typeSearch("");
    EXPECT_THAT(listLines(), ElementsAre("[Abo] Gleise  |  v1.0", "[ ] Bahnhof  |  v2.1", "[ ] Lastwagen  |  v0.9"));
}

TEST_F(CatalogBrowser, AFailedReplyKeepsThePreviousCatalog) {
    deliver({.items = catalog});
    (void)SendMessageW(state.catalogList, LB_SETCURSEL, 2, 0);
    (void)SendMessageW(state.mainWindow, WM_COMMAND, MAKEWPARAM(110, LBN_SELCHANGE), 0);
    // The detail text is kept after selecting the last line, so it can be compared once the failed
    // reply has been handled.
    const std::string detail = testing::controlText(state.detailEdit);
    ASSERT_THAT(detail, StartsWith("Lastwagen"));

    // A change that went through, then a fetch that failed.
    deliver({.items = {}, .err = Error{"Katalog kaputt"}, .changed = true});
    // changed logs the saved-subscription line before the error, which carries the KATALOG:
    // prefix. The items, the selection and the details all stay as they were.
    EXPECT_THAT(testing::logControlLines(), ElementsAre("Katalog: 3 Mods",
                                        "Abonnement gespeichert. Synchronisieren, sobald TF3 geschlossen ist.",
                                        "KATALOG: Katalog kaputt"));
    EXPECT_EQ(view.catalogItems, catalog);
    EXPECT_EQ(listLines().size(), 3u);
    EXPECT_EQ(SendMessageW(state.catalogList, LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(testing::controlText(state.detailEdit), detail);
    // busy is cleared by a reply even when that reply failed.
    EXPECT_FALSE(state.busy);
}

TEST_F(CatalogBrowser, AnEmptyCatalogEmptiesListAndDetails) {
    deliver({.items = catalog});
    // A reply without an error replaces the catalog even when it is empty, unlike a failed reply.
    deliver({.items = {}});
    EXPECT_THAT(listLines(), IsEmpty());
    EXPECT_EQ(SendMessageW(state.catalogList, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(testing::controlText(state.detailEdit), "");
    // selected() reports nothing chosen once the list is empty.
    EXPECT_FALSE(selected().ok);
    EXPECT_EQ(testing::logControlLines().back(), "Katalog: 0 Mods");
}

TEST_F(CatalogBrowser, SearchSpansFieldsAndDetailsBreakEveryLineFeed) {
    Item spanning = item("64b7f0a1c2d3e4f5a6b7c8dc", "Große Bahn", "1", false);
    spanning.Author = "Hof Meier";
    spanning.Description = "eins\ntwo\r\ndrei";
    deliver({.items = {catalog[0], spanning}});

    // The title's end and the author's start meet with one space; letter case does not matter.
    typeSearch("  BAHN HOF  ");
    // Trimmed and lower-cased, "bahn hof" matches across the title Große Bahn and the author Hof
    // Meier, while Gleise is left out.
    EXPECT_THAT(listLines(), ElementsAre("[ ] Große Bahn  |  v1"));
    // Each LF becomes CRLF, even one already preceded by CR, so "two\r\n" turns into "two\r\r\n".
    EXPECT_EQ(testing::controlText(state.detailEdit), "Große Bahn | v1 | Hof Meier | Kategorie\r\neins\r\ntwo\r\r\ndrei");

    typeSearch("GROSSE");
    // GROSSE finds nothing, because lower-casing keeps ss and ß apart instead of folding one into
    // the other.
    EXPECT_THAT(listLines(), IsEmpty());
    typeSearch("GROẞE");  // capital sharp s lower-cases to ß
    EXPECT_THAT(listLines(), ElementsAre("[ ] Große Bahn  |  v1"));
}

// One refused request: the base address, the key, the command passed to requestCatalog and the
// single box expected.
struct RefusedRequest {
    const char* name;
    const char* address;
    const char* key;
    int command;
    const char* box;
};

class RefusedCatalogRequest : public CatalogBrowser, public ::testing::WithParamInterface<RefusedRequest> {};

TEST_P(RefusedCatalogRequest, ShowsItsBoxAndStartsNothing) {
    const RefusedRequest& c = GetParam();
    shell::set(state.baseEdit, c.address);
    shell::set(state.keyEdit, c.key);
    requestCatalog(c.command);
    // A refusal leaves busy false and writes no log line, which shows that nothing was started.
    EXPECT_FALSE(state.busy);
    EXPECT_THAT(window.boxes.takeTexts(), ElementsAre(c.box));
    EXPECT_THAT(testing::logControlLines(), IsEmpty());
}

// The cases cover a plain http address, a key that is too short, a key with capital hex letters,
// and subscribe or unsubscribe with nothing selected, since this fixture delivers no catalog.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCatalogRequest,
    ::testing::Values(
        RefusedRequest{"PlainHttp", "http://velquor.example/", testing::testKey, idRefreshCatalog,
                       service::invalidAddressMessage.data()},
        RefusedRequest{"ShortKey", testing::testAddress, "0123abcd", idRefreshCatalog,
                       "Bitte zuerst einen gültigen API-Schlüssel eintragen."},
        RefusedRequest{"UpperCaseKey", testing::testAddress,
                       "0123456789ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef", idSubscribe,
                       "Bitte zuerst einen gültigen API-Schlüssel eintragen."},
        RefusedRequest{"SubscribeWithoutSelection", testing::testAddress, testing::testKey, idSubscribe,
                       "Bitte eine Mod auswählen."},
        RefusedRequest{"UnsubscribeWithoutSelection", testing::testAddress, testing::testKey, idUnsubscribe,
                       "Bitte eine Mod auswählen."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CatalogBrowser, ARequestWhileBusyIsSilent) {
    shell::setBusy(true);
    shell::set(state.keyEdit, "kein Schlüssel");
    // While busy, a request returns before any check, so even an invalid key opens no box.
    requestCatalog(idRefreshCatalog);
    EXPECT_THAT(window.boxes.takeTexts(), IsEmpty());
    EXPECT_TRUE(state.busy);
    // Reset because a busy window refuses WM_CLOSE.
    shell::setBusy(false);
}

TEST_F(CatalogBrowser, ARunEndsWithOneReplyAndFreesTheButtons) {
    // Nothing listens on port 1: the request fails fast and the reply carries the error.
    shell::set(state.baseEdit, "https://127.0.0.1:1/");
    deliver({.items = catalog});
    (void)SendMessageW(state.catalogList, LB_SETCURSEL, 1, 0);
    requestCatalog(idSubscribe);
    EXPECT_TRUE(state.busy);
    EXPECT_FALSE(IsWindowEnabled(state.refreshButton));
    // pumpUntil dispatches messages so the run's msgCatalogDone reaches the window. The ASSERT
    // stops the test if busy never clears.
    ASSERT_TRUE(testing::pumpUntil([] { return !state.busy; }));
    EXPECT_TRUE(IsWindowEnabled(state.refreshButton));
    const std::vector<std::string> lines = testing::logControlLines();
    // The first of the two lines is the count written by the earlier deliver.
    ASSERT_EQ(lines.size(), 2u);
    // The change failed, so nothing was saved and the catalog was not fetched.
    EXPECT_THAT(lines[1], StartsWith("KATALOG: "));
    // catalogItems keeps the earlier catalog, as with any failed reply.
    EXPECT_EQ(view.catalogItems, catalog);
}

TEST_F(CatalogBrowser, TheDetailsCommandFailsSilently) {
    Item noId = item("", "Ohne Kennung", "1");
    // An empty ID and an ID in capital letters are both refused by detailsCommand without a box.
    Item badId = item("64B7F0A1C2D3E4F5A6B7C8D9", "Große Kennung", "1");
    deliver({.items = {noId, badId}});
    for (int line : {0, 1}) {
        (void)SendMessageW(state.catalogList, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
        detailsCommand();
    }
    (void)SendMessageW(state.catalogList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // Index -1 clears the selection, so detailsCommand runs with nothing selected.
    detailsCommand();
    deliver({.items = catalog});
    // A base address that is not https is refused silently too, even though the fresh reply has
    // selected its first line.
    shell::set(state.baseEdit, "ftp://velquor.example/");
    detailsCommand();
    EXPECT_THAT(window.boxes.takeTexts(), IsEmpty());
}

}  // namespace
}  // namespace kt::catalog
