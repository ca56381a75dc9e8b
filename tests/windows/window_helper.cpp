// A small Windows GUI program for the window keeper's tests. It opens two
// visible top-level windows ("Orbilane test main", "Orbilane test second")
// and one hidden one ("Orbilane test hidden"). Sent WM_APP, a window restores
// itself and answers 1 when it is then neither minimised nor maximised.
// WM_CLOSE on the main window ends the program; so does a minute of life,
// so a failed test never leaves it behind.
#include <windows.h>

namespace {

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_APP:
      ::ShowWindow(window, SW_RESTORE);
      return (!::IsIconic(window) && !::IsZoomed(window)) ? 1 : 0;
    case WM_CLOSE:
      ::PostQuitMessage(0);
      return 0;
    default:
      return ::DefWindowProcW(window, message, w, l);
  }
}

HWND open_window(HINSTANCE instance, const wchar_t* title, int x) {
  return ::CreateWindowExW(0, L"OrbilaneKeeperTest", title, WS_OVERLAPPEDWINDOW, x, 40, 320, 200,
                           nullptr, nullptr, instance, nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = L"OrbilaneKeeperTest";
  window_class.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  if (!::RegisterClassW(&window_class)) return 1;
  const HWND main = open_window(instance, L"Orbilane test main", 20);
  const HWND second = open_window(instance, L"Orbilane test second", 360);
  const HWND hidden = open_window(instance, L"Orbilane test hidden", 700);
  if (!main || !second || !hidden) return 2;
  ::ShowWindow(main, show);
  ::ShowWindow(second, SW_SHOWNORMAL);
  ::SetTimer(nullptr, 0, 60000, nullptr);
  MSG message;
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr) break;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return 0;
}
