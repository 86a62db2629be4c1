// The demo behind `make run`, run inside a fresh Wine prefix: writes settings that point at the
// local test service (the demo key protected for this Windows user, a mods folder in the
// prefix), then either hands the program to the user or, without a display, performs one
// catalog refresh and one sync through the window and reports what happened.
//
//   kt_demo.exe --interactive PROGRAM.exe
//   kt_demo.exe --drive PROGRAM.exe SCREENSHOT.png
//
// The service address comes from KT_DEMO_BASE, the key from KT_API_KEY.

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/error.h"
#include "core/base/fs.h"
#include "core/base/path.h"
#include "core/records/patterns.h"
#include "core/service/address.h"
#include "core/state/state.h"
#include "main_windows/app/window.h"
#include "main_windows/catalog/catalog.h"
#include "main_windows/settings/base64.h"
#include "main_windows/settings/dpapi.h"
#include "main_windows/shell/text.h"
#include "tests/e2e/driver.h"

namespace {

using namespace kt;
using namespace std::chrono_literals;

// The exact line the program logs when a sync has finished; drive compares whole lines against it,
// and only this line yields a zero exit status.
constexpr std::string_view doneLine = "Synchronisierung abgeschlossen. Mods in TF3 aktivieren.";

// Folders made by prepare: localAppData becomes the started program's LOCALAPPDATA, appDir
// receives config.json, and mods is the folder the settings point at, which reportModsFolder lists
// at the end.
struct Demo {
    std::string localAppData;
    std::string appDir;
    std::string mods;
};

// Flushes after every line so the messages show up at once, even while the demo sits waiting on
// the child process.
void say(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Creates the settings folder and only the parent of the mods folder, then writes config.json. The
// first failing step returns its error and skips the rest, so a KT_DEMO_BASE that does not
// normalise leaves no config.json behind.
Result<Demo> prepare() {
    Demo demo;
    demo.localAppData = win::environmentValue("LOCALAPPDATA");
    demo.appDir = path::join({demo.localAppData, "Kestrune-ModManager"});
    const std::string local = path::join({win::environmentValue("USERPROFILE"), "TransportFever3", "local"});
    demo.mods = path::join({local, "mods"});
    KT_RETURN_IF_ERROR(fs::createFolders(demo.appDir));
    KT_RETURN_IF_ERROR(fs::createFolders(local));

    Config config;
    KT_ASSIGN_OR_RETURN(config.Base, service::normalizeBase(win::environmentValue("KT_DEMO_BASE")));
    // The key is protected for the current user and then Base64-encoded, so config.Secret never
    // holds the key as it was given.
    KT_ASSIGN_OR_RETURN(const std::string protectedKey, settings::dpapi(win::environmentValue("KT_API_KEY"), true));
    KT_ASSIGN_OR_RETURN(config.Secret, settings::encodeBase64(protectedKey));
    config.Mods = demo.mods;
    KT_RETURN_IF_ERROR(writeJSON(path::join({demo.appDir, "config.json"}), config));
    say("Einstellungen: " + path::join({demo.appDir, "config.json"}));
    say("Mod-Ordner:    " + demo.mods);
    return demo;
}

// A mods folder that does not exist yet, for example because no sync ran, is reported with the
// error's message instead of ending the demo.
void reportModsFolder(const Demo& demo) {
    const Result<std::vector<std::string>> names = fs::listFolder(demo.mods);
    if (!names) {
        say("Mod-Ordner nicht lesbar: " + names.error().message);
        return;
    }
    say("Installierte Mod-Ordner:");
    for (const std::string& name : *names) say("  " + name);
}

// Blocks with no time limit until the user closes the program. It returns 1 only when no process
// could be created, and 0 whatever happened in the window.
int interactive(const Demo& demo, const std::string& exe) {
    e2e::Program program = e2e::start(exe, demo.localAppData, 120s);
    if (!program.process) {
        say("Das Programm konnte nicht gestartet werden.");
        return 1;
    }
    say("Das Fenster ist offen; es wartet auf dich. Schließen beendet die Demo.");
    (void)WaitForSingleObject(program.process.get(), INFINITE);
    reportModsFolder(demo);
    return 0;
}

// Unlike interactive, this path needs the window, so a process that showed no window within 120 s
// is ended and the demo fails.
int drive(const Demo& demo, const std::string& exe, const std::string& screenshotPath) {
    e2e::Program program = e2e::start(exe, demo.localAppData, 120s);
    if (program.window == nullptr) {
        say("Das Fenster des Programms ist nicht erschienen.");
        if (program.process) (void)TerminateProcess(program.process.get(), 1);
        return 1;
    }
    // Waits up to 120 s for either the success line or the upper-case error line of a refresh. The
    // wait's result is ignored, so a failed or slow refresh still goes on to the sync.
    e2e::click(e2e::control(program, catalog::idRefreshCatalog));
    (void)e2e::waitFor(
        [&] {
            for (const std::string& line : e2e::logLines(program)) {
                if (line.starts_with("Katalog: ") || line.starts_with("KATALOG: ")) return true;
            }
            return false;
        },
        120s);

    // synced is set only by the done line, so an error line or the 300 s timeout both end the wait
    // and give exit status 1.
    e2e::click(e2e::control(program, app::idSync));
    bool synced = false;
    (void)e2e::waitFor(
        [&] {
            for (const std::string& line : e2e::logLines(program)) {
                if (line == doneLine) synced = true;
                if (line == doneLine || line.starts_with("FEHLER: ")) return true;
            }
            return false;
        },
        300s);

    say("--- Statusprotokoll");
    for (const std::string& line : e2e::logLines(program)) say(line);
    say("---");
    reportModsFolder(demo);
    // Let the window paint the last lines before it is captured.
    Sleep(700);
    if (e2e::screenshot(program.window, screenshotPath)) say("Bildschirmfoto: " + screenshotPath);

    // closeAndWait waits its default 30 s; a program that is still running after that is
    // terminated so the demo can end.
    const std::optional<DWORD> ended = e2e::closeAndWait(program);
    if (!ended) (void)TerminateProcess(program.process.get(), 1);
    return synced ? 0 : 1;
}

}  // namespace

// Exit codes: 2 for wrong usage, 1 when the settings or the run fail, 0 for a finished interactive
// session or a successful sync.
int main(int argc, char** argv) {
    compilePatterns();
    const std::string_view mode = argc > 1 ? argv[1] : "";
    // argc counts the demo itself, so --interactive needs exactly one more argument and --drive
    // exactly two.
    if (!((mode == "--interactive" && argc == 3) || (mode == "--drive" && argc == 4))) {
        std::fputs("usage: kt_demo --interactive PROGRAM.exe | --drive PROGRAM.exe SCREENSHOT.png\n", stderr);
        return 2;
    }
    const Result<Demo> demo = prepare();
    if (!demo) {
        say("Demo-Einstellungen nicht geschrieben: " + demo.error().message);
        return 1;
    }
    // A host path such as /tmp/p.exe becomes Z:\tmp\p.exe; Windows paths pass through unchanged.
    const std::string exe = e2e::windowsPath(argv[2]);
    if (mode == "--interactive") return interactive(*demo, exe);
    return drive(*demo, exe, e2e::windowsPath(argv[3]));
}
