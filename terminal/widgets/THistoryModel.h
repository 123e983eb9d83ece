#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QTime>
#include <cstdint>
#include <deque>
#include <optional>

#include "field_codec.h"
#include "frame_decoder.h"
#include "hex_text.h"

namespace zterm {

// One exchange as the window ran it: what was asked, what came back, and
// the frames as the library sent and received them.
struct TExchangeRecord {
  QTime time;  // time of day the exchange started
  std::uint8_t address = 0;
  std::uint8_t command = 0;
  QString commandText;  // "10 Версия" from the catalogue, else the code alone
  std::optional<std::uint8_t> function;
  QString functionText;
  bool fromCatalogue = false;  // composed from the lists, not typed as raw bytes
  Bytes params;                // the parameter bytes, without the function byte
  std::uint8_t code = 0;
  QString reason;  // why a port could not be had, when the result says so
  Bytes answerData;
  std::int32_t ms = 0;
  FrameRules rules;
  Bytes request;                // as sent; empty when nothing was
  Bytes received;               // everything received; empty when nothing was
  std::size_t receivedCut = 0;  // bytes of the front of received not kept
  // The layouts of the catalogue entry as they stood when the exchange ran
  // (empty for none, or for a raw request).
  std::string paramFields;
  std::string answerFields;
  double exactMs = 0;  // the time again, to the microsecond, for statistics
  // A sequence step's verdict ("3 версия: пройден"); empty for an exchange
  // the user started.
  QString verdict;
};

// One line of CSV (RFC 4180): the fields, quoted where they must be, and CR LF.
QString CsvLine(const QStringList& fields);
// The answer's fields by the record's layout, when it has one that reads
// and the answer carried data.
std::optional<DecodedFields> AnswerFieldsOf(const TExchangeRecord& record);
// The parameters' fields the same way.
std::optional<DecodedFields> ParamFieldsOf(const TExchangeRecord& record);

// Every exchange since the window opened, oldest first, up to a cap past
// which the oldest go. Lives in memory only; CSV is the way out.
class THistoryModel : public QAbstractTableModel {
 public:
  static constexpr int kDefaultCap = 10000;
  // Of what one exchange received, the end is kept: the answer frame ends
  // there, and a flooding reader must not fill the memory with a history.
  static constexpr std::size_t kKeptReceived = 4096;

  explicit THistoryModel(int cap = kDefaultCap, QObject* parent = nullptr);

  void Add(TExchangeRecord record);
  void Clear();
  const TExchangeRecord& Record(int row) const { return records_[static_cast<std::size_t>(row)]; }

  // One line a row, the columns and the frames, tab-separated, for the
  // clipboard.
  QString RowsText(const QList<int>& rows) const;
  // The whole history as CSV (RFC 4180, UTF-8, a header line); with
  // fieldColumns a column more for each answer field any exchange has, by
  // its path, in the order they first came.
  QByteArray Csv(bool fieldColumns = false) const;
  // Writes Csv() to path, replacing it whole or not at all; throws the
  // terminal's error when it cannot.
  void ExportCsv(const QString& path, bool fieldColumns = false) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

 private:
  static QString Field(const TExchangeRecord& record, int column);
  static QStringList Fields(const TExchangeRecord& record);

  int cap_;
  std::deque<TExchangeRecord> records_;
};

}  // namespace zterm
