// The test service's answers: the three API calls, package downloads, the web pages, and the
// faults that a base address can ask for.
//
// Faults are chosen by a path prefix of the base address, so every test picks its own without
// touching shared state: base https://127.0.0.1:PORT/fault/status=401/ makes every request below
// it (…/fault/status=401/index.php?api=catalog) answer 401. Several faults are separated by
// commas: /fault/gzip,slow=500/. The faults:
//   status=N      answer with status N (body {"error":"fault"})
//   redirect      answer 302 with Location: the same request without the fault prefix
//   gzip          send the body gzip-encoded (Content-Encoding: gzip)
//   slow=MS       wait MS milliseconds before each 256-byte piece of the body
//   cut=N         announce the whole length but close the connection after N bytes
//   announce=N    announce a length of N bytes, send the real body (at most N bytes), then close
//   chunked       announce no length (chunked transfer coding)
//   size=N        pad a list answer with spaces to exactly N bytes
//   trailing      put text after a list answer's JSON document
//   schema=N      give a list answer "schema": N; schema=none leaves "schema" out
//   body=HEX      replace an API answer's body with these bytes (hexadecimal)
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
