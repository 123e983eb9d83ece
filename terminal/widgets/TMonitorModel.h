#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <deque>
#include <optional>

#include "THistoryModel.h"
#include "catalogue_file.h"
#include "line_monitor.h"

namespace zterm {

// What the line monitor saw, one row an event (a frame, noise, a cut frame,
// a request left without an answer, bytes not decoded), oldest first, up to
// a cap past which the oldest go.
class TMonitorModel : public QAbstractTableModel {
 public:
  static constexpr int kDefaultCap = 100000;

  explicit TMonitorModel(int cap = kDefaultCap, QObject* parent = nullptr);

  void SetCatalogue(Catalogue catalogue) { catalogue_ = std::move(catalogue); }
  void SetMode(const FrameRules& mode) { mode_ = mode; }
  // Events of other kinds than the rows' (the mode) are left out.
  void Add(const zmon::MonitorEvent& event);
  void Clear();
  const zmon::MonitorEvent& Event(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  // The request an answer, an echo or a request left without answer
  // belongs to; nullptr when there is none, or it went past the cap.
  const zmon::MonitorEvent* RequestOf(const zmon::MonitorEvent& e) const;

  // The row's exchange for the history's decoder: a request with its
  // answer, an answer with its request, or bytes received alone.
  TExchangeRecord Exchange(int row) const;

  // Every row as CSV (RFC 4180, UTF-8, a header line); the rows as a
  // pcapng capture, as zorvan monitor --pcap writes it. Both write the
  // file whole or not at all and throw the terminal's error when they
  // cannot.
  void ExportCsv(const QString& path) const;
  void ExportPcapng(const QString& path) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;

  enum Column {
    Time,
    Number,
    Direction,
    Kind,
    Address,
    Sequence,
    Command,
    Data,
    Result,
    Latency,
    Marks,
    Wire,
    ColumnCount
  };
  QString Field(const zmon::MonitorEvent& e, int column) const;

 private:
  const zmon::MonitorEvent* FindFrame(std::uint64_t number) const;
  const zmon::MonitorEvent* AnswerTo(std::uint64_t request) const;

  int cap_;
  std::deque<zmon::MonitorEvent> rows_;
  Catalogue catalogue_;
  FrameRules mode_;
};

// The rows the filters let through: by address, by command (hex, empty:
// any) and by result.
class TMonitorFilter : public QSortFilterProxyModel {
 public:
  enum class Results { All, Success, Irregular };

  explicit TMonitorFilter(QObject* parent = nullptr) : QSortFilterProxyModel(parent) {}
  void SetFilter(std::optional<std::uint8_t> address, std::optional<std::uint8_t> command,
                 Results results);

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

 private:
  std::optional<std::uint8_t> address_, command_;
  Results results_ = Results::All;
};

}  // namespace zterm
