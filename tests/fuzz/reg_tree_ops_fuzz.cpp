// The store's tree operations: a tree built through the batch steps the
// store makes changes with, whatever names, types and data they carry, is
// written so that it reads back as exactly that tree. A step the file
// could not hold is refused and changes nothing; no step ever breaks the
// file for later reads.
//
// Input: a sequence of steps, each an operation byte and its fields, each
// field a length byte and that many bytes:
//   op % 4 == 0  set a value:  path, name, type byte, data
//   op % 4 == 1  delete a value: path, name
//   op % 4 == 2  delete a tree, which must be there: path
//   op % 4 == 3  delete a tree if there is one: path
// Paths take '/' for '\' too, so that short inputs reach deeper keys.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "reg_tree.h"
#include "registry.h"

namespace {

using zterm::RegBatch;
using zterm::RegKeyNode;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Done() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::string Field() {
    const std::size_t n = std::min<std::size_t>(Byte(), size_ - pos_);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string Path() {
    std::string path = Field();
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The types the store meets: the four it knows and a few it only keeps.
std::uint32_t TypeOf(std::uint8_t b) {
  static const std::uint32_t kTypes[] = {
      zterm::kRegSz, zterm::kRegExpandSz, zterm::kRegBinary, zterm::kRegDword, 0, 7,
      0x0B,          0xFFFF0001};
  return kTypes[b % 8];
}

// The same keys (names kept as made), the same values in the same order.
bool SameTree(const RegKeyNode& a, const RegKeyNode& b) {
  if (a.Name() != b.Name() || a.Values().size() != b.Values().size() ||
      a.Subkeys().size() != b.Subkeys().size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.Values().size(); ++i) {
    const auto& x = a.Values()[i];
    const auto& y = b.Values()[i];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  for (std::size_t i = 0; i < a.Subkeys().size(); ++i) {
    if (!SameTree(*a.Subkeys()[i], *b.Subkeys()[i])) return false;
  }
  return true;
}

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

// The tree's text, once it is known to read back as the tree.
std::string CheckReadsBack(const RegKeyNode& tree) {
  std::string text = zterm::WriteRegFile(tree, kRoot);
  std::string error;
  const auto reread = zterm::ParseRegFile(text, kRoot, &error);
  FuzzCheck(reread.has_value(), "what the store writes it can read");
  FuzzCheck(SameTree(tree, *reread), "the tree reads back as it was built");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  RegKeyNode tree;
  std::string text = zterm::WriteRegFile(tree, kRoot);
  while (!in.Done()) {
    const std::uint8_t op = in.Byte();
    RegBatch step;
    std::string path = in.Path();
    switch (op % 4) {
      case 0: {
        std::string name = in.Field();
        const std::uint32_t type = TypeOf(in.Byte());
        const std::string bytes = in.Field();
        step.SetValues(path, {{name, type, zterm::Bytes(bytes.begin(), bytes.end())}});
        break;
      }
      case 1:
        step.DeleteValue(path, in.Field());
        break;
      case 2:
        step.DeleteTree(path);
        break;
      default:
        step.DeleteTreeIfAny(path);
        break;
    }
    const zterm::RegOutcome outcome = zterm::ApplyBatch(tree, step);
    if (!outcome.Ok()) {
      FuzzCheck(!outcome.why.empty(), "a refused step says why");
      FuzzCheck(zterm::WriteRegFile(tree, kRoot) == text, "a refused step changes nothing");
      continue;
    }
    text = CheckReadsBack(tree);
  }
  return 0;
}
