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

// A byte Windows-1251 leaves undefined reads as U+FFFD rather than failing
// the whole description.
std::string DescriptionText(const Bytes& stored) {
  if (auto whole = Cp1251ToUtf8(stored)) return *whole;
  std::string text;
  for (std::uint8_t b : stored) text += Cp1251ToUtf8(Bytes{b}).value_or("\xEF\xBF\xBD");
  return text;
}

// Visits the code of each subkey of key with the key of its entry, nullptr
// when there is none: the key the code names ("%2.2X"), which a subkey
// named otherwise ("7" for 07) is not.
void Enumerate(const RegKeyNode& key,
               const std::function<void(std::uint8_t, const RegKeyNode*)>& visit) {
  for (const auto& sub : key.Subkeys()) {
    const Bytes code = HexToStr(sub->Name());
    // A name of blanks only has no code at all: it is no entry.
    if (code.empty()) continue;
    const std::string named = Code(code[0]);
    visit(code[0], sub->Name() == named ? sub.get() : key.FindSubkey(named));
  }
}

// The entry read from its key; without one it stays as it was made.
std::unique_ptr<TCmd> EntryAt(const RegKeyNode* key, std::uint8_t cmdCode, std::int32_t funcCode) {
  auto entry = std::make_unique<TCmd>();
  if (key) entry->Load(cmdCode, funcCode, key->Values());
  return entry;
}

const RegValue* Named(const std::vector<RegValue>& values, std::string_view name) {
  for (const RegValue& v : values) {
    if (SameName(v.name, name)) return &v;
  }
  return nullptr;
}

constexpr char kParamFields[] = "ParamFields";
constexpr char kAnswerFields[] = "AnswerFields";

bool IsText(const RegValue& value) { return value.type == kRegSz || value.type == kRegExpandSz; }

// A string value's text, up to its first zero; none for no value.
std::string TextOf(const RegValue* value) {
  if (!value) return {};
  const std::string text(value->data.begin(), value->data.end());
  return text.substr(0, text.find('\0'));
}

}  // namespace

// A value missing or of another type is the entry's damage, not an error
// of the whole list: one entry left without its values (a command whose
// key another program remade by adding a function under it) would hide
// every command listed after it, and could not be deleted in the editor.
void TCmd::Load(std::uint8_t cmdCode, std::int32_t funcCode, const std::vector<RegValue>& values) {
  CmdCode = cmdCode;
  FuncCode = funcCode;
  std::vector<std::string> wrong;
  const RegValue* name = Named(values, "Name");
  if (name && name->type != kRegSz && name->type != kRegExpandSz) {
    wrong.push_back("«Name» не текст");
    name = nullptr;
  }
  const RegValue* desc = Named(values, "Desc");
  if (desc && desc->type != kRegBinary) {
    wrong.push_back("«Desc» не двоичное значение");
    desc = nullptr;
  }
  const RegValue* paramLen = Named(values, "ParamLen");
  if (!paramLen) {
    wrong.push_back("нет значения «ParamLen»");
  } else if (paramLen->type != kRegDword || paramLen->data.size() != 4) {
    wrong.push_back("«ParamLen» не число DWORD");
    paramLen = nullptr;
  }
  const RegValue* paramFields = Named(values, kParamFields);
  if (paramFields && !IsText(*paramFields)) {
    wrong.push_back("«ParamFields» не текст");
    paramFields = nullptr;
  }
  const RegValue* answerFields = Named(values, kAnswerFields);
  if (answerFields && !IsText(*answerFields)) {
    wrong.push_back("«AnswerFields» не текст");
    answerFields = nullptr;
  }
  Name = TextOf(name);
  Desc = !desc || desc->data.empty() ? std::string() : DescriptionText(desc->data);
  ParamLen = paramLen ? DwordOf(paramLen->data) : 0;
  ParamFields = TextOf(paramFields);
  AnswerFields = TextOf(answerFields);
  Damage.clear();
  for (const std::string& w : wrong) Damage += (Damage.empty() ? "" : ", ") + w;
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
  std::vector<RegValue> values{StringValue("Name", Name), RegValue{"Desc", kRegBinary, *desc},
                               DwordValue("ParamLen", ParamLen)};
  if (!ParamFields.empty()) values.push_back(StringValue(kParamFields, ParamFields));
  if (!AnswerFields.empty()) values.push_back(StringValue(kAnswerFields, AnswerFields));
  return values;
}

void TCmd::AddStoreSteps(RegBatch& batch) const {
  batch.SetValues(KeyPath(), StoredValues());
  if (ParamFields.empty()) batch.DeleteValue(KeyPath(), kParamFields);
  if (AnswerFields.empty()) batch.DeleteValue(KeyPath(), kAnswerFields);
}

EntryLayouts TCmd::Layouts() const {
  return ParseEntryLayouts(ParamFields, AnswerFields, ParamLen);
}

std::string TCmd::KeyPath() const {
  return FuncCode == -1 ? CommandPath(CmdCode)
                        : FunctionPath(CmdCode, static_cast<std::uint8_t>(FuncCode));
}

std::string TCmd::Title() const {
  if (FuncCode == -1) return "команда " + Code(CmdCode);
  return "функция " + Code(static_cast<unsigned>(FuncCode)) + " команды " + Code(CmdCode);
}

namespace {

// Why a checked save was refused, told from the store as it is now.
std::string WhyRefused(const TCmd& entry, TSaveCheck check) {
  Registry& reg = SystemRegistry();
  const std::string elsewhere = " в другом окне или программе";
  if (entry.FuncCode != -1 && !reg.KeyExists(kRoot, CommandPath(entry.CmdCode))) {
    return "Команда " + Code(entry.CmdCode) + " удалена из каталога" + elsewhere + ": " +
           entry.Title() + " не сохранена.";
  }
  if (check == TSaveCheck::New) {
    return "Запись уже есть в каталоге (" + entry.Title() + "): её добавили" + elsewhere +
           ". Запись не сохранена.";
  }
  return "Запись удалена из каталога (" + entry.Title() + ")" + elsewhere +
         ": изменения не сохранены.";
}

}  // namespace

void TCmd::Save(TSaveCheck check) const {
  RegBatch batch;
  if (check != TSaveCheck::None) {
    if (FuncCode != -1) batch.RequireKey(CommandPath(CmdCode));
    if (check == TSaveCheck::New) batch.RequireNoKey(KeyPath());
    if (check == TSaveCheck::Existing) batch.RequireKey(KeyPath());
  }
  AddStoreSteps(batch);
  const RegOutcome written = SystemRegistry().Apply(kRoot, batch);
  if (written.status == RegWrite::Changed) throw TCatalogueChanged(WhyRefused(*this, check));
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
  std::string text = Code(FuncCode == -1 ? CmdCode : static_cast<unsigned>(FuncCode)) + " " + Name;
  if (!Damage.empty()) text += (Name.empty() ? "" : " ") + ("(повреждена: " + Damage + ")");
  return text;
}

// Each enumeration reads one snapshot of the store: a full catalogue has
// 65,792 entries, and each call to the store checks that its file is
// unchanged.
void EnumCmds(const CmdVisitor& visit) {
  const auto commands = SystemRegistry().KeySnapshot(kRoot, kCatalogueRoot);
  if (!commands) return;
  Enumerate(*commands,
            [&](std::uint8_t code, const RegKeyNode* key) { visit(EntryAt(key, code, -1)); });
}

void EnumFuncs(std::uint8_t code, const CmdVisitor& visit) {
  const auto functions = SystemRegistry().KeySnapshot(kRoot, CommandPath(code));
  if (!functions) return;
  Enumerate(*functions,
            [&](std::uint8_t func, const RegKeyNode* key) { visit(EntryAt(key, code, func)); });
}

void EnumCmdsAndFuncs(const CmdVisitor& visitCommand, const CmdVisitor& visitFunction) {
  const auto commands = SystemRegistry().KeySnapshot(kRoot, kCatalogueRoot);
  if (!commands) return;
  Enumerate(*commands, [&](std::uint8_t code, const RegKeyNode* key) {
    auto command = EntryAt(key, code, -1);
    // The entry's own code, as EnumFuncs would be asked for it: an entry
    // without a key stays as made, with code 00.
    const std::uint8_t own = command->CmdCode;
    visitCommand(std::move(command));
    const RegKeyNode* functions = commands->FindSubkey(Code(own));
    if (!functions) return;
    Enumerate(*functions, [&](std::uint8_t func, const RegKeyNode* funcKey) {
      visitFunction(EntryAt(funcKey, own, func));
    });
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
