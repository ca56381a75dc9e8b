// Desktop services on Windows: opening an address with the default handler,
// thread names, program name.
// windows.h must come before shellapi.h.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <filesystem>
#include <string>

#include "../desktop.hpp"
#include "../worker.hpp"
#include "orbilane/errors.hpp"
#include "orbilane/paths.hpp"

namespace orbilane::gui {

namespace {

std::wstring wide(const std::string& utf8) {
  // MultiByteToWideChar treats a zero input length as an error, so empty text is answered before
  // the call.
  if (utf8.empty()) return {};
  // The first call has no output buffer and only measures, in UTF-16 units; the second fills a
  // string of exactly that size. Because the input length is passed explicitly, no terminator is
  // counted, and the text need not end in one.
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                   static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                      result.data(), length);
  return result;
}

}  // namespace

void open_with_default_handler(const std::string& address) {
  std::wstring target = wide(address);
  auto code = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a handle type only for historical reasons: the value is a plain number,
  // and success is anything above 32.
  if (code <= 32) {
    throw FileSystemError("The default handler could not be started (error " +
                          std::to_string(code) + "): " + address);
  }
}

std::string running_program_name() {
  // Room for the longest extended path Windows allows, so a deeply nested install folder still
  // fits.
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0) return "orbilane.exe";
  // The length leaves out the terminator, so this cuts the buffer to the path alone before the
  // file name is taken.
  buffer.resize(length);
  return path_text(std::filesystem::path(buffer).filename());
}

}  // namespace orbilane::gui
