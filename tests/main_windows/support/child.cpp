/*
 * Lets a test hold the sync mutex from a second process. startMutexHolder runs this same test
 * executable with the holder switch and the names of two events. In that child, runMutexHolder
 * takes the mutex and sets the ready event. stopMutexHolder then sets the done event, and the
 * child releases the mutex and exits. In abandon mode the child exits still owning the mutex
 * instead of waiting. The parent's process id is part of both event names.
 */
#include "tests/main_windows/support/child.h"

#include <windows.h>

#include <cstring>

#include "main_windows/shell/sync_run.h"
#include "main_windows/shell/text.h"
#include "tests/main_windows/support/window.h"

namespace kt::testing {

namespace {

// Names live in the Local namespace and carry the parent's id, so process 4242 gives
// Local\KtTestHolder-4242-ready.
std::string eventName(const char* role) {
    return "Local\\KtTestHolder-" + std::to_string(GetCurrentProcessId()) + "-" + role;
}

}  // namespace

bool startMutexHolder(HoldEnd end, MutexHolder& holder) {
    const std::string readyName = eventName("ready");
    const std::string doneName = eventName("done");
    // Both are manual-reset events that start unsignaled, so once set they stay set until the
    // other side has seen them.
    holder.ready.reset(CreateEventW(nullptr, TRUE, FALSE, win::ptr(readyName).c_str()));
    holder.done.reset(CreateEventW(nullptr, TRUE, FALSE, win::ptr(doneName).c_str()));
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(program) + L"\" " + win::ptr(holdMutexSwitch) + L" " +
                           (end == HoldEnd::release ? L"release " : L"abandon ") + win::ptr(readyName) + L" " +
                           win::ptr(doneName);
    holder.process = startProcess(program, command);
    if (!holder.process) return false;
    const HANDLE waitFor[] = {holder.ready.get(), holder.process.get()};
    // Only the ready event (index 0) counts as success, so a child that exits first, or a
    // 30-second timeout, gives false.
    return WaitForMultipleObjects(2, waitFor, FALSE, 30000) == WAIT_OBJECT_0;
}

void stopMutexHolder(MutexHolder& holder) {
    // The holder releases the mutex only after this event is set, and the wait is capped at 30
    // seconds.
    SetEvent(holder.done.get());
    WaitForSingleObject(holder.process.get(), 30000);
}

int runMutexHolder(int argc, char** argv) {
    // argv holds the program, the switch, the end mode, the ready name and the done name.
    if (argc != 5) return 2;
    const bool abandon = std::strcmp(argv[2], "abandon") == 0;
    const win::KernelHandle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, win::ptr(argv[3]).c_str()));
    const win::KernelHandle done(OpenEventW(SYNCHRONIZE, FALSE, win::ptr(argv[4]).c_str()));
    const win::KernelHandle mutex(CreateMutexW(nullptr, FALSE, win::ptr(shell::syncMutexName).c_str()));
    // The zero-timeout wait fails while another process owns the mutex, and exit code 3 then ends
    // the parent's wait through the process handle rather than ready.
    if (!ready || !done || !mutex || WaitForSingleObject(mutex.get(), 0) != WAIT_OBJECT_0) return 3;
    SetEvent(ready.get());
    // Ending with the mutex still taken leaves it abandoned.
    if (abandon) return 0;
    // The wait for done is capped at 60 seconds, after which the mutex is released anyway.
    WaitForSingleObject(done.get(), 60000);
    ReleaseMutex(mutex.get());
    return 0;
}

}  // namespace kt::testing
