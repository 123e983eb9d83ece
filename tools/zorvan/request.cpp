#include "request.h"

#include <algorithm>
#include <cctype>

#include "catalogue_file.h"
#include "exit_status.h"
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

// The entry named by code or name among entries.
const zterm::TCmd* Find(const zterm::Catalogue& entries, const std::string& word) {
  for (const zterm::TCmd& e : entries) {
    const int code = e.FuncCode == -1 ? e.CmdCode : e.FuncCode;
    if (IsCode(word) ? code == HexByte(word, "code") : e.Name == word) return &e;
  }
  return nullptr;
}

void CheckCount(const zterm::TCmd& entry, const zterm::Bytes& params) {
  const std::size_t wanted = entry.ParamLen > 0 ? static_cast<std::size_t>(entry.ParamLen) : 0;
  if (params.size() != wanted) {
    Usage("\"" + entry.DisplayText() + "\" takes " + std::to_string(wanted) +
          " parameter byte(s), not " + std::to_string(params.size()));
  }
}

zterm::Bytes Joined(std::vector<std::string>::const_iterator from,
                    std::vector<std::string>::const_iterator to) {
  std::string text;
  for (auto it = from; it != to; ++it) text += (it == from ? "" : " ") + *it;
  return HexBytes(text, "the data");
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

Request ComposeRequest(const std::vector<std::string>& words, bool raw) {
  if (words.empty()) Usage("no command given");
  Request r;
  const zterm::Catalogue all = raw ? zterm::Catalogue() : zterm::StoredCatalogue();
  zterm::Catalogue commands;
  std::copy_if(all.begin(), all.end(), std::back_inserter(commands),
               [](const zterm::TCmd& e) { return e.FuncCode == -1; });
  const zterm::TCmd* cmd = Find(commands, words[0]);
  if (!cmd) {
    if (!IsCode(words[0])) {
      Usage("the catalogue has no command named \"" + words[0] +
            "\" (zorvan catalogue list shows it)");
    }
    r.command = HexByte(words[0], "the command");
    r.data = Joined(words.begin() + 1, words.end());
  } else {
    r.command = cmd->CmdCode;
    r.name = cmd->Name;
    zterm::Catalogue functions;
    std::copy_if(all.begin(), all.end(), std::back_inserter(functions),
                 [&](const zterm::TCmd& e) { return e.FuncCode != -1 && e.CmdCode == r.command; });
    auto params = words.begin() + 1;
    const zterm::TCmd* counted = cmd;
    if (!functions.empty()) {
      if (params == words.end()) {
        Usage("\"" + cmd->DisplayText() + "\" has functions; give one of: " + Listed(functions));
      }
      counted = Find(functions, *params);
      if (!counted) {
        Usage("\"" + cmd->DisplayText() + "\" has no function \"" + *params +
              "\"; it has: " + Listed(functions));
      }
      r.function = static_cast<std::uint8_t>(counted->FuncCode);
      r.name += " / " + counted->Name;
      ++params;
    }
    const zterm::Bytes bytes = Joined(params, words.end());
    CheckCount(*counted, bytes);
    if (r.function) r.data.push_back(*r.function);
    r.data.insert(r.data.end(), bytes.begin(), bytes.end());
  }
  if (r.data.size() > 255) {
    Usage("at most 255 data bytes go in one request, not " + std::to_string(r.data.size()));
  }
  return r;
}

}  // namespace zorvan
