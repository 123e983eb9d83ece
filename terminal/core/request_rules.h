#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "command_catalogue.h"
#include "hex_text.h"

namespace zterm {

// At most this many data bytes go with one request; what composition
// yields beyond them is cut off.
inline constexpr std::size_t kMaxRequestData = 255;

// One request to a reader: the command byte and the data after it (for a
// command with functions the function byte first).
struct TRequest {
  std::uint8_t command = 0;
  Bytes data;
  bool operator==(const TRequest&) const = default;
};

// A hex box the request is read from. Before its text is read the box is
// normalised: 1 23 is written back as 01 23. Text that is no hex stays as
// it is and the user is told the box's message; the reading after it then
// fails with the hex error.
class THexBox {
 public:
  virtual ~THexBox() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void Tell(const std::string& message) = 0;
};

// The catalogue mode's choice: null where nothing is chosen.
struct TCatalogueChoice {
  const TCmd* command = nullptr;
  // Whether the chosen command has functions, so that one must be chosen.
  bool hasFunctions = false;
  const TCmd* function = nullptr;
};

// The request of a catalogue choice: the command's code, the function byte
// when it has functions, then exactly ParamLen parameter bytes from params
// (read only when the entry takes any). Throws TTerminalError with the
// message the user is shown.
TRequest CatalogueRequest(const TCatalogueChoice& choice, THexBox& params);

// The request typed as raw hex: its first byte is the command byte.
TRequest RawRequest(THexBox& raw);

}  // namespace zterm
