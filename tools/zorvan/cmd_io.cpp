#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "answer_reason.h"
#include "cli.h"
#include "connection.h"
#include "exchange.h"
#include "exit_status.h"

namespace zorvan {
namespace {

struct IoOptions {
  ConnectionOptions connection;
  std::vector<std::string> words;
  bool raw = false;
};

int RunIo(const IoOptions& o, const Common& common) {
  RequireReadableStore(false);
  const Connection connection = Resolve(o.connection);
  if (o.words.size() < 2) throw Failure(kExitUsage, "io wants ADDRESS COMMAND [DATA...]");
  const std::uint8_t address = ReaderAddress(o.words[0], "the address", o.raw);
  const Request request =
      ComposeRequest(std::vector<std::string>(o.words.begin() + 1, o.words.end()), o.raw);
  if (!request.layoutProblem.empty()) {
    std::cerr << "zorvan: the answer is not read by its layout: " << request.layoutProblem << "\n";
  }
  const auto map = UseConnection(connection);
  Exchange e = Run(address, request);
  e.why = WhyPortFailed(connection, e.result, common.Language());
  // The terminal's own words for an answer that did not come whole.
  if (e.why.empty()) {
    e.why = zterm::NoAnswerReason(
        {e.result, e.answerFrame, static_cast<std::int32_t>(e.ms), connection.network,
         connection.port.BaudRate, connection.port.ReadTotalTimeout,
         connection.port.ReadNextByteTimeout},
        common.Language());
  }
  if (common.json) {
    std::cout << JsonText(ExchangeJson(e, common.Language())) << std::endl;
  } else {
    std::cout << ExchangeText(e, common.Language()) << std::flush;
  }
  return StatusOfResult(e.result);
}

}  // namespace

void AddIoCommand(CLI::App& app, Common& common) {
  auto o = std::make_shared<IoOptions>();
  CLI::App* io = app.add_subcommand("io", "one exchange with a reader");
  io->description(
      "One exchange: sends COMMAND (a code, or a name from the catalogue) to the reader at "
      "ADDRESS and prints the result code with its text, the answer data, the request and "
      "answer frames and the time the exchange took.\n\n"
      "A command of the catalogue is checked as the terminal checks it: a command with "
      "functions wants a FUNCTION (code or name) next, and the parameter bytes must number "
      "exactly its ParamLen. A code the catalogue has not is sent with DATA as given.\n"
      "An entry with a layout of its parameters takes them as NAME=VALUE words instead "
      "(mode=вкл serial=0x1234 when=\"2024-03-05 14:07:09\"); an entry with a layout of its "
      "answer prints a line per field (\"field\") and, with --json, an object \"fields\".\n"
      "Hex: blanks carry no meaning and digits pair from the right, as in the terminal, so "
      "\"1 23\" is 01 23; lower-case letters are taken too.\n\n"
      "Examples:\n"
      "  zorvan io 01 10\n"
      "  zorvan io 01 Настройки Запись 12 34\n"
      "  zorvan io 01 Настройки Запись mode=вкл level=3\n"
      "  zorvan io --tcp 10.77.0.2:5001 --json 01 20 01\n");
  AddConnectionOptions(*io, o->connection);
  io->add_flag("-r,--raw", o->raw, "send the codes as given, without the catalogue's checks");
  io->add_option("words", o->words, "ADDRESS COMMAND [FUNCTION] [DATA...]")->required();
  io->callback([o, &common] { common.status = RunIo(*o, common); });
}

}  // namespace zorvan
