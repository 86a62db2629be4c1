// The test service's answers: the three API calls, package downloads, the web pages, and the
// faults that a path prefix of the base address asks for (README.md beside this file).
#pragma once

#include <string>

#include <httplib.h>

#include "tools/velquor-test-service/catalog.h"

namespace velquor {

inline constexpr const char* defaultTestKey = "7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de7e57c0de";

struct Service {
    Catalog catalog;
    std::string key;  // the accepted API key
};

// Serves every route of `service` on `server`; the service must outlive the server.
void installRoutes(httplib::Server& server, Service& service);

// Makes slow answers give up at once, so that the servers can stop.
void stopSlowAnswers();

}  // namespace velquor
