// How long one catalog filtering pass takes at the largest catalog the service may send: every
// keystroke in the search field lower-cases each item's haystack anew and searches it, with no
// index and no cache, so this is the time a keystroke costs before the list is refilled.
//
//   catalog_search_bench [ITEMS] [PASSES]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/records/catalog_text.h"
#include "core/service/requests.h"

namespace {

// Mixed-case German text with umlauts, so the lower-casing does real work.
std::vector<kt::Item> syntheticCatalog(std::size_t count) {
    std::vector<kt::Item> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        kt::Item& item = items[i];
        item.ID = std::to_string(1000000 + i);
        item.Title = "Großer Güterbahnhof Nr. " + std::to_string(i);
        item.Version = "1." + std::to_string(i % 10);
        item.Author = "Ärger-Frei Studios " + std::to_string(i % 97);
        item.Category = (i % 3 == 0) ? "Bahnhöfe" : "Fahrzeuge";
        item.Description = "Ein ÜBERAUS detailliertes Modell mit Gleisen, Weichen und Signalen.\n"
                           "Zweite Zeile: Öl, Kohle und Holz werden verladen. Nummer " + std::to_string(i) + ".";
    }
    return items;
}

double millisecondsPerPass(const std::vector<kt::Item>& items, const std::string& typed, int passes,
                           std::size_t& matched) {
    const auto started = std::chrono::steady_clock::now();
    for (int pass = 0; pass < passes; ++pass) {
        const std::string needle = kt::searchNeedle(typed);
        matched = static_cast<std::size_t>(
            std::count_if(items.begin(), items.end(), [&](const kt::Item& item) { return kt::matchesSearch(item, needle); }));
    }
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - started;
    return spent.count() / passes;
}

}  // namespace

int main(int argc, char** argv) {
    // About 400 bytes of JSON per item: this many fill the 8 MiB a catalog reply may have.
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : kt::service::listLimit / 400;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::vector<kt::Item> items = syntheticCatalog(count);
    for (const char* typed : {"  BAHNHOF ", "zweite zeile: öl", "nirgends"}) {
        std::size_t matched = 0;
        const double ms = millisecondsPerPass(items, typed, passes, matched);
        std::printf("catalog filter: %zu items, needle \"%s\": %.2f ms per pass, %zu matches\n", count, typed, ms,
                    matched);
    }
    return 0;
}
