/*
 * Works from two snapshots: stored_, the key as the store held it, and shown_, what the dialog
 * displayed. Store() compares new values with shown_ to choose what to write, and guards that
 * write with stored_. A successful write updates both, while a conflict refreshes stored_ alone,
 * so the user's edits still count as changes on the next Ok. Opened() must come before Store():
 * with shown_ empty, every value counts as changed.
 */
#include "settings_edit.h"

#include <algorithm>

namespace zterm {
namespace {

// Names are not compared, since callers have already matched them with SameName.
bool SameValue(const RegValue& a, const RegValue& b) {
  return a.type == b.type && a.data == b.data;
}

bool SameValue(const std::optional<RegValue>& a, const std::optional<RegValue>& b) {
  // Two absent values are equal; an absent one never equals a present one.
  if (!a || !b) return !a && !b;
  return SameValue(*a, *b);
}

// Puts value in place of the one of its name, or adds it.
void Replace(std::vector<RegValue>& values, const RegValue& value) {
  const auto it = std::find_if(values.begin(), values.end(),
                               [&](const RegValue& v) { return SameName(v.name, value.name); });
  if (it == values.end()) {
    values.push_back(value);
  } else {
    *it = value;
  }
}

void Drop(std::vector<RegValue>& values, const std::string& name) {
  std::erase_if(values, [&](const RegValue& v) { return SameName(v.name, name); });
}

std::optional<RegValue> Find(const std::vector<RegValue>& values, const std::string& name) {
  for (const RegValue& v : values) {
    if (SameName(v.name, name)) return v;
  }
  return std::nullopt;
}

}  // namespace

TSettingsEdit::TSettingsEdit(RootKey root, std::string path)
    : root_(root),
      path_(std::move(path)),
      stored_(SystemRegistry().Values(root_, path_).value_or(std::vector<RegValue>{})) {}

void TSettingsEdit::Opened(std::vector<RegValue> shown) { shown_ = std::move(shown); }

std::optional<RegValue> TSettingsEdit::StoredAtOpening(const std::string& name) const {
  return Find(stored_, name);
}

const RegValue* TSettingsEdit::ShownAtOpening(const std::string& name) const {
  for (const RegValue& v : shown_) {
    if (SameName(v.name, name)) return &v;
  }
  return nullptr;
}

RegOutcome TSettingsEdit::Store(const std::vector<RegValue>& values) {
  changedElsewhere_.clear();
  std::vector<RegValue> changed;
  for (const RegValue& v : values) {
    const RegValue* shown = ShownAtOpening(v.name);
    if (!shown || !SameValue(*shown, v)) changed.push_back(v);
  }
  if (changed.empty()) return {};
  RegBatch batch;
  // Expectations come from stored_, not shown_, because a displayed default may have no stored
  // value behind it.
  for (const RegValue& v : changed) batch.Expect(path_, v.name, StoredAtOpening(v.name));
  batch.SetValues(path_, changed);
  const RegOutcome outcome = SystemRegistry().Apply(root_, batch);
  if (outcome.Ok()) {
    for (const RegValue& v : changed) {
      Replace(stored_, v);
      Replace(shown_, v);
    }
    return outcome;
  }
  // Other failures leave both snapshots alone, so the same values can be tried again.
  if (outcome.status != RegWrite::Changed) return outcome;
  const std::vector<RegValue> now =
      SystemRegistry().Values(root_, path_).value_or(std::vector<RegValue>{});
  for (const RegValue& v : changed) {
    const std::optional<RegValue> there = Find(now, v.name);
    if (SameValue(there, StoredAtOpening(v.name))) continue;
    // Someone stored what this user wants too (a default both dialogs
    // showed in place of a value never stored): no one to tell.
    if (!there || !SameValue(*there, v)) changedElsewhere_.push_back({v.name, there});
    // With 5 stored and shown, 7 wanted and 6 found now, this Ok reports 6; the next expects 6 and
    // writes 7.
    if (there) {
      Replace(stored_, *there);
    } else {
      Drop(stored_, v.name);
    }
  }
  return outcome;
}

}  // namespace zterm
