#include "registry.h"

#include "text_codec.h"

namespace zterm {

RegBatch& RegBatch::SetValues(std::string path, std::vector<RegValue> values) {
  steps_.push_back({Kind::SetValues, std::move(path), std::move(values), {}});
  return *this;
}

RegBatch& RegBatch::DeleteValue(std::string path, std::string name) {
  steps_.push_back({Kind::DeleteValue, std::move(path), {}, std::move(name)});
  return *this;
}

RegBatch& RegBatch::DeleteTree(std::string path) {
  steps_.push_back({Kind::DeleteTree, std::move(path), {}, {}});
  return *this;
}

RegBatch& RegBatch::DeleteTreeIfAny(std::string path) {
  steps_.push_back({Kind::DeleteTreeIfAny, std::move(path), {}, {}});
  return *this;
}

RegBatch& RegBatch::Expect(std::string path, std::string name, std::optional<RegValue> was) {
  std::vector<RegValue> values;
  if (was) values.push_back(std::move(*was));
  steps_.push_back({Kind::Expect, std::move(path), std::move(values), std::move(name)});
  return *this;
}

RegBatch& RegBatch::RequireKey(std::string path) {
  steps_.push_back({Kind::RequireKey, std::move(path), {}, {}});
  return *this;
}

RegBatch& RegBatch::RequireNoKey(std::string path) {
  steps_.push_back({Kind::RequireNoKey, std::move(path), {}, {}});
  return *this;
}

bool StillAsExpected(const RegBatch::Step& step, const RegValue* now) {
  if (step.values.empty()) return now == nullptr;
  return now && now->type == step.values.front().type && now->data == step.values.front().data;
}

namespace {

RegOutcome Refused(RegWrite status, std::string why) { return {status, std::move(why)}; }

// A value the file can hold as it is: a text must be UTF-8, or it would be
// written back as something else.
std::optional<std::string> ValueProblem(const RegValue& v) {
  if (auto problem = ValueNameProblem(v.name)) return problem;
  const std::string_view data(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  if ((v.type == kRegSz || v.type == kRegExpandSz) && !IsValidUtf8(data)) {
    return "текст значения «" + v.name + "» не в кодировке UTF-8";
  }
  return std::nullopt;
}

RegOutcome SetValues(RegKeyNode& tree, const RegBatch::Step& step) {
  for (const RegValue& v : step.values) {
    if (auto problem = ValueProblem(v)) return Refused(RegWrite::ValueNotSet, *problem);
  }
  RegKeyNode& key = tree.Make(step.path);
  for (const RegValue& v : step.values) key.SetValue(v);
  return {};
}

RegOutcome DeleteTree(RegKeyNode& tree, const RegBatch::Step& step) {
  const auto parts = PathParts(step.path);
  if (parts.empty()) return Refused(RegWrite::ValueNotSet, "корень хранилища нельзя удалить");
  RegKeyNode* parent = &tree;
  for (std::size_t i = 0; parent && i + 1 < parts.size(); ++i) {
    parent = parent->FindSubkey(parts[i]);
  }
  if (parent && parent->RemoveSubkey(parts.back())) return {};
  if (step.kind == RegBatch::Kind::DeleteTreeIfAny) return {};
  return Refused(RegWrite::KeyUnavailable, "нет ключа " + step.path);
}

}  // namespace

RegOutcome ApplyBatch(RegKeyNode& tree, const RegBatch& batch) {
  for (const RegBatch::Step& step : batch.Steps()) {
    if (auto problem = KeyPathProblem(step.path)) return Refused(RegWrite::ValueNotSet, *problem);
    RegOutcome outcome;
    switch (step.kind) {
      case RegBatch::Kind::SetValues:
        outcome = SetValues(tree, step);
        break;
      case RegBatch::Kind::DeleteValue:
        if (RegKeyNode* key = tree.Find(step.path)) key->RemoveValue(step.name);
        break;
      case RegBatch::Kind::DeleteTree:
      case RegBatch::Kind::DeleteTreeIfAny:
        outcome = DeleteTree(tree, step);
        break;
      case RegBatch::Kind::Expect: {
        const RegKeyNode* key = tree.Find(step.path);
        if (!StillAsExpected(step, key ? key->FindValue(step.name) : nullptr)) {
          outcome = Refused(RegWrite::Changed, "значение «" + step.name + "» изменено");
        }
        break;
      }
      case RegBatch::Kind::RequireKey:
        if (!tree.Find(step.path)) outcome = Refused(RegWrite::Changed, "нет ключа " + step.path);
        break;
      case RegBatch::Kind::RequireNoKey:
        if (tree.Find(step.path)) outcome = Refused(RegWrite::Changed, "есть ключ " + step.path);
        break;
    }
    if (!outcome.Ok()) return outcome;
  }
  return {};
}

namespace {

// Copies the key at path into key; false when it cannot be opened. A
// subkey gone while it was copied is left out, as if looked at before.
bool CopyKey(Registry& reg, RootKey root, const std::string& path, RegKeyNode& key) {
  auto values = reg.Values(root, path);
  const auto names = reg.Subkeys(root, path);
  if (!values || !names) return false;
  for (RegValue& v : *values) key.SetValue(std::move(v));
  for (const std::string& name : *names) {
    if (!CopyKey(reg, root, path + "\\" + name, key.AddSubkey(name))) key.RemoveSubkey(name);
  }
  return true;
}

}  // namespace

std::shared_ptr<const RegKeyNode> Registry::KeySnapshot(RootKey root, const std::string& path) {
  auto key = std::make_shared<RegKeyNode>();
  if (!CopyKey(*this, root, path, *key)) return nullptr;
  return key;
}

RegOutcome Registry::Write(RootKey root, const std::string& path,
                           const std::vector<RegValue>& values) {
  return Apply(root, RegBatch().SetValues(path, values));
}

}  // namespace zterm
