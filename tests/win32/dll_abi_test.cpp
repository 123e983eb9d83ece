// Ostrel232.dll as a program that knows nothing of our header finds it:
// loaded at run time, each export looked up by its plain name and called
// through a raw stdcall pointer, with the stack pointer watched across
// every call.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "ostrel232.h"

// Pushes count 4-byte slots right to left, calls fn, and gives back how far
// the stack pointer moved over the call: 0 when the callee removed exactly
// its arguments, as stdcall wants; 4 * count for a cdecl callee. The result
// register is stored in *result.
extern "C" std::int32_t CallMeasuringStack(const void* fn, const std::uint32_t* slots,
                                           std::int32_t count, std::uint32_t* result);
asm(R"(
  .text
  .globl _CallMeasuringStack
_CallMeasuringStack:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %esi
  movl 16(%ebp), %ecx
  movl %esp, %ebx
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl 20(%ebp), %ecx
  movl %eax, (%ecx)
  movl %ebx, %eax
  subl %esp, %eax
  movl %ebx, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

namespace {

std::uint32_t Slot(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

class DllAbi : public testing::Test {
 protected:
  static void SetUpTestSuite() { dll = ::LoadLibraryA("Ostrel232.dll"); }

  void SetUp() override { ASSERT_NE(dll, nullptr) << "Ostrel232.dll did not load"; }

  static const void* Export(const char* name) {
    return reinterpret_cast<const void*>(::GetProcAddress(dll, name));
  }

  // Calls the export with the slots; fails the test unless the callee
  // popped them. Gives the result register.
  static std::uint32_t Call(const char* name, std::initializer_list<std::uint32_t> slots) {
    const void* fn = Export(name);
    EXPECT_NE(fn, nullptr) << name;
    if (!fn) return 0;
    const std::vector<std::uint32_t> args(slots);
    std::uint32_t result = 0;
    const std::int32_t moved =
        CallMeasuringStack(fn, args.data(), static_cast<std::int32_t>(args.size()), &result);
    EXPECT_EQ(moved, 0) << name << " left the stack " << moved << " bytes off";
    return result;
  }

  static HMODULE dll;
};

HMODULE DllAbi::dll = nullptr;

constexpr const char* kExports[] = {"Z_GetPortParams",
                                    "Z_SetPortParams",
                                    "Z_GetIPParams",
                                    "Z_SetIPParams",
                                    "Z_GetLogParams",
                                    "Z_SetLogParams",
                                    "Z_GetProtocolParams",
                                    "Z_SetProtocolParams",
                                    "Z_EnableLog",
                                    "Z_DisableLog",
                                    "Z_IO",
                                    "Z_LastRequest",
                                    "Z_LastAnswer"};

}  // namespace

static_assert(sizeof(TPortParams) == 24 && sizeof(TLogParams) == 376 &&
              sizeof(TProtocolParams) == 8 && sizeof(TSockAddrIn) == 16);

// The stack check itself tells the conventions apart: a cdecl function of
// the C runtime leaves its argument for the caller to remove.
TEST(StackCheck, SeesACallerCleanedCall) {
  const HMODULE runtime = ::GetModuleHandleA("msvcrt.dll");
  ASSERT_NE(runtime, nullptr);
  const auto* labs = reinterpret_cast<const void*>(::GetProcAddress(runtime, "labs"));
  ASSERT_NE(labs, nullptr);
  const std::uint32_t slot = static_cast<std::uint32_t>(-7);
  std::uint32_t result = 0;
  EXPECT_EQ(CallMeasuringStack(labs, &slot, 1, &result), 4);
  EXPECT_EQ(result, 7u);
}

TEST_F(DllAbi, EveryExportByItsPlainNameOnly) {
  for (const char* name : kExports) {
    EXPECT_NE(Export(name), nullptr) << name;
    const std::string decorated = std::string(name) + "@4";
    EXPECT_EQ(Export(decorated.c_str()), nullptr) << decorated;
  }
  EXPECT_EQ(Export("Z_IO@24"), nullptr);
}

// Each getter writes its record's size and not a byte past it.
TEST_F(DllAbi, RecordsAreWrittenToTheirSizeExactly) {
  struct Case {
    const char* getter;
    std::size_t size;
  };
  for (const Case c : {Case{"Z_GetPortParams", 24}, Case{"Z_GetLogParams", 376}}) {
    std::array<std::uint8_t, 512> buffer;
    buffer.fill(0xCC);
    Call(c.getter, {Slot(buffer.data())});
    EXPECT_EQ(buffer[0] | buffer[1] << 8 | buffer[2] << 16 | buffer[3] << 24, c.size) << c.getter;
    for (std::size_t i = c.size; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], 0xCC) << c.getter << " wrote byte " << i;
    }
  }
  std::array<std::uint8_t, 16> protocol;
  protocol.fill(0xCC);
  Call("Z_GetProtocolParams", {Slot(protocol.data())});
  EXPECT_EQ(protocol[0], 0) << "DisableAddress";
  EXPECT_EQ(protocol[1], 0xCC) << "the filler is left alone";
  EXPECT_EQ(protocol[4], 1) << "CheckMode Sum";
  EXPECT_EQ(protocol[8], 0xCC) << "nothing past 8 bytes";
}

// The 16-byte address takes four slots of its own after the socket type.
TEST_F(DllAbi, AddressCrossesByValueInFourSlots) {
  const std::uint8_t address[16] = {2, 0, 0x13, 0x89, 127, 0, 0, 1};
  std::uint32_t slots[4];
  std::memcpy(slots, address, sizeof slots);
  Call("Z_SetIPParams", {Z_IP_UDP, slots[0], slots[1], slots[2], slots[3]});
  std::int32_t proto = 0;
  std::uint8_t got[16];
  std::memset(got, 0xCC, sizeof got);
  Call("Z_GetIPParams", {Slot(&proto), Slot(got)});
  EXPECT_EQ(proto, Z_IP_UDP);
  EXPECT_EQ(std::memcmp(got, address, sizeof got), 0);
}

// Byte arguments fill whole slots; only their low 8 bits count, and only
// the low 8 bits of the result are the result. The request frame shows
// which address and command were taken.
TEST_F(DllAbi, ByteArgumentsIgnoreJunkInTheirUpperBits) {
  TPortParams port{};
  port.Size = sizeof port;
  port.ComPort = 250;  // no such port here: the exchange ends at the open
  port.BaudRate = 9600;
  Call("Z_SetPortParams", {Slot(&port)});
  std::int32_t answerLen = -1;
  std::array<std::uint8_t, Z_MAX_ANSWER_DATA> answer{};
  const std::uint8_t params[] = {0xAA};
  const std::uint32_t result = Call(
      "Z_IO", {0xABCDEF01u, 0x12345610u, 1, Slot(params), Slot(&answerLen), Slot(answer.data())});
  EXPECT_EQ(result & 0xFF, Z_ERR_OPEN);
  EXPECT_EQ(answerLen, 0);
  std::int32_t size = 64;
  std::array<std::uint8_t, 64> frame{};
  Call("Z_LastRequest", {Slot(&size), Slot(frame.data())});
  ASSERT_GE(size, 6);
  EXPECT_EQ(frame[0], 0xFD);
  EXPECT_EQ(frame[1], 0x01) << "address from the low byte";
  EXPECT_EQ(frame[3], 0x10) << "command from the low byte";
  EXPECT_EQ(frame[4], 0xAA);
  EXPECT_EQ(frame[static_cast<std::size_t>(size) - 1], 0xFE);
}

// The rest pop their slots too, with or without arguments.
TEST_F(DllAbi, TheOtherExportsPopTheirArguments) {
  TLogParams log{};
  Call("Z_GetLogParams", {Slot(&log)});
  Call("Z_SetLogParams", {Slot(&log)});
  TProtocolParams protocol{0, {}, 2};
  Call("Z_SetProtocolParams", {Slot(&protocol)});
  TPortParams port{};
  Call("Z_GetPortParams", {Slot(&port)});
  std::int32_t size = 0;
  std::uint8_t buffer[1];
  Call("Z_LastAnswer", {Slot(&size), Slot(buffer)});
  Call("Z_DisableLog", {});
  // The default log file lands in the working folder; the test removes it.
  const std::uint32_t enabled = Call("Z_EnableLog", {});
  EXPECT_EQ(enabled & 0xFF, 1u);
  Call("Z_DisableLog", {});
  ::DeleteFileA("Ostrel232.log");
}
