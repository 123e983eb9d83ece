#pragma once

#include "command_catalogue.h"

namespace testing_support {

// A catalogue entry: a command (func -1) or one of its functions.
inline zterm::TCmd Entry(std::uint8_t cmd, std::int32_t func, const std::string& name,
                         std::int32_t paramLen = 0, const std::string& desc = "") {
  zterm::TCmd c;
  c.CmdCode = cmd;
  c.FuncCode = func;
  c.Name = name;
  c.ParamLen = paramLen;
  c.Desc = desc;
  return c;
}

}  // namespace testing_support
