// The simulator's scenario parser: any text is read whole or refused with
// the line and the reason, and every rule read answers a request.
//
// Input: the scenario text.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string error;
  const auto scenario = zsim::Scenario::Parse(in, &error);
  if (!scenario) {
    FuzzCheck(error.rfind("line ", 0) == 0, "a refused scenario names its line");
    return 0;
  }
  for (int command = 0; command < 256; command += 17) {
    for (const ostrel::Bytes& params :
         {ostrel::Bytes{}, ostrel::Bytes{0x01}, ostrel::Bytes{0xFF, 2}}) {
      const zsim::Answer answer = scenario->Find(0x01, static_cast<std::uint8_t>(command), params);
      FuzzCheck(answer.faults.pieces >= 1, "an answer goes out in at least one piece");
      FuzzCheck(!answer.status || answer.data.empty(), "a status answer carries no data");
    }
  }
  return 0;
}
