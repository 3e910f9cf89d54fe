#pragma once
// The log's entries as table rows, in file order; a sort proxy puts the newest first.
#include <QAbstractTableModel>

#include <vector>

#include "measure/historylog.h"

namespace qv {

class HistoryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kStarted, kHost, kKbps, kMbps, kUrl1, kUrl2, kColumnCount };
  // Sort key of a cell: the time for the date column (entries without one sort as oldest),
  // numbers for the speeds, the text otherwise.
  static constexpr int kSortRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void setRecords(std::vector<LogRecord> records);
  void appendRecords(std::vector<LogRecord> records);
  const std::vector<LogRecord>& records() const { return records_; }
  const QString& host(int row) const { return hosts_[static_cast<size_t>(row)]; }
  // The entry's time in ms since the epoch; nullopt without a readable time.
  std::optional<qint64> timeMs(int row) const;

 private:
  std::vector<LogRecord> records_;
  // Per row, worked out once: host() walks the Shift-JIS bytes, and a local time's offset is
  // looked up in the time zone data each time it is asked for.
  std::vector<QString> hosts_;
  std::vector<qint64> times_;
};

}  // namespace qv
