#pragma once

#include <bitset>
#include <memory>

#include "TSetupDialog.h"
#include "command_catalogue.h"

class QLineEdit;
class QPlainTextEdit;

namespace zterm {

class THexSpinBox;
class TFieldLayoutBox;

// "Команда": defines one catalogue entry, checks it and stores it.
class TCmdDefDialog : public TSetupDialog {
 public:
  using CodeSet = std::bitset<256>;

  explicit TCmdDefDialog(QWidget* owner);
  ~TCmdDefDialog() override;

  void PrepareCmd(std::uint8_t code, const CodeSet& used, bool changeable);
  void PrepareFunc(std::uint8_t cmdCode, std::uint8_t funcCode, bool changeable,
                   const CodeSet& used);
  // Puts an entry to be changed in place into the fields.
  void Edit(TCmd* entry);

  // The entry defined: the one being changed, or a new one once confirmed
  // and stored. Either is changed only once the store holds it.
  TCmd* Cmd = nullptr;
  // A new entry made by the dialog, handed to whoever shows it in a tree.
  std::unique_ptr<TCmd> TakeNewEntry() { return std::move(FNewEntry); }
  // The store no longer held what the entry was defined against (its
  // command deleted elsewhere): the user was told, the dialog closed
  // without storing, and the opener's tree is out of date.
  bool CatalogueChanged() const { return FCatalogueChanged; }

  void done(int result) override;

 protected:
  void FormCloseQuery() override;

 private:
  void edCmdChange();
  void edFuncChange();

  CodeSet FUsedCmds;
  CodeSet FUsedFuncs;
  bool FIsCmd = false;
  bool FCatalogueChanged = false;
  std::unique_ptr<TCmd> FNewEntry;
  QLineEdit* edName;
  THexSpinBox* edCmd;
  THexSpinBox* edFunc;
  THexSpinBox* edParamLen;
  QPlainTextEdit* Memo;
  TFieldLayoutBox* gbParamFields;
  TFieldLayoutBox* gbAnswerFields;
};

}  // namespace zterm
