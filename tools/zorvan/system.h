#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The few services of the operating system the tool needs beyond the
// library and the terminal's data, one implementation per OS.
namespace zorvan::os {

// Where the stored settings live and what COM<N> is on this system, for
// --help.
extern const std::string kSettingsHelp;

// Takes the user's locale for everything but numbers, whose form stays the
// one scripts and options use ("1.5", not "1,5"), as the terminal does.
void UseUserLocale();

// True when the locale's characters are UTF-8, so that the Russian texts
// show as such.
bool LocaleShowsUtf8();

// The command line as UTF-8, the program's name first.
std::vector<std::string> Arguments(int argc, char** argv);

// Standard input and output carry bytes as they are (a catalogue file's
// too), and the UTF-8 text written to a console shows as such.
void UseStandardStreams();

// Text for the library's records (the log file's name) in the encoding the
// library takes: on Windows the ANSI code page, as for any caller of the
// DLL. Nothing when that encoding lacks one of its characters.
std::optional<std::string> LibraryText(const std::string& utf8);

// The IPv4 address of a host (dotted text or a name), in network byte order.
std::optional<std::uint32_t> IPv4AddressOf(const std::string& host);

// A fresh folder only this user may use, under the temporary folder, its
// name the prefix, this process's number and a random part. Folders of that
// prefix that this user's earlier runs left (their process is gone) are
// removed first.
std::optional<std::string> MakePrivateFolder(const std::string& prefix);

// Removes folder and the file in it when this process ends, however it
// ends (a second Ctrl+C, SIGKILL): a small process of its own waits for
// that and then removes them.
void RemoveWhenThisProcessEnds(const std::string& folder, const std::string& file);

// True when a and b are the same device (or file), whatever their names.
bool SameDevice(const std::string& a, const std::string& b);

// Points the library's port map at folder, for this process only.
void UsePortMapFolder(const std::string& folder);

// Ctrl+C and SIGTERM set a flag instead of ending the process; a blocked
// wait of the library goes on to its own timeout. A second one ends the
// process at once.
void CatchStopSignals();
bool StopRequested();

// True when standard error is a terminal that takes the live line's
// escape sequences.
bool StandardErrorIsTerminal();

// Why the library could not open path as its exchange log, as far as the
// file and its folder tell; empty when they tell nothing.
std::string WhyLogCannotOpen(const std::string& path);

// The size of the regular file at path; nothing for anything else.
std::optional<std::uint64_t> RegularFileSize(const std::string& path);

// True when path is a device that refuses every write (/dev/full), which
// a log there loses whole.
bool DeviceRefusesWrites(const std::string& path);

}  // namespace zorvan::os
