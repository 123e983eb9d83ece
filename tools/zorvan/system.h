#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The few services of the operating system the tool needs beyond the
// library and the terminal's data, one implementation per OS.
namespace zorvan::os {

// The IPv4 address of a host (dotted text or a name), in network byte order.
std::optional<std::uint32_t> IPv4AddressOf(const std::string& host);

// A fresh folder only this user may use, under the temporary folder.
std::optional<std::string> MakePrivateFolder(const std::string& prefix);

// Points the library's port map at folder, for this process only.
void UsePortMapFolder(const std::string& folder);

// Ctrl+C and SIGTERM set a flag instead of ending the process; a blocked
// wait of the library goes on to its own timeout.
void CatchStopSignals();
bool StopRequested();

bool StandardErrorIsTerminal();

}  // namespace zorvan::os
