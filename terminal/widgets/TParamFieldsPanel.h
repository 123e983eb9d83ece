#pragma once

#include <QGroupBox>
#include <cstdint>
#include <functional>
#include <optional>

#include "field_layout.h"
#include "hex_text.h"

class QFormLayout;
class QLabel;

namespace zterm {

// The parameters of an entry with a layout, a field each (an enum as a list
// of its names; a date or time with the current time a click away, a
// 4-byte number with the helper's serial number), kept in step with the
// parameter box's hex: a field typed rewrites the hex, hex of the layout's
// length fills the fields.
class TParamFieldsPanel : public QGroupBox {
 public:
  explicit TParamFieldsPanel(QWidget* parent = nullptr);

  // The layout of the chosen entry's parameters; an empty one hides the panel.
  void SetFieldLayout(const FieldLayout& layout);
  // No fields, and why.
  void SetProblem(const QString& why);
  // The parameter box's text changed: its bytes go into the fields when
  // they are hex of the layout's length.
  void ShowHex(const QString& hex);

  // Called with the bytes of the fields whenever a field is changed and
  // all of them are sound.
  std::function<void(const Bytes&)> OnBytes;
  // The parameter helper window's serial number as it stands now, for a
  // 4-byte number's button: the store has it only once that window closes.
  std::function<std::uint32_t()> CurrentSerial;

 private:
  void FieldEdited();
  void AddField(const std::string& path, const FieldSpec& spec);
  QString Text(int i) const;
  void SetText(int i, const QString& text);

  FieldLayout layout_;
  std::vector<std::string> paths_;
  std::vector<FieldType> kinds_;
  std::vector<QWidget*> editors_;
  bool writing_ = false;
  QFormLayout* form_;
  QLabel* lblProblem;
};

}  // namespace zterm
