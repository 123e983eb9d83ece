// The simulator's scenario rules, remembered state and faults that come and
// go, in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "fault_plan.h"
#include "scenario.h"

namespace {

using ostrel::Bytes;

zsim::Scenario Parsed(const std::string& text) {
  std::istringstream in(text);
  std::string error;
  auto scenario = zsim::Scenario::Parse(in, &error);
  if (!scenario) ADD_FAILURE() << error;
  return scenario.value_or(zsim::Scenario());
}

struct FindCase {
  const char* name;
  std::uint8_t address;
  std::uint8_t command;
  Bytes params;
  Bytes data;  // of the rule that must answer; {0xEE} for NACK1
};

// Every kind of rule at once: the most particular that matches answers.
constexpr char kRules[] = R"(
* data 00
20 data 01
20 05 data 02
20 params 05 06 data 03
@02 20 data 04
@02 20 params 05 06 data 05
30 params data 06
)";

class ScenarioFind : public testing::TestWithParam<FindCase> {};

TEST_P(ScenarioFind, MostParticularRuleAnswers) {
  const FindCase& c = GetParam();
  const zsim::Answer a = Parsed(kRules).Find(c.address, c.command, c.params);
  ASSERT_FALSE(a.status);
  EXPECT_EQ(a.data, c.data);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ScenarioFind,
    testing::Values(FindCase{"AnyCommand", 1, 0x99, {}, {0x00}},
                    FindCase{"CommandAlone", 1, 0x20, {}, {0x01}},
                    FindCase{"Function", 1, 0x20, {0x05, 0x07}, {0x02}},
                    FindCase{"AllParameters", 1, 0x20, {0x05, 0x06}, {0x03}},
                    FindCase{"ParametersAreWholeNotAPrefix", 1, 0x20, {0x05, 0x06, 0x07}, {0x02}},
                    FindCase{"AddressBeatsParameters", 2, 0x20, {0x05, 0x07}, {0x04}},
                    FindCase{"AddressAndParameters", 2, 0x20, {0x05, 0x06}, {0x05}},
                    FindCase{"NoParametersAtAll", 1, 0x30, {}, {0x06}},
                    FindCase{"EmptyParametersRuleWantsNone", 1, 0x30, {0x01}, {0x00}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(ScenarioUnseen, RequestWithoutRuleAsTheScenarioSays) {
  const std::string recorded = "20 params 01 02 03 data AA\n20 params 01 09 data BB\n";
  const zsim::Answer nack = Parsed(recorded).Find(1, 0x20, {0x07});
  EXPECT_TRUE(nack.status);
  EXPECT_EQ(nack.statusByte, 0x01);
  EXPECT_FALSE(nack.faults.silence);

  EXPECT_TRUE(Parsed("unseen silence\n" + recorded).Find(1, 0x20, {0x07}).faults.silence);

  const zsim::Scenario nearest = Parsed("unseen nearest\n" + recorded);
  EXPECT_EQ(nearest.Find(1, 0x20, {0x01, 0x09, 0x00}).data, Bytes{0xBB});
  EXPECT_EQ(nearest.Find(1, 0x20, {0x01, 0x02, 0x04}).data, Bytes{0xAA});
  EXPECT_TRUE(nearest.Find(1, 0x21, {0x01}).status) << "no rule of the command: NACK1";
}

TEST(ScenarioState, WriteThenReadAnswersWhatWasWritten) {
  const zsim::Scenario s = Parsed(
      "state serial 00 00 00 01\n"
      "21 status ACK set=serial\n"
      "22 03 data 10 $serial 20\n"
      "23 07 status ACK set=serial\n");
  zsim::ReaderState state = s.InitialState();
  auto answer = [&](std::uint8_t command, const Bytes& params) {
    zsim::Answer a = s.Find(1, command, params);
    a.Resolve(state, params);
    return a;
  };
  EXPECT_EQ(answer(0x22, {0x03}).data, (Bytes{0x10, 0, 0, 0, 1, 0x20})) << "the initial value";
  EXPECT_TRUE(answer(0x21, {0xAB, 0xCD}).status);
  EXPECT_EQ(answer(0x22, {0x03}).data, (Bytes{0x10, 0xAB, 0xCD, 0x20}));
  answer(0x23, {0x07, 0x55});
  EXPECT_EQ(answer(0x22, {0x03}).data, (Bytes{0x10, 0x55, 0x20}))
      << "a rule with a function remembers what follows it";
}

TEST(ScenarioParse, MistakesNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"10 data 01\n22 data $nothing\n", "line 2: no state line names nothing"},
      {"21 status ACK set=x\n", "line 1: no state line names x"},
      {"state 1-2 00\n", "line 1: state wants a name"},
      {"state s 0G\n", "line 1: a state's value is hex bytes"},
      {"unseen maybe\n", "line 1: unseen wants nack, silence or nearest"},
      {"\n@1Z 10 data\n", "line 2: an address is @"},
      {"* params 01 data\n", "line 1: params need a command"},
  };
  for (const auto& [text, why] : cases) {
    std::istringstream in(text);
    std::string error;
    EXPECT_FALSE(zsim::Scenario::Parse(in, &error)) << text;
    EXPECT_EQ(error.rfind(why, 0), 0u) << text << " gave " << error;
  }
}

std::vector<bool> Strikes(zsim::FaultPlan& plan, int answers, std::uint64_t msApart = 0) {
  std::vector<bool> out;
  for (int i = 0; i < answers; ++i) {
    zsim::Faults f;
    plan.ApplyTo(f, static_cast<std::uint64_t>(i) * msApart);
    out.push_back(f.badChecksum);
  }
  return out;
}

zsim::ScheduledFault Fault(const std::string& text) {
  std::string why;
  const auto f = zsim::ScheduledFault::Parse(text, &why);
  if (!f) ADD_FAILURE() << why;
  return f.value_or(zsim::ScheduledFault{});
}

TEST(FaultPlan, EveryNthAnswer) {
  zsim::FaultPlan plan(1);
  plan.Add(Fault("badsum,every=3"), 0);
  EXPECT_EQ(Strikes(plan, 7), (std::vector<bool>{0, 0, 1, 0, 0, 1, 0}));
}

TEST(FaultPlan, AtRandomWithinItsBoundsAndTheSameForTheSameSeed) {
  constexpr int kAnswers = 10'000;
  constexpr double kP = 0.05;
  auto run = [&](std::uint64_t seed) {
    zsim::FaultPlan plan(seed);
    plan.Add(Fault("badsum,p=5%"), 0);
    // A second random fault takes its own draws; the first's stay the same.
    plan.Add(Fault("noise=3,p=0.5"), 0);
    return Strikes(plan, kAnswers);
  };
  const auto first = run(42);
  EXPECT_EQ(run(42), first);
  EXPECT_NE(run(43), first);
  const double struck = static_cast<double>(std::count(first.begin(), first.end(), true));
  // Five standard deviations of the binomial count either side.
  const double sd = std::sqrt(kAnswers * kP * (1 - kP));
  EXPECT_NEAR(struck, kAnswers * kP, 5 * sd);
}

TEST(FaultPlan, WindowOfTimeAndSwitchingOff) {
  zsim::FaultPlan plan(1);
  plan.Add(Fault("badsum,from=20ms,for=30ms"), 0);
  // Answers at 0, 10, ... 70 ms.
  EXPECT_EQ(Strikes(plan, 8, 10), (std::vector<bool>{0, 0, 1, 1, 1, 0, 0, 0}));
  plan.Add(Fault("badsum"), 100);
  EXPECT_TRUE(plan.Remove("badsum"));
  EXPECT_FALSE(plan.Remove("badsum"));
  EXPECT_EQ(Strikes(plan, 2), (std::vector<bool>{0, 0}));
}

TEST(FaultPlan, RefusesWhatItCannotSchedule) {
  for (const char* text : {"badsum,every=0", "badsum,p=1.5", "badsum,p=2%x", "badsum,every=2,p=0.1",
                           "badsum,for=0", "badsum,from=3h", "nothing,every=2", "badsum,often"}) {
    std::string why;
    EXPECT_FALSE(zsim::ScheduledFault::Parse(text, &why)) << text;
    EXPECT_FALSE(why.empty());
  }
}

}  // namespace
