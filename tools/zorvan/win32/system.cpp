// The tool's OS services on Windows. The program works in UTF-8 as on
// Linux; Windows speaks UTF-16 at the command line and the console, and the
// ANSI code page (which has no Cyrillic in most of the world) wherever a
// narrow string goes, so both ends are converted here.
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, which would bring the old winsock.h.
#include <fcntl.h>
#include <io.h>
#include <sddl.h>
#include <shellapi.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <memory>
#include <streambuf>

#include "system.h"

namespace zorvan::os {
namespace {

std::string Utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Wide(const char* text, int length) {
  if (length <= 0) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, length, out.data(), n);
  return out;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

// How many bytes from the front of text are whole UTF-8 sequences: a
// character cut by the end of the buffer waits for the rest of it.
std::size_t WholeSequences(const char* text, std::size_t size) {
  std::size_t start = size;
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    start = length > back ? size - back : size;
    break;
  }
  return start;
}

// A console shows UTF-16 written by WriteConsoleW as it is, whatever its
// code page, which the program then leaves alone.
class ConsoleBuffer final : public std::streambuf {
 public:
  explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + kSize); }

 protected:
  int_type overflow(int_type c) override {
    if (!Flush()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return Flush() ? 0 : -1; }

 private:
  static constexpr int kSize = 4096;

  bool Flush() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    const std::size_t whole = WholeSequences(pbase(), size);
    const std::wstring text = Wide(pbase(), static_cast<int>(whole));
    bool written = true;
    for (std::size_t done = 0; done < text.size() && written;) {
      DWORD n = 0;
      written = ::WriteConsoleW(console_, text.data() + done,
                                static_cast<DWORD>(text.size() - done), &n, nullptr) != 0;
      done += n;
    }
    const std::size_t rest = size - whole;
    std::char_traits<char>::move(buffer_, buffer_ + whole, rest);
    setp(buffer_, buffer_ + kSize);
    pbump(static_cast<int>(rest));
    return written;
  }

  HANDLE console_;
  char buffer_[kSize];
};

// A stream on the console's buffer until the program ends, when its text is
// written and the stream gets its own buffer back for the runtime's last
// flush.
class ConsoleStream {
 public:
  ConsoleStream(std::ostream& stream, HANDLE console)
      : stream_(stream), buffer_(console), own_(stream.rdbuf(&buffer_)) {}
  ~ConsoleStream() {
    stream_.flush();
    stream_.rdbuf(own_);
  }
  ConsoleStream(const ConsoleStream&) = delete;
  ConsoleStream& operator=(const ConsoleStream&) = delete;

 private:
  std::ostream& stream_;
  ConsoleBuffer buffer_;
  std::streambuf* own_;
};

std::unique_ptr<ConsoleStream> consoleOut, consoleError;

std::atomic<bool> stopRequested{false};

// Called on a thread of its own. Closing the window, logging off and
// shutting down keep their usual end.
// A second Ctrl+C goes on to the default handler, which ends the process:
// an exchange may wait long (--timeout), and the second must not wait with it.
BOOL WINAPI OnStop(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  return stopRequested.exchange(true) ? FALSE : TRUE;
}

void StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// A security descriptor that lets only the current user in (and what it
// makes inherits that), or nothing when the user cannot be told.
std::optional<std::wstring> OnlyThisUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return std::nullopt;
  alignas(TOKEN_USER) BYTE buffer[256];
  DWORD size = 0;
  const bool known = ::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) != 0;
  ::CloseHandle(token);
  wchar_t* sid = nullptr;
  if (!known || !::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
    return std::nullopt;
  }
  std::wstring descriptor = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
  ::LocalFree(sid);
  return descriptor;
}

}  // namespace

const std::string kSettingsHelp = R"(
Settings: every connection value not given as an option comes from the
terminal's stored settings in the registry (the keys Port and Protocol of
HKEY_LOCAL_MACHINE\Software\Zorvan, or of the key %ZORVAN_MACHINE_STORE%
names), and from the reader's defaults where nothing is stored; "zorvan
settings" shows what will be used and where each value comes from. The
catalogue is the terminal's too. COM<N> is the port of that name itself
(\\.\COM<N>): there is no port map, and --device is not taken.
)";

// The runtime's argv is in the ANSI code page, where a Russian command
// name becomes question marks; the UTF-16 command line holds it whole.
std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(Utf8(wide[i], static_cast<int>(std::wcslen(wide[i]))));
  ::LocalFree(wide);
  return arguments;
}

// Binary, not text mode: a catalogue file read from standard input may be
// UTF-16, which text mode would cut at a 1A byte and whose line ends it
// would change; lines end in LF as on Linux.
// The library takes the dates' forms from the user's settings of Windows,
// not from the C runtime's locale, and the console shows UTF-16.
void UseUserLocale() {}

bool LocaleShowsUtf8() { return true; }

void UseStandardStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(out)) consoleOut = std::make_unique<ConsoleStream>(std::cout, out);
  if (IsConsole(error)) consoleError = std::make_unique<ConsoleStream>(std::cerr, error);
}

// No best fit: "ж" must not become a file named with "?" or a look-alike.
std::optional<std::string> LibraryText(const std::string& utf8) {
  const std::wstring wide = Wide(utf8.data(), static_cast<int>(utf8.size()));
  if (wide.empty()) return std::string();
  BOOL lacking = FALSE;
  const int length = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                      nullptr, &lacking);
  if (n <= 0 || lacking) return std::nullopt;
  std::string text(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, text.data(), n, nullptr,
                        nullptr);
  return text;
}

std::optional<std::uint32_t> IPv4AddressOf(const std::string& host) {
  StartWinsock();
  in_addr addr{};
  if (::inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  const std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(found);
  return address;
}

std::optional<std::string> MakePrivateFolder(const std::string& prefix) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  const auto descriptor = OnlyThisUser();
  if (length == 0 || length > MAX_PATH || !descriptor) return std::nullopt;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          descriptor->c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
    return std::nullopt;
  }
  std::optional<std::string> made;
  // A name that is taken is tried again with the next number.
  const ULONGLONG seed = ::GetTickCount64() ^ (ULONGLONG{::GetCurrentProcessId()} << 32);
  for (unsigned attempt = 0; attempt < 100 && !made; ++attempt) {
    const std::string name = prefix + std::to_string(seed + attempt);
    const std::wstring path =
        std::wstring(temp, length) + Wide(name.data(), static_cast<int>(name.size()));
    if (::CreateDirectoryW(path.c_str(), &attributes)) {
      made = Utf8(path.data(), static_cast<int>(path.size()));
    } else if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  ::LocalFree(attributes.lpSecurityDescriptor);
  return made;
}

// The library on Windows has no port map: COM<n> is the device itself, and
// --device is refused before a map would be made. The variable is set all
// the same (in the runtime's and the system's copy of the environment), so
// the call means on every system what it says.
void UsePortMapFolder(const std::string& folder) {
  ::_wputenv_s(L"ZORVAN_PORTS_DIR", Wide(folder.data(), static_cast<int>(folder.size())).c_str());
}

void CatchStopSignals() { ::SetConsoleCtrlHandler(OnStop, TRUE); }

bool StopRequested() { return stopRequested; }

// The live line rewrites itself with escape sequences, which a console
// takes only once asked to (Windows 10 and later); an older console, a
// pipe or a file gets no live line.
bool StandardErrorIsTerminal() {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (error == INVALID_HANDLE_VALUE || !::GetConsoleMode(error, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::string WhyLogCannotOpen(const std::string& path) {
  const std::wstring wide = Wide(path.data(), static_cast<int>(path.size()));
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const std::wstring::size_type cut = wide.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return "";
    const std::wstring folder = wide.substr(0, cut);
    if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return "";
    return "the folder " + Utf8(folder.data(), static_cast<int>(folder.size())) + " does not exist";
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return "it is a folder";
  if (attributes & FILE_ATTRIBUTE_READONLY) return "it is read-only";
  // The library shares the open log for reading only.
  const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    ::CloseHandle(file);
    return "";
  }
  return ::GetLastError() == ERROR_SHARING_VIOLATION
             ? "another program writes its exchange log to it"
             : "";
}

std::optional<std::uint64_t> RegularFileSize(const std::string& path) {
  const std::wstring wide = Wide(path.data(), static_cast<int>(path.size()));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Windows has no device that refuses every write; NUL takes them all.
bool DeviceRefusesWrites(const std::string&) { return false; }

// --device has no meaning on Windows, where COM<n> is the device itself.
void RemoveWhenThisProcessEnds(const std::string&, const std::string&) {}

bool SameDevice(const std::string& a, const std::string& b) { return a == b; }

}  // namespace zorvan::os
