#pragma once

#include "THistoryModel.h"
#include "catalogue_file.h"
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

// Names record's request (its command, and params with the function byte
// first) as the catalogue has it, as the window's own request of that
// entry is named: the command's text, the function in its own column and
// the entry's layouts for the fields. A command the catalogue lacks keeps
// the record as it is; a function it lacks leaves the bytes as they are.
void DescribeByCatalogue(TExchangeRecord& record, const Catalogue& catalogue);

// Runs one exchange of request with what the library was given, on the
// calling thread (no widget is touched), and fills record with what came
// of it: the result, the answer, the frames that are the exchange's own,
// the time and why a port could not be had.
TSavedFrames RunExchange(TExchangeRecord& record, const TRequest& request,
                         const TExchangeSettings& settings);

}  // namespace zterm
