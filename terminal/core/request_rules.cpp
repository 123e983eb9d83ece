#include "request_rules.h"

#include <exception>

#include "terminal_error.h"

namespace zterm {
namespace {

// The user is told once what is wrong with the box; the conversion after
// it throws the hex error itself, so both are shown, in this order.
Bytes NormalisedBytes(THexBox& box, const std::string& notHexMessage) {
  try {
    box.SetText(StrToHex(HexToStr(box.Text())));
  } catch (const std::exception&) {
    box.Tell(notHexMessage);
  }
  return HexToStr(box.Text());
}

Bytes Parameters(THexBox& params, std::int32_t paramLen) {
  const Bytes bytes = NormalisedBytes(params, "Неверно заданы параметры команды.");
  if (static_cast<std::int64_t>(bytes.size()) != paramLen) {
    throw TTerminalError("Неверная длина блока параметров.");
  }
  return bytes;
}

void CutToLimit(Bytes& bytes) {
  if (bytes.size() > kMaxRequestData) bytes.resize(kMaxRequestData);
}

}  // namespace

TRequest CatalogueRequest(const TCatalogueChoice& choice, THexBox& params) {
  if (!choice.command) throw TTerminalError("Не выбрана команда.");
  // Its parameter length is not known: no request can be checked against it.
  for (const TCmd* entry : {choice.command, choice.function}) {
    if (entry && !entry->Damage.empty()) {
      throw TTerminalError("В каталоге повреждена " + entry->Title() + " (" + entry->Damage +
                           "): исправьте или удалите её в окне «Команды...».");
    }
  }
  TRequest request{choice.command->CmdCode, {}};
  std::int32_t paramLen = choice.command->ParamLen;
  if (choice.hasFunctions) {
    if (!choice.function) throw TTerminalError("Не выбрана функция.");
    request.data.push_back(static_cast<std::uint8_t>(choice.function->FuncCode));
    paramLen = choice.function->ParamLen;
  }
  // Without parameters the box is not read: whatever it holds is no part
  // of the request.
  if (paramLen > 0) {
    const Bytes bytes = Parameters(params, paramLen);
    request.data.insert(request.data.end(), bytes.begin(), bytes.end());
  }
  // The cut comes after the length check, the function byte included.
  CutToLimit(request.data);
  return request;
}

TRequest RawRequest(THexBox& raw) {
  Bytes bytes = NormalisedBytes(raw, "Неверно задана команда считывателю.");
  // Cut before the command byte is taken: 254 data bytes at the most.
  CutToLimit(bytes);
  if (bytes.empty()) throw TTerminalError("Не выбрана команда считывателя.");
  return TRequest{bytes.front(), Bytes(bytes.begin() + 1, bytes.end())};
}

}  // namespace zterm
