// Drives the shipped shared library through its C header only, as any
// client program does.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ostrel232.h"

TEST(LibraryAbi, FreshlyLoadedLibraryRefusesToExchange) {
  TProtocolParams prot{};
  Z_GetProtocolParams(&prot);
  EXPECT_EQ(prot.DisableAddress, 0);
  EXPECT_EQ(prot.CheckMode, 1u);

  TLogParams log{};
  Z_GetLogParams(&log);
  EXPECT_EQ(log.Size, 376u);
  EXPECT_STREQ(log.FileName, "Ostrel232.log");

  std::array<std::uint8_t, Z_MAX_ANSWER_DATA> answer{};
  std::int32_t length = -1;
  EXPECT_EQ(Z_IO(1, 0x10, 0, nullptr, &length, answer.data()), Z_ERR_NOT_SET);
  EXPECT_EQ(length, 0);
  std::int32_t size = 0;
  Z_LastRequest(&size, answer.data());
  EXPECT_EQ(size, 0);
}

TEST(LibraryAbi, IpAddressCrossesByValue) {
  TSockAddrIn addr{};
  addr.Family = 2;
  addr.Port = 0x8913;  // 5001 in network order on a little-endian machine
  addr.Addr = 0x0100007F;
  Z_SetIPParams(Z_IP_UDP, addr);
  std::int32_t proto = 0;
  TSockAddrIn got{};
  Z_GetIPParams(&proto, &got);
  EXPECT_EQ(proto, Z_IP_UDP);
  EXPECT_EQ(std::memcmp(&got, &addr, sizeof addr), 0);
}
