// Writes the fuzzers' seed corpora: small packages that reach every rule of the extraction, and
// JSON documents of each kind the program reads. Usage: make_fuzz_corpus FOLDER
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "tests/support/zip_builder.h"

namespace {

using kt::test::ZipEntry;

// Counts seed files that could not be written. Writing carries on after a failure, and main turns
// any nonzero count into exit status 1.
int failures = 0;

void put(const std::string& folder, const std::string& name, const std::string& content) {
    const std::string path = kt::path::join({folder, name});
    (void)kt::fs::remove(path);
    auto file = kt::fs::createExclusive(path);
    // The || chain stops at the first failing step. The failure is reported and counted but does
    // not stop the remaining seeds.
    if (!file || !kt::fs::write(*file, content) || !kt::fs::close(*file)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++failures;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is accepted. Anything else prints the usage and returns 2, which is
    // kept apart from 1, the status for a folder or file that could not be made.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    // Package seeds go to the extract subfolder and JSON seeds to the json subfolder, one corpus
    // per fuzzer.
    const std::string extract = kt::path::join({argv[1], "extract"});
    const std::string json = kt::path::join({argv[1], "json"});
    for (const std::string& folder : {extract, json}) {
        // Unlike a failure in put, a folder that cannot be made ends the program at once, since
        // none of its seeds could be written.
        if (auto made = kt::fs::createFolders(folder); !made) {
            std::fprintf(stderr, "%s\n", made.error().message.c_str());
            return 1;
        }
    }

    const std::string modJson = R"({"modId": "mod"})";
    // Most entries give only path and content. The link, fifo-folder and dos-folder packages also
    // give a host and a mode value, and valid-deflated sets a trailing flag that valid-stored
    // leaves off.
    const std::vector<std::pair<std::string, std::vector<ZipEntry>>> packages = {
        {"valid-stored", {{"mod/", ""}, {"mod/mod.json", modJson}, {"mod/res/a.txt", "alpha"}}},
        {"valid-deflated", {{"mod/", ""}, {"mod/mod.json", modJson, {}, {}, true}, {"mod/b", std::string(300, 'b'), {}, {}, true}}},
        {"doc-files", {{"README.md", "r"}, {"LICENSE-MIT.txt", "l"}, {"mod/mod.json", modJson}}},
        {"link", {{"mod/", ""}, {"mod/l", "/etc", kt::test::hostUnix, kt::test::unixMode(0120777)}}},
        {"fifo-folder", {{"mod/p/", "", kt::test::hostUnix, kt::test::unixMode(0010644)}, {"mod/mod.json", modJson}}},
        {"dos-folder", {{"mod/d", "", kt::test::hostMsDos, 0x10}, {"mod/mod.json", modJson}}},
        {"bad-names", {{"mod/../x", ""}, {"mod/a:b", ""}, {"mod/CON", ""}}},
        {"duplicates", {{"mod/A", "1"}, {"mod/a", "2"}}},
    };
    // Each package is built in memory and saved as its name plus .zip, for example duplicates.zip
    // with two entries whose names differ only in letter case.
    for (const auto& [name, entries] : packages) put(extract, name + ".zip", kt::test::buildZip(entries));

    // The reply text is joined from raw literals around a run of 64 'a' characters for sha256.
    // kinds mixes null, exponent, nested-array and string values with an integer one below the
    // smallest signed 64-bit value, and nested opens and then closes 64 arrays.
    const std::vector<std::pair<std::string, std::string>> documents = {
        {"reply", R"({"schema": 1, "mods": [{"id": "0123456789abcdef01234567", "folder": "mod", "title": "T",)"
                  R"( "version": "1", "sha256": ")" + std::string(64, 'a') + R"(", "size": 1024, "download": "f.zip",)"
                  R"( "subscribed": true, "author": "A", "category": "C", "description": "D\nE"}]})"},
        {"records", R"([{"id": "x", "folder": "mod", "sha256": "s", "version": "1", "origin": "https://h/"}])"},
        {"config", R"({"base": "https://h/", "secret": "QUJD", "mods": "C:\\G\\local\\mods", "auto": true})"},
        {"kinds", R"({"ID": null, "Size": 1e3, "mods": [[]], "auto": "yes", "x": -9223372036854775809})"},
        {"nested", std::string(64, '[') + std::string(64, ']')},
    };
    for (const auto& [name, text] : documents) put(json, name + ".json", text);
    // Returns 0 only when every put succeeded.
    return failures == 0 ? 0 : 1;
}
