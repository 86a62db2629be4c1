// libFuzzer target: any bytes as a mod package, unpacked into a fresh folder that is removed
// afterwards. Sanitizers and the folder check below turn a fault into a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/package/extract.h"
#include "core/records/patterns.h"

namespace {

const std::string& workFolder() {
    // Never destroyed, so that the exit handler below can still read it.
    static const std::string& folder = *new std::string([] {
        kt::compilePatterns();
        const std::u8string temp = std::filesystem::temp_directory_path().u8string();
        auto created = kt::fs::createUniqueFolder(std::string(temp.begin(), temp.end()), "kt-fuzz-extract-");
        if (!created) {
            std::fprintf(stderr, "%s\n", created.error().message.c_str());
            std::abort();
        }
        return *created;
    }());
    static const bool cleanupRegistered = [] { return std::atexit([] { (void)kt::fs::removeTree(workFolder()); }) == 0; }();
    (void)cleanupRegistered;
    return folder;
}

void mustSucceed(const kt::Status& status) {
    if (!status) {
        std::fprintf(stderr, "%s\n", status.error().message.c_str());
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& root = workFolder();
    const std::string archive = kt::path::join({root, "package.zip"});
    const std::string dest = kt::path::join({root, "files"});
    {
        auto file = kt::fs::createExclusive(archive);
        if (!file) mustSucceed(kt::fail(file.error()));
        mustSucceed(kt::fs::write(*file, std::string_view(reinterpret_cast<const char*>(data), size)));
        mustSucceed(kt::fs::close(*file));
    }
    mustSucceed(kt::fs::createFolder(dest));

    (void)kt::package::extractSafe(archive, dest, "mod");

    // Whatever the archive held, the work folder holds only the package and the destination.
    auto names = kt::fs::listFolder(root);
    if (!names || names->size() != 2) {
        std::fprintf(stderr, "extraction wrote beside its destination\n");
        std::abort();
    }
    mustSucceed(kt::fs::removeTree(dest));
    mustSucceed(kt::fs::remove(archive));
    return 0;
}
