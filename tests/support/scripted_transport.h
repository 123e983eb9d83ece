#pragma once

#include <deque>
#include <vector>

#include "transport.h"

namespace testing_support {

// A transport that plays back scripted results and records every request
// frame it was handed, as a reader on a perfect line would be seen.
class ScriptedTransport final : public ostrel::Transport {
 public:
  struct Reply {
    std::uint8_t code;
    ostrel::Bytes received;      // saved as the answer
    std::size_t frameStart = 0;  // where the answer frame opens in it, when code is 0
  };

  explicit ScriptedTransport(std::vector<ostrel::Bytes>* requests) : requests_(requests) {}

  void Push(Reply reply) { replies_.push_back(std::move(reply)); }

  ostrel::TransportResult Exchange(ostrel::ExchangeContext& context,
                                   ostrel::ByteView request) override {
    requests_->emplace_back(request.begin(), request.end());
    Reply reply = replies_.empty() ? Reply{Z_ERR_TIMEOUT, {}} : replies_.front();
    if (!replies_.empty()) replies_.pop_front();
    context.BeforeSend(request);
    if (reply.code == Z_OK || reply.code == Z_ERR_TIMEOUT) context.AfterWait(reply.received);
    if (reply.code != Z_OK) return {reply.code, {}};
    return {reply.code, ostrel::ByteView(context.savedAnswer).subspan(reply.frameStart)};
  }

 private:
  std::vector<ostrel::Bytes>* requests_;
  std::deque<Reply> replies_;
};

}  // namespace testing_support
