// The Velquor test service as the tests reach it. Natively the test program starts the service
// itself; under Wine scripts/with-test-service.sh starts it and passes its addresses in
// KT_TEST_SERVICE_BASE and KT_TEST_SERVICE_CA (and the certificate-fault listeners in
// KT_TEST_SERVICE_SELF_SIGNED, KT_TEST_SERVICE_WRONG_HOST, KT_TEST_SERVICE_EXPIRED).
#pragma once

#include <optional>
#include <string>

namespace kt::testing {

// The service's default key, accepted unless it is started with another --key.
inline constexpr const char* testKey = "7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de";

// A loopback port where nothing listens.
inline constexpr const char* deadAddress = "127.0.0.1:1";

// curl's message for a body that ends before its announced length, in each TLS backend.
#ifdef _WIN32
inline constexpr const char* cutShortSays = "Failure when receiving data from the peer";
#else
inline constexpr const char* cutShortSays = "transfer closed with";
#endif

struct TestService {
    std::string base;  // "https://127.0.0.1:PORT/"
    std::string ca;
    std::string selfSigned;
    std::string wrongHost;
    std::string expired;
    std::string problem;  // why the service is not there
};

const TestService& testService();

// `base` of the test service with a fault prefix: faultBase("status=401") is
// "https://127.0.0.1:PORT/fault/status=401/".
std::string faultBase(const std::string& faults);

// Lower-case hexadecimal of `bytes`, for the body= fault.
std::string hex(const std::string& bytes);

// Sets (or with nullopt removes) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> previous_;
};

}  // namespace kt::testing

// Fails the current test when the service is not there.
#define KT_REQUIRE_TEST_SERVICE()                                                  \
    do {                                                                           \
        if (!::kt::testing::testService().problem.empty())                         \
            FAIL() << "test service: " << ::kt::testing::testService().problem;    \
    } while (false)
