#pragma once

#include "THistoryModel.h"
#include "library_params.h"
#include "request_rules.h"

namespace zterm {

// One request ready to go: the settings it runs with, its bytes and the
// history's record of it so far.
struct TPreparedExchange {
  TExchangeSettings settings;
  TRequest request;
  TExchangeRecord record;
};

// Hands the port, network and protocol settings to the library.
void GiveLibrary(const TExchangeSettings& settings);

// How frames of these settings are read.
FrameRules RulesOf(const TExchangeSettings& settings);

// The library's frames of the last exchange: what it sent and what it
// received, whoever's they are.
struct TSavedFrames {
  Bytes request;
  Bytes answer;
};

// Runs one exchange of request with what the library was given, on the
// calling thread (no widget is touched), and fills record with what came
// of it: the result, the answer, the frames that are the exchange's own,
// the time and why a port could not be had.
TSavedFrames RunExchange(TExchangeRecord& record, const TRequest& request,
                         const TExchangeSettings& settings);

}  // namespace zterm
