// Stands in for the system programs powershell.exe and tasklist.exe in the
// tests, found before the real ones on the search path.
// ORBILANE_STANDIN_BEHAVIOUR picks the answer on standard output: "count"
// prints a warning line, then 2, then an empty line; "nothing" prints
// nothing; "word" prints a word last; "fail" exits with 1; "hang" sleeps
// for two minutes; "tasklist" prints
// tasklist's CSV form for two Tycho processes among other lines.
// ORBILANE_STANDIN_RECORD, when set, names a file that receives the
// arguments as UTF-8, one a line.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  if (length > 1) {
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), length, nullptr, nullptr);
  }
  return result;
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[32768];
  const DWORD length = ::GetEnvironmentVariableW(name, value, 32768);
  return length == 0 || length >= 32768 ? std::wstring() : std::wstring(value, length);
}

void write_output(const std::string& bytes) {
  DWORD wrote = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &wrote, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring record = variable(L"ORBILANE_STANDIN_RECORD");
  if (!record.empty()) {
    if (FILE* file = ::_wfopen(record.c_str(), L"wb")) {
      for (int i = 1; i < argc; ++i) {
        const std::string line = utf8(argv[i]) + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
      }
      std::fclose(file);
    }
  }
  const std::wstring behaviour = variable(L"ORBILANE_STANDIN_BEHAVIOUR");
  if (behaviour == L"count") {
    write_output("WARNING: 1 log was skipped\r\n  2  \r\n\r\n");
  } else if (behaviour == L"word") {
    write_output("0\r\nnone\r\n");
  } else if (behaviour == L"tasklist") {
    write_output(
        "\r\n\"Tycho.exe\",\"4242\",\"Console\",\"1\",\"123,456 K\"\r\n"
        "\"notepad.exe\",\"17\",\"Console\",\"1\",\"9,000 K\"\r\n"
        "\"Tycho.exe\",\"n/a\",\"Console\",\"1\",\"1 K\"\r\n"
        "\"TYCHO.EXE\",\"77\",\"Services\",\"0\",\"8,100 K\"\r\n");
  } else if (behaviour == L"hang") {
    ::Sleep(120000);
  } else if (behaviour == L"fail") {
    write_output("3\r\n");
    return 1;
  }
  return 0;
}
