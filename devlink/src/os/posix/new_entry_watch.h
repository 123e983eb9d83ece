#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// Tells whether anything may have come into a set of folders between two
// moments, so that a folder found without a file of interest need not be
// looked into again while nothing came (one read of an inotify queue where
// the look took an open per name). One watch per process, for the life of
// the library, as closing an inotify instance takes milliseconds.
class NewEntryWatch {
 public:
  // A mark of this moment: equal marks mean that no entry was made in, or
  // moved into, any of the folders in between. 0 when that cannot be known
  // (no inotify, a folder that cannot be watched): then nothing is known
  // to be unchanged, and 0 never equals an earlier mark. Take the mark
  // before looking into the folders, so that an entry made during the look
  // changes the next mark. Safe to call from several threads.
  static std::uint64_t Mark(const std::vector<std::string>& folders);
};

}  // namespace ostrel
