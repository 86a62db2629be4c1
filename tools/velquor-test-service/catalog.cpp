/*
 * Holds and serves the catalog of a test service. A catalog comes either from a data folder or
 * from four demo mods. A data folder has catalog.json plus package files under files/, and a
 * missing download path, size or SHA-256 is filled in from each file. The demo mods have ZIP
 * packages built on the spot and kept in memory. Each mod keeps its JSON fields in their original
 * order. The subscribed set is kept apart from them, so listMods inserts the current state in
 * every listing and setSubscribed can change it and save it to an optional subscriptions file.
 * listMods, setSubscribed and useSubscriptionsFile hold catalog.lock while they work.
 */
#include "tools/velquor-test-service/catalog.h"

#include <array>
#include <fstream>
#include <sstream>

#include <openssl/evp.h>
#include <zip.h>

#include "core/base/handle.h"

namespace velquor {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using kt::fail;
using kt::Result;
using kt::Status;

Result<std::string> readWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(kt::errorf("open %s failed", path.string()));
    std::ostringstream out;
    out << in.rdbuf();
    // Only in.bad() counts as a failure, so an empty file gives empty text.
    if (in.bad()) return fail(kt::errorf("read %s failed", path.string()));
    return out.str();
}

Status writeWhole(const fs::path& path, std::string_view text) {
    // The text goes to path + ".new" first, and the target is replaced only after the whole text
    // was flushed.
    const fs::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // The inner scope closes the stream before the rename.
        if (!out.flush()) return fail(kt::errorf("write %s failed", temporary.string()));
    }
    std::error_code error;
    // A leftover .new file stays behind when the rename fails.
    fs::rename(temporary, path, error);
    if (error) return fail(kt::errorf("rename %s: %s", path.string(), error.message()));
    return {};
}

// Package file names are plain names inside "files/", never paths.
bool plainFileName(const std::string& name) {
    // A leading dot is rejected, which also excludes "." and "..". Only ASCII letters, digits,
    // dot, underscore and dash pass, so "a/b.zip" fails at the '/'.
    if (name.empty() || name.front() == '.') return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

Status addMod(Catalog& catalog, json fields) {
    // Every mod needs a string id; the title is optional and is ignored when it is not a string.
    if (!fields.is_object() || !fields.contains("id") || !fields["id"].is_string()) {
        return fail("catalog: every mod needs an \"id\" text");
    }
    Mod mod;
    mod.id = fields["id"].get<std::string>();
    if (fields.contains("title") && fields["title"].is_string()) mod.title = fields["title"].get<std::string>();
    // The subscribed flag moves into the catalog's set and leaves the stored fields, so listings
    // always take it from the set.
    if (fields.value("subscribed", false)) catalog.subscribed.insert(mod.id);
    fields.erase("subscribed");
    // The fields are kept whole, id and title included.
    mod.fields = std::move(fields);
    catalog.mods.push_back(std::move(mod));
    return {};
}

struct DemoMod {
    const char* id;
    const char* folder;
    const char* title;
    const char* version;
    const char* author;
    const char* category;
    const char* description;
    bool subscribed;
    bool readme;  // a documentation file beside the top folder
};

// Four demo mods: the first two start subscribed, and the second and fourth also carry a readme.
constexpr DemoMod demoMods[] = {
    {"64b7f0a1c2d3e4f5a6b7c8d9", "velquor_demo_rails", "Demo-Gleise", "1.0.0", "Velquor Team", "Infrastruktur",
     "Gleise für Testfahrten.\nZweite Zeile der Beschreibung.", true, false},
    {"64b7f0a1c2d3e4f5a6b7c8da", "velquor_demo_station", "Demo-Bahnhof", "2.1.0", "Anna Beispiel", "Bahnhöfe",
     "Ein kleiner Bahnhof.", true, true},
    {"64b7f0a1c2d3e4f5a6b7c8db", "velquor_demo_trucks", "Demo-Lastwagen", "0.9.3", "Velquor Team", "Fahrzeuge",
     "Drei Lastwagen.", false, false},
    {"64b7f0a1c2d3e4f5a6b7c8dc", "velquor_demo_trees", "Demo-Bäume", "1.4.2", "Björn Muster", "Landschaft",
     "Bäume für die Landschaft.\nMit Herbstlaub.", false, true},
};

using Archive = kt::UniquePtr<zip_t, zip_discard>;

Status addFile(zip_t* archive, const std::string& name, const std::string& content) {
    zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
    if (source == nullptr) return fail(kt::errorf("zip %s: %s", name, std::string_view(zip_strerror(archive))));
    // When zip_file_add fails the source is not taken over, so it is freed here.
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        return fail(kt::errorf("zip %s: %s", name, std::string_view(zip_strerror(archive))));
    }
    return {};
}

Result<std::string> buildDemoPackage(const DemoMod& mod, const fs::path& path) {
    int code = 0;
    // ZIP_EXCL makes this fail when the package file already exists in the work folder.
    Archive archive(zip_open(path.string().c_str(), ZIP_CREATE | ZIP_EXCL, &code));
    if (!archive) return fail(kt::errorf("zip_open %s failed (%d)", path.string(), code));
    const std::string folder = mod.folder;
    // The contents must live until the archive is written.
    const std::string modJson = json{{"modId", folder}, {"name", mod.title}, {"version", mod.version}}.dump(2) + "\n";
    const std::string notes = std::string(mod.title) + "\n" + mod.description + "\n";
    const std::string readme = "# " + std::string(mod.title) + "\n\nDokumentation neben dem Mod-Ordner.\n";
    // The top folder is added as its own directory entry before its files.
    if (zip_dir_add(archive.get(), folder.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
        return fail(kt::errorf("zip %s: %s", folder, std::string_view(zip_strerror(archive.get()))));
    }
    KT_RETURN_IF_ERROR(addFile(archive.get(), folder + "/mod.json", modJson));
    KT_RETURN_IF_ERROR(addFile(archive.get(), folder + "/res/notes.txt", notes));
    // The readme sits at the archive root, beside the folder rather than inside it.
    if (mod.readme) KT_RETURN_IF_ERROR(addFile(archive.get(), "README.md", readme));
    if (zip_close(archive.get()) != 0) {
        return fail(kt::errorf("zip %s: %s", path.string(), std::string_view(zip_strerror(archive.get()))));
    }
    (void)archive.release();  // zip_close freed it
    // The written file is read back, so the bytes that are hashed and served are exactly the ones
    // on disk.
    return readWhole(path);
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    // The buffer fits any digest, and SHA-256 sets length to 32, which gives 64 hex characters.
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // The high nibble comes first, so byte 0xa5 gives "a5".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

Status loadDataFolder(Catalog& catalog, const fs::path& folder) {
    KT_ASSIGN_OR_RETURN(std::string text, readWhole(folder / "catalog.json"));
    // With exceptions off, a parse error yields a discarded value instead of throwing.
    json document = json::parse(text, nullptr, false);
    if (document.is_discarded()) return fail("catalog.json is not valid JSON");
    // In the object form a missing "mods" key becomes an empty array, which gives a catalog with
    // no mods.
    if (document.is_object()) document = document.value("mods", json::array());
    if (!document.is_array()) return fail("catalog.json must hold an array of mods or {\"mods\": [...]}");
    for (json& fields : document) {
        // Only entries with "file" get a package, and the others pass through as given.
        if (fields.is_object() && fields.contains("file")) {
            // A "file" that is not a string becomes "", which plainFileName rejects.
            const std::string name = fields["file"].is_string() ? fields["file"].get<std::string>() : "";
            if (!plainFileName(name)) return fail(kt::errorf("catalog: bad package file name \"%s\"", name));
            const fs::path file = folder / "files" / name;
            KT_ASSIGN_OR_RETURN(std::string bytes, readWhole(file));
            // Values already in catalog.json win over computed ones, so a deliberately wrong
            // sha256 stays as written.
            if (!fields.contains("download")) fields["download"] = "files/" + name;
            if (!fields.contains("size")) fields["size"] = bytes.size();
            if (!fields.contains("sha256")) fields["sha256"] = sha256Hex(bytes);
            // This package is registered with its file path and no bytes, so it is served from
            // disk, and a repeated file name replaces the earlier entry.
            catalog.packages[name] = Package{{}, file, bytes.size()};
            // "file" is removed so that listings do not show it.
            fields.erase("file");
        }
        KT_RETURN_IF_ERROR(addMod(catalog, std::move(fields)));
    }
    return {};
}

Status makeDemo(Catalog& catalog, const fs::path& workFolder) {
    for (const DemoMod& mod : demoMods) {
        // A folder x with version 1.0.0 gives the package name x-1.0.0.zip.
        const std::string name = std::string(mod.folder) + "-" + mod.version + ".zip";
        KT_ASSIGN_OR_RETURN(std::string bytes, buildDemoPackage(mod, workFolder / name));
        json fields = {
            {"id", mod.id},
            {"folder", mod.folder},
            {"title", mod.title},
            {"version", mod.version},
            {"sha256", sha256Hex(bytes)},
            {"size", bytes.size()},
            {"download", "files/" + name},
            {"subscribed", mod.subscribed},
            {"author", mod.author},
            {"category", mod.category},
            {"description", mod.description},
        };
        // The size is taken before bytes is moved into the package, after which bytes may be
        // empty.
        const std::uint64_t size = bytes.size();
        catalog.packages[name] = Package{std::move(bytes), {}, size};
        KT_RETURN_IF_ERROR(addMod(catalog, std::move(fields)));
    }
    return {};
}

Status useSubscriptionsFile(Catalog& catalog, const fs::path& file) {
    std::lock_guard guard(catalog.lock);
    // The file is remembered even when it does not exist yet, so the first setSubscribed creates
    // it.
    catalog.subscriptionsFile = file;
    std::error_code error;
    if (!fs::exists(file, error)) return {};
    KT_ASSIGN_OR_RETURN(std::string text, readWhole(file));
    json ids = json::parse(text, nullptr, false);
    // Unparsable text is also not an array and ends up in this same failure.
    if (!ids.is_array()) return fail(kt::errorf("%s must hold a JSON array of mod ids", file.string()));
    // The file replaces the whole set, including flags from catalog.json or the demo, and entries
    // that are not strings are skipped.
    catalog.subscribed.clear();
    for (const json& id : ids) {
        if (id.is_string()) catalog.subscribed.insert(id.get<std::string>());
    }
    return {};
}

json listMods(Catalog& catalog, bool onlySubscribed) {
    std::lock_guard guard(catalog.lock);
    json mods = json::array();
    for (const Mod& mod : catalog.mods) {
        const bool subscribed = catalog.subscribed.contains(mod.id);
        if (onlySubscribed && !subscribed) continue;
        // A copy is made so the stored fields stay unchanged.
        json fields = mod.fields;
        // "subscribed" keeps its place after "download" when the mod has one.
        json ordered = json::object();
        for (auto& [key, value] : fields.items()) {
            ordered[key] = value;
            // Fields id, title, download, size come out as id, title, download, subscribed, size.
            if (key == "download") ordered["subscribed"] = subscribed;
        }
        // A mod without a download gets subscribed at the end.
        if (!ordered.contains("subscribed")) ordered["subscribed"] = subscribed;
        mods.push_back(std::move(ordered));
    }
    return json{{"schema", 1}, {"mods", std::move(mods)}};
}

// Linear search that returns the first mod with the id; it takes no lock.
const Mod* findMod(const Catalog& catalog, const std::string& id) {
    for (const Mod& mod : catalog.mods) {
        if (mod.id == id) return &mod;
    }
    return nullptr;
}

Result<bool> setSubscribed(Catalog& catalog, const std::string& id, bool active) {
    // An unknown id gives false rather than a failure.
    if (findMod(catalog, id) == nullptr) return false;
    std::lock_guard guard(catalog.lock);
    if (active) {
        catalog.subscribed.insert(id);
    } else {
        catalog.subscribed.erase(id);
    }
    if (!catalog.subscriptionsFile.empty()) {
        json ids = json::array();
        for (const std::string& each : catalog.subscribed) ids.push_back(each);
        // The whole set is written on every change, and when the write fails the in-memory set
        // keeps the change.
        KT_RETURN_IF_ERROR(writeWhole(catalog.subscriptionsFile, ids.dump(2) + "\n"));
    }
    return true;
}

}  // namespace velquor
