/*
 * Lets a test process start the program with a chosen LOCALAPPDATA and operate it only through
 * window messages. start launches it with a patched environment block and polls with waitFor until
 * the main window, all 24 child controls and a first log line exist. The returned Program is the
 * state every other function reads: controls are indexed in creation order, and the log is read
 * from index 20. Reads and writes of control contents are sent with a timeout through sendTo,
 * while clicks, close requests and box answers are posted, so the driver never waits on a handler
 * that opens a box.
 */
#include "tests/e2e/driver.h"

#include <thread>

#include "main_windows/shell/text.h"
#include "tests/e2e/png.h"

namespace kt::e2e {

namespace {

// Ten seconds per sent message; a target that is hung or slower than this makes sendTo return -1
// instead of blocking.
constexpr UINT sendTimeoutMs = 10000;

// The screen's device context goes back with ReleaseDC, which also wants the window it came from.
struct ScreenDcTraits {
    using Type = HDC;
    static constexpr HDC invalid() noexcept { return nullptr; }
    // GetDC(nullptr) hands out the whole screen's context, so it is released against window
    // nullptr.
    static void close(HDC dc) noexcept { (void)ReleaseDC(nullptr, dc); }
};
using ScreenDc = UniqueHandle<ScreenDcTraits>;
using MemoryDc = UniqueHandle<win::NullHandleTraits<HDC, DeleteDC>>;
using Bitmap = UniqueHandle<win::NullHandleTraits<HBITMAP, DeleteObject>>;

// Sends to another process without hanging the driver when that process stops answering.
LRESULT sendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // Failure and timeout both give -1, which text treats as empty and which makes the loop in
    // listLines run zero times.
    if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, sendTimeoutMs, &result) == 0) return -1;
    return static_cast<LRESULT>(result);
}

// Passed to matchWindow through EnumWindows' LPARAM; found holds the first match, or stays null.
struct WindowSearch {
    DWORD processId;
    std::wstring className;
    std::wstring title;  // empty: any
    HWND found = nullptr;
};

// Returning FALSE stops the enumeration at the first top-level window that belongs to the process,
// has exactly the given class, and, when a title is given, has exactly that title. Names are read
// into 256-character buffers before they are compared.
BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    (void)GetWindowThreadProcessId(window, &owner);
    if (owner != search.processId) return TRUE;
    wchar_t name[256] = {};
    (void)GetClassNameW(window, name, static_cast<int>(std::size(name)));
    if (search.className != name) return TRUE;
    if (!search.title.empty()) {
        wchar_t title[256] = {};
        (void)GetWindowTextW(window, title, static_cast<int>(std::size(title)));
        if (search.title != title) return TRUE;
    }
    search.found = window;
    return FALSE;
}

// EnumWindows visits top-level windows only, so this finds the main window or a box, never a
// control.
HWND findWindow(DWORD processId, std::wstring className, std::wstring title = {}) {
    WindowSearch search{processId, std::move(className), std::move(title)};
    (void)EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The current environment with LOCALAPPDATA replaced, as CreateProcessW takes it.
std::wstring environmentWith(const std::string& localAppData) {
    // Windows reads the block as NUL-terminated entries that end with an empty one. Example: the
    // entries A=1 and LOCALAPPDATA=old become A=1\0LOCALAPPDATA=new\0; the final empty entry is
    // the terminator std::wstring keeps after its data.
    std::wstring block;
    const UniquePtr<wchar_t, FreeEnvironmentStringsW> current(GetEnvironmentStringsW());
    for (const wchar_t* entry = current.get(); *entry != L'\0'; entry += wcslen(entry) + 1) {
        // 13 is the length of the LOCALAPPDATA= prefix. The comparison ignores case, so an entry
        // in any case is dropped and exactly one entry is added.
        if (_wcsnicmp(entry, L"LOCALAPPDATA=", 13) == 0) continue;
        block += entry;
        block.push_back(L'\0');
    }
    block += L"LOCALAPPDATA=" + win::ptr(localAppData);
    block.push_back(L'\0');
    return block;
}

}  // namespace

std::string windowsPath(std::string_view path) {
    if (path.empty() || path.front() != '/') return std::string(path);
    std::string converted = "Z:" + std::string(path);
    for (char& c : converted) {
        if (c == '/') c = '\\';
    }
    return converted;
}

std::string environment(std::string_view name) { return win::environmentValue(name); }

Program start(const std::string& exe, const std::string& localAppData, std::chrono::milliseconds timeout) {
    Program program;
    std::wstring environmentBlock = environmentWith(localAppData);
    // The path is quoted so that spaces in it do not split the command line.
    std::wstring commandLine = L"\"" + win::ptr(exe) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CREATE_UNICODE_ENVIRONMENT is required because the block is made of wide characters. On
    // failure the Program has no process and no window.
    if (!CreateProcessW(win::ptr(exe).c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, environmentBlock.data(), nullptr, &startup, &info)) {
        return program;
    }
    // The thread handle is closed when this function returns; only the process handle is kept in
    // the Program.
    const win::KernelHandle thread(info.hThread);
    program.process.reset(info.hProcess);
    program.processId = info.dwProcessId;
    (void)waitFor(
        [&] {
            // The wait's result is ignored: after a timeout the Program holds whatever the last
            // poll found, so window may be set while controls has fewer than 24 entries.
            program.window = findWindow(program.processId, L"KTModManagerNative");
            // A start-up that failed shows a box or has ended.
            if (program.window == nullptr) {
                // #32770 is the dialog class that message boxes use. A box with the program's
                // title, or a process that has already ended, stops the wait early and leaves
                // window null.
                return findWindow(program.processId, L"#32770", L"Kestrune ModManager") != nullptr ||
                       WaitForSingleObject(program.process.get(), 0) == WAIT_OBJECT_0;
            }
            // The window exists before its controls; wait for the last one and the first log line.
            program.controls.clear();
            for (HWND child = GetWindow(program.window, GW_CHILD); child != nullptr;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                program.controls.push_back(child);
            }
            // logLines stays empty until all 24 controls exist, so this waits for both the last
            // control and the first log line.
            return program.controls.size() >= 24 && !logLines(program).empty();
        },
        timeout);
    return program;
}

std::optional<DWORD> closeAndWait(const Program& program, std::chrono::milliseconds timeout) {
    // Posted rather than sent, so a close handler that opens a box, such as the refusal during a
    // run, does not hold the driver; the wait then simply times out.
    if (program.window != nullptr) (void)PostMessageW(program.window, WM_CLOSE, 0, 0);
    return waitForExit(program, timeout);
}

std::optional<DWORD> waitForExit(const Program& program, std::chrono::milliseconds timeout) {
    // The exit code is read only after the process has ended; a timeout or a failed wait gives
    // none.
    if (WaitForSingleObject(program.process.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    (void)GetExitCodeProcess(program.process.get(), &code);
    return code;
}

// done is checked before the deadline, so a condition that already holds wins even with a zero
// timeout. Once the deadline has passed it returns false without checking again. Polls run 50 ms
// apart.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Null when the id is unknown or the Program has no window.
HWND control(const Program& program, int id) { return GetDlgItem(program.window, id); }

std::string text(HWND window) {
    const LRESULT length = sendTo(window, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0) return {};
    // One more character for the terminator. WM_GETTEXT returns the count copied without it, and
    // the resize trims the buffer to that count.
    std::wstring buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        sendTo(window, WM_GETTEXT, static_cast<WPARAM>(buffer.size()), reinterpret_cast<LPARAM>(buffer.data()));
    buffer.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return win::fromUtf16(buffer);
}

std::string className(HWND window) {
    wchar_t name[256] = {};
    (void)GetClassNameW(window, name, static_cast<int>(std::size(name)));
    return win::fromUtf16(name);
}

void type(HWND edit, std::string_view typed) {
    const std::wstring wide = win::ptr(typed);
    (void)sendTo(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

// A posted click arrives later, so callers wait for the result, as the tests do with the check
// box.
void click(HWND button) { (void)PostMessageW(button, BM_CLICK, 0, 0); }

// A send that fails gives -1, which is not BST_CHECKED, so it reads as unchecked.
bool checked(HWND checkBox) { return sendTo(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::vector<std::string> listLines(HWND list) {
    std::vector<std::string> lines;
    const LRESULT count = sendTo(list, LB_GETCOUNT, 0, 0);
    for (LRESULT line = 0; line < count; ++line) {
        const LRESULT length = sendTo(list, LB_GETTEXTLEN, static_cast<WPARAM>(line), 0);
        // LB_ERR (-1) from a failed length query is clamped to 0, so the buffer still holds at
        // least the terminator.
        std::wstring buffer(static_cast<std::size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
        const LRESULT copied =
            sendTo(list, LB_GETTEXT, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(buffer.data()));
        buffer.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
        lines.push_back(win::fromUtf16(buffer));
    }
    return lines;
}

int selection(HWND list) { return static_cast<int>(sendTo(list, LB_GETCURSEL, 0, 0)); }

// A message-set selection is silent, so the main window gets LBN_SELCHANGE posted by hand; without
// it the detail view would keep showing the old mod.
void select(const Program& program, HWND list, int line) {
    (void)sendTo(list, LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    // A selection made by a message is not announced; a click would send this.
    (void)PostMessageW(program.window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(list));
}

// Reads the whole text of control 20 and splits it on CRLF. Example: "a\r\n\r\nb\r\n" gives a, an
// empty line and b; the final CRLF adds no empty line. With fewer than 24 controls the result is
// empty.
std::vector<std::string> logLines(const Program& program) {
    std::vector<std::string> lines;
    if (program.controls.size() < 24) return lines;
    const std::string all = text(program.controls[20]);
    std::size_t from = 0;
    while (from < all.size()) {
        std::size_t end = all.find("\r\n", from);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

bool waitForLogLine(const Program& program, std::string_view line, std::chrono::milliseconds timeout, bool prefix) {
    return waitFor(
        [&] {
            for (const std::string& shown : logLines(program)) {
                // With prefix the line only has to start with the given text; otherwise the whole
                // line must match.
                if (prefix ? shown.starts_with(line) : shown == line) return true;
            }
            return false;
        },
        timeout);
}

Box waitForBox(DWORD processId, std::chrono::milliseconds timeout) {
    Box box;
    (void)waitFor(
        [&] {
            // Matches any box of the process with the program's title, whether it has an owner or
            // not.
            box.window = findWindow(processId, L"#32770", L"Kestrune ModManager");
            return box.window != nullptr;
        },
        timeout);
    if (box.window == nullptr) return box;
    // The box's text is its static control 0xFFFF.
    box.text = text(GetDlgItem(box.window, 0xFFFF));
    // Null for a box shown without an owner window, as in the start-up failure test.
    box.owner = GetWindow(box.window, GW_OWNER);
    return box;
}

bool answer(const Box& box) {
    (void)PostMessageW(box.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return waitFor([&] { return !IsWindow(box.window); }, 10s);
}

// Copies screen pixels, not the window's own drawing, so anything covering the window is captured
// too. Fails on a zero-sized rectangle or any failed GDI call.
bool screenshot(HWND window, const std::string& pngPath) {
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return false;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    if (width <= 0 || height <= 0) return false;

    const ScreenDc screen(GetDC(nullptr));
    const MemoryDc memory(CreateCompatibleDC(screen.get()));
    if (!screen || !memory) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    // At 32 bits each row is width × 4 bytes, always a multiple of four, so rows carry no padding
    // and pixel × 4 indexes straight into the buffer.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const Bitmap bitmap(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) return false;
    // The bitmap has to be selected into the memory context for BitBlt to draw into it. The
    // previous object is put back before the Bitmap guard deletes the bitmap at scope end.
    const HGDIOBJ previous = SelectObject(memory.get(), bitmap.get());
    const bool copied = BitBlt(memory.get(), 0, 0, width, height, screen.get(), frame.left, frame.top, SRCCOPY) != 0;
    (void)SelectObject(memory.get(), previous);
    if (!copied) return false;

    // An 800 × 850 window gives 680000 pixels and 2040000 RGB bytes.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(count * 3);
    for (std::size_t pixel = 0; pixel < count; ++pixel) {
        // Stored as blue, green, red and an unused byte.
        rgb.push_back(pixels[pixel * 4 + 2]);
        rgb.push_back(pixels[pixel * 4 + 1]);
        rgb.push_back(pixels[pixel * 4]);
    }
    return writePng(pngPath, width, height, rgb);
}

}  // namespace kt::e2e
