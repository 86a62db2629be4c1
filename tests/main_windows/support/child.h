// A second instance of the test program, started to hold the sync mutex from another process.
#pragma once

#include <string>

#include "main_windows/shell/handles.h"

namespace kt::testing {

// The command-line switch that makes the test program act as the other instance.
inline constexpr char holdMutexSwitch[] = "--hold-sync-mutex";

enum class HoldEnd { release, abandon };

// The other instance: takes the sync mutex, signals `ready`, then either waits for `done` and
// releases it, or ends at once without releasing it (leaving it abandoned).
struct MutexHolder {
    win::KernelHandle process;
    win::KernelHandle ready;
    win::KernelHandle done;
};

// Starts the holder and waits until it holds the mutex; false when it did not get there.
[[nodiscard]] bool startMutexHolder(HoldEnd end, MutexHolder& holder);
// Lets a holder started with `HoldEnd::release` go and waits for it to end.
void stopMutexHolder(MutexHolder& holder);

// The holder's side, run from main when the switch is given. Gives the exit code.
int runMutexHolder(int argc, char** argv);

}  // namespace kt::testing
