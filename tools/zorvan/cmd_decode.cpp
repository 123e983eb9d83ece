#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "cli.h"
#include "exchange.h"
#include "exit_status.h"
#include "fields.h"
#include "request.h"
#include "terminal_error.h"

namespace zorvan {
namespace {

struct DecodeOptions {
  std::vector<std::string> words;
  std::string layout;
  bool params = false;
};

std::string Joined(const std::vector<std::string>& words, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < words.size(); ++i) text += words[i] + " ";
  return text;
}

int RunDecode(const DecodeOptions& o, const Common& common) {
  zterm::FieldLayout layout;
  nlohmann::json j;
  std::size_t dataFrom = 0;
  try {
    if (!o.layout.empty()) {
      layout = zterm::ParseLayout(o.layout);
    } else {
      RequireReadableStore(false);
      const NamedEntry named = FindEntry(o.words);
      dataFrom = named.words;
      const zterm::EntryLayouts layouts = named.entry.Layouts();
      layout = o.params ? layouts.params : layouts.answer;
      if (layout.Empty()) {
        throw Failure(kExitUsage, "\"" + named.entry.DisplayText() + "\" has no layout of its " +
                                      (o.params ? "parameters" : "answer"));
      }
      j["command"] = zterm::StrToHex({named.entry.CmdCode});
      j["function"] =
          named.entry.FuncCode == -1
              ? nlohmann::json(nullptr)
              : nlohmann::json(zterm::StrToHex({static_cast<std::uint8_t>(named.entry.FuncCode)}));
      j["name"] = named.entry.Name;
    }
  } catch (const zterm::TTerminalError& e) {
    throw Failure(kExitUsage, e.what());
  }
  const zterm::Bytes data = HexBytes(Joined(o.words, dataFrom), "the data");
  const zterm::DecodedFields decoded = zterm::DecodeFields(layout, data);
  if (common.json) {
    j["data"] = zterm::StrToHex(data);
    AddFieldsJson(decoded, j);
    std::cout << JsonText(j) << std::endl;
  } else {
    std::cout << FieldsText(decoded) << std::flush;
  }
  return decoded.Complete() ? kExitOk : kExitBadAnswer;
}

}  // namespace

void AddDecodeCommand(CLI::App& app, Common& common) {
  auto o = std::make_shared<DecodeOptions>();
  CLI::App* decode = app.add_subcommand("decode", "answer data read by its catalogue layout");
  decode->description(
      "Reads DATA (hex) by the layout of the answer of a catalogue entry (COMMAND, and "
      "FUNCTION for a command with functions; by code or name), or of its parameters with "
      "--params, or by a layout given with --layout, and prints a line per field, or with "
      "--json the object \"fields\" as io gives it. No exchange is made. Ends with status 6 "
      "when the data ended before the layout did.\n\n"
      "Examples:\n"
      "  zorvan decode Настройки Чтение 00 11 22 33\n"
      "  zorvan --json decode --layout \"n: u16be; t: cp1251[*]\" 00 05 CF F0 E8\n");
  decode->add_option("--layout", o->layout, "the layout's text, instead of the catalogue's");
  decode->add_flag("--params", o->params, "the layout of the parameters, not of the answer");
  decode->add_option("words", o->words, "[COMMAND [FUNCTION]] DATA...");
  decode->callback([o, &common] { common.status = RunDecode(*o, common); });
}

}  // namespace zorvan
