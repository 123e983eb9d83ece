/*
 * Checks how the text of a parameter box becomes a request, both for a command picked from the
 * catalogue and for raw bytes typed by the user. Each table row passes through Compose, which runs
 * the rule on a FakeBox and gathers what it left behind into an Outcome, and ExpectOutcome
 * compares that with the row. The box is checked on refusals too, because the rules write the
 * tidied text back to it before some of their checks. Hex is compared in the form StrToHex writes:
 * upper-case pairs with a blank between them.
 */
#include "request_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue_entries.h"
#include "terminal_error.h"

using namespace zterm;
using testing_support::Entry;

namespace {

// A box that keeps its text and what the user was told.
class FakeBox final : public THexBox {
 public:
  // Takes the text as typed; SetText replaces it, so Text afterwards shows whether the rule tidied
  // the box or left it alone.
  explicit FakeBox(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override { text_ = text; }
  void Tell(const std::string& message) override { told.push_back(message); }
  // Kept in order and never cleared, so a message told twice would show up as a mismatch.
  std::vector<std::string> told;

 private:
  std::string text_;
};

// n bytes 00 01 02 … as hex text.
std::string Counting(std::size_t n) {
  // Bytes wrap after FF: Counting(300) runs 00 to FF and then 00 to 2B, since 299 - 256 = 43.
  // Distinct neighbours make it visible where a cut fell.
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return StrToHex(bytes);
}

// Holds either a request or an error, while the box and the messages are filled in both cases.
struct Outcome {
  std::string box;                // the box's text afterwards
  std::vector<std::string> told;  // plain messages, in order
  std::optional<TRequest> request;
  std::string error;  // when no request
};

// Takes the rule as a function of the box, so that catalogue and raw requests share the same
// capture of results.
Outcome Compose(const std::function<TRequest(THexBox&)>& compose, const std::string& text) {
  FakeBox box(text);
  Outcome out;
  try {
    out.request = compose(box);
  } catch (const TTerminalError& e) {
    // Only TTerminalError counts as a refusal; any other exception leaves Compose and fails the
    // test.
    out.error = e.what();
  }
  // Read after the try block, so a refused request still shows what was done to the box and what
  // the user was told.
  out.box = box.Text();
  out.told = box.told;
  return out;
}

// What a case expects of an outcome: the box afterwards, the messages, and
// either the command byte and data as hex text or the error.
template <typename Case>
void ExpectOutcome(const Outcome& out, const Case& c) {
  EXPECT_EQ(out.box, c.boxAfter);
  EXPECT_EQ(out.told, c.told);
  // An empty error in the row means a request is expected; the text compared below is then the
  // command byte followed by the data.
  if (c.error.empty()) {
    // Stops here when there is no request, since the lines below look inside it; the error is
    // printed to show why it was refused.
    ASSERT_TRUE(out.request) << out.error;
    Bytes sent{out.request->command};
    sent.insert(sent.end(), out.request->data.begin(), out.request->data.end());
    EXPECT_EQ(StrToHex(sent), c.commandAndData);
  } else {
    // A refusal must leave no request behind, and the thrown text is compared whole.
    EXPECT_FALSE(out.request);
    EXPECT_EQ(out.error, c.error);
  }
}

// One catalogue choice with the box's text and the expected outcome. Exactly one of commandAndData
// and error is filled in a row.
struct CatalogueCase {
  const char* name;
  std::optional<TCmd> command;
  // Kept apart from function: true with no function means the command has functions but none was
  // picked, which is refused.
  bool hasFunctions;
  std::optional<TCmd> function;
  std::string params;
  // Equals params where the text was not rewritten, and differs where it was tidied: "1234"
  // becomes "12 34" even though the length is then refused.
  std::string boxAfter;
  std::vector<std::string> told;
  std::string commandAndData;  // StrToHex of the command byte and the data, or:
  std::string error;
};

void PrintTo(const CatalogueCase& c, std::ostream* os) { *os << c.name; }

class CatalogueRequestCase : public testing::TestWithParam<CatalogueCase> {};

TEST_P(CatalogueRequestCase, ComposesOrRefuses) {
  const auto& c = GetParam();
  // The choice points into the row itself, which outlives the call; an absent command or function
  // becomes a null pointer.
  const TCatalogueChoice choice{c.command ? &*c.command : nullptr, c.hasFunctions,
                                c.function ? &*c.function : nullptr};
  const Outcome out =
      Compose([&](THexBox& box) { return CatalogueRequest(choice, box); }, c.params);
  ExpectOutcome(out, c);
}

// Told to the user through the box, while the exception carries kHexError: a bad digit gives two
// different texts.
const std::string kParamsNotHex = "Неверно заданы параметры команды.";

// Blanks are dropped and digits paired from the right: "1 2 3" becomes 01 23, "ABC" becomes 0A BC.
// With a function chosen, its own parameter count decides, not the command's: one byte for Time,
// which wants three, is refused though Set wants one. A count of 0 leaves the box unread, so "zz"
// passes. The function byte opens the data, which is limited to 255 bytes: AA and 255 parameters
// make 256, so the last, FE, is cut, after the length check has passed. Without a function all 255
// go.
INSTANTIATE_TEST_SUITE_P(Rows, CatalogueRequestCase,
                         testing::Values(CatalogueCase{"no_command",
                                                       std::nullopt,
                                                       false,
                                                       std::nullopt,
                                                       "12",
                                                       "12",
                                                       {},
                                                       "",
                                                       "Не выбрана команда."},
                                         CatalogueCase{"no_function_chosen",
                                                       Entry(0x20, -1, "Set"),
                                                       true,
                                                       std::nullopt,
                                                       "12",
                                                       "12",
                                                       {},
                                                       "",
                                                       "Не выбрана функция."},
                                         CatalogueCase{"function_without_params_is_its_byte_alone",
                                                       Entry(0x20, -1, "Set", 4),
                                                       true,
                                                       Entry(0x20, 0x05, "Mode", 0),
                                                       "zz",
                                                       "zz",
                                                       {},
                                                       "20 05",
                                                       ""},
                                         CatalogueCase{"function_params_after_its_byte",
                                                       Entry(0x20, -1, "Set"),
                                                       true,
                                                       Entry(0x20, 0x05, "Mode", 2),
                                                       "1 2 3",
                                                       "01 23",
                                                       {},
                                                       "20 05 01 23",
                                                       ""},
                                         CatalogueCase{"odd_digits_paired_from_the_right",
                                                       Entry(0x11, -1, "Write", 2),
                                                       false,
                                                       std::nullopt,
                                                       "ABC",
                                                       "0A BC",
                                                       {},
                                                       "11 0A BC",
                                                       ""},
                                         CatalogueCase{"command_without_params_ignores_the_box",
                                                       Entry(0x10, -1, "Version", 0),
                                                       false,
                                                       std::nullopt,
                                                       "у этой команды параметров нет",
                                                       "у этой команды параметров нет",
                                                       {},
                                                       "10",
                                                       ""},
                                         CatalogueCase{"empty_box_for_three_bytes",
                                                       Entry(0x11, -1, "Write", 3),
                                                       false,
                                                       std::nullopt,
                                                       "",
                                                       "",
                                                       {},
                                                       "",
                                                       "Неверная длина блока параметров."},
                                         CatalogueCase{"one_byte_too_many",
                                                       Entry(0x11, -1, "Write", 1),
                                                       false,
                                                       std::nullopt,
                                                       "1234",
                                                       "12 34",
                                                       {},
                                                       "",
                                                       "Неверная длина блока параметров."},
                                         CatalogueCase{"lower_case_is_told_then_refused",
                                                       Entry(0x11, -1, "Write", 1),
                                                       false,
                                                       std::nullopt,
                                                       "ab",
                                                       "ab",
                                                       {kParamsNotHex},
                                                       "",
                                                       kHexError},
                                         CatalogueCase{
                                             "function_params_checked_against_the_function",
                                             Entry(0x20, -1, "Set", 1),
                                             true,
                                             Entry(0x20, 0x06, "Time", 3),
                                             "01",
                                             "01",
                                             {},
                                             "",
                                             "Неверная длина блока параметров."},
                                         CatalogueCase{"cut_to_255_after_the_length_check",
                                                       Entry(0x20, -1, "Set"),
                                                       true,
                                                       Entry(0x20, 0xAA, "Block", 255),
                                                       Counting(255),
                                                       Counting(255),
                                                       {},
                                                       "20 AA " + Counting(254),
                                                       ""},
                                         CatalogueCase{"255_params_without_function_all_go",
                                                       Entry(0x30, -1, "Load", 255),
                                                       false,
                                                       std::nullopt,
                                                       Counting(255),
                                                       Counting(255),
                                                       {},
                                                       "30 " + Counting(255),
                                                       ""}));

// A raw row has no catalogue entry: the first byte of the text is the command and the rest is its
// data, with no expected length to check against.
struct RawCase {
  const char* name;
  std::string text;
  std::string boxAfter;
  std::vector<std::string> told;
  std::string commandAndData;
  std::string error;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

class RawRequestCase : public testing::TestWithParam<RawCase> {};

// Uses the same capture and comparison as the catalogue rows, so both kinds of request are held to
// one form of outcome.
TEST_P(RawRequestCase, ComposesOrRefuses) {
  const auto& c = GetParam();
  const Outcome out = Compose([](THexBox& box) { return RawRequest(box); }, c.text);
  ExpectOutcome(out, c);
}

// The limit of 255 here includes the command: of Counting(300) the command 00 and the data 01 to
// FE are sent, while the box keeps all 300 bytes. Blanks alone are tidied to an empty box and then
// refused like an empty one. Lower-case digits are told and refused, and the box stays as typed
// for the user to correct.
INSTANTIATE_TEST_SUITE_P(
    Rows, RawRequestCase,
    testing::Values(
        RawCase{"command_alone", "10", "10", {}, "10", ""},
        RawCase{"command_and_data", "1 0 2", "01 02", {}, "01 02", ""},
        RawCase{"cut_to_255_with_the_command", Counting(300), Counting(300), {}, Counting(255), ""},
        RawCase{"empty", "", "", {}, "", "Не выбрана команда считывателя."},
        RawCase{"only_blanks", "   ", "", {}, "", "Не выбрана команда считывателя."},
        RawCase{"lower_case_is_told_then_refused",
                "ab",
                "ab",
                {"Неверно задана команда считывателю."},
                "",
                kHexError}));

}  // namespace
