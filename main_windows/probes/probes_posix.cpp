// The probes for the console front end on Linux, where the game runs under Proton/Wine.
#include "main_windows/probes/probes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/base/handle.h"

namespace kt::probes {
namespace {

using UniqueDir = UniquePtr<DIR, closedir>;

std::string readSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    text.assign(buffer, static_cast<std::size_t>(in.gcount()));
    return text;
}

// The last element of a path written with either separator, as Wine shows Windows paths.
std::string lastElement(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool processIsGame(const std::string& pidFolder) {
    std::string comm = readSmallFile(pidFolder + "/comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (isGameProcessName(comm)) return true;
    // The kernel keeps only 15 bytes of the name; the command line has all of argv[0].
    const std::string cmdline = readSmallFile(pidFolder + "/cmdline");
    const std::string argv0 = cmdline.substr(0, cmdline.find('\0'));
    return !argv0.empty() && isGameProcessName(lastElement(argv0));
}

}  // namespace

Result<bool> gameRunning() {
    UniqueDir proc(opendir("/proc"));
    if (!proc) return fail(errorf("open /proc: %s", std::strerror(errno)));
    errno = 0;
    while (const dirent* entry = readdir(proc.get())) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string_view::npos) continue;
        // A process that ends during the walk leaves nothing to read and simply does not match.
        if (processIsGame("/proc/" + std::string(name))) return true;
        errno = 0;
    }
    if (errno != 0) return fail(errorf("read /proc: %s", std::strerror(errno)));
    return false;
}

bool isLink(const std::string& path) {
    if (path.find('\0') != std::string::npos) return true;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return true;
    return S_ISLNK(status.st_mode);
}

}  // namespace kt::probes
