#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "frame.h"
#include "scenario.h"

namespace zsim {

struct ReaderSettings {
  // The addresses this reader answers for: one reader, or a bus of several
  // readers alike for a scan.
  std::bitset<256> addresses = std::bitset<256>().set(0x01);
  ostrel::FrameFormat format;
};

// One request as the reader understood it.
struct Request {
  ostrel::Bytes frame;  // as it came over the line, FD to FE
  std::uint8_t address = 0;
  std::uint8_t sequence = 0;
  std::uint8_t command = 0;
  ostrel::Bytes params;
};

// Cuts the byte stream of a line into request frames. Bytes outside FD..FE
// are dropped, as a reader does.
class RequestParser {
 public:
  // Takes bytes; returns the frames they complete.
  std::vector<ostrel::Bytes> Take(ostrel::ByteView bytes);

 private:
  ostrel::Bytes current_;
  bool inFrame_ = false;
};

// Reads a frame as this reader; why it is not for this reader otherwise.
std::optional<Request> Understand(const ReaderSettings& settings, const ostrel::Bytes& frame,
                                  std::string* why);

// What goes over the line in answer: pieces of bytes, each after a pause.
struct Piece {
  std::uint32_t pauseBeforeMs = 0;
  ostrel::Bytes bytes;
};

struct Transmission {
  std::vector<Piece> pieces;  // byte gaps make one piece per byte
  std::uint32_t floodMs = 0;  // noise for this long before the pieces
  bool hangup = false;        // close the line after the pieces
};

// Noise comes from random, the simulator's one seeded generator.
Transmission PlanAnswer(const ReaderSettings& settings, const Request& request,
                        const Answer& answer, std::mt19937_64& random);

// Bytes that are neither FD nor FE, so they never form a frame.
ostrel::Bytes Noise(std::size_t count, std::mt19937_64& random);

}  // namespace zsim
