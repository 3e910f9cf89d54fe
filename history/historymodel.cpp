/*
 * Shows log records to Qt views as a flat table: rows are records in file order, columns the fixed
 * Column set. Each row's host and time in ms are worked out once, in setRecords or appendRecords,
 * and kept in hosts_ and times_ beside records_, so data() and sorting never parse. setRecords
 * resets the whole model. appendRecords announces an insert at the end, so views keep their
 * selection and scroll while a log is followed. kSortRole gives numbers for the time and speed
 * columns, text for the rest.
 */
#include "history/historymodel.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace qv {
namespace {
// The smallest qint64 marks a row without a readable time. Under kSortRole such rows sort before
// every real instant, and timeMs turns the marker back into nullopt.
constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const LogRecord& r = records_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (index.column()) {
      case kStarted: return r.started;
      case kHost: return hosts_[static_cast<size_t>(index.row())];
      case kKbps: return r.kbpsText;
      case kMbps: return r.mbpsText;
      case kUrl1: return r.url1;
      case kUrl2: return r.url2;
    }
  }
  if (role == kSortRole) {
    switch (index.column()) {
      case kStarted: return times_[static_cast<size_t>(index.row())];  // entries without a time sort as oldest
      case kKbps: return r.kbps;
      case kMbps: return r.mbps;
      // Host and URL columns sort by their shown text, so this case falls back to the display
      // role.
      default: return data(index, Qt::DisplayRole);
    }
  }
  if (role == Qt::TextAlignmentRole && (index.column() == kKbps || index.column() == kMbps)) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kStarted: return tr("Measured at");
    case kHost: return tr("Host");
    case kKbps: return u"kbps"_s;
    case kMbps: return u"Mbps"_s;
    case kUrl1: return u"URL1"_s;
    case kUrl2: return u"URL2"_s;
  }
  return {};
}

// Expects a row below rowCount(), because times_ is indexed without a check.
std::optional<qint64> HistoryModel::timeMs(int row) const {
  const qint64 t = times_[static_cast<size_t>(row)];
  return t == kNoTime ? std::nullopt : std::optional<qint64>(t);
}

void HistoryModel::setRecords(std::vector<LogRecord> records) {
  beginResetModel();
  records_ = std::move(records);
  hosts_.clear();
  times_.clear();
  for (const LogRecord& r : records_) {
    hosts_.push_back(r.host());
    times_.push_back(r.time ? r.time->toMSecsSinceEpoch() : kNoTime);
  }
  endResetModel();
}

void HistoryModel::appendRecords(std::vector<LogRecord> records) {
  if (records.empty()) return;
  const int first = rowCount();
  // The bounds are inclusive: appending 3 records to 10 rows announces rows 10 to 12.
  beginInsertRows({}, first, first + static_cast<int>(records.size()) - 1);
  for (LogRecord& r : records) {
    hosts_.push_back(r.host());
    times_.push_back(r.time ? r.time->toMSecsSinceEpoch() : kNoTime);
    records_.push_back(std::move(r));
  }
  endInsertRows();
}

}  // namespace qv
