// A sequence file of any bytes: it is read into steps that keep the
// request's limits, or refused with one of the reader's errors naming a
// line; it never crashes (deep nesting included), and a run of what was
// read judges every exchange it plans, its typed fields read from answers
// of any length.
//
// Input: the bytes of the file.
#include <cstdint>
#include <string_view>

#include "catalogue_entries.h"
#include "fuzz_check.h"
#include "sequence_file.h"
#include "sequence_runner.h"

namespace {

zterm::TCmd WithAnswer(zterm::TCmd entry, const char* layout) {
  entry.AnswerFields = layout;
  return entry;
}

// With the layouts of the sample catalogue, for the typed fields a step
// expects.
const zterm::Catalogue& Catalogue() {
  static const zterm::Catalogue catalogue{
      WithAnswer(testing_support::Entry(0x10, -1, "Версия"), "major: u8; minor: u8"),
      testing_support::Entry(0x20, -1, "Настройки"),
      WithAnswer(testing_support::Entry(0x20, 0x01, "Чтение"),
                 "mode: u8{0=выкл, 1=вкл}; flags: bits8{0=готов, 4=тест}; limit: u16be"),
      testing_support::Entry(0x20, 0x02, "Запись", 2),
      WithAnswer(testing_support::Entry(0x30, -1, "Отчёт", 3),
                 "n: u8; rows: repeat[n]{id: u8; value: i16le}; when: datetime; name: cp1251[*]")};
  return catalogue;
}

void Run(const zterm::TSequence& sequence) {
  // Long runs are cut: the properties hold for the first exchanges alike.
  if (sequence.ExchangeCount() > 2000) return;
  zterm::TSequenceRunner runner(sequence, 0xFFFFFFFE, [] { return zterm::Bytes(6, 0x11); });
  std::uint64_t run = 0;
  while (!runner.Done()) {
    const zterm::TStepResult r = runner.RunNext(
        [](std::uint8_t, const zterm::TRequest& request, std::optional<std::uint32_t>) {
          FuzzCheck(request.data.size() <= zterm::kMaxRequestData, "a request keeps its limit");
          return zterm::TRunExchange{
              static_cast<std::uint8_t>(request.data.size() % 3), request.data, {}, {}, 1};
        });
    FuzzCheck(r.step < sequence.steps.size(), "a result names a step of the file");
    ++run;
  }
  const zterm::TRunSummary s = runner.Summary(0);
  FuzzCheck(s.passed + s.failed == run, "every exchange is judged once");
  FuzzCheck(s.passed + s.failed + s.notRun == s.planned, "the counts add up");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const zterm::TSequence sequence =
        zterm::ParseSequence(text, "fuzz.toml", Catalogue(), zterm::TextLanguage::English);
    FuzzCheck(!sequence.steps.empty(), "a sequence has steps");
    for (const zterm::TSequenceStep& step : sequence.steps) {
      FuzzCheck(step.line >= 1, "a step has its line");
      FuzzCheck(step.repeat >= 1, "a step runs at least once");
    }
    Run(sequence);
  } catch (const zterm::TSequenceFileError& e) {
    FuzzCheck(!e.What().empty(), "a refusal says what is wrong");
  }
  return 0;
}
