/*
 * Runs one request through the library and records what came of it. GiveLibrary has to hand over
 * the settings first, since RunExchange uses them only to interpret the outcome. RunExchange times
 * the call, fetches the library's last frames right after it and keeps in the record just those
 * judged to be this exchange's own. DescribeByCatalogue works separately, putting catalogue names
 * and field layouts on a record.
 */
#include "recorded_exchange.h"

#include <array>
#include <chrono>

#include "answer_reason.h"
#include "ostrel232.h"
#include "port_diagnosis.h"
#include "terminal_error.h"

namespace zterm {
namespace {

constexpr std::int32_t kFrameBuffer = 64;

// length goes in as the buffer's size and comes back as the frame's. Clamping keeps the final
// resize within what was allocated and turns a negative length into an empty frame.
Bytes FrameFrom(void(Z_CALLCONV* copy)(int32_t*, uint8_t*)) {
  Bytes frame(kFrameBuffer);
  std::int32_t length = kFrameBuffer;
  copy(&length, frame.data());
  // A frame longer than the buffer is asked for again at its own size.
  if (length > kFrameBuffer) {
    frame.resize(static_cast<std::size_t>(length));
    copy(&length, frame.data());
  }
  frame.resize(static_cast<std::size_t>(
      std::clamp<std::int32_t>(length, 0, static_cast<std::int32_t>(frame.size()))));
  return frame;
}

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.c_str()); }

}  // namespace

void DescribeByCatalogue(TExchangeRecord& record, const Catalogue& catalogue) {
  const TCmd* command = nullptr;
  const TCmd* function = nullptr;
  bool hasFunctions = false;
  for (const TCmd& entry : catalogue) {
    if (entry.CmdCode != record.command) continue;
    if (entry.FuncCode < 0) {
      command = &entry;
      continue;
    }
    hasFunctions = true;
    if (!record.params.empty() && static_cast<std::uint8_t>(entry.FuncCode) == record.params[0]) {
      function = &entry;
    }
  }
  if (!command) return;
  record.commandText = FromUtf8(command->DisplayText());
  // A command with functions is described by its function alone; when that is not found, only
  // commandText has been set.
  const TCmd* chosen = hasFunctions ? function : command;
  if (!chosen) return;
  record.fromCatalogue = true;
  try {
    chosen->Layouts();
    record.paramFields = chosen->ParamFields;
    record.answerFields = chosen->AnswerFields;
  } catch (const TTerminalError&) {
    // Shown as bytes only, as the window shows such an entry's exchange.
  }
  if (function) {
    record.function = record.params.front();
    record.functionText = FromUtf8(function->DisplayText());
    // The function byte has moved to its own column: params 05 01 02 become function 5 with params
    // 01 02. A function is found only when params had a first byte, so front() is valid.
    record.params.erase(record.params.begin());
  }
}

void GiveLibrary(const TExchangeSettings& settings) {
  Z_SetPortParams(&settings.port);
  if (settings.network) Z_SetIPParams(settings.ipProto, settings.address);
  Z_SetProtocolParams(&settings.protocol);
}

FrameRules RulesOf(const TExchangeSettings& settings) {
  return {settings.protocol.DisableAddress == 0, settings.protocol.CheckMode, settings.network};
}

TSavedFrames RunExchange(TExchangeRecord& record, const TRequest& request,
                         const TExchangeSettings& settings) {
  record.rules = RulesOf(settings);
  std::array<std::uint8_t, Z_MAX_ANSWER_DATA> answer{};
  std::int32_t answerLen = 0;
  const auto t0 = std::chrono::steady_clock::now();
  record.code =
      Z_IO(record.address, request.command, static_cast<std::int32_t>(request.data.size()),
           request.data.data(), &answerLen, answer.data());
  const auto t1 = std::chrono::steady_clock::now();
  // Whole milliseconds are cut, not rounded: 12.9 gives 12 here and 12.9 in exactMs.
  record.ms = static_cast<std::int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(t1 - t0).count());
  record.exactMs = std::chrono::duration<double, std::milli>(t1 - t0).count();
  const auto length =
      static_cast<std::size_t>(std::clamp<std::int32_t>(answerLen, 0, Z_MAX_ANSWER_DATA));
  record.answerData.assign(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(length));
  TSavedFrames saved{FrameFrom(Z_LastRequest), FrameFrom(Z_LastAnswer)};
  if (RequestIsOwn(record.code)) record.request = saved.request;
  // Takes record.request as an input, so the request has to be settled first.
  if (ReceivedIsOwn(record.code, record.rules, saved.answer, record.request)) {
    record.received = saved.answer;
  }
  if (!settings.network) {
    record.reason =
        QString::fromStdString(DiagnosePortFailure(settings.port.ComPort, record.code).text);
  }
  // The port diagnosis comes first; only when it has nothing to say, or on a network, is
  // NoAnswerReason asked.
  if (record.reason.isEmpty()) {
    record.reason = QString::fromStdString(NoAnswerReason(
        {record.code, record.received, record.ms, settings.network, settings.port.BaudRate,
         settings.port.ReadTotalTimeout, settings.port.ReadNextByteTimeout},
        TextLanguage::Russian));
  }
  return saved;
}

}  // namespace zterm
