// Clicks a setup program through its pages as a user does, for the package
// test: starts SETUP (not silent), and on every page writes the texts of
// its visible controls (a licence's whole text included) to TRANSCRIPT, then
// presses the page's main button (Next, I Agree, Install, Finish). On the
// last page it clears every tick first, so that nothing is started after
// the setup ends. Every wait is bounded.
// Usage: setup_walker SETUP TRANSCRIPT
// Status: 0 when the setup program ended by itself after its last page.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kMainButton = 1;  // IDOK: Next, I Agree, Install, Finish
constexpr int kMaxPages = 12;
constexpr DWORD kPageWaitMs = 180000;

struct Window_search {
  DWORD process;
  HWND found;
};

BOOL CALLBACK find_setup_window(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Window_search*>(data);
  DWORD process = 0;
  ::GetWindowThreadProcessId(window, &process);
  if (process != search->process || !::IsWindowVisible(window)) return TRUE;
  search->found = window;
  return FALSE;
}

std::wstring class_of(HWND window) {
  wchar_t name[128] = {};
  ::GetClassNameW(window, name, 128);
  return name;
}

std::wstring text_of(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
    return {};
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &copied))
    return {};
  text.resize(copied);
  return text;
}

BOOL CALLBACK collect(HWND window, LPARAM data) {
  if (::IsWindowVisible(window)) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

// The visible controls of the setup window, pages' controls included.
std::vector<HWND> controls_of(HWND setup) {
  std::vector<HWND> controls;
  ::EnumChildWindows(setup, collect, reinterpret_cast<LPARAM>(&controls));
  return controls;
}

// The page shown: the dialog inside the setup window.
HWND page_of(HWND setup) {
  for (HWND child : controls_of(setup))
    if (::GetParent(child) == setup && class_of(child) == L"#32770") return child;
  return nullptr;
}

void write_utf8(FILE* out, const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string bytes(size, '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
}

bool is_checkbox(HWND control) {
  const LONG style = ::GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  return class_of(control) == L"Button" && (style == BS_CHECKBOX || style == BS_AUTOCHECKBOX);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: setup_walker SETUP TRANSCRIPT\n", stderr);
    return 2;
  }
  FILE* transcript = _wfopen(argv[2], L"wb");
  if (!transcript) return 2;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION setup_process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &setup_process)) {
    std::fputs("cannot start the setup program\n", stderr);
    return 2;
  }
  HWND previous_page = nullptr;
  for (int page_number = 1; page_number <= kMaxPages; ++page_number) {
    // A new page whose main button can be pressed, or the end.
    HWND setup = nullptr;
    HWND page = nullptr;
    HWND button = nullptr;
    const ULONGLONG deadline = ::GetTickCount64() + kPageWaitMs;
    for (;;) {
      if (::WaitForSingleObject(setup_process.hProcess, 200) == WAIT_OBJECT_0) {
        std::fclose(transcript);
        return page_number > 1 ? 0 : 1;
      }
      Window_search search{setup_process.dwProcessId, nullptr};
      ::EnumWindows(find_setup_window, reinterpret_cast<LPARAM>(&search));
      setup = search.found;
      page = setup ? page_of(setup) : nullptr;
      button = setup ? ::GetDlgItem(setup, kMainButton) : nullptr;
      if (page && page != previous_page && button && ::IsWindowEnabled(button)) break;
      if (::GetTickCount64() > deadline) {
        std::fprintf(stderr, "page %d did not come\n", page_number);
        ::TerminateProcess(setup_process.hProcess, 1);
        return 1;
      }
    }
    ::Sleep(500);  // the page fills its controls after showing itself
    std::fprintf(transcript, "== page %d\n", page_number);
    const bool last = text_of(button) == L"&Finish";
    for (HWND control : controls_of(setup)) {
      std::fputs("[", transcript);
      write_utf8(transcript, class_of(control));
      std::fputs("] ", transcript);
      write_utf8(transcript, text_of(control));
      std::fputs("\n", transcript);
      if (last && is_checkbox(control)) ::SendMessageW(control, BM_SETCHECK, BST_UNCHECKED, 0);
    }
    std::fflush(transcript);
    previous_page = page;
    ::PostMessageW(setup, WM_COMMAND, MAKEWPARAM(kMainButton, BN_CLICKED),
                   reinterpret_cast<LPARAM>(button));
  }
  std::fputs("too many pages\n", stderr);
  ::TerminateProcess(setup_process.hProcess, 1);
  return 1;
}
