// ktsync: the sync, the catalog and subscription changes from a console, on the same core as the
// window. The API key comes from KT_API_KEY or standard input, never from the command line,
// since process lists show arguments.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "core/base/unicode.h"
#include "core/records/catalog_text.h"
#include "core/records/patterns.h"
#include "core/service/address.h"
#include "core/service/requests.h"
#include "core/sync/mods_path.h"
#include "core/sync/sync.h"
#include "main_windows/probes/probes.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Exit codes: 0 for success, 1 for a failed run or request, and 2 for usage errors, which include
// bad options and a bad address, key or mods path.
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// Progress goes to standard output and is flushed after each line, so a reader on a pipe sees each
// line as it happens. This function also serves as the log sink for syncMods.
void printLine(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Usage problems go to standard error, which leaves standard output to the progress lines.
int usageError(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    return exitUsage;
}

int runFailed(const kt::Error& error) {
    printLine("FEHLER: " + error.message);
    return exitFailed;
}

// Reads one line from standard input without echoing it on a terminal.
std::string readKeyFromInput() {
#ifndef _WIN32
    // Echo is switched off only when standard input is a terminal; piped input is read unchanged.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal) {
        std::fputs("API-Schlüssel: ", stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo flag is cleared; line input stays on, so getline still ends at Enter.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
#endif
    std::string line;
    std::getline(std::cin, line);
#ifndef _WIN32
    // The saved settings are restored even when the line is empty. The newline written to standard
    // error stands in for the one the hidden Enter did not show.
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputc('\n', stderr);
    }
#endif
    return line;
}

kt::Result<std::string> apiKey() {
    const char* fromEnvironment = std::getenv("KT_API_KEY");
    // The environment variable takes priority, and standard input is read only when the variable
    // is unset. A variable that is set but empty is still taken, and then fails the pattern.
    // Spaces are trimmed either way, so a pasted key with a trailing space still matches.
    std::string key(kt::uni::trimSpace(fromEnvironment != nullptr ? fromEnvironment : readKeyFromInput()));
    // A malformed key is refused here, before any request goes out.
    if (!kt::matches(kt::shaPattern(), key)) {
        return kt::fail("Bitte den 64-stelligen API-Schlüssel aus deinem Web-Konto eintragen.");
    }
    return key;
}

#ifdef _WIN32
// The arguments as UTF-8, whatever the console's code page.
std::vector<std::string> utf8Arguments() {
    // Each wide argument is converted from UTF-16, and the array is released with LocalFree, as
    // CommandLineToArgvW requires.
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) {
        arguments.push_back(kt::uni::fromUtf16(reinterpret_cast<const char16_t*>(wide[i])));
    }
    LocalFree(wide);
    return arguments;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Sets the UTF-8 output code page so the German progress lines print correctly.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> arguments = utf8Arguments();
    std::vector<char*> argumentPointers;
    // The rebuilt argv points into `arguments`, which lives until main returns, so the pointers
    // stay valid while CLI11 parses.
    for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
    argc = static_cast<int>(argumentPointers.size());
    argv = argumentPointers.data();
#endif
    // The patterns are compiled before any check below uses them.
    kt::compilePatterns();

    CLI::App app{
        "ktsync - keeps Transport Fever 3 mods in step with the Velquor subscriptions.\n"
        "The API key is read from the environment variable KT_API_KEY or, when that is unset,\n"
        "from standard input; it is never taken from the command line."};
    // Exactly one subcommand is required; the service address is a top-level option shared by all
    // four subcommands.
    app.require_subcommand(1);
    std::string address;
    app.add_option("-s,--service", address, "Velquor service address (https://...)")->required();

    std::string modsFolder;
    CLI::App* sync = app.add_subcommand("sync", "Install or update every subscribed mod");
    sync->add_option("-m,--mods", modsFolder, "The game's mods folder (.../local/mods)")->required();
    CLI::App* catalog = app.add_subcommand("catalog", "List the service's catalog");
    // subscribe and unsubscribe share modId, because only one subcommand can be parsed.
    std::string modId;
    CLI::App* subscribe = app.add_subcommand("subscribe", "Subscribe to a mod");
    subscribe->add_option("id", modId, "The mod's identity (24 hexadecimal digits)")->required();
    CLI::App* unsubscribe = app.add_subcommand("unsubscribe", "Unsubscribe from a mod");
    unsubscribe->add_option("id", modId, "The mod's identity (24 hexadecimal digits)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help text or the parse error. It returns 0 for help, which stays a
        // success, and every other parse failure becomes the usage code.
        const int code = app.exit(e);
        return code == 0 ? exitOk : exitUsage;
    }

    auto base = kt::service::normalizeBase(address);
    if (!base) return usageError(base.error().message);
    // The key is read only after parsing and the address check have succeeded, so asking for help
    // never prompts for it.
    auto key = apiKey();
    if (!key) return usageError(key.error().message);

    if (sync->parsed()) {
        auto mods = kt::checkModsPath(modsFolder);
        if (!mods) return usageError(mods.error().message);
        printLine("Synchronisierung gestartet \xE2\x80\xA6");
        // Only Base and Mods are filled in, which is all that syncMods reads from the settings.
        const kt::Config config{.Base = *base, .Mods = *mods};
        kt::Status result = kt::syncMods(config, *key, kt::probes::gameRunning, kt::probes::isLink, printLine);
        return result ? exitOk : runFailed(result.error());
    }
    if (catalog->parsed()) {
        auto items = kt::service::fetchList(*base, *key, "catalog");
        if (!items) return runFailed(items.error());
        for (const kt::Item& item : *items) printLine(kt::listLine(item));
        printLine("Katalog: " + std::to_string(items->size()) + " Mods");
        return exitOk;
    }
    // This point is reached only for subscribe or unsubscribe, since one subcommand is required
    // and the other two have returned; active is true for subscribe.
    const bool active = subscribe->parsed();
    kt::Status changed = kt::service::changeSubscription(*base, *key, modId, active);
    if (!changed) return runFailed(changed.error());
    printLine("Abonnement gespeichert. Synchronisieren, sobald TF3 geschlossen ist.");
    return exitOk;
}
