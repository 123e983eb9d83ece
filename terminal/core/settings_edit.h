#pragma once

#include <optional>
#include <string>
#include <vector>

#include "registry.h"

namespace zterm {

// What a settings dialog stores on Ok: only the values its user changed
// since it opened, and only while nobody else has changed them in the store
// meanwhile. Without it a dialog left open in one terminal would put back,
// on Ok, every value another terminal stored in the meantime.
class TSettingsEdit {
 public:
  // A value changed in the store since the dialog opened, as it is now
  // (nothing: deleted).
  struct Changed {
    std::string name;
    std::optional<RegValue> now;
  };

  // Takes the key as the store holds it now: make it before the dialog
  // reads its values, so that a change made between the two shows as one.
  TSettingsEdit(RootKey root, std::string path);

  // The values as the dialog showed them when it opened: what its settings
  // object read, defaults included.
  void Opened(std::vector<RegValue> shown);

  // Stores, in one change, those of values that differ from what the dialog
  // showed at opening. When the store's value of one of them is no longer
  // what it was at opening, nothing is stored, the outcome is
  // RegWrite::Changed and ChangedElsewhere() lists them (leaving out those
  // someone else changed to just what this user wants); they are then taken
  // as seen, so that Ok once more stores the user's values over them.
  RegOutcome Store(const std::vector<RegValue>& values);
  const std::vector<Changed>& ChangedElsewhere() const { return changedElsewhere_; }

 private:
  std::optional<RegValue> StoredAtOpening(const std::string& name) const;
  const RegValue* ShownAtOpening(const std::string& name) const;

  RootKey root_;
  std::string path_;
  std::vector<RegValue> stored_;
  std::vector<RegValue> shown_;
  std::vector<Changed> changedElsewhere_;
};

}  // namespace zterm
