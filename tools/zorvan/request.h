#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_catalogue.h"
#include "field_layout.h"
#include "hex_text.h"

namespace zorvan {

// One request as the user asked for it.
struct Request {
  std::uint8_t command = 0;
  std::optional<std::uint8_t> function;  // sent as the first data byte
  zterm::Bytes data;                     // everything after the command byte
  std::string name;                      // the catalogue's name(s), if any
  // The layouts of the catalogue's entry, when it has any; why they cannot
  // be used, when they are stored wrong.
  std::optional<zterm::EntryLayouts> layouts;
  std::string layoutProblem;
};

// Hex text as the terminal reads it (blanks carry no meaning, digits pair
// from the right), lower-case letters taken too. Throws Failure (usage)
// naming what was given.
zterm::Bytes HexBytes(const std::string& text, const std::string& what);

// One byte given as one or two hex digits.
std::uint8_t HexByte(const std::string& text, const std::string& what);

// A reader's address: 01..FC, as the terminal offers them. 00 is the
// address every answer carries, so on a line that echoes (a two-wire RS-485
// adapter) a request to 00 would answer itself; FD..FF are the frame's own
// bytes. Those are sent only with raw, and with a warning.
std::uint8_t ReaderAddress(const std::string& text, const std::string& what, bool raw);

// COMMAND [FUNCTION] [DATA...]: a command by code or catalogue name; for a
// command of the catalogue with functions, a function by code or name; the
// parameter bytes counted against ParamLen as the terminal does, or given
// as NAME=VALUE of the entry's parameter layout. A code that the catalogue
// has not is sent as given (so is every code with raw).
Request ComposeRequest(const std::vector<std::string>& words, bool raw);

// The catalogue's entry that the first words name (COMMAND, and FUNCTION
// for a command with functions), with how many words named it. Throws
// Failure (usage) for names the catalogue has not.
struct NamedEntry {
  zterm::TCmd entry;
  std::size_t words = 0;
};
NamedEntry FindEntry(const std::vector<std::string>& words);

}  // namespace zorvan
