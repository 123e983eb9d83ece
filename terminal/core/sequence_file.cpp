/*
 * Reads the text of a sequence file into a TSequence. ParseSequence first refuses text that is not
 * UTF-8 or nests too deeply, as the parser must not see either; then toml11 builds a tree and
 * Reader walks it. Reader takes [connection], then [run], whose values form the defaults, then
 * copies those defaults into each [[step]] and overlays the step's own keys. Requests are resolved
 * against the catalogue before expectations are read, because expected fields need the entry's
 * layout. Faults end the reading with the file's name and, where known, the line.
 */
#include "sequence_file.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <toml.hpp>

#include "request_rules.h"
#include "sequence_field_expectations.h"
#include "sequence_file_refusal.h"
#include "text_codec.h"

namespace zterm {
namespace {

// The catalogue is held by reference, and the entries found are pointers into it, so it must stay
// alive and unchanged while a file is read. The refusal base supplies the file's name, the
// language and the table helpers.
class Reader : TSequenceFileRefusal {
 public:
  Reader(std::string file, const Catalogue& catalogue, TextLanguage language)
      : TSequenceFileRefusal(std::move(file), language), catalogue_(catalogue) {}

  TSequence Read(const toml::value& root);

 private:
  std::string String(const toml::value& v, const std::string& key) const;
  std::uint32_t Number(const toml::value& v, const std::string& key, std::int64_t least,
                       std::int64_t most) const;
  bool Boolean(const toml::value& v, const std::string& key) const;
  std::uint8_t Byte(const toml::value& v, const std::string& key) const;
  std::uint8_t Address(const toml::value& v) const;
  THexTemplate Template(const toml::value& v, const std::string& key) const;
  Bytes PlainHex(const toml::value& v, const std::string& key) const;
  TOnDifference OnDifference(const toml::value& v) const;
  TResultExpectation Result(const toml::value& v) const;

  void ReadConnection(const toml::value& table, TSequenceConnection& c) const;
  void ReadTimes(const toml::value& table, TSequenceStep& step) const;
  void ReadRun(const toml::value& table, TSequence& sequence, TSequenceStep& defaults) const;
  TSequenceStep ReadStep(const toml::value& table, const TSequenceStep& defaults,
                         std::size_t number) const;
  // The catalogue's entry of the request; none for a raw request or a code
  // the catalogue has not.
  const TCmd* ReadRequest(const toml::value& table, TSequenceStep& step) const;
  const TCmd* ReadCatalogueRequest(const toml::value& table, TSequenceStep& step) const;
  void ReadExpect(const toml::value& table, TSequenceStep& step, const TCmd* entry) const;
  std::shared_ptr<const TAnswerCheck> ReadDataCheck(const toml::value& data,
                                                    const toml::value* mask) const;
  // The entry word (a code or a name, at where) names among entries.
  const TCmd* FindEntry(const std::vector<const TCmd*>& entries, const std::string& word,
                        const toml::value& where) const;

  const Catalogue& catalogue_;
};

// One or two hex digits make a code, whatever the catalogue's names are: "5" and "AB" are codes,
// "ABC" is a name. An entry named "AB" therefore cannot be called by that name.
bool IsCode(const std::string& word) {
  return !word.empty() && word.size() <= 2 &&
         std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// The cast keeps bytes above 7F, such as those of Russian letters in UTF-8, within what toupper
// accepts.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Listed(const std::vector<const TCmd*>& entries) {
  std::string out;
  for (const TCmd* e : entries) out += (out.empty() ? "" : ", ") + e->DisplayText();
  return out;
}

// An entry's layouts, when they read: a damaged layout only matters to a
// step that expects fields, which says why.
std::optional<EntryLayouts> KnownLayouts(const TCmd& entry) {
  try {
    // The reason is dropped here; AnswerLayout asks for the layouts again and reports it when the
    // step expects fields.
    return entry.Layouts();
  } catch (const TTerminalError&) {
    return std::nullopt;
  }
}

// Names need not be unique in a catalogue: the first entry of a shared
// name could be the wrong command, a write where a read was meant, so such
// a name is refused with the entries' codes.
const TCmd* Reader::FindEntry(const std::vector<const TCmd*>& entries, const std::string& word,
                              const toml::value& where) const {
  std::vector<const TCmd*> found;
  for (const TCmd* e : entries) {
    // FuncCode -1 marks a command's own entry, known by its CmdCode; the others are functions,
    // known by FuncCode. One search thus serves both lists.
    const int code = e->FuncCode == -1 ? e->CmdCode : e->FuncCode;
    // Codes match by value, so "a", "0A" and "0a" are the same; names must match exactly, case
    // included.
    if (IsCode(word) ? code == HexToStr(Upper(word))[0] : e->Name == word) found.push_back(e);
  }
  if (found.size() > 1) {
    Refuse(where, Quoted(word) +
                      T({" называет несколько записей каталога: ",
                         " names more than one entry of the catalogue: "}) +
                      Listed(found) + T({"; укажите код", "; give its code"}));
  }
  // Null means that nothing matched. The callers word that refusal themselves, or accept it for a
  // command given by code.
  return found.empty() ? nullptr : found[0];
}

std::string Reader::String(const toml::value& v, const std::string& key) const {
  if (!v.is_string())
    Refuse(v, key + T({": ожидается текст в кавычках", ": text in quotes is wanted"}));
  return v.as_string().str;
}

std::uint32_t Reader::Number(const toml::value& v, const std::string& key, std::int64_t least,
                             std::int64_t most) const {
  // The test is made in 64 bits, before the cast. The bounds the callers pass lie between 0 and
  // 4000000, so an accepted value fits 32 bits.
  if (!v.is_integer() || v.as_integer() < least || v.as_integer() > most) {
    Refuse(v, key + T({": ожидается целое число от ", ": a whole number from "}) +
                  std::to_string(least) + T({" до ", " to "}) + std::to_string(most) +
                  T({" без кавычек", " without quotes is wanted"}));
  }
  return static_cast<std::uint32_t>(v.as_integer());
}

bool Reader::Boolean(const toml::value& v, const std::string& key) const {
  if (!v.is_boolean())
    Refuse(v, key + T({": ожидается true или false", ": true or false is wanted"}));
  return v.as_boolean();
}

// Codes and addresses are hex text, never TOML numbers: 10 would be ten.
std::uint8_t Reader::Byte(const toml::value& v, const std::string& key) const {
  if (!v.is_string() || !IsCode(v.as_string().str)) {
    Refuse(v, key + T({": ожидается байт шестнадцатеричным текстом, например \"01\"",
                       ": one byte as hex text is wanted, such as \"01\""}));
  }
  // IsCode has allowed two digits at most, so the conversion gives exactly one byte; "5" gives 05.
  return HexToStr(Upper(v.as_string().str))[0];
}

// Hex as the terminal reads it (blanks carry no meaning, digits pair from
// the right within each run of digits), with ${serial} and ${now} among
// the bytes.
THexTemplate Reader::Template(const toml::value& v, const std::string& key) const {
  const std::string text = String(v, key);
  std::vector<THexTemplate::Piece> pieces;
  const auto addHex = [&](const std::string& hex) {
    // A run of blanks adds no piece. Without this, "${serial} ${now}" would hold an empty piece,
    // and blank text would not give an empty template.
    if (hex.find_first_not_of(' ') == std::string::npos) return;
    try {
      pieces.push_back({HexToStr(Upper(hex)), std::nullopt});
    } catch (const TTerminalError&) {
      Refuse(v, key + T({": не шестнадцатеричный текст: ", ": not hex: "}) + Quoted(hex) +
                    T({" (цифры 0-9 и A-F, пробелы между байтами, ${serial}, ${now})",
                       " (digits 0-9 and A-F, blanks between bytes, ${serial}, ${now})"}));
    }
  };
  std::size_t at = 0;
  // For "01 ${serial} FF" open is 3 and close is 11, so the name is the 6 characters from 5 and
  // the search goes on at 12. The pieces are 01, the serial number and FF.
  for (std::size_t open; (open = text.find("${", at)) != std::string::npos;) {
    // Each stretch is converted by itself, so digits do not pair across a variable: "1${serial}2"
    // gives 01 and 02 around it.
    addHex(text.substr(at, open - at));
    const std::size_t close = text.find('}', open);
    // Without a closing brace the name is the rest of the text, "${" included, so that the message
    // shows where it began.
    const std::string name =
        close == std::string::npos ? text.substr(open) : text.substr(open + 2, close - open - 2);
    if (close == std::string::npos || (name != "serial" && name != "now")) {
      Refuse(v, key + T({": неизвестная переменная ", ": unknown variable "}) + Quoted(name) +
                    T({" (есть ${serial} и ${now})", " (there are ${serial} and ${now})"}));
    }
    pieces.push_back({{}, name == "serial" ? TVariable::Serial : TVariable::Now});
    at = close + 1;
  }
  // What follows the last variable, or the whole text when there is none.
  addHex(text.substr(at));
  return THexTemplate(std::move(pieces));
}

Bytes Reader::PlainHex(const toml::value& v, const std::string& key) const {
  const THexTemplate hex = Template(v, key);
  if (hex.Uses(TVariable::Serial) || hex.Uses(TVariable::Now)) {
    Refuse(v, key + T({": переменные здесь не допускаются", ": takes no variables"}));
  }
  // No variable is left at this point, so the default values passed to Fill do not reach the
  // result.
  return hex.Fill({});
}

// Readers have 01..FC, as the terminal offers them: 00 is the address of
// every answer (on a line that echoes, the request would answer itself),
// and FD..FF are bytes of the frame itself.
std::uint8_t Reader::Address(const toml::value& v) const {
  const std::uint8_t address = Byte(v, "address");
  // The range test comes after Byte, so the message can show the address as a byte: "FD" is one
  // byte of hex and is refused here.
  if (address < 0x01 || address > 0xFC) {
    Refuse(v, T({"address: у считывателей адреса 01..FC, а не ",
                 "address: readers have the addresses 01..FC, not "}) +
                  StrToHex({address}));
  }
  return address;
}

TOnDifference Reader::OnDifference(const toml::value& v) const {
  const std::string text = String(v, "on_difference");
  if (text == "stop") return TOnDifference::Stop;
  if (text == "go-on") return TOnDifference::GoOn;
  // Ends the function without a return value, which holds because Refuse does not return.
  Refuse(v, T({"on_difference: \"stop\" или \"go-on\", а не ",
               "on_difference: \"stop\" or \"go-on\", not "}) +
                Quoted(text));
}

TResultExpectation Reader::Result(const toml::value& v) const {
  const std::string text = String(v, "expect.result");
  static const std::map<std::string, std::uint8_t> named{{"ACK", 0x55},   {"NACK1", 0x01},
                                                         {"NACK2", 0x02}, {"NACK3", 0x03},
                                                         {"NACK4", 0x04}, {"NACK5", 0x05}};
  // The words are tried before the codes. "any" and "any status" must be in lower case, while ACK
  // and NACK1..NACK5 are compared in upper case, so "ack" is accepted. "ACK" and "55" give the
  // same expectation.
  if (text == "any") return {TResultExpectation::Kind::Any, 0};
  if (text == "any status") return {TResultExpectation::Kind::AnyStatus, 0};
  if (const auto it = named.find(Upper(text)); it != named.end()) {
    return {TResultExpectation::Kind::Code, it->second};
  }
  if (!IsCode(text)) {
    Refuse(v, T({"expect.result: код шестнадцатеричным текстом (\"00\", \"55\"), ACK, "
                 "NACK1..NACK5, \"any status\" или \"any\", а не ",
                 "expect.result: a code as hex text (\"00\", \"55\"), ACK, NACK1..NACK5, "
                 "\"any status\" or \"any\", not "}) +
                  Quoted(text));
  }
  // Reached by one or two hex digits, so the first byte is the whole code.
  return {TResultExpectation::Kind::Code, HexToStr(Upper(text))[0]};
}

void Reader::ReadConnection(const toml::value& table, TSequenceConnection& c) const {
  OnlyKeys(table, "[connection]",
           {"com", "device", "tcp", "udp", "baud", "check", "address_byte", "timeout",
            "byte_timeout", "port_timeout"});
  // The upper bound lets WithSequenceConnection narrow the number to one byte without loss.
  if (const auto* v = Find(table, "com")) c.com = static_cast<int>(Number(*v, "com", 1, 255));
  if (const auto* v = Find(table, "device")) c.device = String(*v, "device");
  for (const char* key : {"tcp", "udp"}) {
    const auto* v = Find(table, key);
    if (!v) continue;
    const std::string endpoint = String(*v, key);
    // The last colon separates the port. The host before it must not be empty but is not examined
    // further; that is left to the code that uses the endpoint.
    const auto colon = endpoint.rfind(':');
    const std::string port = colon == std::string::npos ? "" : endpoint.substr(colon + 1);
    // The tests run from left to right and guard stoi: an empty port, a letter or a sixth digit is
    // refused before stoi could throw. "99999" passes them and fails on 65535.
    if (colon == std::string::npos || colon == 0 || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char d) { return d >= '0' && d <= '9'; }) ||
        std::stoi(port) < 1 || std::stoi(port) > 65535) {
      Refuse(*v, std::string(key) + T({": ожидается \"АДРЕС:ПОРТ\" с номером порта 1..65535",
                                       ": \"HOST:PORT\" with a port number 1..65535 is wanted"}));
    }
    (std::string(key) == "tcp" ? c.tcp : c.udp) = endpoint;
    // Kept so that a fault found when the endpoint is used can still be reported at its line.
    c.endpointLine = static_cast<int>(v->location().line());
  }
  // com and device count as one transport, so the two may stand together; either of them beside
  // tcp, or tcp beside udp, makes 2 and is refused.
  const int transports = (c.com || c.device) + (c.tcp ? 1 : 0) + (c.udp ? 1 : 0);
  if (transports > 1) {
    Refuse(table, T({"[connection]: только одно из com/device, tcp и udp",
                     "[connection]: only one of com/device, tcp and udp"}));
  }
  if (const auto* v = Find(table, "baud")) c.baud = Number(*v, "baud", 1, 4000000);
  if (const auto* v = Find(table, "check")) {
    c.check = String(*v, "check");
    if (*c.check != "none" && *c.check != "sum" && *c.check != "crc16" && *c.check != "fcs") {
      Refuse(*v,
             T({"check: none, sum, crc16 или fcs, а не ", "check: none, sum, crc16 or fcs, not "}) +
                 Quoted(*c.check));
    }
  }
  if (const auto* v = Find(table, "address_byte")) c.addressByte = Boolean(*v, "address_byte");
  // An hour in ms. Zero is accepted for the connection's three waits, unlike a step's own timeout,
  // which starts at 1.
  constexpr std::int64_t kLongest = 3600 * 1000;
  if (const auto* v = Find(table, "timeout")) c.timeoutMs = Number(*v, "timeout", 0, kLongest);
  if (const auto* v = Find(table, "byte_timeout")) {
    c.byteTimeoutMs = Number(*v, "byte_timeout", 0, kLongest);
  }
  if (const auto* v = Find(table, "port_timeout")) {
    c.portTimeoutMs = Number(*v, "port_timeout", 0, kLongest);
  }
}

constexpr std::int64_t kLongestWait = 3600 * 1000;  // an hour in ms: more is a typing mistake
constexpr std::int64_t kMostRepeats = 1000000;

// Used for [run] and for a step alike. An absent key leaves the value alone, so a step keeps the
// limit it copied from the defaults.
void Reader::ReadTimes(const toml::value& table, TSequenceStep& step) const {
  if (const auto* v = Find(table, "timeout"))
    step.timeoutMs = Number(*v, "timeout", 1, kLongestWait);
  if (const auto* v = Find(table, "time_limit")) {
    step.timeLimitMs = Number(*v, "time_limit", 1, kLongestWait);
  }
}

// Fills the defaults that ReadStep copies for each step. The serial number goes into the sequence
// instead, as the run has one first value and not one a step.
void Reader::ReadRun(const toml::value& table, TSequence& sequence, TSequenceStep& defaults) const {
  OnlyKeys(table, "[run]",
           {"address", "on_difference", "timeout", "time_limit", "pause", "serial"});
  if (const auto* v = Find(table, "address")) defaults.address = Address(*v);
  if (const auto* v = Find(table, "on_difference")) defaults.onDifference = OnDifference(*v);
  ReadTimes(table, defaults);
  if (const auto* v = Find(table, "pause")) defaults.pauseMs = Number(*v, "pause", 0, kLongestWait);
  if (const auto* v = Find(table, "serial")) {
    // Eight digits at most fit 32 bits, and the test of the characters keeps out signs and "0x",
    // which stoul would accept.
    const bool hex =
        v->is_string() && !v->as_string().str.empty() && v->as_string().str.size() <= 8 &&
        v->as_string().str.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    // Leaves sequence.serial unset, which stands for the stored number. This leaves the function,
    // so a key read after serial would be skipped for "stored".
    if (v->is_string() && v->as_string().str == "stored") return;
    if (!hex) {
      Refuse(*v, T({"serial: до восьми шестнадцатеричных цифр (\"0000002A\") или \"stored\"",
                    "serial: up to eight hex digits (\"0000002A\") or \"stored\""}));
    }
    // The text is hex, without a prefix: "0000002A" and "2A" both give 42.
    sequence.serial = static_cast<std::uint32_t>(std::stoul(v->as_string().str, nullptr, 16));
  }
}

const TCmd* Reader::ReadCatalogueRequest(const toml::value& table, TSequenceStep& step) const {
  // Needs the command key to be present; ReadRequest has made sure of it.
  const toml::value& commandValue = table.as_table().at("command");
  const std::string word = String(commandValue, "command");
  std::vector<const TCmd*> commands;
  for (const TCmd& e : catalogue_) {
    // Functions are left out, so a function's name or code given as command does not find one.
    if (e.FuncCode == -1) commands.push_back(&e);
  }
  const TCmd* cmd = FindEntry(commands, word, commandValue);
  const toml::value* function = Find(table, "function");
  const toml::value* params = Find(table, "params");
  // Read before the command is known to exist, since the bytes are needed in both cases below;
  // absent params give an empty template of size 0.
  THexTemplate paramBytes = params ? Template(*params, "params") : THexTemplate();
  if (!cmd) {
    // An unknown name cannot be turned into a byte to send, while an unknown code can.
    if (!IsCode(word)) {
      Refuse(commandValue, T({"в каталоге нет команды ", "the catalogue has no command "}) +
                               Quoted(word) +
                               (commands.empty() ? "" : " (" + Listed(commands) + ")"));
    }
    // A code the catalogue has not is sent as given, parameters and all.
    if (function) {
      Refuse(*function, T({"function: команды ", "function: the command "}) + Quoted(word) +
                            T({" нет в каталоге; укажите байт функции в params",
                               " is not in the catalogue; give the function byte in params"}));
    }
    step.command = HexToStr(Upper(word))[0];
    step.data = std::move(paramBytes);
    step.requestText = StrToHex({step.command});
    // A null entry leaves the step without layouts, and ReadFieldCheck refuses expected fields for
    // it.
    return nullptr;
  }
  std::vector<const TCmd*> functions;
  for (const TCmd& e : catalogue_) {
    // Functions belong to a command by its code, not by their place in the catalogue.
    if (e.FuncCode != -1 && e.CmdCode == cmd->CmdCode) functions.push_back(&e);
  }
  step.command = cmd->CmdCode;
  step.requestText = cmd->DisplayText();
  const TCmd* entry = cmd;
  if (!functions.empty()) {
    // A command with functions is not sent without one: the byte would be missing from the
    // request.
    if (!function) {
      Refuse(table, Quoted(cmd->DisplayText()) +
                        T({": у команды есть функции, укажите function: ",
                           ": the command has functions; give function = one of: "}) +
                        Listed(functions));
    }
    const std::string name = String(*function, "function");
    // The search covers this command's functions alone, so the same code under another command
    // does no harm.
    entry = FindEntry(functions, name, *function);
    if (!entry) {
      Refuse(*function, Quoted(cmd->DisplayText()) + T({": нет функции ", ": has no function "}) +
                            Quoted(name) + T({" (есть: ", " (it has: "}) + Listed(functions) + ")");
    }
    step.requestText += " / " + entry->DisplayText();
  } else if (function) {
    Refuse(*function, Quoted(cmd->DisplayText()) +
                          T({": у команды нет функций", ": the command has no functions"}));
  }
  // A ParamLen of zero or below counts as no parameters.
  const std::size_t wanted = entry->ParamLen > 0 ? static_cast<std::size_t>(entry->ParamLen) : 0;
  // Compared before the function byte is put in front, so ParamLen excludes that byte. Variables
  // count at their filled length: "01 ${serial}" is 1 + 4 = 5 bytes.
  if (paramBytes.Size() != wanted) {
    // Without params there is no value to point at, so the step's own line is given.
    Refuse(params ? *params : table,
           Quoted(entry->DisplayText()) + T({": байт параметров нужно ", ": takes "}) +
               std::to_string(wanted) + T({", в params их ", " parameter byte(s), params give "}) +
               std::to_string(paramBytes.Size()));
  }
  // The function byte goes first, as the terminal sends it.
  step.data = entry == cmd ? std::move(paramBytes)
                           : paramBytes.WithPrefix({static_cast<std::uint8_t>(entry->FuncCode)});
  return entry;
}

// Settles the command byte, the data and the request's text, from exactly one of command and raw.
// The entry it returns is what the layouts and the field checks hang on.
const TCmd* Reader::ReadRequest(const toml::value& table, TSequenceStep& step) const {
  const toml::value* raw = Find(table, "raw");
  const toml::value* command = Find(table, "command");
  if (raw && command) {
    Refuse(*raw, T({"raw и command вместе не указываются", "raw and command do not go together"}));
  }
  if (!raw && !command) {
    Refuse(table, T({"шаг без запроса: укажите command (код или имя из каталога) или raw",
                     "a step without a request: give command (a code or a catalogue name) or "
                     "raw"}));
  }
  const TCmd* entry = command ? ReadCatalogueRequest(table, step) : nullptr;
  if (!command) {
    // With command these keys have a meaning; beside raw they are refused rather than ignored, so
    // that no bytes go missing unnoticed.
    for (const char* key : {"function", "params"}) {
      if (const auto* v = Find(table, key)) {
        Refuse(*v, std::string(key) + T({" не указывается вместе с raw: все байты в raw",
                                         " does not go with raw: raw holds every byte"}));
      }
    }
    // Read as the terminal reads its raw box: the first byte is the command.
    step.data = Template(*raw, "raw");
    // Takes the byte off as well as returning it: "10 01" gives command 10 and data 01. Blank
    // text, or one that starts with a variable, has no first byte to give.
    const auto code = step.data.TakeFirstByte();
    if (!code) {
      Refuse(*raw, T({"raw: первым идёт байт команды, например \"10\"",
                      "raw: the command byte comes first, such as \"10\""}));
    }
    step.command = *code;
    step.requestText = StrToHex({step.command});
  }
  // The command byte has left the raw data by now, so its limit is one lower and the raw text as a
  // whole stays within kMaxRequestData.
  const std::size_t limit = kMaxRequestData - (raw ? 1 : 0);
  if (step.data.Size() > limit) {
    Refuse(raw ? *raw : table,
           T({"в запрос входит не больше ", "a request takes at most "}) + std::to_string(limit) +
               T({" байт данных, а не ", " data bytes, not "}) + std::to_string(step.data.Size()));
  }
  return entry;
}

void Reader::ReadExpect(const toml::value& table, TSequenceStep& step, const TCmd* entry) const {
  OnlyKeys(table, "expect", {"result", "data", "mask", "fields"});
  // An expect table without result still demands 00, as does a step without expect.
  step.result = {TResultExpectation::Kind::Code, 0};
  if (const auto* v = Find(table, "result")) step.result = Result(*v);
  if (const auto* data = Find(table, "data")) {
    // The data check goes in before the fields check, whatever their order in the file.
    step.checks.push_back(ReadDataCheck(*data, Find(table, "mask")));
  } else if (const auto* mask = Find(table, "mask")) {
    Refuse(*mask, T({"mask без data не имеет смысла", "mask means nothing without data"}));
  }
  if (const auto* v = Find(table, "fields")) {
    // Only a data answer is compared with what is expected of its data.
    if (step.result.kind == TResultExpectation::Kind::AnyStatus ||
        (step.result.kind == TResultExpectation::Kind::Code && step.result.code != 0)) {
      Refuse(*v, T({"expect.fields: поля читаются из ответа с данными (результат 00), а "
                    "ожидается результат ",
                    "expect.fields: fields are read from an answer with data (result 00), but "
                    "the result expected is "}) +
                     step.result.Text());
    }
    // Passes the reader itself as the refusal, so faults in fields carry the same file and
    // language. A null entry is passed on and refused there.
    step.checks.push_back(ReadFieldCheck(*v, entry, *this));
  }
}

std::shared_ptr<const TAnswerCheck> Reader::ReadDataCheck(const toml::value& data,
                                                          const toml::value* mask) const {
  // The data may hold variables, the mask may not: it is read as plain bytes.
  THexTemplate bytes = Template(data, "expect.data");
  std::optional<Bytes> maskBytes;
  if (mask) {
    maskBytes = PlainHex(*mask, "expect.mask");
    // Compares with the filled length, so data = "${serial}" needs a mask of 4 bytes.
    if (maskBytes->size() != bytes.Size()) {
      Refuse(*mask, T({"expect.mask: байт должно быть столько же, сколько в data (",
                       "expect.mask: as many bytes as data has are wanted ("}) +
                        std::to_string(bytes.Size()) + T({"), а не ", "), not "}) +
                        std::to_string(maskBytes->size()));
    }
  }
  return std::make_shared<TDataCheck>(std::move(bytes), std::move(maskBytes));
}

TSequenceStep Reader::ReadStep(const toml::value& table, const TSequenceStep& defaults,
                               std::size_t number) const {
  OnlyKeys(table, "[[step]]",
           {"name", "address", "command", "function", "params", "raw", "expect", "timeout",
            "time_limit", "pause", "repeat", "on_difference"});
  // A copy, so what one step overrides does not reach the next.
  TSequenceStep step = defaults;
  step.line = static_cast<int>(table.location().line());
  // A step without a name is called by its number, counted from 1.
  step.name = std::to_string(number);
  if (const auto* v = Find(table, "name")) step.name = String(*v, "name");
  if (const auto* v = Find(table, "address")) step.address = Address(*v);
  // Must come before the expectations, which take the entry it returns.
  const TCmd* entry = ReadRequest(table, step);
  if (entry) step.layouts = KnownLayouts(*entry);
  if (const auto* v = Find(table, "expect")) ReadExpect(*v, step, entry);
  ReadTimes(table, step);
  if (const auto* v = Find(table, "pause")) step.pauseMs = Number(*v, "pause", 0, kLongestWait);
  if (const auto* v = Find(table, "repeat")) {
    step.repeat = Number(*v, "repeat", 1, kMostRepeats);
  }
  if (const auto* v = Find(table, "on_difference")) step.onDifference = OnDifference(*v);
  return step;
}

TSequence Reader::Read(const toml::value& root) {
  OnlyKeys(root, T({"файле", "the file"}), {"connection", "run", "step"});
  TSequence sequence;
  sequence.file = File();
  TSequenceStep defaults;
  if (const auto* v = Find(root, "connection")) ReadConnection(*v, sequence.connection);
  // Read before the steps wherever [run] stands in the file, so its defaults hold for steps
  // written above it too.
  if (const auto* v = Find(root, "run")) ReadRun(*v, sequence, defaults);
  const toml::value* steps = Find(root, "step");
  // A single [step] table is not an array and is refused like a missing or empty list.
  if (!steps || !steps->is_array() || steps->as_array().empty()) {
    Refuse(steps ? *steps : root, T({"нет ни одного шага: каждый шаг начинается строкой [[step]]",
                                     "no step: each step begins with a line [[step]]"}));
  }
  std::size_t number = 0;
  for (const toml::value& step : steps->as_array()) {
    sequence.steps.push_back(ReadStep(step, defaults, ++number));
  }
  return sequence;
}

// toml11 reads nested arrays and inline tables by recursion, one frame a
// level: a file of a few thousand "[" overflows the stack (less on a
// thread or on Windows). No sequence file nests deeper than a few levels,
// so deeper nesting is refused first; strings and comments are passed
// over, where brackets are text. The line of the first level too deep.
constexpr int kDeepestNesting = 32;

// Index of the end of the string that opens at i (its last quote), the
// lines it holds counted into line.
std::size_t StringEnd(std::string_view text, std::size_t i, int& line) {
  const char quote = text[i];
  // Three equal quotes open a multi-line string. An empty one-line string has two, and the loop
  // below finds its end at the second.
  const bool multiLine = text.substr(i, 3) == std::string(3, quote);
  const std::size_t width = multiLine ? 3 : 1;
  for (std::size_t at = i + width; at < text.size(); ++at) {
    if (text.substr(at, width) == std::string(width, quote)) return at + width - 1;
    if (text[at] == '\n') {
      // A one-line string that does not end is the parser's to report.
      if (!multiLine) return at - 1;
      ++line;
    }
    // An escape in a basic string: the next character ends nothing.
    if (quote == '"' && text[at] == '\\') ++at;
  }
  // An unclosed multi-line string takes up the rest of the text, which ends the caller's loop.
  return text.size();
}

// Counts open brackets and braces together, without checking that they pair. A [[step]] line
// reaches depth 2 and returns to 0, so headers do not add up over a long file.
std::optional<int> TooDeeplyNested(std::string_view text) {
  int line = 1, depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
    } else if (c == '#') {
      while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
    } else if (c == '"' || c == '\'') {
      // Moves to the closing quote; the loop's own step then passes it, so it is not taken for an
      // opening one.
      i = StringEnd(text, i, line);
    } else if (c == '[' || c == '{') {
      // 32 open levels pass, and the 33rd gives its line.
      if (++depth > kDeepestNesting) return line;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Stray closing brackets do not take the depth below zero, where they would hide as many
      // levels opened later.
      --depth;
    }
  }
  return std::nullopt;
}

}  // namespace

// Null for a missing key. The value must be a table already, which OnlyKeys establishes at the
// start of a section; the pointer leads into the tree and lasts as long as that does.
const toml::value* TSequenceFileRefusal::Find(const toml::value& table, const char* key) {
  const auto& t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

// Also the test that the value is a table at all, so it comes before any Find on it. An unknown
// key is refused rather than ignored, since a misspelt one would silently leave a default in
// force.
void TSequenceFileRefusal::OnlyKeys(const toml::value& table, const std::string& what,
                                    std::initializer_list<const char*> keys) const {
  if (!table.is_table()) Refuse(table, what + T({" должен быть таблицей", " must be a table"}));
  const std::set<std::string> known(keys.begin(), keys.end());
  for (const auto& [key, value] : table.as_table()) {
    if (known.count(key)) continue;
    std::string list;
    // Taken from the given list, not from the set, to show the keys in the order the caller wrote
    // them.
    for (const char* k : keys) list += (list.empty() ? "" : ", ") + std::string(k);
    Refuse(value, T({"неизвестный ключ ", "unknown key "}) + Quoted(key) + T({" в ", " in "}) +
                      what + T({" (есть: ", " (known: "}) + list + ")");
  }
}

TSequenceFileError::TSequenceFileError(const std::string& file, int line, const std::string& what)
    : TTerminalError(file + (line > 0 ? ":" + std::to_string(line) : "") + ": " + what),
      file_(file),
      line_(line),
      what_(what) {}

TSequence ParseSequence(std::string_view text, const std::string& file, const Catalogue& catalogue,
                        TextLanguage language) {
  // A TOML file is UTF-8 text, and toml11 reads past the end of its buffer
  // on a byte that is not (in a literal string at least): such a file is
  // refused before the parser sees it.
  if (const auto at = FirstInvalidUtf8(text)) {
    const auto line =
        1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(*at), '\n');
    const std::string byte = StrToHex(Bytes{static_cast<std::uint8_t>(text[*at])});
    throw TSequenceFileError(file, static_cast<int>(line),
                             language == TextLanguage::Russian
                                 ? "это не текст UTF-8 (байт " + byte + ")"
                                 : "not UTF-8 text (byte " + byte + ")");
  }
  if (const auto line = TooDeeplyNested(text)) {
    throw TSequenceFileError(
        file, *line,
        language == TextLanguage::Russian
            ? "массивы и таблицы вложены глубже " + std::to_string(kDeepestNesting) + " уровней"
            : "arrays and tables nested deeper than " + std::to_string(kDeepestNesting) +
                  " levels");
  }
  std::istringstream in{std::string(text)};
  toml::value root;
  try {
    // The try holds the parser alone. Reader runs after it, so its refusals pass to the caller as
    // they are.
    root = toml::parse(in, file);
  } catch (const toml::exception& e) {
    // The parser's own text is several lines with a picture of the place;
    // its first line says what is wrong.
    std::string what = e.what();
    what = what.substr(0, what.find('\n'));
    // The prefix is eight characters long and is dropped only where the text begins with it.
    if (what.rfind("[error] ", 0) == 0) what.erase(0, 8);
    throw TSequenceFileError(file, static_cast<int>(e.location().line()), what);
  }
  return Reader(file, catalogue, language).Read(root);
}

}  // namespace zterm
