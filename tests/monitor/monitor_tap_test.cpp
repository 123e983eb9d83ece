// zorvan monitor on tap lines: two pseudo-terminals (or one, a half-duplex
// line) fed by a script of frames, read without a byte written to them and
// without keeping anyone off them.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "checksum.h"
#include "frame.h"
#include "hex_text.h"
#include "millisecond_clock.h"
#include "monitor_process.h"
#include "serial_port.h"
#include "stuffing.h"
#include "tap_wire.h"
#include "temp_dir.h"

namespace {

using nlohmann::json;
using testing_support::MonitorProcess;
using Wire = testing_support::TapWire;

// Both directions are built with this format, and the monitor's reported check must come out as
// "fcs".
const ostrel::FrameFormat kFcs{true, ostrel::CheckMode::Fcs};

ostrel::Bytes AnswerFrame(std::uint8_t seq, std::uint8_t cmd, ostrel::Bytes data) {
  // The leading 00 is the answer's address byte, written outright because the format above has
  // one; a format without it would need another body.
  ostrel::Bytes body{0x00, seq, cmd};
  for (std::uint8_t b : data) body.push_back(b);
  ostrel::AppendChecksum(body, kFcs.checkMode);
  return ostrel::WrapFrame(body);
}

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::vector<json> Frames(const MonitorProcess& m) { return m.OfType("frame"); }

TEST(MonitorTap, TwoLinesReadWithoutAByteWrittenOrTheLineTaken) {
  testing_support::TempDir dir;
  // Set before the monitor is started, so that it is started with stores in the temporary
  // directory.
  setenv("ZORVAN_MACHINE_STORE", dir.File("machine.reg").c_str(), 1);
  setenv("ZORVAN_USER_STORE", dir.File("user.reg").c_str(), 1);
  Wire host, reader;
  // No check mode is given, so the monitor has to guess it. The 200 ms timeout is shorter than the
  // 400 ms pause below, which lets the second request go unanswered.
  MonitorProcess monitor({"--tap", host.name, "--tap", reader.name, "--timeout", "200", "--pcap",
                          dir.File("tap.pcapng")});
  ASSERT_TRUE(monitor.WaitFor("start", 5000));

  // The host program can still take its line as the library does,
  // exclusive flag and flock and all, while the monitor listens.
  ostrel::SerialPort port;
  EXPECT_EQ(port.Open(host.name, ostrel::MillisecondCounter(), 0),
            ostrel::SerialPort::OpenStatus::Opened);
  port.Close();

  const ostrel::Bytes request =
      ostrel::BuildRequestFrame(kFcs, 0x05, 0x10, 0x20, ostrel::Bytes{0xFE});
  ASSERT_TRUE(host.Put(request));
  Pause(5);
  ASSERT_TRUE(reader.Put(AnswerFrame(0x10, 0x20, {0xAA, 0xFF})));
  Pause(20);
  ASSERT_TRUE(host.Put(ostrel::BuildRequestFrame(kFcs, 0x05, 0x11, 0x30, ostrel::Bytes{})));
  Pause(400);                             // no answer
  ASSERT_TRUE(reader.Put({0x01, 0x02}));  // noise
  Pause(20);
  // Sequence 0x33 fits neither request, and the second one has already been given up, so this
  // frame must be marked as having none.
  ASSERT_TRUE(reader.Put(AnswerFrame(0x33, 0x30, {})));  // answers nothing
  Pause(300);
  EXPECT_EQ(monitor.Stop(), 0);
  EXPECT_EQ(testing_support::SchemaFailures(monitor.Output()), "");

  EXPECT_FALSE(host.Heard());
  EXPECT_FALSE(reader.Heard());
  // Starts at 1 so that the check passes only if the call really writes 0, meaning that the line
  // is not left in exclusive mode.
  int exclusive = 1;
  ASSERT_EQ(ioctl(host.slave, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);

  const auto modes = monitor.OfType("mode");
  ASSERT_EQ(modes.size(), 1u);
  EXPECT_EQ(modes[0]["check"], "fcs");
  EXPECT_EQ(modes[0]["guessed"], true);
  const auto frames = Frames(monitor);
  // Request, answer, request, unasked answer. The noise is not counted as a frame, which makes the
  // unanswered request number 3.
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[0]["hex"], zterm::StrToHex(request));
  // The data is shown with its escapes removed, while "hex" above holds the bytes as they were on
  // the line.
  EXPECT_EQ(frames[0]["data"], "FE");
  EXPECT_EQ(frames[1]["verdict"]["code"], 0);
  EXPECT_EQ(frames[1]["data"], "AA FF");
  EXPECT_EQ(frames[3]["marks"], json::array({"without_request"}));
  ASSERT_EQ(monitor.OfType("no_answer").size(), 1u);
  EXPECT_EQ(monitor.OfType("no_answer")[0]["request"], 3);
  ASSERT_EQ(monitor.OfType("noise").size(), 1u);
  EXPECT_EQ(monitor.OfType("noise")[0]["hex"], "01 02");
  const std::string capture = testing_support::ReadFile(dir.File("tap.pcapng"));
  EXPECT_GT(capture.size(), 100u);
}

// With a single tap both directions arrive on one line, so "host" and "reader" must come from the
// frames: the request is built for address 05, the answer starts with 00. The check mode is given
// here, so the mode must not be reported as guessed.
TEST(MonitorTap, AHalfDuplexLineToldApartByTheFrames) {
  testing_support::TempDir dir;
  setenv("ZORVAN_MACHINE_STORE", dir.File("machine.reg").c_str(), 1);
  setenv("ZORVAN_USER_STORE", dir.File("user.reg").c_str(), 1);
  Wire line;
  MonitorProcess monitor({"--tap", line.name, "--check", "fcs"});
  ASSERT_TRUE(monitor.WaitFor("start", 5000));
  ASSERT_TRUE(line.Put(ostrel::BuildRequestFrame(kFcs, 0x05, 0x10, 0x20, ostrel::Bytes{})));
  Pause(5);
  ASSERT_TRUE(line.Put(AnswerFrame(0x10, 0x20, {0x01})));
  Pause(100);
  EXPECT_EQ(monitor.Stop(), 0);
  EXPECT_EQ(testing_support::SchemaFailures(monitor.Output()), "");
  EXPECT_FALSE(line.Heard());
  const auto frames = Frames(monitor);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0]["direction"], "host");
  EXPECT_EQ(frames[1]["direction"], "reader");
  EXPECT_EQ(frames[1]["request"], 1);
  EXPECT_EQ(monitor.OfType("mode")[0]["guessed"], false);
}

// The far end of a tap's line closed (an adapter pulled): the monitor says
// so and ends with the status of a line that failed.
TEST(MonitorTap, ALineThatGoesAwayEndsTheMonitor) {
  testing_support::TempDir dir;
  setenv("ZORVAN_MACHINE_STORE", dir.File("machine.reg").c_str(), 1);
  setenv("ZORVAN_USER_STORE", dir.File("user.reg").c_str(), 1);
  // Held by pointer so that the line can be closed in the middle of the test. The name is copied
  // first because it is still needed once the line is gone.
  auto line = std::make_unique<Wire>();
  const std::string name = line->name;
  MonitorProcess monitor({"--tap", name});
  ASSERT_TRUE(monitor.WaitFor("start", 5000));
  line.reset();
  // The monitor must end by itself, before it is asked to stop; the stop below then only gives its
  // exit status, 7.
  ASSERT_TRUE(monitor.WaitFor("end", 5000));
  EXPECT_EQ(monitor.OfType("end")[0]["reason"], name + " went away");
  EXPECT_EQ(monitor.Stop(), 7);
}

}  // namespace
