#pragma once

#include <QGroupBox>
#include <string>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace zterm {

// One layout of a catalogue entry: a small table (field, type, length,
// names) and the layout's text form, kept in step, with what is wrong with
// it at once; for the parameters whether it takes ParamLen bytes, for the
// answer the fields of an example answer typed as hex.
class TFieldLayoutBox : public QGroupBox {
 public:
  enum class Part { Params, Answer };
  TFieldLayoutBox(Part part, QWidget* parent = nullptr);

  // The text form; one that cannot be read stays as it is, with an empty
  // table and what is wrong with it shown.
  void SetLayoutText(const std::string& text);
  std::string LayoutText() const;
  void SetParamLen(int paramLen);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void TableChanged();
  void TextEdited();
  void RemoveField();
  void FillTable(const std::string& text);
  void KeepOneEmptyRow();
  void ShowState();

  Part part_;
  int paramLen_ = 0;
  bool filling_ = false;
  QTableWidget* tblFields;
  QPushButton* btnRemoveField;
  QLineEdit* edLayout;
  QLineEdit* edExample = nullptr;
  QPlainTextEdit* memoFields;
};

}  // namespace zterm
