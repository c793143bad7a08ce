// Runs a program and meets the message boxes it shows, as a user would: each box is written as one
// line "[<caption>] <text>", the form in which the Linux build shows its boxes, and closed with its
// OK button. A box that is not an error box with one OK button gets a second line saying what it
// is instead. The exit code is the program's.
//
// usage: meet_boxes <program> [<argument>...]

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring TextOf(HWND window) {
    std::vector<wchar_t> text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1);
    const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    return std::wstring(text.data(), static_cast<size_t>(length));
}

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The pixels of an icon drawn at its own size, to tell which of the system's icons it is whatever
// handle it was loaded under.
std::vector<DWORD> PixelsOf(HICON icon, int& size) {
    ICONINFO info = {};
    if (icon == nullptr || !GetIconInfo(icon, &info)) {
        return {};
    }
    BITMAP bitmap = {};
    GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    size = bitmap.bmWidth;
    std::vector<DWORD> pixels(static_cast<size_t>(size) * static_cast<size_t>(size));
    BITMAPINFO format = {};
    format.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    HDC drawing = CreateCompatibleDC(screen);
    HBITMAP target = CreateDIBSection(screen, &format, DIB_RGB_COLORS, nullptr, nullptr, 0);
    HGDIOBJ previous = SelectObject(drawing, target);
    DrawIconEx(drawing, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    GetDIBits(drawing, target, 0, static_cast<UINT>(size), pixels.data(), &format, DIB_RGB_COLORS);
    SelectObject(drawing, previous);
    DeleteObject(target);
    DeleteDC(drawing);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return pixels;
}

// Which system icon the box shows: "error", "warning", "information", "question", "none" or
// "other"; "unread" where the icon of another process cannot be read (Wine keeps icons per
// process), so that only its presence is known.
std::string IconName(HICON shown) {
    if (shown == nullptr) {
        return "none";
    }
    int size = 0;
    const std::vector<DWORD> pixels = PixelsOf(shown, size);
    if (pixels.empty()) {
        return "unread";
    }
    const struct {
        LPCWSTR id;
        const char* name;
    } known[] = {{IDI_HAND, "error"},
                 {IDI_EXCLAMATION, "warning"},
                 {IDI_ASTERISK, "information"},
                 {IDI_QUESTION, "question"}};
    for (const auto& icon : known) {
        auto system = static_cast<HICON>(LoadImageW(nullptr, icon.id, IMAGE_ICON, size, size, LR_SHARED));
        int systemSize = 0;
        if (!pixels.empty() && PixelsOf(system, systemSize) == pixels) {
            return icon.name;
        }
    }
    return "other";
}

struct BoxParts {
    std::wstring text;
    HICON icon = nullptr;
    std::vector<HWND> buttons;
    std::vector<std::wstring> buttonTexts;
};

BOOL CALLBACK CollectPart(HWND child, LPARAM parameter) {
    auto& parts = *reinterpret_cast<BoxParts*>(parameter);
    const std::wstring name = ClassOf(child);
    if (name == L"Button") {
        parts.buttons.push_back(child);
        parts.buttonTexts.push_back(TextOf(child));
    } else if (name == L"Static") {
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            parts.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        } else if (!TextOf(child).empty()) {
            parts.text += parts.text.empty() ? TextOf(child) : L"\n" + TextOf(child);
        }
    }
    return TRUE;
}

struct Search {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<Search*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search.process && IsWindowVisible(window)) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

void Meet(HWND box) {
    if (ClassOf(box) != L"#32770") {
        std::printf("[%s] (a window that is not a message box)\n", Utf8(TextOf(box)).c_str());
        std::fflush(stdout);
        PostMessageW(box, WM_CLOSE, 0, 0);
        return;
    }
    BoxParts parts;
    EnumChildWindows(box, CollectPart, reinterpret_cast<LPARAM>(&parts));
    std::printf("[%s] %s\n", Utf8(TextOf(box)).c_str(), Utf8(parts.text).c_str());
    const std::string icon = IconName(parts.icon);
    const bool oneOk = parts.buttons.size() == 1 && parts.buttonTexts[0] == L"OK";
    if ((icon != "error" && icon != "unread") || !oneOk) {
        std::string buttons;
        for (const std::wstring& button : parts.buttonTexts) {
            buttons += (buttons.empty() ? "" : ", ") + Utf8(button);
        }
        std::printf("(not an error box with one OK button: icon %s, buttons %s)\n", icon.c_str(),
                    buttons.c_str());
    }
    std::fflush(stdout);
    if (!parts.buttons.empty()) {
        SendMessageW(parts.buttons[0], BM_CLICK, 0, 0);
    } else {
        PostMessageW(box, WM_CLOSE, 0, 0);
    }
}

std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    for (const wchar_t c : argument) {
        quoted += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
    }
    return quoted + L"\"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: meet_boxes <program> [<argument>...]\n");
        return 2;
    }
    std::wstring commandLine;
    for (int i = 1; i < argc; ++i) {
        commandLine += (i > 1 ? L" " : L"") + Quoted(argv[i]);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(argv[1], &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "meet_boxes: cannot start the program (error %lu)\n", GetLastError());
        return 2;
    }
    CloseHandle(process.hThread);
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
        Search search = {process.dwProcessId, nullptr};
        EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) {
            Meet(search.found);
            // The box is gone before the next one is looked for.
            while (IsWindow(search.found) && WaitForSingleObject(process.hProcess, 10) == WAIT_TIMEOUT) {
            }
        }
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return static_cast<int>(exitCode);
}
