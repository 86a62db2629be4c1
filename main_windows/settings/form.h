// The settings form (address, API key, mods folder, automatic sync) and its file `config.json`.
// Window thread only.
#pragma once

#include <string>

#include "core/base/error.h"
#include "core/records/records.h"

namespace kt::settings {

struct CheckedForm {
    Config config;    // the key inside is protected
    std::string key;  // the plain key, for the sync run only; never written anywhere
};

// Reads and checks the four controls and protects the key. Changes nothing in the form and
// nothing on disk.
[[nodiscard]] Result<CheckedForm> readForm();

// Writes `config` to `configPath`.
[[nodiscard]] Status saveConfig(const Config& config);

// The "Speichern" command: check, save, report (a box on failure, a log line on success).
void saveCommand();

// Start-up: fills the form from `config.json`. Every failure stops it silently; what it set up
// to then stays.
void loadConfig();

}  // namespace kt::settings
