// The Velquor test service: a local HTTPS stand-in for the mod-hosting service, for tests and
// the demo. See README.md beside this file.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <httplib.h>

#include "tools/velquor-test-service/certificates.h"
#include "tools/velquor-test-service/routes.h"

namespace {

namespace fs = std::filesystem;

// One HTTPS server already bound to its port, and the thread that runs its accept loop.
struct Listener {
    std::string name;  // the key of its line on stdout
    std::unique_ptr<httplib::SSLServer> server;
    int port = 0;
    std::thread thread;
};

// Accepts exactly 64 characters from 0-9 and a-f; upper-case hex digits are refused.
bool validKey(const std::string& key) {
    if (key.size() != 64) return false;
    for (char c : key) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Prints the message with the program prefix to stderr and returns exit status 1, so main can
// write `return die(...)`.
int die(const std::string& message) {
    std::fprintf(stderr, "velquor-test-service: %s\n", message.c_str());
    return 1;
}

// Removes the state folder on every way out, if this run created it.
struct TemporaryFolder {
    fs::path path;
    // Deleting errors are ignored because a destructor cannot report them; an empty path means the
    // folder came from --state and is kept.
    ~TemporaryFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Velquor test service: HTTPS on loopback with a generated test CA"};
    std::string host = "127.0.0.1";
    int port = 0;
    std::string key = velquor::defaultTestKey;
    std::string dataFolder;
    bool demo = false;
    std::string stateFolder;
    std::string subscriptionsFile;
    bool certFaults = false;
    bool ignoreStdin = false;
    app.add_option("--host", host, "Address to listen on")->capture_default_str();
    app.add_option("--port", port, "Port of the main listener; 0 picks a free one")->capture_default_str();
    app.add_option("--key", key, "The accepted API key (64 lower-case hexadecimal digits)");
    app.add_option("--data", dataFolder, "Folder with catalog.json and files/");
    app.add_flag("--demo", demo, "Serve a generated demo catalog (the default without --data)");
    app.add_option("--state", stateFolder, "Folder for ca.pem and the demo packages (default: a new temporary folder)");
    app.add_option("--subscriptions", subscriptionsFile, "Keep the subscriptions in this JSON file");
    app.add_flag("--cert-faults", certFaults, "Also listen with a self-signed, a wrong-host and an expired certificate");
    app.add_flag("--ignore-stdin", ignoreStdin, "Do not stop when standard input closes");
    CLI11_PARSE(app, argc, argv);

    if (!validKey(key)) return die("--key must be 64 lower-case hexadecimal digits");
    if (!dataFolder.empty() && demo) return die("--data and --demo exclude each other");

    // Signals are taken by sigwait below; every thread started from here on inherits the mask.
    sigset_t stopSignals;
    // Blocked rather than handled, so sigwait at the end of main receives SIGINT and SIGTERM
    // synchronously.
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a client that has closed would otherwise end the process with SIGPIPE; with the
    // signal ignored the write fails with an error instead.
    signal(SIGPIPE, SIG_IGN);

    TemporaryFolder temporary;
    if (stateFolder.empty()) {
        // mkdtemp replaces the six X characters in place, so the string's own buffer is passed and
        // afterwards holds the created path.
        std::string pattern = (fs::temp_directory_path() / "velquor-test-service.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) return die("cannot create a temporary folder");
        stateFolder = pattern;
        // Set only after creation succeeded, so the destructor removes only a folder this run
        // made.
        temporary.path = stateFolder;
    } else {
        std::error_code error;
        fs::create_directories(stateFolder, error);
        if (error) return die("cannot create " + stateFolder + ": " + error.message());
    }

    auto certificates = velquor::makeCertificates();
    if (!certificates) return die(certificates.error().message);
    const std::string caFile = (fs::path(stateFolder) / "ca.pem").string();
    std::error_code ignored;
    fs::remove(caFile, ignored);  // a state folder given twice gets a fresh CA
    if (auto written = velquor::writeCaFile(*certificates, caFile); !written) return die(written.error().message);

    velquor::Service service;
    service.key = key;
    // With --data the catalog comes from that folder; otherwise the demo is built, whether or not
    // --demo was given.
    if (!dataFolder.empty()) {
        if (auto loaded = velquor::loadDataFolder(service.catalog, dataFolder); !loaded) return die(loaded.error().message);
    } else {
        const fs::path packages = fs::path(stateFolder) / "packages";
        // Packages left by an earlier run in the same state folder are removed so the demo starts
        // from an empty folder; errors of these two calls are ignored.
        fs::remove_all(packages, ignored);
        fs::create_directories(packages, ignored);
        if (auto made = velquor::makeDemo(service.catalog, packages); !made) return die(made.error().message);
    }
    if (!subscriptionsFile.empty()) {
        if (auto used = velquor::useSubscriptionsFile(service.catalog, subscriptionsFile); !used) {
            return die(used.error().message);
        }
    }

    std::vector<Listener> listeners;
    // Creates a listener with the given certificate and the shared server key, installs all routes
    // and binds it. It returns false when TLS setup or binding fails, and earlier listeners stay
    // in the vector.
    auto listen = [&](std::string name, X509* certificate, int wantedPort) -> bool {
        Listener listener;
        listener.name = std::move(name);
        listener.server = std::make_unique<httplib::SSLServer>(certificate, certificates->serverKey.get());
        if (!listener.server->is_valid()) return false;
        // Each listener gets its own pool of 32 worker threads.
        listener.server->new_task_queue = [] { return new httplib::ThreadPool(32); };
        listener.server->set_keep_alive_max_count(1000);
        listener.server->set_keep_alive_timeout(30);
        velquor::installRoutes(*listener.server, service);
        // Port 0 lets bind_to_any_port pick a free port and return it; a fixed port yields itself
        // on success and -1 otherwise, so the check below catches both kinds of failure.
        listener.port = wantedPort == 0 ? listener.server->bind_to_any_port(host)
                                        : (listener.server->bind_to_port(host, wantedPort) ? wantedPort : -1);
        if (listener.port <= 0) return false;
        listeners.push_back(std::move(listener));
        return true;
    };
    // The base listener uses the CA-issued certificate and the requested port; the fault listeners
    // always take free ports.
    if (!listen("base", certificates->server.get(), port)) return die("cannot listen on " + host + ":" + std::to_string(port));
    if (certFaults) {
        if (!listen("self-signed", certificates->selfSigned.get(), 0) ||
            !listen("wrong-host", certificates->wrongHost.get(), 0) ||
            !listen("expired", certificates->expired.get(), 0)) {
            return die("cannot listen on " + host);
        }
    }
    for (Listener& listener : listeners) {
        // Accept loops start only after every listener is bound, so an early return from main
        // above never leaves a running server thread.
        listener.thread = std::thread([server = listener.server.get()] { server->listen_after_bind(); });
    }

    const std::string authority = (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    for (const Listener& listener : listeners) {
        std::printf("%s=https://%s:%d/\n", listener.name.c_str(), authority.c_str(), listener.port);
    }
    // "ready" comes last and stdout is flushed, so a parent reading these lines has every address
    // and the CA path once it sees it.
    std::printf("ca=%s\nready\n", caFile.c_str());
    std::fflush(stdout);

    if (!ignoreStdin) {
        // A parent that dies closes our stdin; that ends the service like a signal.
        std::thread([] {
            char buffer[256];
            // Discards input until end of file or a read error, then raises SIGTERM; the sigwait
            // below receives it because every thread has the signal blocked.
            while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
            }
            kill(getpid(), SIGTERM);
        }).detach();
    }
    int received = 0;
    // Main blocks here until SIGINT or SIGTERM arrives.
    sigwait(&stopSignals, &received);
    std::fprintf(stderr, "velquor-test-service: stopping\n");

    // Slow answers are told to stop first so their pauses end and free the worker threads; then
    // each server stops and its accept thread is joined.
    velquor::stopSlowAnswers();
    for (Listener& listener : listeners) listener.server->stop();
    for (Listener& listener : listeners) {
        if (listener.thread.joinable()) listener.thread.join();
    }
    return 0;
}
