// Owners for the Win32 handles the program holds, all on the one template of core/base/handle.h.
// Each alias says in its type which call releases it.
#pragma once

#include <windows.h>

#include "core/base/handle.h"

namespace kt::win {

// A handle whose "none" is the null value, released by `Close`; the release's result is dropped.
template <class T, auto Close>
struct NullHandleTraits {
    using Type = T;
    static constexpr T invalid() noexcept { return nullptr; }
    static void close(T handle) noexcept { (void)Close(handle); }
};

// CreateFileW reports failure with INVALID_HANDLE_VALUE instead of null.
struct FileHandleTraits {
    using Type = HANDLE;
    static Type invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(Type handle) noexcept { (void)CloseHandle(handle); }
};

// Mutexes, events, threads and processes: CloseHandle.
using KernelHandle = UniqueHandle<NullHandleTraits<HANDLE, CloseHandle>>;
// Files opened with CreateFileW: CloseHandle.
using FileHandle = UniqueHandle<FileHandleTraits>;
// Windows the program created itself: DestroyWindow.
using WindowHandle = UniqueHandle<NullHandleTraits<HWND, DestroyWindow>>;
// Memory the system allocated for the caller (DPAPI output, FormatMessageW text): LocalFree.
template <class T>
using LocalMemory = UniquePtr<T, LocalFree>;
// The ownership of a taken mutex, given back with ReleaseMutex. The handle itself stays with
// its KernelHandle, so declare this after it: the mutex is released before the handle closes.
using MutexOwnership = UniqueHandle<NullHandleTraits<HANDLE, ReleaseMutex>>;

}  // namespace kt::win
