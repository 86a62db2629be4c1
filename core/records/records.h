// The mod as the service describes it, the service's list envelope, the installed mod as the
// program remembers it, and the stored settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kt {

struct Item {
    std::string ID;
    std::string Folder;
    std::string Title;
    std::string Version;
    std::string SHA;
    std::int64_t Size = 0;
    std::string Download;
    bool Subscribed = false;
    std::string Author;
    std::string Category;
    std::string Description;

    friend bool operator==(const Item&, const Item&) = default;
};

struct Reply {
    std::int64_t Schema = 0;
    std::vector<Item> Mods;
};

struct Record {
    std::string ID;
    std::string Folder;
    std::string SHA;
    std::string Version;
    std::string Origin;

    friend bool operator==(const Record&, const Record&) = default;
};

struct Config {
    std::string Base;
    std::string Secret;
    std::string Mods;
    bool Auto = false;

    friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace kt
