/*
 * Keeps a sorted permutation of the HistoryModel's rows without copying their data. rows_ maps
 * each shown row to its source row and position_ maps back, and every index mapping and
 * persistent-index move goes through the two. Ordering comes from before(), which compares source
 * rows by time, speed, a figure or warning rank held in keys_, or a per-pair text rank held in
 * rank_, with the source row breaking ties. A source reset rebuilds and sorts everything; inserted
 * rows go in as one block when they sort together and are merged in otherwise, and a new URL pair
 * or warning text under a column that depends on it triggers a full sort.
 */
#include "history/window/historyproxy.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "history/window/historymodel.h"

namespace qv {

HistorySortProxy::HistorySortProxy(HistoryModel* model, QObject* parent) : QAbstractProxyModel(parent), model_(model) {
  QAbstractProxyModel::setSourceModel(model);
  connect(model, &QAbstractItemModel::modelReset, this, &HistorySortProxy::sourceReset);
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { sourceInserted(first, last); });
  // The changed source rows may be shown anywhere, so the changed columns are announced again for
  // every shown row.
  connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& a, const QModelIndex& b) {
    Q_EMIT dataChanged(index(0, a.column()), index(rowCount() - 1, b.column()));
  });
  // Builds the first permutation from whatever the model already holds.
  sourceReset();
}

QModelIndex HistorySortProxy::index(int row, int column, const QModelIndex& parent) const {
  if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
  return createIndex(row, column);
}

QModelIndex HistorySortProxy::parent(const QModelIndex&) const { return {}; }

int HistorySortProxy::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistorySortProxy::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : HistoryModel::kColumnCount;
}

QModelIndex HistorySortProxy::mapToSource(const QModelIndex& proxyIndex) const {
  if (!proxyIndex.isValid() || proxyIndex.row() >= rowCount()) return {};
  return model_->index(rows_[static_cast<size_t>(proxyIndex.row())], proxyIndex.column());
}

QModelIndex HistorySortProxy::mapFromSource(const QModelIndex& sourceIndex) const {
  if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(position_.size())) return {};
  return index(position_[static_cast<size_t>(sourceIndex.row())], sourceIndex.column());
}

QVariant HistorySortProxy::headerData(int section, Qt::Orientation orientation, int role) const {
  return orientation == Qt::Horizontal ? model_->headerData(section, orientation, role) : QVariant();
}

// A strict order of source rows a and b. Equal keys fall back to the row index in the same
// direction, so ties keep file order ascending and reverse it descending, and no two rows compare
// equal.
bool HistorySortProxy::before(int a, int b) const {
  const auto ordered = [&](auto ka, auto kb) {
    if (ka != kb) return order_ == Qt::AscendingOrder ? ka < kb : kb < ka;
    return order_ == Qt::AscendingOrder ? a < b : b < a;
  };
  const auto figures = [&](double ka, double kb) {
    // NaN (no value) sorts after every number in both directions: if only kb is NaN, a comes
    // first.
    if (std::isnan(ka) != std::isnan(kb)) return std::isnan(kb);
    return std::isnan(ka) ? ordered(0.0, 0.0) : ordered(ka, kb);
  };
  switch (column_) {
    // kNoTime is qint64's minimum, so rows without a time sort as oldest.
    case HistoryModel::kStarted: return ordered(model_->timeKey(a), model_->timeKey(b));
    case HistoryModel::kKbps: return figures(model_->kbps(a), model_->kbps(b));
    case HistoryModel::kMbps: return figures(model_->mbps(a), model_->mbps(b));
  }
  if (HistoryModel::isFigureColumn(column_)) return figures(keys_[size_t(a)], keys_[size_t(b)]);
  // The remaining columns (host, URL1, URL2) compare their pairs' text ranks.
  return ordered(rank_[model_->pairOf(a)], rank_[model_->pairOf(b)]);
}

// Fills keys_ from row `from` on. It returns false at a warnings text missing from warningRank_,
// leaving later keys unfilled, which tells sourceInserted the ranks are stale.
bool HistorySortProxy::fillKeys(int from) {
  if (!HistoryModel::isFigureColumn(column_)) {
    keys_ = {};
    return true;
  }
  const int rows = model_->rowCount();
  keys_.resize(static_cast<size_t>(rows));
  const RunFigures::Figure figure = HistoryModel::figureOfColumn(column_);
  for (int row = from; row < rows; ++row) {
    if (figure != RunFigures::kFigures) {
      keys_[size_t(row)] = model_->figure(row, figure);
      continue;
    }
    const QString warnings = model_->warnings(row);
    if (warnings.isEmpty()) {
      // Empty warnings sort with the absent figures, after every ranked text.
      keys_[size_t(row)] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const auto it = warningRank_.constFind(warnings);
    if (it == warningRank_.cend()) return false;
    keys_[size_t(row)] = *it;
  }
  return true;
}

void HistorySortProxy::rankWarnings() {
  warningRank_.clear();
  if (column_ != HistoryModel::kWarnings) return;
  // A log repeats a few sets of warnings: each distinct text ranked once.
  for (int row = 0; row < model_->rowCount(); ++row) {
    if (model_->hasFigures(row)) warningRank_.insert(model_->warnings(row), 0);
  }
  QStringList texts = warningRank_.keys();
  // QStringList::sort compares case-sensitively by UTF-16 code unit, and the ranks follow that
  // order.
  texts.sort();
  for (qsizetype i = 0; i < texts.size(); ++i) warningRank_[texts[i]] = static_cast<int>(i);
}

void HistorySortProxy::rankPairs() {
  // Computed for every column, since sourceInserted compares rank_.size() with pairCount() to
  // notice new pairs.
  const quint32 n = model_->pairCount();
  std::vector<quint32> pairs(n);
  std::iota(pairs.begin(), pairs.end(), 0u);
  const auto text = [&](quint32 p) -> const QString& {
    switch (column_) {
      case HistoryModel::kUrl1: return model_->url(p, false);
      case HistoryModel::kUrl2: return model_->url(p, true);
      default: return model_->pairHost(p);
    }
  };
  std::stable_sort(pairs.begin(), pairs.end(), [&](quint32 a, quint32 b) { return text(a) < text(b); });
  rank_.assign(n, 0);
  // Pairs with the same text share a rank: the file's order decides between them.
  for (quint32 i = 0; i < n; ++i)
    rank_[pairs[i]] = i > 0 && text(pairs[i]) == text(pairs[i - 1]) ? rank_[pairs[i - 1]] : i;
}

void HistorySortProxy::remap(int from) {
  // Only shown rows from `from` on have moved, so callers pass the first shown row they changed.
  position_.resize(rows_.size());
  for (size_t i = static_cast<size_t>(from); i < rows_.size(); ++i) position_[static_cast<size_t>(rows_[i])] = int(i);
}

void HistorySortProxy::sort(int column, Qt::SortOrder order) {
  // Out-of-range columns are ignored, keeping the current order.
  if (column < 0 || column >= HistoryModel::kColumnCount) return;
  column_ = column;
  order_ = order;
  reorder([this] {
    rankPairs();
    rankWarnings();
    fillKeys(0);
    std::sort(rows_.begin(), rows_.end(), [this](int a, int b) { return before(a, b); });
  });
}

void HistorySortProxy::reorder(const std::function<void()>& change) {
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Persistent indexes are turned into source rows before change() runs, because afterwards rows_
  // no longer tells which row they pointed at; each is then moved to its source row's new
  // position.
  const QModelIndexList persistent = persistentIndexList();
  std::vector<int> sourceRows;
  for (const QModelIndex& i : persistent) sourceRows.push_back(rows_[static_cast<size_t>(i.row())]);
  change();
  remap(0);
  QModelIndexList moved;
  for (qsizetype i = 0; i < persistent.size(); ++i)
    moved << index(position_[static_cast<size_t>(sourceRows[static_cast<size_t>(i)])], persistent[i].column());
  changePersistentIndexList(persistent, moved);
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void HistorySortProxy::sourceReset() {
  beginResetModel();
  rows_.resize(static_cast<size_t>(model_->rowCount()));
  // Starts from the identity (shown row i is source row i) and sorts it.
  std::iota(rows_.begin(), rows_.end(), 0);
  rankPairs();
  rankWarnings();
  fillKeys(0);
  std::sort(rows_.begin(), rows_.end(), [this](int a, int b) { return before(a, b); });
  position_.clear();
  remap(0);
  endResetModel();
}

void HistorySortProxy::sourceInserted(int first, int last) {
  // Warnings not met before rank among the others: the order of all is made again, as for a new
  // URL pair under a text column.
  const bool newWarnings = !fillKeys(first);
  // rank_ shorter than pairCount() means the insert brought a new pair.
  if (model_->pairCount() != rank_.size() || newWarnings) {
    // A new URL pair: the ranks of all change, and with them perhaps the order of a text column.
    const bool textColumn = column_ == HistoryModel::kHost || column_ == HistoryModel::kUrl1 ||
                            column_ == HistoryModel::kUrl2 || newWarnings;
    if (textColumn) {
      const int shown = rowCount();
      beginInsertRows({}, shown, shown + last - first);
      // The rows are appended unsorted so the insert signal is valid, then sort() reranks
      // everything and reorders in one layout change.
      for (int r = first; r <= last; ++r) rows_.push_back(r);
      remap(shown);
      endInsertRows();
      sort(column_, order_);
      return;
    }
    // A non-text column's order ignores the ranks, but rank_ is refreshed so it keeps pace with
    // the pairs.
    rankPairs();
  }
  std::vector<int> added(static_cast<size_t>(last - first + 1));
  std::iota(added.begin(), added.end(), first);
  std::sort(added.begin(), added.end(), [this](int a, int b) { return before(a, b); });
  // A log grows in time order: the new rows usually go together at the start (newest first)
  // or at the end, and one insertion tells the view so.
  const auto at = std::lower_bound(rows_.begin(), rows_.end(), added.front(),
                                   [this](int shown, int row) { return before(shown, row); });
  // The new rows go together if no shown row falls between the first and last of them, as when
  // newer runs all sort before shown row 0.
  const bool together = at == rows_.end() || before(added.back(), *at);
  if (together) {
    const int place = static_cast<int>(at - rows_.begin());
    beginInsertRows({}, place, place + static_cast<int>(added.size()) - 1);
    rows_.insert(rows_.begin() + place, added.begin(), added.end());
    remap(place);
    endInsertRows();
    return;
  }
  // Spread among the shown rows: added at the end, then merged into place.
  const int shown = rowCount();
  beginInsertRows({}, shown, shown + static_cast<int>(added.size()) - 1);
  rows_.insert(rows_.end(), added.begin(), added.end());
  remap(shown);
  endInsertRows();
  reorder([this, shown] {
    // Both runs are already in before() order, so merging them gives the full order.
    std::inplace_merge(rows_.begin(), rows_.begin() + shown, rows_.end(),
                       [this](int a, int b) { return before(a, b); });
  });
}

}  // namespace qv
