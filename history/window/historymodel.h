#pragma once
// The log's entries as table rows, in file order; HistorySortProxy puts the newest first.
//
// A row is a few numbers and an index: the URL pairs are kept once (a log alternates between a
// few), the texts as written in blocks of UTF-8, a JSON line's further figures after its texts
// (most as whole numbers of their last decimal). A million entries take some 70 MB, not the
// half a gigabyte of a QString per field. Rows are made into a batch where the log is read (off
// the window's thread) and only merged here.
#include <QAbstractTableModel>

#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

#include "history/historylog.h"

namespace qv {

// Entries made compact, ready to append: built where the log is read.
class HistoryBatch {
 public:
  void add(const LogRecord& r);
  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }

 private:
  friend class HistoryModel;
  struct Row {
    qint64 timeMs;  // kNoTime without a readable time
    double kbps, mbps;
    qint32 line;
    quint32 pair : 29;  // index into the pairs (the batch's own, the model's once merged)
    // The speed is written as the window writes it ("%.1f", "%.3f" with a point): not kept, made
    // again from the number when shown.
    quint32 plainKbps : 1, plainMbps : 1;
    quint32 figures : 1;  // a JSON line's figures follow the texts
    quint64 text;         // where started, then the kbps and mbps texts that are not plain, then the figures, are
  };
  // The URLs a run used; the upload's too, so that an upload alone has its host.
  struct Pair {
    QString url1, url2, upload, host;
  };
  quint64 putTexts(const LogRecord& r, bool kbps, bool mbps);
  static void putFigures(QByteArray& block, const RunFigures& f, double kbps);

  std::vector<Row> rows_;
  std::vector<Pair> pairs_;
  std::vector<QByteArray> texts_;               // blocks; a row's texts never straddle two
  std::unordered_map<QString, quint32> index_;  // url1 '\n' url2 '\n' upload -> pair
  quint32 recent_ = 0;
};

class HistoryModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The figures' columns hold a JSON line's upload, latencies and warnings: the window shows them
  // only when some entry has figures, so that a log of its own entries keeps the table it had.
  enum Column {
    kStarted,
    kHost,
    kKbps,
    kMbps,
    kUploadKbps,
    kIdleMs,
    kLoadedDownMs,
    kLoadedUpMs,
    kWarnings,
    kUrl1,
    kUrl2,
    kColumnCount
  };
  static bool isFigureColumn(int column) { return column >= kUploadKbps && column <= kWarnings; }
  // The figure a column shows; kFigures for any other column.
  static RunFigures::Figure figureOfColumn(int column);
  static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  void clear();
  void append(HistoryBatch batch);
  // For the few callers that want them whole (tests, a small log): as a batch, appended.
  void setRecords(const std::vector<LogRecord>& records);
  void appendRecords(const std::vector<LogRecord>& records);

  // The entry as read, rebuilt from its row.
  LogRecord record(int row) const;
  const QString& host(int row) const { return pairs_[rows_[static_cast<size_t>(row)].pair].host; }
  // NaN for a run without a download (an upload alone).
  double mbps(int row) const { return rows_[static_cast<size_t>(row)].mbps; }
  double kbps(int row) const { return rows_[static_cast<size_t>(row)].kbps; }
  // The entry's time in ms since the epoch; nullopt without a readable time.
  std::optional<qint64> timeMs(int row) const;
  // The time as a sort key: entries without one sort as oldest.
  qint64 timeKey(int row) const { return rows_[static_cast<size_t>(row)].timeMs; }
  // Index of the row's URL pair; pairs are numbered in the order they were first met.
  quint32 pairOf(int row) const { return rows_[static_cast<size_t>(row)].pair; }
  const QString& url(quint32 pair, bool second) const { return second ? pairs_[pair].url2 : pairs_[pair].url1; }
  const QString& pairHost(quint32 pair) const { return pairs_[pair].host; }
  quint32 pairCount() const { return static_cast<quint32>(pairs_.size()); }
  // A JSON line's figure (RunFigures' units); NaN where the line had none, as for every entry of
  // the window's.
  double figure(int row, RunFigures::Figure which) const;
  // All of them at once, for a walk over many rows.
  std::array<double, RunFigures::kFigures> figures(int row) const;
  bool hasFigures(int row) const { return rows_[static_cast<size_t>(row)].figures; }
  // Whether any row has figures: what the chart and the exports offer follows it.
  bool anyFigures() const { return figureRows_ > 0; }
  // The texts as written: started, kbps, mbps.
  QString text(int row, int which) const;
  // The warnings' codes of a JSON line's run; empty for any other.
  QString warnings(int row) const;
  // When the entry was measured as the table shows it: from the time read, in the viewer's
  // language (the log's weekday names are those of whoever wrote each entry); the text as
  // written when it holds no readable time.
  QString shownTime(int row) const;

 private:
  // In blocks: a growing million never copies itself whole, nor holds two copies at once.
  std::deque<HistoryBatch::Row> rows_;
  std::vector<HistoryBatch::Pair> pairs_;
  QHash<QString, quint32> pairIndex_;  // url1 '\n' url2 '\n' upload -> pair
  std::vector<QByteArray> texts_;
  qint64 figureRows_ = 0;
  // Where a row's figures start in its block.
  const char* figuresAt(const HistoryBatch::Row& r) const;
};

}  // namespace qv
