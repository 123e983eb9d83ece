#include "reg_tree.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

#include "text_codec.h"

namespace zterm {

namespace {

// Names fold ASCII letters only, as the registry's own comparison of the
// names these stores hold does.
constexpr char FoldedCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool NameLess(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(FoldedCase(x)) < static_cast<unsigned char>(FoldedCase(y));
  });
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldedCase(c);
  return folded;
}

}  // namespace

// Names mostly come in the case they were made with, so an exact match is
// looked for first.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return FoldedCase(x) == FoldedCase(y); });
}

Bytes DwordData(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::int32_t DwordOf(const Bytes& data) {
  std::uint32_t n = 0;
  for (std::size_t i = 4; i-- > 0;) n = n << 8 | data[i];
  return static_cast<std::int32_t>(n);
}

std::optional<std::size_t> RegKeyNode::ValuePosition(std::string_view name) const {
  if (valueIndex_) {
    const auto it = valueIndex_->find(Folded(name));
    if (it == valueIndex_->end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (SameName(values_[i].name, name)) return i;
  }
  return std::nullopt;
}

void RegKeyNode::IndexValues() {
  valueIndex_.reset();
  if (values_.size() < kIndexedFrom) return;
  valueIndex_ = std::make_unique<std::unordered_map<std::string, std::size_t>>();
  for (std::size_t i = 0; i < values_.size(); ++i) valueIndex_->emplace(Folded(values_[i].name), i);
}

const RegValue* RegKeyNode::FindValue(std::string_view name) const {
  const auto at = ValuePosition(name);
  return at ? &values_[*at] : nullptr;
}

void RegKeyNode::SetValue(RegValue value) {
  if (const auto at = ValuePosition(value.name)) {
    RegValue& v = values_[*at];
    v.type = value.type;
    v.data = std::move(value.data);
    return;
  }
  // Room for the values of a catalogue entry, the most keys a store holds,
  // made at once rather than grown one by one.
  if (values_.empty()) values_.reserve(3);
  values_.push_back(std::move(value));
  if (values_.size() == kIndexedFrom) {
    IndexValues();
  } else if (valueIndex_) {
    valueIndex_->emplace(Folded(values_.back().name), values_.size() - 1);
  }
}

bool RegKeyNode::RemoveValue(std::string_view name) {
  const auto at = ValuePosition(name);
  if (!at) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(*at));
  IndexValues();
  return true;
}

RegKeyNode* RegKeyNode::FindSubkey(std::string_view name) const {
  const auto it = std::lower_bound(subkeys_.begin(), subkeys_.end(), name,
                                   [](const std::unique_ptr<RegKeyNode>& k, std::string_view n) {
                                     return NameLess(k->name_, n);
                                   });
  return it != subkeys_.end() && SameName((*it)->name_, name) ? it->get() : nullptr;
}

RegKeyNode& RegKeyNode::AddSubkey(std::string_view name) {
  // A store file lists subkeys in name order, so a new one mostly goes last.
  if (subkeys_.empty() || NameLess(subkeys_.back()->name_, name)) {
    return *subkeys_.emplace_back(std::make_unique<RegKeyNode>(std::string(name)));
  }
  const auto it = std::lower_bound(subkeys_.begin(), subkeys_.end(), name,
                                   [](const std::unique_ptr<RegKeyNode>& k, std::string_view n) {
                                     return NameLess(k->name_, n);
                                   });
  if (it != subkeys_.end() && SameName((*it)->name_, name)) return **it;
  return **subkeys_.insert(it, std::make_unique<RegKeyNode>(std::string(name)));
}

bool RegKeyNode::RemoveSubkey(std::string_view name) {
  const auto it = std::find_if(subkeys_.begin(), subkeys_.end(),
                               [&](const auto& k) { return SameName(k->name_, name); });
  if (it == subkeys_.end()) return false;
  subkeys_.erase(it);
  return true;
}

std::vector<std::string_view> PathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t slash = path.find('\\');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty()) parts.push_back(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return parts;
}

const RegKeyNode* RegKeyNode::Find(std::string_view path) const {
  const RegKeyNode* key = this;
  for (std::string_view part : PathParts(path)) {
    key = key->FindSubkey(part);
    if (!key) return nullptr;
  }
  return key;
}

RegKeyNode* RegKeyNode::Find(std::string_view path) {
  return const_cast<RegKeyNode*>(std::as_const(*this).Find(path));
}

namespace {

std::size_t CharacterCount(std::string_view utf8) {
  return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool HasLineBreakOrZero(std::string_view name) {
  return std::any_of(name.begin(), name.end(),
                     [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// Every name of a store is checked as it is read, so the checks are plain
// loops, and a name no longer in bytes than the limit is not counted.
std::optional<std::string> NameProblem(std::string_view name, std::size_t maxLength,
                                       const char* what) {
  if (HasLineBreakOrZero(name)) {
    return std::string(what) + " с переводом строки или нулевым знаком";
  }
  if (!IsValidUtf8(name)) return std::string(what) + " не в кодировке UTF-8";
  if (name.size() > maxLength && CharacterCount(name) > maxLength) {
    return std::string(what) + " длиннее " + std::to_string(maxLength) + " знаков";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> KeyNameProblem(std::string_view name) {
  if (name.empty()) return "пустое имя ключа";
  if (name.find('\\') != std::string_view::npos) return "имя ключа с обратной косой чертой";
  return NameProblem(name, kMaxKeyNameLength, "имя ключа");
}

std::optional<std::string> ValueNameProblem(std::string_view name) {
  return NameProblem(name, kMaxValueNameLength, "имя значения");
}

namespace {

std::size_t PartCount(std::string_view path) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '\\' && (i == 0 || path[i - 1] == '\\')) ++count;
  }
  return count;
}

std::optional<std::string> DepthProblem(std::string_view path) {
  // Each part but the last takes a backslash after it, so a path shorter
  // than this cannot have too many: every key line of a store is checked.
  if (path.size() < 2 * kMaxKeyDepth + 1 || PartCount(path) <= kMaxKeyDepth) return std::nullopt;
  return "ключ глубже " + std::to_string(kMaxKeyDepth) + " уровней";
}

}  // namespace

std::optional<std::string> KeyPathProblem(std::string_view path) {
  if (auto problem = DepthProblem(path)) return problem;
  const auto parts = PathParts(path);
  for (std::string_view part : parts) {
    if (auto problem = KeyNameProblem(part)) return problem;
  }
  return std::nullopt;
}

RegKeyNode& RegKeyNode::Make(std::string_view path) {
  RegKeyNode* key = this;
  for (std::string_view part : PathParts(path)) key = &key->AddSubkey(part);
  return *key;
}

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

// Removes the key at path with everything below it; a key that is not
// there is removed already. False for the root, which cannot go.
bool RemoveKey(RegKeyNode& root, std::string_view path) {
  const auto parts = PathParts(path);
  if (parts.empty()) return false;
  RegKeyNode* parent = &root;
  for (std::size_t i = 0; parent && i + 1 < parts.size(); ++i)
    parent = parent->FindSubkey(parts[i]);
  if (parent) parent->RemoveSubkey(parts.back());
  return true;
}

// Finds or makes the key of each key line from where the line before left
// off: a file lists a key's subkeys right after it, so most key lines go
// one key deeper than the last, and walking down from the root for every
// one of 65,792 keys was a good part of a load.
class KeyCursor {
 public:
  explicit KeyCursor(RegKeyNode& root) : nodes_{&root} {}

  // The key at path, or why it cannot be made. Only the parts that differ
  // from the last key's are checked: the others were, when it was made.
  RegKeyNode* Make(std::string_view path, std::optional<std::string>* problem) {
    if ((*problem = DepthProblem(path))) return nullptr;
    std::size_t depth = 0;
    while (!path.empty()) {
      const std::size_t slash = path.find('\\');
      const std::string_view part = path.substr(0, slash);
      path.remove_prefix(slash == std::string_view::npos ? path.size() : slash + 1);
      if (part.empty()) continue;
      if (depth < parts_.size() && SameName(parts_[depth], part)) {
        ++depth;
        continue;
      }
      if ((*problem = KeyNameProblem(part))) return nullptr;
      parts_.resize(depth);
      nodes_.resize(depth + 1);
      nodes_.push_back(&nodes_.back()->AddSubkey(part));
      parts_.emplace_back(part);
      ++depth;
    }
    parts_.resize(depth);
    nodes_.resize(depth + 1);
    return nodes_.back();
  }

  // After a removal, whose keys the cursor may point into.
  void Restart() {
    parts_.clear();
    nodes_.resize(1);
  }

 private:
  std::vector<std::string> parts_;  // the path of the last key, part by part
  std::vector<RegKeyNode*> nodes_;  // the root, then the key of each part
};

// The value of each hex digit, -1 for every other character.
constexpr std::array<std::int8_t, 256> kHexDigits = [] {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (std::size_t c = 0; c < 10; ++c) t['0' + c] = static_cast<std::int8_t>(c);
  for (std::size_t c = 0; c < 6; ++c) {
    t['a' + c] = static_cast<std::int8_t>(10 + c);
    t['A' + c] = static_cast<std::int8_t>(10 + c);
  }
  return t;
}();

int HexDigit(char c) { return kHexDigits[static_cast<unsigned char>(c)]; }

// Reads the text of one registry file line by line, joining hex data that
// goes on over several lines.
class Parser {
 public:
  Parser(std::string_view text, std::string_view rootName) : text_(text), rootName_(rootName) {}

  std::optional<RegKeyNode> Run(std::string* error) {
    RegKeyNode root;
    KeyCursor cursor(root);
    RegKeyNode* current = nullptr;
    std::string_view line;
    if (!NextLine(line)) return root;  // an empty file is an empty store
    if (line == "REGEDIT4") {
      return Fail(error, "старый формат REGEDIT4 не читается, нужен экспорт версии 5.00");
    }
    if (line != kHeader) return Fail(error, "это не файл реестра");
    while (NextLine(line)) {
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        if (line.back() != ']') return Fail(error, "строка ключа без ]");
        std::string_view path(line);
        path = path.substr(1, path.size() - 2);
        const bool remove = !path.empty() && path[0] == '-';
        if (remove) path.remove_prefix(1);
        const auto below = Below(path);
        if (!below) return Fail(error, "ключ вне " + std::string(rootName_));
        if (remove) {
          if (auto problem = KeyPathProblem(*below)) return Fail(error, *problem);
          current = nullptr;
          cursor.Restart();
          if (!RemoveKey(root, *below)) return Fail(error, "корень нельзя удалить");
        } else {
          std::optional<std::string> problem;
          current = cursor.Make(*below, &problem);
          if (problem) return Fail(error, *problem);
        }
        continue;
      }
      if (!current) return Fail(error, "значение вне ключа");
      std::string why;  // made only for a line that fails
      if (!Value(line, *current, why)) {
        return Fail(error, why.empty() ? "значение, которое нельзя прочесть" : why);
      }
    }
    return root;
  }

 private:
  std::optional<RegKeyNode> Fail(std::string* error, const std::string& why) {
    *error = "строка " + std::to_string(lineNumber_) + ": " + why;
    return std::nullopt;
  }

  // The next line, without its line end; a line of hex data that goes on
  // over lines ending in a backslash comes joined (in joined_). Most lines
  // stand alone and are handed out where they lie in the text.
  bool NextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    line = Piece();
    if (!Continues(line)) return true;
    joined_.assign(line.substr(0, line.size() - 1));
    for (;;) {
      std::string_view part = Piece();
      part.remove_prefix(std::min(part.find_first_not_of(' '), part.size()));
      joined_ += part;
      if (!Continues(joined_)) break;
      joined_.pop_back();
    }
    line = joined_;
    return true;
  }

  std::string_view Piece() {
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view part = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    ++lineNumber_;
    if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
    return part;
  }

  // Hex data goes on over lines that end in a backslash.
  bool Continues(std::string_view line) const {
    return line.size() >= 2 && line.back() == '\\' && line.find("=hex") != std::string_view::npos &&
           pos_ < text_.size();
  }

  std::optional<std::string_view> Below(std::string_view path) const {
    if (SameName(path, rootName_)) return std::string_view();
    if (path.size() > rootName_.size() && SameName(path.substr(0, rootName_.size()), rootName_) &&
        path[rootName_.size()] == '\\') {
      return path.substr(rootName_.size() + 1);
    }
    return std::nullopt;
  }

  // Where the quoted text that s starts with ends, its characters (with
  // backslash escapes undone) appended to out; nothing when it is not closed.
  template <typename Text>
  static std::optional<std::size_t> QuotedEnd(std::string_view s, Text* out) {
    std::size_t i = 1;
    while (i < s.size()) {
      std::size_t plain = i;
      while (plain < s.size() && s[plain] != '\\' && s[plain] != '"') ++plain;
      out->insert(out->end(), s.begin() + static_cast<std::ptrdiff_t>(i),
                  s.begin() + static_cast<std::ptrdiff_t>(plain));
      i = plain;
      if (i == s.size()) break;
      if (s[i] == '"') return i + 1;
      // A backslash takes the character after it as it is; a last one stays.
      if (i + 1 < s.size()) ++i;
      out->push_back(static_cast<typename Text::value_type>(s[i++]));
    }
    return std::nullopt;
  }

  // Bytes of one or two hex digits each, between commas, blanks allowed
  // around them. Decoded by hand, the usual "e0," at one go: a full
  // catalogue has some three million.
  static std::optional<Bytes> HexList(std::string_view s) {
    Bytes out;
    out.reserve(s.size() / 3 + 1);
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
      if (i + 1 < n && (i + 2 == n || s[i + 2] == ',')) {
        const int high = HexDigit(s[i]);
        const int low = HexDigit(s[i + 1]);
        if ((high | low) >= 0) {
          out.push_back(static_cast<std::uint8_t>(high << 4 | low));
          i += 3;
          continue;
        }
      }
      while (i < n && s[i] == ' ') ++i;
      int value = 0;
      int digits = 0;
      for (int d; i < n && digits <= 2 && (d = HexDigit(s[i])) >= 0; ++i, ++digits) {
        value = value << 4 | d;
      }
      if (digits == 0 || digits > 2) return std::nullopt;
      while (i < n && s[i] == ' ') ++i;
      out.push_back(static_cast<std::uint8_t>(value));
      if (i == n) break;
      if (s[i++] != ',') return std::nullopt;
    }
    return out;
  }

  static bool Value(std::string_view line, RegKeyNode& key, std::string& why) {
    RegValue v;
    std::size_t eq;
    if (line[0] == '@') {
      eq = 1;
    } else if (line[0] == '"') {
      const auto end = QuotedEnd(line, &v.name);
      if (!end) return false;
      if (auto problem = ValueNameProblem(v.name)) {
        why = *problem;
        return false;
      }
      eq = *end;
    } else {
      return false;
    }
    if (eq >= line.size() || line[eq] != '=') return false;
    std::string_view data = line.substr(eq + 1);
    if (data == "-") {
      key.RemoveValue(v.name);
      return true;
    }
    if (!data.empty() && data[0] == '"') {
      const auto end = QuotedEnd(data, &v.data);
      // Text that is not UTF-8 could not be written back as it was read.
      const std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size());
      if (!end || *end != data.size() || !IsValidUtf8(text)) return false;
      v.type = kRegSz;
    } else if (data.substr(0, 6) == "dword:") {
      const std::string_view digits = data.substr(6);
      std::uint32_t n = 0;
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n, 16);
      if (digits.size() != 8 || ec != std::errc() || end != digits.data() + digits.size()) {
        return false;
      }
      v.type = kRegDword;
      v.data = DwordData(n);
    } else if (data.substr(0, 3) == "hex") {
      const std::size_t colon = data.find(':');
      if (colon == std::string_view::npos) return false;
      const std::string_view kind = data.substr(3, colon - 3);
      if (kind.empty()) {
        v.type = kRegBinary;
      } else {
        std::uint32_t type = 0;
        if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' ||
            std::from_chars(kind.data() + 1, kind.data() + kind.size() - 1, type, 16).ec !=
                std::errc()) {
          return false;
        }
        v.type = type;
      }
      auto bytes = HexList(data.substr(colon + 1));
      if (!bytes) return false;
      v.data = std::move(*bytes);
      // Texts in hex form are UTF-16 with a terminating zero.
      if (v.type == kRegSz || v.type == kRegExpandSz) {
        if (v.data.size() >= 2 && v.data[v.data.size() - 1] == 0 &&
            v.data[v.data.size() - 2] == 0) {
          v.data.resize(v.data.size() - 2);
        }
        const auto text = Utf16LeToUtf8(v.data);
        if (!text) return false;
        v.data.assign(text->begin(), text->end());
      }
    } else {
      return false;
    }
    key.SetValue(std::move(v));
    return true;
  }

  std::string_view text_;
  std::string_view rootName_;
  std::size_t pos_ = 0;
  int lineNumber_ = 0;
  std::string joined_;
};

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

std::string HexData(std::string_view prefix, const Bytes& data) {
  std::string out(prefix);
  std::size_t column = out.size();
  char byte[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(byte, sizeof byte, "%02x", data[i]);
    out += byte;
    column += 2;
    if (i + 1 < data.size()) {
      out += ',';
      ++column;
      if (column > 76) {
        out += "\\\r\n  ";
        column = 2;
      }
    }
  }
  return out;
}

bool PlainText(std::string_view s) {
  return IsValidUtf8(s) && std::none_of(s.begin(), s.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20;
         });
}

std::string ValueLine(const RegValue& v) {
  std::string out = v.name.empty() ? "@=" : Quoted(v.name) + "=";
  const std::string_view text(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  if (v.type == kRegSz && PlainText(text)) return out + Quoted(text);
  if (v.type == kRegDword && v.data.size() == 4) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(DwordOf(v.data)));
    return out + digits;
  }
  if (v.type == kRegBinary) return HexData(out + "hex:", v.data);
  Bytes raw = v.data;
  if (v.type == kRegSz || v.type == kRegExpandSz) {
    raw = Utf8ToUtf16Le(text).value_or(Bytes());
    raw.push_back(0);
    raw.push_back(0);
  }
  char kind[16];
  std::snprintf(kind, sizeof kind, "hex(%x):", v.type);
  return HexData(out + kind, raw);
}

void WriteKey(const RegKeyNode& key, const std::string& path, std::string& out) {
  out += "\r\n[" + path + "]\r\n";
  for (const RegValue& v : key.Values()) out += ValueLine(v) + "\r\n";
  for (const auto& sub : key.Subkeys()) WriteKey(*sub, path + "\\" + sub->Name(), out);
}

}  // namespace

std::optional<RegKeyNode> ParseRegFile(std::string_view text, std::string_view rootName,
                                       std::string* error) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return Parser(text, rootName).Run(error);
}

std::string WriteRegFile(const RegKeyNode& root, std::string_view rootName) {
  std::string out(kHeader);
  out += "\r\n";
  if (!root.Values().empty()) {
    out += "\r\n[" + std::string(rootName) + "]\r\n";
    for (const RegValue& v : root.Values()) out += ValueLine(v) + "\r\n";
  }
  for (const auto& sub : root.Subkeys())
    WriteKey(*sub, std::string(rootName) + "\\" + sub->Name(), out);
  return out;
}

}  // namespace zterm
