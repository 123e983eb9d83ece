#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_catalogue.h"

namespace zterm {

// The catalogue as a list of entries: each command followed by its
// functions, in code order.
using Catalogue = std::vector<TCmd>;

// The catalogue as the store holds it now. Throws as EnumCmds does when an
// entry cannot be read.
Catalogue StoredCatalogue();

// A catalogue file is a Registry Editor file of the catalogue's keys under
// HKEY_LOCAL_MACHINE, as the terminal stores them and as Windows exports
// them. Windows' own exports are UTF-16 (little-endian, with a byte order
// mark); the terminal writes UTF-8 unless asked for UTF-16.
enum class FileEncoding { Utf8, Utf16 };
std::string CatalogueFileText(const Catalogue& catalogue, FileEncoding encoding);

// The entries of a catalogue file (UTF-8, with or without a byte order
// mark, or UTF-16). Keys of the file outside the catalogue are left out.
// Throws TTerminalError saying what is wrong (and on which line) for a file
// that is not a whole, sound catalogue: nothing of it is then taken.
Catalogue ParseCatalogueFile(std::string_view file);

// What bringing incoming into stored would do.
struct CatalogueDiff {
  Catalogue added;                             // entries stored has not
  std::vector<std::pair<TCmd, TCmd>> changed;  // (stored, incoming) that differ
  std::size_t unchanged = 0;
};
CatalogueDiff DiffCatalogue(const Catalogue& stored, const Catalogue& incoming);

// Stores the added entries, and the changed ones when replace is given, as
// one change of the store: afterwards it holds all of them or none. Entries
// the file does not hold stay as they are. Throws TTerminalError, having
// changed nothing, when there are changed entries and replace is not given,
// when a function's command is neither stored nor added, or when the store
// refuses the change.
void ImportCatalogue(const CatalogueDiff& diff, bool replace);

}  // namespace zterm
