#include "request.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "catalogue_file.h"
#include "exit_status.h"
#include "field_codec.h"
#include "request_rules.h"
#include "terminal_error.h"

namespace zorvan {
namespace {

[[noreturn]] void Usage(const std::string& why) { throw Failure(kExitUsage, why); }

bool IsCode(const std::string& word) {
  return !word.empty() && word.size() <= 2 &&
         std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isxdigit(c); });
}

std::string Listed(const zterm::Catalogue& entries) {
  std::string out;
  for (const zterm::TCmd& e : entries) out += (out.empty() ? "" : ", ") + e.DisplayText();
  return out;
}

// The entry named by code or name among entries. Names need not be
// unique: the first entry of a shared name could be the wrong command, a
// write where a read was meant, so such a name is refused with its codes.
const zterm::TCmd* Find(const zterm::Catalogue& entries, const std::string& word) {
  const zterm::TCmd* found = nullptr;
  for (const zterm::TCmd& e : entries) {
    const int code = e.FuncCode == -1 ? e.CmdCode : e.FuncCode;
    if (!(IsCode(word) ? code == HexByte(word, "code") : e.Name == word)) continue;
    if (found) {
      Usage("\"" + word + "\" names more than one entry: " + found->DisplayText() + ", " +
            e.DisplayText() + "; give its code");
    }
    found = &e;
  }
  return found;
}

void CheckCount(const zterm::TCmd& entry, const zterm::Bytes& params) {
  const std::size_t wanted = entry.ParamLen > 0 ? static_cast<std::size_t>(entry.ParamLen) : 0;
  if (params.size() != wanted) {
    Usage("\"" + entry.DisplayText() + "\" takes " + std::to_string(wanted) +
          " parameter byte(s), not " + std::to_string(params.size()));
  }
}

using Words = std::vector<std::string>::const_iterator;

// The words as one hex text, upper-cased for the terminal's rules, which
// know only upper-case digits.
std::string Text(Words from, Words to) {
  std::string text;
  for (auto it = from; it != to; ++it) text += (it == from ? "" : " ") + *it;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

zterm::Bytes Joined(Words from, Words to) { return HexBytes(Text(from, to), "the data"); }

void CheckSize(std::size_t size, std::size_t limit) {
  if (size > limit) {
    Usage("at most " + std::to_string(limit) + " data bytes go in this request, not " +
          std::to_string(size));
  }
}

// The words as the box the terminal's request rules read. They are checked
// as hex before, so the box never has anything to tell.
class HexWords final : public zterm::THexBox {
 public:
  explicit HexWords(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override { text_ = text; }
  void Tell(const std::string&) override {}

 private:
  std::string text_;
};

void ApplyRequest(const zterm::TRequest& request, Request& r) {
  r.command = request.command;
  r.data = request.data;
}

void TakeLayouts(const zterm::TCmd& entry, Request& r) {
  if (entry.ParamFields.empty() && entry.AnswerFields.empty()) return;
  try {
    r.layouts = entry.Layouts();
  } catch (const zterm::TTerminalError& e) {
    r.layoutProblem = "\"" + entry.DisplayText() + "\": " + e.what();
  }
}

bool ByName(Words from, Words to) {
  return std::any_of(from, to,
                     [](const std::string& w) { return w.find('=') != std::string::npos; });
}

// NAME=VALUE words as the entry's parameter layout makes them bytes.
zterm::Bytes FieldBytes(Words from, Words to, const zterm::TCmd& entry, const Request& r) {
  if (!r.layoutProblem.empty()) Usage(r.layoutProblem);
  if (!r.layouts || r.layouts->params.Empty()) {
    Usage("\"" + entry.DisplayText() + "\" has no layout of its parameters: give them as hex");
  }
  zterm::FieldValues values;
  for (auto it = from; it != to; ++it) {
    const auto eq = it->find('=');
    if (eq == std::string::npos) {
      Usage("\"" + *it + "\": give every parameter as NAME=VALUE, or all of them as hex");
    }
    values.emplace_back(it->substr(0, eq), it->substr(eq + 1));
  }
  try {
    return zterm::EncodeFields(r.layouts->params, values);
  } catch (const zterm::TTerminalError& e) {
    Usage(std::string("parameters of \"") + entry.DisplayText() + "\": " + e.what());
  }
}

}  // namespace

zterm::Bytes HexBytes(const std::string& text, const std::string& what) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  try {
    return zterm::HexToStr(upper);
  } catch (const zterm::TTerminalError&) {
    Usage(what + " is not hex: \"" + text + "\" (digits 0-9 and A-F, blanks between bytes)");
  }
}

std::uint8_t HexByte(const std::string& text, const std::string& what) {
  if (!IsCode(text)) Usage(what + " wants one byte as hex (00..FF), not \"" + text + "\"");
  return HexBytes(text, what)[0];
}

std::uint8_t ReaderAddress(const std::string& text, const std::string& what, bool raw) {
  const std::uint8_t address = HexByte(text, what);
  if (address >= 0x01 && address <= 0xFC) return address;
  const std::string why =
      address == 0 ? "00 is the address every answer carries: on a line that "
                     "echoes, the request would answer itself"
                   : zterm::StrToHex({address}) + " is a byte of the frame itself (FD..FF)";
  if (!raw) {
    Usage(what + " " + zterm::StrToHex({address}) + " is no reader's (readers have 01..FC; " + why +
          "); --raw sends it all the same");
  }
  std::cerr << "zorvan: warning: " << what << " " << zterm::StrToHex({address})
            << " is no reader's (" << why << ")\n";
  return address;
}

Request ComposeRequest(const std::vector<std::string>& words, bool raw) {
  if (words.empty()) Usage("no command given");
  Request r;
  const zterm::Catalogue all = raw ? zterm::Catalogue() : zterm::StoredCatalogue();
  zterm::Catalogue commands;
  std::copy_if(all.begin(), all.end(), std::back_inserter(commands),
               [](const zterm::TCmd& e) { return e.FuncCode == -1; });
  const zterm::TCmd* cmd = Find(commands, words[0]);
  if (!cmd && !IsCode(words[0])) {
    Usage("the catalogue has no command named \"" + words[0] +
          "\" (zorvan catalogue list shows it)");
  }
  // What the terminal would cut or drop in silence is refused here: a
  // script's bytes are never lost on the way.
  auto params = words.begin() + 1;
  if (!cmd) {
    // The command word stands alone: its digits never pair with the data's.
    zterm::Bytes bytes{HexByte(words[0], "the command")};
    const zterm::Bytes data = Joined(params, words.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    CheckSize(bytes.size() - 1, zterm::kMaxRequestData - 1);
    HexWords box(zterm::StrToHex(bytes));
    ApplyRequest(zterm::RawRequest(box), r);
    return r;
  }
  zterm::Catalogue functions;
  std::copy_if(all.begin(), all.end(), std::back_inserter(functions),
               [&](const zterm::TCmd& e) { return e.FuncCode != -1 && e.CmdCode == cmd->CmdCode; });
  zterm::TCatalogueChoice choice{cmd, !functions.empty(), nullptr};
  r.name = cmd->Name;
  if (choice.hasFunctions) {
    if (params == words.end()) {
      Usage("\"" + cmd->DisplayText() + "\" has functions; give one of: " + Listed(functions));
    }
    choice.function = Find(functions, *params);
    if (!choice.function) {
      Usage("\"" + cmd->DisplayText() + "\" has no function \"" + *params +
            "\"; it has: " + Listed(functions));
    }
    r.function = static_cast<std::uint8_t>(choice.function->FuncCode);
    r.name += " / " + choice.function->Name;
    ++params;
  }
  const zterm::TCmd& entry = choice.function ? *choice.function : *cmd;
  TakeLayouts(entry, r);
  const bool byName = ByName(params, words.end());
  const zterm::Bytes bytes =
      byName ? FieldBytes(params, words.end(), entry, r) : Joined(params, words.end());
  CheckCount(entry, bytes);
  CheckSize(bytes.size() + (r.function ? 1 : 0), zterm::kMaxRequestData);
  HexWords box(byName ? zterm::StrToHex(bytes) : Text(params, words.end()));
  ApplyRequest(zterm::CatalogueRequest(choice, box), r);
  return r;
}

}  // namespace zorvan

namespace zorvan {

NamedEntry FindEntry(const std::vector<std::string>& words) {
  if (words.empty()) Usage("no command given");
  const zterm::Catalogue all = zterm::StoredCatalogue();
  zterm::Catalogue commands, functions;
  std::copy_if(all.begin(), all.end(), std::back_inserter(commands),
               [](const zterm::TCmd& e) { return e.FuncCode == -1; });
  const zterm::TCmd* cmd = Find(commands, words[0]);
  if (!cmd) Usage("the catalogue has no command \"" + words[0] + "\"");
  std::copy_if(all.begin(), all.end(), std::back_inserter(functions),
               [&](const zterm::TCmd& e) { return e.FuncCode != -1 && e.CmdCode == cmd->CmdCode; });
  if (functions.empty()) return {*cmd, 1};
  const zterm::TCmd* function = words.size() > 1 ? Find(functions, words[1]) : nullptr;
  if (!function) {
    Usage("\"" + cmd->DisplayText() + "\" has functions; give one of: " + Listed(functions));
  }
  return {*function, 2};
}

}  // namespace zorvan
