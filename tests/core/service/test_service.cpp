/*
 * Gives every test one shared description of the test service. A global gtest environment fills
 * the file-scope TestService before the first test runs. It reads the values from
 * KT_TEST_SERVICE_* variables or, off Windows, spawns the service program and parses its stdout up
 * to a "ready" line. Failures are stored in `problem` instead of aborting, so each test that needs
 * the service fails on its own through KT_REQUIRE_TEST_SERVICE. TearDown closes the child's stdin
 * and reaps it. Small helpers for fault URLs, hex text and scoped environment variables follow.
 */
#include "tests/core/service/test_service.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/base/http.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// posix_spawn passes this as the child's environment. SetUp clears the proxy variables before
// calling start(), so the spawned service inherits that cleared environment.
extern char** environ;
#endif

namespace kt::testing {
namespace {

// The single instance that testService() returns. It is written only during SetUp, before any test
// reads it.
TestService service;

// On Windows an empty string removes the variable, so there a value of "" and nullopt end the same
// way, including in ScopedEnv.
void setVariable(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value ? value->c_str() : "");  // an empty value removes it
#else
    if (value) {
        // The third argument 1 replaces a value that is already set instead of keeping it.
        setenv(name.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name.c_str());
    }
#endif
}

std::optional<std::string> variable(const char* name) {
    // The result is copied into a std::string at once, because a later setenv or unsetenv may
    // invalidate the pointer getenv returns.
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

#ifndef _WIN32
// The service started by this program; its stdin is our pipe, so closing it stops the service.
struct Child {
    // -1 means no child was spawned; stop() returns early on it.
    pid_t pid = -1;
    // -1 means no pipe is held, so stop() has nothing to close.
    int input = -1;
};
Child child;

// Parses key=value lines from the child's stdout into `service` until a line reading exactly
// "ready". Unknown keys are ignored. On end of file, on a read error or after 30 seconds it falls
// through and sets `problem`. Values taken before that point stay. For example, "ca=/tmp/ca.pem"
// sets service.ca to "/tmp/ca.pem".
void readLines(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{fd, POLLIN, 0};
        // The one-second timeout re-checks the deadline even while the child is silent. A timeout
        // or poll error just loops again.
        if (poll(&wait, 1, 1000) <= 0) continue;
        char c = 0;
        // A return of 0 means the child closed its stdout, usually by exiting. That ends the wait
        // as a failure.
        if (::read(fd, &c, 1) != 1) break;
        if (c != '\n') {
            line.push_back(c);
            continue;
        }
        if (line == "ready") return;
        const std::size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        // A line without '=' uses the whole line as its key with an empty value.
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        if (key == "base") service.base = value;
        if (key == "ca") service.ca = value;
        if (key == "self-signed") service.selfSigned = value;
        if (key == "wrong-host") service.wrongHost = value;
        if (key == "expired") service.expired = value;
        // A partial line still pending at the deadline is discarded together with the loop.
        line.clear();
    }
    service.problem = "the service did not report ready";
}

void start() {
    int input[2];
    int output[2];
    // O_CLOEXEC keeps every pipe end out of the child. Only the two ends dup2'd onto its stdin and
    // stdout survive there, because dup2 clears the flag on the new descriptor.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        service.problem = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string program = KT_TEST_SERVICE_PROGRAM;
    std::string faults = "--cert-faults";
    // argv needs non-const char*. The two strings own the storage until posix_spawn has returned.
    char* argv[] = {program.data(), faults.data(), nullptr};
    const int spawned = posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copies of the child's ends. Otherwise closing input[1] in stop()
    // would never give the service end of file, and readLines would never see end of file when the
    // child exits.
    close(input[0]);
    close(output[1]);
    // The write end is kept even when spawning failed, so stop() still closes it.
    child.input = input[1];
    if (spawned != 0) {
        child.pid = -1;
        service.problem = "cannot start " + program;
        close(output[0]);
        return;
    }
    // Blocks for up to 30 seconds while the service reports its addresses.
    readLines(output[0]);
    close(output[0]);
}

void stop() {
    // Closing our write end gives the service end of file on its stdin, which the struct comment
    // names as its signal to stop.
    if (child.input >= 0) close(child.input);
    child.input = -1;
    if (child.pid < 0) return;
    // Polls 100 times at 50 ms, about five seconds in all, before SIGKILL and a blocking waitpid
    // reap the child. A waitpid error also just runs out the loop.
    for (int i = 0; i < 100; ++i) {
        int status = 0;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) {
            child.pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
    child.pid = -1;
}
#endif

class TestServiceEnvironment : public ::testing::Environment {
public:
    // The proxy variables are removed first, for this process and for any child spawned below. A
    // test that wants a proxy sets one itself with ScopedEnv.
    void SetUp() override {
        // Only the tests that ask for a proxy get one.
        for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
                                 "NO_PROXY", "no_proxy"}) {
            setVariable(name, std::nullopt);
        }
        // An externally started service wins. The CA and the three certificate-fault addresses
        // each default to "" when their variable is absent.
        if (auto base = variable("KT_TEST_SERVICE_BASE")) {
            service.base = *base;
            service.ca = variable("KT_TEST_SERVICE_CA").value_or("");
            service.selfSigned = variable("KT_TEST_SERVICE_SELF_SIGNED").value_or("");
            service.wrongHost = variable("KT_TEST_SERVICE_WRONG_HOST").value_or("");
            service.expired = variable("KT_TEST_SERVICE_EXPIRED").value_or("");
        } else {
#ifdef _WIN32
            service.problem = "KT_TEST_SERVICE_BASE is not set; run through scripts/with-test-service.sh";
#else
            start();
#endif
        }
        // Set only when nothing else reported a problem. A service that prints "ready" without
        // base or ca lines still counts as unusable.
        if (service.problem.empty() && (service.base.empty() || service.ca.empty())) {
            service.problem = "no base address or CA file";
        }
        // The CA file reaches http::trustOnlyForTesting only when the service is usable.
        if (service.problem.empty()) http::trustOnlyForTesting(service.ca);
    }

    void TearDown() override {
#ifndef _WIN32
        stop();
#endif
    }
};

// Registered during static initialisation. gtest takes ownership, runs SetUp before the first test
// and TearDown after the last.
[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new TestServiceEnvironment);

}  // namespace

const TestService& testService() { return service; }

// `faults` is inserted unescaped, and `base` is expected to end with '/'.
std::string faultBase(const std::string& faults) { return service.base + "fault/" + faults + "/"; }

// Each byte becomes two digits, high nibble first: "A" (65, 0x41) gives "41". An empty input gives
// an empty string.
std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned char keeps bytes of 0x80 and above as indexes 8 to 15 after the shift, rather
    // than negative values.
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)), previous_(variable(name_.c_str())) {
    setVariable(name_, value);
}

// Restores the earlier value, or removes the variable if it was absent. Guards on one name must
// end in reverse order, as nested scopes do.
ScopedEnv::~ScopedEnv() { setVariable(name_, previous_); }

}  // namespace kt::testing
