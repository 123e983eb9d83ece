#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "catalogue_file.h"
#include "frame_decoder.h"

namespace zmon {

// The fields of a decoded frame by name, as outputs show them.
struct FrameSummary {
  std::optional<std::uint8_t> address, sequence, command, status;
  zterm::Bytes data;      // a request's parameters, an answer's data
  zterm::Bytes checksum;  // as received, unstuffed
  // Escape pairs in the frame: where (counted from FD) and what they carry.
  struct Stuffed {
    std::size_t at;
    zterm::Bytes wire;
    std::uint8_t value;
  };
  std::vector<Stuffed> stuffed;
};

FrameSummary Summarise(const zterm::DecodedFrame& decoded);

// The catalogue's name of a request's command, and of its function (the
// first data byte) for a command that has functions: "Настройки / Чтение";
// empty when the catalogue has no such command.
std::string CommandName(const zterm::Catalogue& catalogue, std::uint8_t command,
                        const zterm::Bytes& data);

}  // namespace zmon
