#include "system.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace zorvan::os {
namespace {

volatile sig_atomic_t stopRequested = 0;

void OnStop(int) { stopRequested = 1; }

}  // namespace

const char kSettingsHelp[] = R"(
Settings: every connection value not given as an option comes from the
terminal's stored settings (HKEY_LOCAL_MACHINE\Software\Zorvan\Port and
Protocol in $ZORVAN_MACHINE_STORE, else /var/lib/zorvan/HKEY_LOCAL_MACHINE.reg),
and from the reader's defaults where nothing is stored; "zorvan settings"
shows what will be used and where each value comes from. The catalogue is
the terminal's too. COM<N> is the device the link com<N> names in the port
map ($ZORVAN_PORTS_DIR, ~/.config/zorvan/ports, /etc/zorvan/ports), else
/dev/ttyS<N-1>; --device PATH uses PATH for this run without linking it.
)";

// Linux hands the program its arguments and streams as the bytes they are.
std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void UseStandardStreams() {}

std::optional<std::string> LibraryText(const std::string& utf8) { return utf8; }

std::optional<std::uint32_t> IPv4AddressOf(const std::string& host) {
  in_addr addr{};
  if (inet_pton(AF_INET, host.c_str(), &addr) == 1) return addr.s_addr;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  const std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return address;
}

std::optional<std::string> MakePrivateFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::nullopt;
  return pattern;
}

void UsePortMapFolder(const std::string& folder) {
  ::setenv("ZORVAN_PORTS_DIR", folder.c_str(), 1);
}

// Without SA_RESTART: nothing of the tool waits in a call that would have
// to be restarted, and the library's waits end at their own timeouts.
void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool StopRequested() { return stopRequested != 0; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace zorvan::os
