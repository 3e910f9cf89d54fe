#pragma once
// The table's order over the history model: sorted by any column, newest first at the start.
// Keys are read straight from the model's rows (a time, a number, the rank of a URL pair), not
// through a QVariant per comparison, and appended rows are merged into the order rather than
// sorting everything again: a million rows sort in a fraction of a second and an append costs a
// merge. An absent figure (a download of an upload alone, a latency not measured) sorts last
// in either order.
#include <QAbstractProxyModel>

#include <QHash>

#include <functional>
#include <vector>

namespace qv {

class HistoryModel;

class HistorySortProxy : public QAbstractProxyModel {
  Q_OBJECT
 public:
  explicit HistorySortProxy(HistoryModel* model, QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
  void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  int sortColumn() const { return column_; }
  Qt::SortOrder sortOrder() const { return order_; }

 private:
  void sourceReset();
  void sourceInserted(int first, int last);
  // Whether source row a goes before b in the shown order; ties keep the file's order.
  bool before(int a, int b) const;
  void rankPairs();
  // The keys of a figure's or the warnings' column from model row `from` on; false when a row has
  // warnings not ranked yet.
  bool fillKeys(int from);
  void rankWarnings();
  void remap(int from);
  // Applies `change` to the shown order; selections and the current row follow their entries.
  void reorder(const std::function<void()>& change);

  HistoryModel* model_;
  int column_ = 0;
  Qt::SortOrder order_ = Qt::DescendingOrder;
  std::vector<int> rows_;      // shown row -> model row
  std::vector<int> position_;  // model row -> shown row
  std::vector<quint32> rank_;  // pair -> its place among the pairs by the sorted text column
  // Model row -> the sorted figure, or the rank of its warnings (NaN: none), while such a column
  // is sorted: a figure read from the compact rows per comparison would cost a million decodes.
  std::vector<double> keys_;
  QHash<QString, int> warningRank_;
};

}  // namespace qv
