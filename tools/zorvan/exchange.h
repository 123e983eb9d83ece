#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "connection.h"
#include "field_codec.h"
#include "request.h"
#include "result_texts.h"

namespace zorvan {

// One exchange through Z_IO and what came of it.
struct Exchange {
  std::uint8_t address = 0;
  Request request;
  std::uint8_t result = 0;
  zterm::Bytes answer;
  zterm::Bytes requestFrame;
  zterm::Bytes answerFrame;
  double ms = 0;    // the exchange alone, on the monotonic clock
  std::string why;  // for a port failure, what the system tells of it
  // A scan's: the answer came after the timeout, in the next address's
  // exchange; result and answer are the reader's from that answer.
  bool late = false;
};

// Runs the exchange with the settings the library was given.
Exchange Run(std::uint8_t address, const Request& request);

// The frames of the last exchange, asked for again at their own size.
zterm::Bytes LastRequestFrame();
zterm::Bytes LastAnswerFrame();

// The answer's fields, when its entry has an answer layout and the answer
// carried data.
std::optional<zterm::DecodedFields> AnswerFields(const Exchange& e);

// The exchange as lines for a person, and as one JSON object (with the
// answer's fields, when it has them).
std::string ExchangeText(const Exchange& e, zterm::TextLanguage language);
nlohmann::json ExchangeJson(const Exchange& e, zterm::TextLanguage language);

// JSON text on one line; a byte that is not UTF-8 (a name from elsewhere)
// is replaced rather than ending the output.
std::string JsonText(const nlohmann::json& j);

// "3.2 ms", "1.250 s".
std::string Duration(double ms);

}  // namespace zorvan
