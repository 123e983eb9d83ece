/*
 * Runs one request through Z_IO, gathers the result, data, frames and time in an Exchange, and
 * turns that record into text lines or a JSON object. The library must have its connection
 * settings before Run is called. Run asks for both frames right after the exchange, because the
 * library hands out those of the last one. Both output forms decode the answer through
 * AnswerFields, so they agree on when fields are shown.
 */
#include "exchange.h"

#include <chrono>
#include <cstdio>

#include "exit_status.h"
#include "fields.h"
#include "ostrel232.h"

namespace zorvan {
namespace {

// Calls copy twice: first with size 0 to learn the length, then with that length as the room in
// the buffer. A length of zero or less gives an empty frame and no second call.
zterm::Bytes Frame(void(Z_CALLCONV* copy)(std::int32_t*, std::uint8_t*)) {
  std::int32_t size = 0;
  copy(&size, nullptr);
  // An empty buffer copies nothing and tells the length.
  zterm::Bytes frame(static_cast<std::size_t>(std::max(size, 0)));
  if (!frame.empty()) copy(&size, frame.data());
  return frame;
}

std::string Hex(std::uint8_t b) { return zterm::StrToHex({b}); }

const char* Outcome(std::uint8_t result) {
  // Derived from the exit status, so the "outcome" and "exit_status" members of the JSON cannot
  // disagree. The default stands for kExitLine, the one remaining status that StatusOfResult
  // returns.
  switch (StatusOfResult(result)) {
    case kExitOk:
      return "ok";
    case kExitReaderStatus:
      return "status";
    case kExitPort:
      return "port";
    case kExitNoAnswer:
      return "no-answer";
    case kExitBadAnswer:
      return "bad-answer";
    default:
      return "line";
  }
}

}  // namespace

std::optional<zterm::DecodedFields> AnswerFields(const Exchange& e) {
  // Bytes that came with any other result are not decoded. The pointer is tested before the layout
  // behind it is read.
  if (e.result != Z_OK || !e.request.layouts || e.request.layouts->answer.Empty()) {
    return std::nullopt;
  }
  return zterm::DecodeFields(e.request.layouts->answer, e.answer);
}

zterm::Bytes LastRequestFrame() { return Frame(Z_LastRequest); }
zterm::Bytes LastAnswerFrame() { return Frame(Z_LastAnswer); }

Exchange Run(std::uint8_t address, const Request& request) {
  Exchange e;
  e.address = address;
  e.request = request;
  std::uint8_t answer[Z_MAX_ANSWER_DATA];
  std::int32_t length = 0;
  const auto t0 = std::chrono::steady_clock::now();
  e.result = Z_IO(address, request.command, static_cast<std::int32_t>(request.data.size()),
                  request.data.data(), &length, answer);
  const auto t1 = std::chrono::steady_clock::now();
  e.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  // The clamp keeps the end pointer inside the buffer whatever length was reported: -1 gives an
  // empty answer.
  e.answer.assign(answer, answer + std::clamp<std::int32_t>(length, 0, Z_MAX_ANSWER_DATA));
  e.requestFrame = LastRequestFrame();
  e.answerFrame = LastAnswerFrame();
  return e;
}

std::string JsonText(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string Duration(double ms) {
  char text[32];
  // 3.2 becomes "3.20 ms", 45.67 becomes "45.7 ms" and 1250 becomes "1.250 s".
  if (ms < 10) {
    std::snprintf(text, sizeof text, "%.2f ms", ms);
  } else if (ms < 1000) {
    std::snprintf(text, sizeof text, "%.1f ms", ms);
  } else {
    std::snprintf(text, sizeof text, "%.3f s", ms / 1000);
  }
  return text;
}

std::string ExchangeText(const Exchange& e, zterm::TextLanguage language) {
  const bool ru = language == zterm::TextLanguage::Russian;
  std::string out;
  std::string request = "address " + Hex(e.address) + ", command " + Hex(e.request.command);
  if (!e.request.name.empty()) request += " (" + e.request.name + ")";
  if (!e.request.data.empty()) request += ", data " + zterm::StrToHex(e.request.data);
  // The labels are padded to ten characters so that the values line up, those of FieldsText
  // included. They stay English in both languages.
  out += "sent      " + request + "\n";
  out += "result    " + zterm::ResultText(e.result, language) + "\n";
  if (!e.why.empty()) out += "why       " + e.why + "\n";
  out += "data      " +
         (e.answer.empty() ? std::string(ru ? "Отсутствуют" : "none") : zterm::StrToHex(e.answer)) +
         "\n";
  if (const auto fields = AnswerFields(e)) out += FieldsText(*fields);
  out += "request   " + zterm::StrToHex(e.requestFrame) + "\n";
  out += "answer    " + zterm::StrToHex(e.answerFrame) + "\n";
  out += "time      " + Duration(e.ms) + "\n";
  return out;
}

nlohmann::json ExchangeJson(const Exchange& e, zterm::TextLanguage language) {
  nlohmann::json j;
  j["address"] = Hex(e.address);
  j["command"] = Hex(e.request.command);
  // Null when the request has no function, so the member is present in each object; "why" is left
  // out when empty.
  j["function"] = e.request.function ? nlohmann::json(Hex(*e.request.function)) : nullptr;
  j["name"] = e.request.name;
  j["data_sent"] = zterm::StrToHex(e.request.data);
  j["result"] = e.result;
  j["result_hex"] = Hex(e.result);
  j["result_name"] = ResultName(e.result);
  j["text"] = zterm::ResultText(e.result, language);
  j["outcome"] = Outcome(e.result);
  j["exit_status"] = StatusOfResult(e.result);
  j["data"] = zterm::StrToHex(e.answer);
  j["request_frame"] = zterm::StrToHex(e.requestFrame);
  j["answer_frame"] = zterm::StrToHex(e.answerFrame);
  j["time_ms"] = e.ms;
  if (!e.why.empty()) j["why"] = e.why;
  if (const auto fields = AnswerFields(e)) AddFieldsJson(*fields, j);
  return j;
}

}  // namespace zorvan
