#include "command_catalogue.h"

#include "hex_text.h"
#include "reg_helpers.h"
#include "registry.h"
#include "terminal_error.h"
#include "text_codec.h"

namespace zterm {
namespace {

constexpr RootKey kRoot = RootKey::LocalMachine;

// "%2.2X" of the low byte, by hand: every entry's key and text has one.
std::string Code(unsigned code) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[code >> 4 & 0xF], kDigits[code & 0xF]};
}

std::string CommandPath(std::uint8_t cmd) { return std::string(kCatalogueRoot) + "\\" + Code(cmd); }

std::string FunctionPath(std::uint8_t cmd, std::uint8_t func) {
  return CommandPath(cmd) + "\\" + Code(func);
}

[[noreturn]] void InvalidType(const std::string& name) {
  throw TTerminalError("Invalid data type for '" + name + "'");
}

// A byte Windows-1251 leaves undefined reads as U+FFFD rather than failing
// the whole description.
std::string DescriptionText(const Bytes& stored) {
  if (auto whole = Cp1251ToUtf8(stored)) return *whole;
  std::string text;
  for (std::uint8_t b : stored) text += Cp1251ToUtf8(Bytes{b}).value_or("\xEF\xBF\xBD");
  return text;
}

// Visits the code of each subkey of path with the key's values, all from
// one look at the store. The values of code are those of the key that the
// code names ("%2.2X"); a subkey named otherwise ("7" for 07) has them
// looked up there.
void Enumerate(const std::string& path,
               const std::function<void(std::uint8_t, const std::vector<RegValue>*)>& visit) {
  const auto subkeys = SystemRegistry().SubkeysWithValues(kRoot, path);
  if (!subkeys) return;
  for (const RegSubkey& sub : *subkeys) {
    const Bytes code = HexToStr(sub.name);
    // A name of blanks only has no code at all: it is no entry.
    if (code.empty()) continue;
    visit(code[0], sub.name == Code(code[0]) ? &sub.values : nullptr);
  }
}

const RegValue* Named(const std::vector<RegValue>& values, std::string_view name) {
  for (const RegValue& v : values) {
    if (SameName(v.name, name)) return &v;
  }
  return nullptr;
}

}  // namespace

// The entry's values are read in one call: a full catalogue has 65,792
// entries, and each call to the store checks that its file is unchanged.
void TCmd::Load(std::uint8_t cmdCode, std::int32_t funcCode, const std::vector<RegValue>& values) {
  CmdCode = cmdCode;
  FuncCode = funcCode;
  const RegValue* name = Named(values, "Name");
  if (name && name->type != kRegSz && name->type != kRegExpandSz) InvalidType("Name");
  const RegValue* desc = Named(values, "Desc");
  if (desc && desc->type != kRegBinary) InvalidType("Desc");
  const RegValue* paramLen = Named(values, "ParamLen");
  if (!paramLen) throw TTerminalError("Failed to get data for 'ParamLen'");
  if (paramLen->type != kRegDword || paramLen->data.size() != 4) InvalidType("ParamLen");

  const std::string nameText = name ? std::string(name->data.begin(), name->data.end()) : "";
  Name = nameText.substr(0, nameText.find('\0'));
  Desc = !desc || desc->data.empty() ? std::string() : DescriptionText(desc->data);
  ParamLen = DwordOf(paramLen->data);
}

void TCmd::LoadCmd(std::uint8_t code) {
  const auto values = SystemRegistry().Values(kRoot, CommandPath(code));
  if (!values) return;
  Load(code, -1, *values);
}

void TCmd::LoadFunc(std::uint8_t cmdCode, std::uint8_t funcCode) {
  const auto values = SystemRegistry().Values(kRoot, FunctionPath(cmdCode, funcCode));
  if (!values) return;
  Load(cmdCode, funcCode, *values);
}

std::vector<RegValue> TCmd::StoredValues() const {
  const auto desc = Utf8ToCp1251(Desc);
  if (!desc) {
    throw TTerminalError(
        "Описание содержит знаки, которых нет в кодировке Windows-1251; запись не сохранена.");
  }
  return {StringValue("Name", Name), RegValue{"Desc", kRegBinary, *desc},
          DwordValue("ParamLen", ParamLen)};
}

std::string TCmd::KeyPath() const {
  return FuncCode == -1 ? CommandPath(CmdCode)
                        : FunctionPath(CmdCode, static_cast<std::uint8_t>(FuncCode));
}

void TCmd::Save() const {
  const RegOutcome written = SystemRegistry().Write(kRoot, KeyPath(), StoredValues());
  if (!written.Ok()) throw TTerminalError("Запись не сохранена: " + written.why);
}

void TCmd::Remove() const {
  if (FuncCode == -1) {
    DeleteKeyTree(kCatalogueRoot, Code(CmdCode));
  } else {
    DeleteKeyTree(CommandPath(CmdCode), Code(static_cast<unsigned>(FuncCode)));
  }
}

std::string TCmd::DisplayText() const {
  return Code(FuncCode == -1 ? CmdCode : static_cast<unsigned>(FuncCode)) + " " + Name;
}

void EnumCmds(const CmdVisitor& visit) {
  Enumerate(kCatalogueRoot, [&](std::uint8_t code, const std::vector<RegValue>* values) {
    auto cmd = std::make_unique<TCmd>();
    if (values) {
      cmd->Load(code, -1, *values);
    } else {
      cmd->LoadCmd(code);
    }
    visit(std::move(cmd));
  });
}

void EnumFuncs(std::uint8_t code, const CmdVisitor& visit) {
  Enumerate(CommandPath(code), [&](std::uint8_t func, const std::vector<RegValue>* values) {
    auto entry = std::make_unique<TCmd>();
    if (values) {
      entry->Load(code, func, *values);
    } else {
      entry->LoadFunc(code, func);
    }
    visit(std::move(entry));
  });
}

// The whole tree goes in one change of the store: a command with 256
// functions is one rewrite of the file, not 257, and a failure leaves all
// of it in place.
void DeleteKeyTree(const std::string& parent, const std::string& key) {
  Registry& reg = SystemRegistry();
  const std::string path = parent + "\\" + key;
  if (!reg.KeyExists(kRoot, path)) throw TTerminalError("Невозможно открыть реестр");
  const RegOutcome deleted = reg.Apply(kRoot, RegBatch().DeleteTree(path));
  if (deleted.Ok()) return;
  throw TTerminalError("Не удается удалить ветку реестра: " + deleted.why);
}

}  // namespace zterm
