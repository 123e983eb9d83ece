#include "library.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>

namespace ostrel {
namespace {

constexpr char kDefaultLogFile[] = "Ostrel232.log";
constexpr char kDefaultDateFormat[] = "dd/mm/yyyy hh:nn:ss\".\"zzz ";
constexpr char kDefaultReqMark[] = "> ";
constexpr char kDefaultAnswMark[] = "< ";

// The size rule of the record setters: copy as much of the caller's record
// as its Size says, never more than the full record, then force Size.
template <typename Record>
void CopyBySize(Record& own, const Record* given) {
  const std::size_t n = std::min<std::size_t>(given->Size, sizeof(Record));
  std::memcpy(&own, given, n);
  own.Size = sizeof(Record);
}

// The buffer rule: copy only when the bytes fit, always report their length.
// A length beyond what a signed 32 holds (a request of more than 2 GiB) is
// reported as the largest one, and no more than that is ever copied.
void CopyOut(const Bytes& saved, std::int32_t* size, std::uint8_t* buffer) {
  const auto length = static_cast<std::int32_t>(
      std::min<std::size_t>(saved.size(), std::numeric_limits<std::int32_t>::max()));
  if (length > 0 && length <= *size)
    std::memcpy(buffer, saved.data(), static_cast<std::size_t>(length));
  *size = length;
}

template <std::size_t N>
void SetText(char (&field)[N], const char* text) {
  std::strncpy(field, text, N - 1);
}

TLogParams DefaultLogParams() {
  TLogParams p{};
  p.Size = sizeof(TLogParams);
  SetText(p.FileName, kDefaultLogFile);
  SetText(p.DateFormat, kDefaultDateFormat);
  SetText(p.ReqMark, kDefaultReqMark);
  SetText(p.AnswMark, kDefaultAnswMark);
  return p;
}

}  // namespace

Library::Library(std::unique_ptr<Transport> serial, std::unique_ptr<Transport> network,
                 std::uint8_t initialSequence)
    : serial_(std::move(serial)),
      network_(std::move(network)),
      logParams_(DefaultLogParams()),
      sequence_(initialSequence) {
  port_.Size = sizeof(TPortParams);
}

void Library::GetPortParams(TPortParams* out) const {
  const Turns::Turn turn(turns_);
  *out = port_;
}

void Library::SetPortParams(const TPortParams* in) {
  const Turns::Turn turn(turns_);
  CopyBySize(port_, in);
  access_ = AccessMethod::Serial;
}

void Library::GetIPParams(std::int32_t* proto, TSockAddrIn* addr) const {
  const Turns::Turn turn(turns_);
  *proto = ipProto_;
  *addr = remote_;
}

void Library::SetIPParams(std::int32_t proto, const TSockAddrIn& addr) {
  const Turns::Turn turn(turns_);
  ipProto_ = proto;
  remote_ = addr;
  access_ = AccessMethod::Network;
}

void Library::GetLogParams(TLogParams* out) const {
  const Turns::Turn turn(turns_);
  *out = logParams_;
}

void Library::SetLogParams(const TLogParams* in) {
  const Turns::Turn turn(turns_);
  CopyBySize(logParams_, in);
}

void Library::GetProtocolParams(TProtocolParams* out) const {
  const Turns::Turn turn(turns_);
  out->DisableAddress = disableAddress_;
  out->CheckMode = checkMode_;
}

void Library::SetProtocolParams(const TProtocolParams* in) {
  const Turns::Turn turn(turns_);
  disableAddress_ = in->DisableAddress;
  if (IsValidCheckMode(in->CheckMode)) checkMode_ = in->CheckMode;
}

bool Library::EnableLog() {
  const Turns::Turn turn(turns_);
  return log_.Enable(logParams_);
}

void Library::DisableLog() {
  const Turns::Turn turn(turns_);
  log_.Disable();
}

bool Library::TargetIsSet() const {
  return access_ == AccessMethod::Serial ? port_.ComPort != 0 : remote_.Addr != 0;
}

FrameFormat Library::Format() const {
  return FrameFormat{disableAddress_ == 0, static_cast<CheckMode>(checkMode_)};
}

Transport& Library::SelectedTransport() {
  return access_ == AccessMethod::Serial ? *serial_ : *network_;
}

std::uint8_t Library::IO(std::uint8_t address, std::uint8_t command, std::int32_t paramCount,
                         const std::uint8_t* params, std::int32_t* answerLen,
                         std::uint8_t* answer) {
  const Turns::Turn turn(turns_);
  *answerLen = 0;
  if (!TargetIsSet()) return Z_ERR_NOT_SET;

  sequence_ = NextSequence(sequence_);
  const FrameFormat format = Format();
  const ByteView paramBytes =
      paramCount > 0 ? ByteView(params, static_cast<std::size_t>(paramCount)) : ByteView();
  BuildRequestFrame(format, address, sequence_, command, paramBytes, requestBody_, savedRequest_);

  ExchangeContext context{port_,        ipProto_, remote_,    format.addressByte,
                          savedAnswer_, log_,     logParams_, savedRequest_};
  const TransportResult sent = SelectedTransport().Exchange(context, savedRequest_);
  if (sent.code != Z_OK) return sent.code;

  const AnswerView checked = CheckAnswerFrame(format, sent.answerFrame, sequence_, command,
                                              Z_MAX_ANSWER_DATA, answerBody_);
  if (checked.code == Z_OK) {
    std::copy(checked.data.begin(), checked.data.end(), answer);
    *answerLen = static_cast<std::int32_t>(checked.data.size());
  }
  return checked.code;
}

void Library::LastRequest(std::int32_t* size, std::uint8_t* buffer) const {
  const Turns::Turn turn(turns_);
  CopyOut(savedRequest_, size, buffer);
}

void Library::LastAnswer(std::int32_t* size, std::uint8_t* buffer) const {
  const Turns::Turn turn(turns_);
  CopyOut(savedAnswer_, size, buffer);
}

std::uint8_t DrawInitialSequence(std::uint64_t seed) {
  std::mt19937_64 generator(seed);
  return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 249)(generator));
}

std::uint8_t DrawInitialSequenceFromClock() {
  const auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  return DrawInitialSequence(static_cast<std::uint64_t>(now));
}

}  // namespace ostrel
