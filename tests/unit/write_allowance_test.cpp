#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "serial_port.h"

using ostrel::WriteAllowanceMs;

namespace {

struct AllowanceCase {
  std::size_t bytes;
  std::uint32_t ms;
};

}  // namespace

// 10 ms a byte and 500 ms, as the line's write timeouts allow, until it
// would pass what a poll can wait: a request of hundreds of megabytes must
// not wrap the allowance into a short or negative wait.
TEST(WriteAllowance, GrowsWithTheRequestAndStopsAtTheLongestWait) {
  constexpr std::uint32_t kLongest = std::numeric_limits<std::int32_t>::max();
  const AllowanceCase cases[] = {
      {0, 500},
      {13, 630},
      {214'748'314, 2'147'483'640},
      {214'748'315, kLongest},
      {429'496'680, kLongest},  // where 500 + 10 * size wraps in 32 bits
      {std::numeric_limits<std::size_t>::max(), kLongest},
  };
  for (const AllowanceCase& c : cases) EXPECT_EQ(WriteAllowanceMs(c.bytes), c.ms) << c.bytes;
}
