#include "catalogue_file.h"

#include <algorithm>
#include <map>
#include <optional>

#include "reg_tree.h"
#include "registry.h"
#include "terminal_error.h"
#include "text_codec.h"

namespace zterm {
namespace {

constexpr char kMachineRoot[] = "HKEY_LOCAL_MACHINE";

using EntryId = std::pair<int, int>;  // command code, function code (-1: the command)

EntryId IdOf(const TCmd& entry) { return {entry.CmdCode, entry.FuncCode}; }

bool InCodeOrder(const TCmd& a, const TCmd& b) { return IdOf(a) < IdOf(b); }

[[noreturn]] void Refuse(const std::string& why) { throw TTerminalError(why); }

std::string FileText(std::string_view file) {
  if (file.substr(0, 2) == "\xFF\xFE") {
    const auto text = Utf16LeToUtf8(Bytes(file.begin() + 2, file.end()));
    if (!text) Refuse("Файл каталога не читается: это не текст UTF-16.");
    return *text;
  }
  if (file.substr(0, 2) == "\xFE\xFF") {
    Refuse("Файл каталога не читается: UTF-16 со старшим байтом вперёд не поддерживается.");
  }
  if (!IsValidUtf8(file)) Refuse("Файл каталога не читается: это не текст UTF-8 или UTF-16.");
  return std::string(file);
}

// A key name is a code when it is one byte of hex text ("0A", or "7" as
// the terminal's own enumeration reads it).
std::uint8_t CodeOf(const std::string& name, const std::string& where) {
  std::optional<Bytes> code;
  try {
    code = HexToStr(name);
  } catch (const TTerminalError&) {
  }
  if (!code || code->size() != 1 || name.size() > 2) {
    Refuse("Файл каталога: имя ключа \"" + where + "\" не является кодом (две цифры 00..FF).");
  }
  return (*code)[0];
}

TCmd EntryOf(const RegKeyNode& key, std::uint8_t cmd, int func, const std::string& where) {
  TCmd entry;
  entry.Load(cmd, func, key.Values());
  // The store lists a damaged entry so that it can be mended; a file
  // brings in only whole ones.
  if (!entry.Damage.empty()) Refuse("Файл каталога, ключ \"" + where + "\": " + entry.Damage);
  // A layout that cannot be read, or disagrees with ParamLen, is refused
  // here rather than stored to fail at every use.
  try {
    entry.Layouts();
  } catch (const TTerminalError& e) {
    Refuse("Файл каталога, ключ \"" + where + "\": " + e.what());
  }
  return entry;
}

}  // namespace

Catalogue StoredCatalogue() {
  Catalogue all;
  const CmdVisitor add = [&](std::unique_ptr<TCmd> entry) { all.push_back(std::move(*entry)); };
  EnumCmdsAndFuncs(add, add);
  std::sort(all.begin(), all.end(), InCodeOrder);
  return all;
}

std::string CatalogueFileText(const Catalogue& catalogue, FileEncoding encoding) {
  RegKeyNode root;
  RegKeyNode& commands = root.Make(kCatalogueRoot);
  for (const TCmd& entry : catalogue) {
    // Its values as written would be made up (a parameter length of 0).
    if (!entry.Damage.empty()) {
      Refuse("В каталоге повреждена " + entry.Title() + " (" + entry.Damage +
             "): исправьте или удалите её, прежде чем выгружать каталог.");
    }
    RegKeyNode& key = root.Make(entry.KeyPath());
    for (RegValue& value : entry.StoredValues()) key.SetValue(std::move(value));
  }
  // Only the catalogue's keys, starting with its root, so that the file
  // holds nothing else of the store even when the catalogue is empty.
  const std::string rootPath = std::string(kMachineRoot) + "\\" + kCatalogueRoot;
  std::string text = WriteRegFile(commands, rootPath);
  text.insert(text.find('\n') + 1, "\r\n[" + rootPath + "]\r\n");
  if (encoding == FileEncoding::Utf8) return text;
  const Bytes wide = Utf8ToUtf16Le(text).value_or(Bytes());
  return "\xFF\xFE" + std::string(wide.begin(), wide.end());
}

Catalogue ParseCatalogueFile(std::string_view file) {
  const std::string text = FileText(file);
  if (text.rfind("REGEDIT4", 0) == 0) {
    Refuse(
        "Файл каталога в старом формате REGEDIT4 не читается: экспортируйте его заново "
        "(формат версии 5).");
  }
  std::string error;
  const auto tree = ParseRegFile(text, kMachineRoot, &error);
  if (!tree) Refuse("Файл каталога не читается: " + error + ".");
  const RegKeyNode* commands = tree->Find(kCatalogueRoot);
  if (!commands) {
    Refuse("В файле нет каталога команд (ключа HKEY_LOCAL_MACHINE\\" + std::string(kCatalogueRoot) +
           ").");
  }
  Catalogue entries;
  for (const auto& cmdKey : commands->Subkeys()) {
    const std::string cmdWhere = cmdKey->Name();
    const std::uint8_t cmd = CodeOf(cmdKey->Name(), cmdWhere);
    entries.push_back(EntryOf(*cmdKey, cmd, -1, cmdWhere));
    for (const auto& funcKey : cmdKey->Subkeys()) {
      const std::string funcWhere = cmdWhere + "\\" + funcKey->Name();
      if (!funcKey->Subkeys().empty()) {
        Refuse("Файл каталога: у функции \"" + funcWhere + "\" не может быть вложенных ключей.");
      }
      entries.push_back(EntryOf(*funcKey, cmd, CodeOf(funcKey->Name(), funcWhere), funcWhere));
    }
  }
  std::sort(entries.begin(), entries.end(), InCodeOrder);
  const auto twin =
      std::adjacent_find(entries.begin(), entries.end(),
                         [](const TCmd& a, const TCmd& b) { return IdOf(a) == IdOf(b); });
  if (twin != entries.end()) {
    Refuse("Файл каталога: запись \"" + twin->KeyPath() + "\" задана дважды.");
  }
  return entries;
}

CatalogueDiff DiffCatalogue(const Catalogue& stored, const Catalogue& incoming) {
  std::map<EntryId, const TCmd*> byId;
  for (const TCmd& entry : stored) byId[IdOf(entry)] = &entry;
  CatalogueDiff diff;
  for (const TCmd& entry : incoming) {
    const auto found = byId.find(IdOf(entry));
    if (found == byId.end()) {
      diff.added.push_back(entry);
    } else if (!(*found->second == entry)) {
      diff.changed.emplace_back(*found->second, entry);
    } else {
      ++diff.unchanged;
    }
  }
  return diff;
}

void ImportCatalogue(const CatalogueDiff& diff, bool replace) {
  if (!diff.changed.empty() && !replace) {
    Refuse("Импорт изменил бы записей каталога: " + std::to_string(diff.changed.size()) +
           "; каталог не изменён.");
  }
  RegBatch batch;
  for (const TCmd& entry : diff.added) entry.AddStoreSteps(batch);
  for (const auto& change : diff.changed) change.second.AddStoreSteps(batch);
  if (batch.Empty()) return;
  const RegOutcome outcome = SystemRegistry().Apply(RootKey::LocalMachine, batch);
  if (!outcome.Ok()) Refuse("Каталог не изменён: " + outcome.why);
}

}  // namespace zterm
