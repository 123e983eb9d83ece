#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "field_layout.h"
#include "reg_tree.h"
#include "registry.h"
#include "terminal_error.h"

namespace zterm {

// Machine-wide, below HKEY_LOCAL_MACHINE: one key a command ("%2.2X"),
// one key below it a function.
inline constexpr char kCatalogueRoot[] = "Software\\Zorvan\\Commands";

// What Save checks against the store as it is at that moment, under its
// lock, before it writes: another window or program may have changed the
// catalogue since the entry was read.
enum class TSaveCheck {
  None,      // writes as told, making whatever keys are missing
  New,       // the entry's key must not be there yet
  Existing,  // the entry's key must still be there
};

// Save refused because the catalogue is no longer as the entry was read
// from it; the message says what changed.
class TCatalogueChanged : public TTerminalError {
 public:
  using TTerminalError::TTerminalError;
};

// One catalogue entry: a command (FuncCode -1) or one of its functions.
// Desc is kept as UTF-8 text and stored in Windows-1251, as catalogues made
// on Windows hold it.
//
// ParamFields and AnswerFields are the text forms of the layouts of its
// parameters and of its answer's data (field_layout.h), empty for none.
// They are stored as string values of their own names beside the other
// three, which a terminal that knows only Name, Desc and ParamLen never
// reads, and which its Save (of those three) leaves in place.
class TCmd {
 public:
  std::uint8_t CmdCode = 0;
  std::int32_t FuncCode = 0;
  std::string Name;
  std::string Desc;
  std::int32_t ParamLen = 0;
  std::string ParamFields;
  std::string AnswerFields;
  // What is wrong with the entry as stored (no ParamLen, a value of another
  // type), for the user; empty for a whole entry. A damaged entry is listed
  // and can be mended or deleted, but no request is made from it.
  std::string Damage;

  // Load the entry's key; a key that is not there leaves the entry as it
  // was. Values missing or of the wrong type make the entry damaged.
  void LoadCmd(std::uint8_t code);
  void LoadFunc(std::uint8_t cmdCode, std::uint8_t funcCode);
  // The same from the values of the entry's key, already read (funcCode
  // -1 for a command).
  void Load(std::uint8_t cmdCode, std::int32_t funcCode, const std::vector<RegValue>& values);
  // Writes Name, Desc and ParamLen to the entry's key, creating it. Throws
  // when Desc holds a character Windows-1251 has not, before writing. With
  // a check, a function also needs its command's key to be there still;
  // a check that fails throws TCatalogueChanged and writes nothing.
  void Save(TSaveCheck check = TSaveCheck::None) const;
  // Deletes the entry's key and everything below it.
  void Remove() const;
  // "0A Status": the function code for a function, else the command code;
  // a damaged entry says so after its name.
  std::string DisplayText() const;
  // "команда 0A", "функция 01 команды 0A", for messages.
  std::string Title() const;

  // The values Save writes (throwing when Desc holds a character
  // Windows-1251 has not), and the key it writes them to.
  std::vector<RegValue> StoredValues() const;
  std::string KeyPath() const;
  // What Save does, as steps of a batch: the values, and the layout values
  // of an empty layout deleted.
  void AddStoreSteps(RegBatch& batch) const;

  // Both layouts read from their texts; throws TTerminalError saying which
  // is wrong, also for a parameters' layout that disagrees with ParamLen.
  EntryLayouts Layouts() const;

  bool operator==(const TCmd&) const = default;
};

using CmdVisitor = std::function<void(std::unique_ptr<TCmd>)>;

// Hands every command (every function of command code) to visit, in the
// order the registry lists the keys; visit takes ownership.
void EnumCmds(const CmdVisitor& visit);
void EnumFuncs(std::uint8_t code, const CmdVisitor& visit);
// Every command, each followed by the functions of its code, as one look at
// the store saw them: what EnumCmds gives, and EnumFuncs for each entry's
// CmdCode.
void EnumCmdsAndFuncs(const CmdVisitor& visitCommand, const CmdVisitor& visitFunction);

// Deletes parent\key with all keys below it, depth first.
void DeleteKeyTree(const std::string& parent, const std::string& key);

}  // namespace zterm
