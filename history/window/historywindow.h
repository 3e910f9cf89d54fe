#pragma once
// quorvel-history's window: the result log as a chart over a sortable table, with a summary per
// host. It follows the file: what the main window appends shows up without reading the log again.
//
//   file watcher -> pollLog() -> ResultLogFollower::poll() on the reading thread (only the new
//     bytes, a few MB at a time, made into a compact HistoryBatch there) -> applyPoll() here
//     -> HistoryModel::append (table, newest first through the sort proxy)
//     -> HistoryChart::addRows (new points of the hosts concerned), HostSummarizer (figures merged
//     per host, not recomputed over every entry), status bar.
//   A large log is read a block at a time with its progress in the status bar, the window usable
//   all along; the first block is read at once, so a small log is shown whole when the window is.
//   A replaced or truncated file resets everything and is read from the start; the file watch is
//   set again then, since it stays on the file it was set on (the old one after a rename over it
//   or a symlink pointed elsewhere).
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QThread>

#include <memory>

#include "history/historysummary.h"
#include "history/logfollower.h"

class QAction;
class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;

class QTableView;

namespace qv {

class HistoryChart;
class HistoryModel;
class HistorySortProxy;
struct HistoryPoll;

class HistoryWindow : public QMainWindow {
  Q_OBJECT
 public:
  // path empty: the log where the main window keeps it when started from the working directory.
  explicit HistoryWindow(const QString& path, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  HistoryModel* model;
  HistorySortProxy* proxy;
  HistoryChart* chart;
  QTableView* table;
  QWidget* summary;  // a grid: host, then runs, fastest, median, slowest for all and the last 30 days
  QGridLayout* summaryGrid;
  QLabel* status;  // entry and damage counts, in the status bar
  QMenu* fileMenu;
  QAction* openAction;
  QComboBox* range;  // the time shown: 7 days, 30 days, all
  QAction* exportCsv;
  QAction* exportJson;
  QAction* closeAction;

  // The summary's rows as shown, cells joined by " | ", the header first.
  QStringList summaryRows() const;
  int damagedCount() const { return static_cast<int>(damage_.total()) + (pendingBytes_ > 0 ? 1 : 0); }
  // The damage skipped, by kind: what the status bar tells.
  const DamageTally& damage() const { return damage_; }
  // Model row of the selected table row; -1 when none.
  int selectedRow() const;
  // The log is being read still (a large one, block by block).
  bool loading() const { return polling_ || more_; }

 private:
  // Shows another log from its start and follows it instead.
  void openLog(const QString& path);
  void chooseLog();
  void pollLog();
  void requestPoll();
  void applyPoll(int generation, HistoryPoll& polled);
  void watchFile();
  void watchPlaces();
  void updateStatus();
  void fitColumns();
  void showFigureColumns();
  void updateSummary();
  void onRowSelected();
  void onPointClicked(int row);
  void exportAs(bool json);

  std::shared_ptr<ResultLogFollower> follower_;
  QThread reader_;
  QObject* readerContext_;  // lives in reader_: what is queued to it runs there
  int generation_ = 0;      // counts the logs opened: a poll of an earlier one is dropped
  bool polling_ = false;    // a poll is under way on the reading thread
  bool pollAgain_ = false;  // and the file changed meanwhile
  bool more_ = false;       // the last poll left bytes to read
  qint64 readBytes_ = 0, fileSize_ = 0;
  QElapsedTimer lastDrawn_;   // since the chart was last drawn while a log is read
  qint64 redrawMs_ = 0;       // how long the chart waits since then: four times its last drawing, 700 ms at least
  bool chartBehind_ = false;  // entries taken in since, not drawn yet
  HostSummarizer summarizer_;
  HostSummarizer uploadSummarizer_;  // the upload estimates, a row of their own per host
  QFileSystemWatcher watcher_;
  DamageTally damage_;
  qint64 pendingBytes_ = 0;
  int pendingLine_ = 0;
  Text fileError_;
  bool notRegular_ = false;
  bool missing_ = false;
  // Started without a file while none of the default places holds a log: those places (absolute),
  // all watched, the first to get a log followed.
  QStringList lookedIn_;
  int summarized_ = -1;  // rows the summary was made from
  static constexpr int kSummaryColumns = 9;
};

}  // namespace qv
