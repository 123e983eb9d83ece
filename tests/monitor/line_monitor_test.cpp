/*
 * Feeds scripted bytes with made-up clock times straight to the monitor and compares the events
 * that come out, so nothing here waits for real time. Helpers build request and answer frames, a
 * run plays them in order into a fresh monitor, and each event is turned into a short string, so a
 * whole run compares as one list. A table holds the cases with a known frame format. Separate
 * tests cover guessing the format, bytes arriving in pieces, latency and lost bytes, and two go
 * directly to the framer and the chunk queue beneath the monitor.
 */
#include "line_monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksum.h"
#include "chunk_queue.h"
#include "frame.h"
#include "stuffing.h"

namespace zmon {
namespace {

using ostrel::CheckMode;
using ostrel::FrameFormat;

// What the line carried at one moment.
struct Step {
  Side side;
  // Need not be one whole frame: some steps carry a single byte, others noise or an echo with an
  // answer right behind it.
  Bytes bytes;
  std::uint64_t ms;  // since the start
};

Bytes Request(const FrameFormat& f, std::uint8_t seq, std::uint8_t cmd, Bytes params = {}) {
  return ostrel::BuildRequestFrame(f, 0x01, seq, cmd, params);
}

// An answer as a reader builds it: 00 when addressed, the sequence, the
// command or 2A, the data, the checksum; broken as asked.
Bytes Answer(const FrameFormat& f, std::uint8_t seq, std::uint8_t cmd, Bytes data,
             bool badChecksum = false) {
  // The checksum is taken over the plain body, address byte included, and only then is the body
  // wrapped. Any other order would give a frame whose checksum doesn't match its content.
  Bytes body;
  if (f.addressByte) body.push_back(0x00);
  body.push_back(seq);
  body.push_back(cmd);
  body.insert(body.end(), data.begin(), data.end());
  ostrel::AppendChecksum(body, f.checkMode);
  // Changed after the checksum is appended and before wrapping, so the frame keeps its start and
  // end and only the check fails. The cast lets FF turn into 00.
  if (badChecksum) body.back() = static_cast<std::uint8_t>(body.back() + 1);
  return ostrel::WrapFrame(body);
}

// The first argument is a copy, so a request used by several cases is left as it was. The result
// goes in as one feed, which puts noise, a cut frame or an echo and the answer behind it in the
// same piece.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The events, each as a few words: what a test of the monitor reads.
std::string Words(const MonitorEvent& e) {
  // Only a frame leaves the switch; the other kinds return their words at once. In "mode 1a?" the
  // number is the check mode, "a" or "n" says whether there is an address byte, and "?" says the
  // mode was guessed.
  switch (e.kind) {
    case MonitorEvent::Kind::Mode:
      return "mode " + std::to_string(e.mode.checkMode) + (e.mode.addressByte ? "a" : "n") +
             (e.guessed ? "?" : "");
    case MonitorEvent::Kind::Noise:
      return "noise " + std::to_string(e.wire.size());
    case MonitorEvent::Kind::Cut:
      return "cut " + std::to_string(e.wire.size());
    case MonitorEvent::Kind::NoAnswer:
      return "none " + std::to_string(e.request);
    case MonitorEvent::Kind::Behind:
      return "behind " + std::to_string(e.lostBytes);
    case MonitorEvent::Kind::Frame:
      break;
  }
  // Indexed by the role's numeric value, so the order must follow the enumerators of the role.
  static const char* const kRoles[] = {"request", "answer", "echo", "stray"};
  std::string w = std::to_string(e.frame) + " " + kRoles[static_cast<int>(e.role)];
  // Frame numbers start at 1, so a request of 0 means that the frame belongs to none. The verdict
  // is optional instead, since 0 is a real verdict and must show as "=0".
  if (e.request) w += ">" + std::to_string(e.request);
  if (e.verdict) w += " =" + std::to_string(*e.verdict);
  // Word n stands for bit n of the marks, so the order matters: marks of 9, bits 0 and 3, would
  // read "badsum unasked".
  static const char* const kMarks[] = {"badsum", "badseq", "malformed", "unasked", "late", "echo"};
  for (int bit = 0; bit < 6; ++bit) {
    if (e.marks & (1u << bit)) w += std::string(" ") + kMarks[bit];
  }
  return w;
}

// Plays the steps into a new monitor. The clock moves before the bytes go in, so a wait that ran
// out in the meantime ends first: with a request at 0 and its answer at 800 ms, "none 1" must
// stand before the late answer. Step times are in milliseconds, the monitor's in microseconds.
// Steps must be in time order, with endMs not before the last.
std::vector<std::string> Watch(const MonitorSettings& settings, const std::vector<Step>& steps,
                               std::uint64_t endMs) {
  LineMonitor monitor(settings);
  for (const Step& s : steps) {
    monitor.Tick(s.ms * 1000);
    monitor.Feed(s.side, s.bytes, s.ms * 1000);
  }
  monitor.Tick(endMs * 1000);
  monitor.Finish(endMs * 1000);
  std::vector<std::string> words;
  for (const MonitorEvent& e : monitor.TakeEvents()) words.push_back(Words(e));
  return words;
}

// Settings with the mode told, so no guessing takes place; tests of guessing reset the mode
// afterwards. An answer is awaited for 500 ms, and 50 ms of silence cuts an unfinished frame.
MonitorSettings Given(const FrameFormat& f) {
  MonitorSettings s;
  s.mode = zterm::FrameRules{f.addressByte, static_cast<std::uint32_t>(f.checkMode), false};
  s.answerTimeoutUs = 500'000;
  s.silenceUs = 50'000;
  return s;
}

struct Case {
  const char* name;
  // Used both to build the frames of the steps and to set up the monitor, so the two must agree.
  FrameFormat format;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// These show up in the expected words as "mode 1a" and "mode 2n".
const FrameFormat kSum{true, CheckMode::Sum};
const FrameFormat kCrcBare{false, CheckMode::Crc16};

std::vector<Case> Cases() {
  // Sequence 5 and command 0x10 are what an answer must repeat to be paired and judged 0. Cases
  // change one of them, or the time, to get another outcome.
  const Bytes req = Request(kSum, 5, 0x10);
  const Bytes bare = Request(kCrcBare, 5, 0x10);
  // The two echo cases differ by the address byte. An answer starts with 00 and the request is
  // built for address 01, so with that byte the echo is told apart and the real answer is paired.
  // Without it the echo carries the same sequence and command as an answer: it is taken for one,
  // marked, and the real answer is left "unasked".
  return {
      {"AnswerPairedAndJudgedAsTheLibraryDoes",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Answer(kSum, 5, 0x10, {0x12, 0x34}), 3}},
       {"mode 1a", "1 request", "2 answer>1 =0"}},
      {"StatusAnswerGivesTheStatusByte",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Answer(kSum, 5, 0x2A, {0x02}), 3}},
       {"mode 1a", "1 request", "2 answer>1 =2"}},
      {"BadChecksumIsMarked",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Answer(kSum, 5, 0x10, {0x12}, true), 3}},
       {"mode 1a", "1 request", "2 answer>1 =248 badsum"}},
      {"WrongSequenceIsMarked",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Answer(kSum, 4, 0x10, {0x12}), 3}},
       {"mode 1a", "1 request", "2 answer>1 =247 badseq"}},
      {"AnswerWithoutRequest",
       kSum,
       {{Side::Reader, Answer(kSum, 5, 0x10, {}), 0}},
       {"mode 1a", "1 answer unasked"}},
      {"RequestWithoutAnswerTimesOut",
       kSum,
       {{Side::Host, req, 0}},
       {"mode 1a", "1 request", "none 1"}},
      {"NextRequestEndsTheWaitOfTheLastOne",
       kSum,
       {{Side::Host, req, 0}, {Side::Host, Request(kSum, 6, 0x10), 100}},
       {"mode 1a", "1 request", "none 1", "2 request", "none 2"}},
      {"LateAnswerIsPairedButNotJudged",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Answer(kSum, 5, 0x10, {}), 800}},
       {"mode 1a", "1 request", "none 1", "2 answer>1 late"}},
      {"AfterAGivenUpRequestAnotherSequenceAnswersNothing",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Answer(kSum, 9, 0x10, {}), 800}},
       {"mode 1a", "1 request", "none 1", "2 answer unasked"}},
      {"NoiseBeforeTheAnswer",
       kSum,
       {{Side::Host, req, 0},
        {Side::Reader, Concat({0x11, 0x22, 0x33}, Answer(kSum, 5, 0x10, {0x01})), 3}},
       {"mode 1a", "1 request", "noise 3", "2 answer>1 =0"}},
      {"FrameCutBySilence",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, {0xFD, 0x00, 0x05}, 3}},
       {"mode 1a", "1 request", "cut 3", "none 1"}},
      {"FrameCutByTheNextStart",
       kSum,
       {{Side::Host, req, 0},
        {Side::Reader, Concat({0xFD, 0x00, 0x05}, Answer(kSum, 5, 0x10, {})), 3}},
       {"mode 1a", "1 request", "cut 3", "2 answer>1 =0"}},
      {"EchoSkippedWithTheAddressByte",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Concat(req, Answer(kSum, 5, 0x10, {0x07})), 3}},
       {"mode 1a", "1 request", "2 echo>1", "3 answer>1 =0"}},
      {"EchoTakenForTheAnswerWithoutIt",
       kCrcBare,
       {{Side::Host, bare, 0}, {Side::Reader, Concat(bare, Answer(kCrcBare, 5, 0x10, {})), 3}},
       {"mode 2n", "1 request", "2 answer>1 =0 echo", "3 answer unasked"}},
      {"SharedLineToldByTheAnswersStart",
       kSum,
       {{Side::Shared, req, 0}, {Side::Shared, Answer(kSum, 5, 0x10, {}), 3}},
       {"mode 1a", "1 request", "2 answer>1 =0"}},
      {"SharedLineWithoutAddressToldByTheAnswersKeys",
       kCrcBare,
       {{Side::Shared, bare, 0}, {Side::Shared, Answer(kCrcBare, 5, 0x2A, {0x03}), 3}},
       {"mode 2n", "1 request", "2 answer>1 =3"}},
      {"StrayFrameFromTheReader",
       kSum,
       {{Side::Host, req, 0}, {Side::Reader, Request(kSum, 9, 0x44), 3}},
       {"mode 1a", "1 request", "2 stray unasked", "none 1"}},
  };
}

class LineMonitorCases : public testing::TestWithParam<Case> {};

TEST_P(LineMonitorCases, EventsAsExpected) {
  const Case& c = GetParam();
  // 2000 ms lies beyond the last step at 800 ms plus the 500 ms wait, so every timeout has run out
  // before the events are read.
  EXPECT_EQ(Watch(Given(c.format), c.steps, 2000), c.expected);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Line, LineMonitorCases, testing::ValuesIn(Cases()),
                         [](const auto& p) { return std::string(p.param.name); });

// The parameters and data hold FD, FE and FF, which are escaped on the line. Feeding the request
// byte by byte therefore splits escape pairs as well as the frame itself.
TEST(LineMonitor, BytesInAnyPiecesGiveTheSameEvents) {
  const Bytes req = Request(kSum, 5, 0x20, {0xFF, 0xFD});
  const Bytes answer = Answer(kSum, 5, 0x20, {0xFE, 0x01});
  std::vector<Step> steps;
  for (std::uint8_t b : req) steps.push_back({Side::Host, {b}, 0});
  // The end of a piece is clipped to the frame's length: ten bytes would go in as 3, 3, 3 and 1.
  for (std::size_t i = 0; i < answer.size(); i += 3) {
    steps.push_back(
        {Side::Reader,
         Bytes(answer.begin() + static_cast<std::ptrdiff_t>(i),
               answer.begin() + static_cast<std::ptrdiff_t>(std::min(i + 3, answer.size()))),
         5});
  }
  EXPECT_EQ(Watch(Given(kSum), steps, 100),
            (std::vector<std::string>{"mode 1a", "1 request", "2 answer>1 =0"}));
}

TEST(LineMonitor, LatencyRunsFromTheRequestsEndToTheAnswersStart) {
  LineMonitor monitor(Given(kSum));
  monitor.Feed(Side::Host, Request(kSum, 1, 0x10), 1'000);
  monitor.Feed(Side::Reader, Answer(kSum, 1, 0x10, {}), 4'500);
  const auto events = monitor.TakeEvents();
  // The mode and the request come first, so the answer is event 2. Its latency is 4500 - 1000 =
  // 3500 microseconds.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].latencyUs, 3'500u);
  EXPECT_EQ(events[2].timeUs, 4'500u);
}

// Every mode is read from two exchanges of its own traffic.
class ModeGuessing : public testing::TestWithParam<std::tuple<bool, CheckMode>> {};

TEST_P(ModeGuessing, TwoExchangesTellTheMode) {
  const FrameFormat f{std::get<0>(GetParam()), std::get<1>(GetParam())};
  MonitorSettings s = Given(f);
  // The settings come with the mode filled in; without this the monitor would be told what it has
  // to find out.
  s.mode.reset();
  const std::vector<Step> steps{{Side::Host, Request(f, 7, 0x10), 0},
                                {Side::Reader, Answer(f, 7, 0x10, {0x12, 0x34}), 2},
                                {Side::Host, Request(f, 8, 0x20, {0x01}), 10},
                                {Side::Reader, Answer(f, 8, 0x2A, {0x05}), 12}};
  const std::string mode =
      "mode " + std::to_string(static_cast<int>(f.checkMode)) + (f.addressByte ? "a" : "n") + "?";
  // The mode stands first although it is settled only by later frames: frames are held back until
  // then, and still come out numbered and judged. The 2A answer gives its data byte, 05, as the
  // verdict.
  EXPECT_EQ(Watch(s, steps, 100), (std::vector<std::string>{mode, "1 request", "2 answer>1 =0",
                                                            "3 request", "4 answer>3 =5"}));
}

// On a two-wire line the reader's side hears each request back before the
// answer. The echo repeats the request whatever the mode, so it tells
// nothing of the address byte: the monitor guesses what it is told.
TEST_P(ModeGuessing, AnEchoOfEachRequestDoesNotMisleadIt) {
  const FrameFormat f{std::get<0>(GetParam()), std::get<1>(GetParam())};
  const std::vector<Step> steps{{Side::Host, Request(f, 7, 0x10), 0},
                                {Side::Reader, Request(f, 7, 0x10), 1},
                                {Side::Reader, Answer(f, 7, 0x10, {0x12, 0x34}), 2},
                                {Side::Host, Request(f, 8, 0x20, {0x01}), 10},
                                {Side::Reader, Request(f, 8, 0x20, {0x01}), 11},
                                {Side::Reader, Answer(f, 8, 0x2A, {0x05}), 12}};
  std::vector<std::string> told = Watch(Given(f), steps, 100);
  // A run with the mode told serves as the expected result, because an echo reads differently with
  // and without the address byte. The question mark on the first event is the only difference
  // allowed.
  told.front() += "?";
  MonitorSettings guessing = Given(f);
  guessing.mode.reset();
  EXPECT_EQ(Watch(guessing, steps, 100), told);
}

// Two address settings times four check modes make eight runs of each test above.
INSTANTIATE_TEST_SUITE_P(AllModes, ModeGuessing,
                         testing::Combine(testing::Bool(),
                                          testing::Values(CheckMode::None, CheckMode::Sum,
                                                          CheckMode::Crc16, CheckMode::Fcs)));

TEST(LineMonitor, GuessWithoutEnoughFramesWaitsThenSaysWhatItHas) {
  MonitorSettings s = Given(kSum);
  s.mode.reset();
  LineMonitor monitor(s);
  monitor.Feed(Side::Host, Request(kSum, 1, 0x10), 0);
  EXPECT_TRUE(monitor.TakeEvents().empty());
  // One request is too little to settle the mode, so nothing comes out until the guessing wait has
  // passed. Further events may follow the first two, hence the check for at least two.
  monitor.Tick(s.guessWaitUs + 1);
  const auto events = monitor.TakeEvents();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(Words(events[0]), "mode 1a?");
  EXPECT_EQ(Words(events[1]), "1 request");
}

// The cut piece holds FD 00 and filler up to exactly the limit. The rest of the filler and the FE
// after it give no segment, and the next FD starts a frame that is read whole.
TEST(StreamFramer, AnOverlongFrameIsCutAtTheLimitAndMemoryStaysBounded) {
  StreamFramer framer(Side::Reader, 1'000'000);
  std::vector<Segment> out;
  framer.Feed(Bytes{0xFD, 0x00}, 0, out);
  const Bytes filler(StreamFramer::kLongestFrame * 3, 0x11);
  framer.Feed(filler, 1, out);
  framer.Feed(Bytes{0xFE, 0xFD, 0x00, 0x01, 0xFE}, 2, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, Segment::Kind::Cut);
  EXPECT_EQ(out[0].wire.size(), StreamFramer::kLongestFrame);
  EXPECT_EQ(out[1].kind, Segment::Kind::Frame);
  EXPECT_EQ(out[1].wire, (Bytes{0xFD, 0x00, 0x01, 0xFE}));
}

// Bytes lost before the decoder are said in the order of events, and the
// frames after them are read afresh.
TEST(LineMonitor, BytesNotDecodedAreSaidWhereTheyWereLost) {
  LineMonitor monitor(Given(kSum));
  monitor.Feed(Side::Host, Request(kSum, 1, 0x10), 0);
  monitor.FellBehind(4096, 1'000);
  monitor.Feed(Side::Host, Request(kSum, 2, 0x10), 2'000);
  std::vector<std::string> words;
  for (const MonitorEvent& e : monitor.TakeEvents()) words.push_back(Words(e));
  // Only 2 ms have passed, so "none 1" does not come from the 500 ms timeout. Numbering goes on
  // over the gap, and request 2 is still open because the monitor is not finished.
  EXPECT_EQ(words, (std::vector<std::string>{"mode 1a", "1 request", "behind 4096", "none 1",
                                             "2 request"}));
}

TEST(ChunkQueue, PastItsCapacityBytesAreCountedAsLostNotKept) {
  ChunkQueue queue(10);
  // 8 bytes fit into 10; 5 more would make 13, so that chunk is dropped whole and counted; the
  // last 2 fill the queue to exactly 10. A refused chunk doesn't stop a smaller one after it.
  queue.Push({Side::Host, 1, Bytes(8, 0x01)});
  queue.Push({Side::Reader, 2, Bytes(5, 0x02)});
  queue.Push({Side::Reader, 3, Bytes(2, 0x03)});
  ChunkQueue::Taken taken = queue.Pop(0);
  ASSERT_EQ(taken.chunks.size(), 2u);
  EXPECT_EQ(taken.chunks[1].timeUs, 3u);
  EXPECT_EQ(taken.lostBytes, 5u);
  queue.Close();
  EXPECT_TRUE(queue.Pop(0).closed);
}

}  // namespace
}  // namespace zmon
