#include "history/window/historywindow.h"

#include <QAction>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "history/historyexport.h"
#include "history/historysummary.h"
#include "history/window/historychart.h"
#include "history/window/historymodel.h"
#include "history/window/historyproxy.h"
#include "history/window/savedialog.h"
#include "measure/resultlog.h"
#include "platform/errors.h"
#include "platform/messages.h"
#include "platform/savefile.h"
#include "platform/tick.h"
#include "translations/translations.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

QString mbps(double v) { return QString::number(v, 'f', 3); }

// Read at once when a log is opened: a log of some ten thousand entries is shown whole with the
// window. The rest comes in blocks from the reading thread, each a short pause of the window.
constexpr qint64 kFirstBytes = 2 << 20;
// Then blocks of some ten thousand entries, 2 MB at least: a JSON line is thirty times a window's
// entry, and each block costs the window a pass of its own (rows inserted, the table painted).
constexpr qint64 kBlockBytes = 2 << 20;
constexpr qint64 kBlockEntries = 10000;
constexpr qint64 kMostBlockBytes = 64 << 20;
// How often a log being read shows what it has so far.
constexpr qint64 kRedrawMs = 700;

// Runs, fastest, median, slowest: one column each.
QStringList summaryCells(const SpeedSummary& s) {
  const QString runs = HistoryWindow::tr("%1 runs").arg(s.runs);
  if (s.runs == 0) return {runs, u"-"_s, u"-"_s, u"-"_s};
  return {runs, mbps(s.fastest), mbps(s.median), mbps(s.slowest)};
}

}  // namespace

// What one poll found, made ready for the model where it was read.
struct HistoryPoll {
  ResultLogFollower::Update update;
  HistoryBatch batch;

  static std::shared_ptr<HistoryPoll> of(ResultLogFollower& follower, qint64 maxBytes) {
    auto p = std::make_shared<HistoryPoll>();
    p->update = follower.poll(maxBytes);
    for (const LogRecord& r : p->update.chunk.records) p->batch.add(r);
    p->update.chunk.records = {};
    return p;
  }
};

HistoryWindow::HistoryWindow(const QString& path, QWidget* parent)
    : QMainWindow(parent),
      model(new HistoryModel(this)),
      proxy(new HistorySortProxy(model, this)),
      follower_(std::make_shared<ResultLogFollower>(QString())),
      readerContext_(new QObject) {
  readerContext_->moveToThread(&reader_);
  connect(&reader_, &QThread::finished, readerContext_, &QObject::deleteLater);
  reader_.start();
  fileMenu = menuBar()->addMenu(tr("&File"));
  openAction = fileMenu->addAction(tr("&Open..."));
  openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(openAction, &QAction::triggered, this, &HistoryWindow::chooseLog);
  fileMenu->addSeparator();
  exportCsv = fileMenu->addAction(tr("Export as &CSV..."));
  exportJson = fileMenu->addAction(tr("Export as &JSON..."));
  fileMenu->addSeparator();
  closeAction = fileMenu->addAction(tr("&Close"));
  connect(exportCsv, &QAction::triggered, this, [this] { exportAs(false); });
  connect(exportJson, &QAction::triggered, this, [this] { exportAs(true); });
  closeAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)});
  connect(closeAction, &QAction::triggered, this, &QWidget::close);

  chart = new HistoryChart(model);
  chart->setMinimumHeight(220);
  QToolBar* tools = addToolBar(tr("View"));
  tools->setMovable(false);
  tools->addWidget(new QLabel(tr(" Period: ")));
  range = new QComboBox;
  range->addItem(tr("7 days"), 7);
  range->addItem(tr("30 days"), 30);
  range->addItem(tr("All"), 0);
  range->setCurrentIndex(2);
  tools->addWidget(range);
  connect(range, &QComboBox::currentIndexChanged, this, [this] { chart->setRangeDays(range->currentData().toInt()); });
  table = new QTableView;
  table->setModel(proxy);
  table->setSortingEnabled(true);
  table->sortByColumn(HistoryModel::kStarted, Qt::DescendingOrder);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::SingleSelection);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setAlternatingRowColors(true);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font()).height() + 6);
  table->horizontalHeader()->setStretchLastSection(true);
  showFigureColumns();
  summary = new QWidget;
  summaryGrid = new QGridLayout(summary);
  summaryGrid->setContentsMargins(0, 2, 0, 4);
  summaryGrid->setHorizontalSpacing(14);
  summaryGrid->setVerticalSpacing(1);

  auto* lower = new QWidget;
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(4, 2, 4, 0);
  lowerLayout->addWidget(summary);
  lowerLayout->addWidget(table, 1);
  // The chart takes most of what the window gains; the table the rest.
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(chart, 3);
  layout->addWidget(lower, 2);
  setCentralWidget(central);

  status = new QLabel;
  // A long status must not widen the window.
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusBar()->addWidget(status, 1);

  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HistoryWindow::onRowSelected);
  connect(chart, &HistoryChart::rowClicked, this, &HistoryWindow::onPointClicked);
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &HistoryWindow::pollLog);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &HistoryWindow::pollLog);
  resize(900, 680);
  if (!path.isEmpty()) {
    openLog(path);
    return;
  }
  const QString found = findResultLog();
  if (found.isEmpty()) {
    for (const QString& place : defaultResultLogCandidates()) lookedIn_ << QFileInfo(place).absoluteFilePath();
  }
  openLog(QFileInfo(found.isEmpty() ? lookedIn_.first() : found).absoluteFilePath());
}

void HistoryWindow::openLog(const QString& path) {
  // The whole path: logs of several folders look alike by their name.
  setWindowTitle(tr("Quorvel history - %1").arg(QFileInfo(path).absoluteFilePath()));
  follower_ = std::make_shared<ResultLogFollower>(path);
  ++generation_;
  polling_ = pollAgain_ = more_ = false;
  for (const QStringList& watched : {watcher_.files(), watcher_.directories()})
    if (!watched.isEmpty()) watcher_.removePaths(watched);
  // The folder tells when the file appears or is replaced by a rename.
  watcher_.addPath(QFileInfo(path).absolutePath());
  damage_ = {};
  pendingBytes_ = 0;
  summarizer_.clear();
  uploadSummarizer_.clear();
  model->clear();
  showFigureColumns();
  chart->rebuild();
  chartBehind_ = false;
  lastDrawn_.invalidate();
  summarized_ = -1;
  watchPlaces();
  watchFile();
  applyPoll(generation_, *HistoryPoll::of(*follower_, kFirstBytes));
}

void HistoryWindow::chooseLog() {
  const QString path = chooseOpenFile(this, tr("Open a result log"), QFileInfo(follower_->path()).absoluteFilePath(),
                                      tr("Result logs (*.txt);;All files (*)"));
  if (path.isEmpty()) return;
  lookedIn_.clear();
  openLog(path);
}

HistoryWindow::~HistoryWindow() {
  // A poll under way ends first; what it queued here goes with the window.
  reader_.quit();
  reader_.wait();
}

void HistoryWindow::watchFile() {
  const QString path = follower_->path();
  if (QFileInfo::exists(path) && !watcher_.files().contains(path)) watcher_.addPath(path);
}

void HistoryWindow::pollLog() {
  if (!lookedIn_.isEmpty()) {
    // Started without a file, and none was there: the first place to get a log is followed.
    const auto found =
        std::find_if(lookedIn_.cbegin(), lookedIn_.cend(), [](const QString& p) { return QFileInfo(p).isFile(); });
    if (found != lookedIn_.cend()) {
      const QString place = *found;
      lookedIn_.clear();
      if (place != follower_->path()) {
        openLog(place);
        return;
      }
    } else {
      watchPlaces();
    }
  }
  watchFile();
  requestPoll();
}

void HistoryWindow::watchPlaces() {
  for (const QString& place : std::as_const(lookedIn_)) {
    const QString folder = QFileInfo(place).absolutePath();
    if (QFileInfo(folder).isDir() && !watcher_.directories().contains(folder)) watcher_.addPath(folder);
  }
}

void HistoryWindow::requestPoll() {
  if (polling_) {
    pollAgain_ = true;
    return;
  }
  polling_ = true;
  const qint64 entries = model->rowCount() + damage_.total();
  const qint64 bytes =
      entries > 0 ? std::clamp(readBytes_ / entries * kBlockEntries, kBlockBytes, kMostBlockBytes) : kBlockBytes;
  QMetaObject::invokeMethod(readerContext_, [this, follower = follower_, generation = generation_, bytes] {
    std::shared_ptr<HistoryPoll> polled = HistoryPoll::of(*follower, bytes);
    QMetaObject::invokeMethod(this, [this, polled, generation] { applyPoll(generation, *polled); });
  });
}

void HistoryWindow::applyPoll(int generation, HistoryPoll& polled) {
  if (generation != generation_) return;  // of a log no longer shown
  polling_ = false;
  ResultLogFollower::Update& u = polled.update;
  // The next block is read while this one is shown.
  if (u.more && u.error.isEmpty()) requestPoll();
  fileError_ = u.error;
  notRegular_ = u.notRegular;
  missing_ = u.missing;
  more_ = u.more;
  readBytes_ = u.offset;
  fileSize_ = u.size;
  const int selected = selectedRow();
  if (u.restarted) {
    chartBehind_ = false;
    damage_ = {};
    pendingBytes_ = 0;
    summarizer_.clear();
    uploadSummarizer_.clear();
    model->clear();
    showFigureColumns();
    chart->rebuild();
    // The watch is on the file it was set on, which is no longer the log.
    if (watcher_.files().contains(follower_->path())) watcher_.removePath(follower_->path());
    watchFile();
  }
  if (!u.error.isEmpty()) {
    updateSummary();
    updateStatus();
    return;
  }
  pendingBytes_ = u.pendingBytes;
  pendingLine_ = u.pendingLine;
  damage_.add(u.damage);
  // While a large log is read, the chart and the summary are made again now and then, not for
  // every block: each costs a walk over all entries, and one that took long waits the longer.
  const bool now = !more_ || !lastDrawn_.isValid() || lastDrawn_.hasExpired(redrawMs_);
  QElapsedTimer drawing;
  drawing.start();
  if (!polled.batch.empty()) {
    const int first = model->rowCount();
    const bool wasEmpty = first == 0;
    model->append(std::move(polled.batch));
    for (int row = first; row < model->rowCount(); ++row) {
      summarizer_.add(model->host(row), model->mbps(row), model->timeMs(row));
      uploadSummarizer_.add(model->host(row), model->figure(row, RunFigures::UpMbps), model->timeMs(row));
    }
    chart->addRows(first, now && !chartBehind_);
    if (now && std::exchange(chartBehind_, false)) chart->redraw();
    chartBehind_ = chartBehind_ || !now;
    if (now) lastDrawn_.start();
    if (!u.restarted && now) chart->highlightRow(selected);
    if (wasEmpty) fitColumns();
    showFigureColumns();
  } else if (now && std::exchange(chartBehind_, false)) {
    chart->redraw();
  }
  // Other files in the folder change too: the summary only when the entries did.
  if (u.restarted || (now && model->rowCount() != summarized_)) updateSummary();
  if (now) redrawMs_ = std::max(kRedrawMs, 4 * drawing.elapsed());
  updateStatus();
  if (!polling_ && std::exchange(pollAgain_, false)) requestPoll();
}

void HistoryWindow::showFigureColumns() {
  // The figures' columns come with the first entry that has figures, as the CSV's do.
  const bool shown = model->anyFigures();
  if (shown == !table->isColumnHidden(HistoryModel::kUploadKbps)) return;
  for (int c = 0; c < HistoryModel::kColumnCount; ++c) {
    if (HistoryModel::isFigureColumn(c)) table->setColumnHidden(c, !shown);
  }
  if (shown) fitColumns();
}

void HistoryWindow::fitColumns() {
  // The header's own fit measures every row; a log's lines look alike, so its first and last
  // rows tell the widths, and 100,000 rows cost no more than a few.
  constexpr int kSample = 200;
  const QFontMetrics metrics(table->font());
  const QFontMetrics headerMetrics(table->horizontalHeader()->font());
  const int rows = model->rowCount();
  const int margin = 2 * table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 12;
  for (int c = 0; c < HistoryModel::kColumnCount - 1; ++c) {
    int width = headerMetrics.horizontalAdvance(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + 24;
    auto measure = [&](int row) {
      width = std::max(width, metrics.horizontalAdvance(model->index(row, c).data().toString()) + margin);
    };
    for (int row = 0; row < std::min(rows, kSample); ++row) measure(row);
    for (int row = std::max(kSample, rows - kSample); row < rows; ++row) measure(row);
    table->setColumnWidth(c, width);
  }
}

void HistoryWindow::updateStatus() {
  QString text;
  QString details;
  if (notRegular_) {
    text = tr("%1 is not a plain file: only a log file is read and followed")
               .arg(QFileInfo(follower_->path()).absoluteFilePath());
  } else if (!fileError_.isEmpty()) {
    text = userText(fileError_);
  } else if (missing_) {
    const QString places =
        lookedIn_.isEmpty() ? QFileInfo(follower_->path()).absoluteFilePath() : lookedIn_.join(tr(", "));
    text = tr("%1 does not exist yet").arg(places);
  } else {
    text = tr("%1 entries").arg(model->rowCount());
    if (more_ && fileSize_ > 0)
      text += tr("  reading the log: %1 %").arg(static_cast<int>(100 * readBytes_ / fileSize_));
    if (damagedCount() > 0) text += tr("  %1 damaged entries skipped").arg(damagedCount());
    // Each kind once, however often it occurs.
    QStringList kinds, counts;
    for (const DamageTally::Kind& k : damage_.kinds) {
      const QString reason = userText(k.reason);
      counts << tr("%1 x%2").arg(reason).arg(k.count);
      kinds << (k.count == 1
                    ? tr("%1 (line %2)").arg(reason).arg(k.firstLine)
                    : tr("%1: %2 times, lines %3 to %4").arg(reason).arg(k.count).arg(k.firstLine).arg(k.lastLine));
    }
    if (pendingBytes_ > 0) {
      kinds << tr("an unfinished entry at the end (line %1)").arg(pendingLine_);
      counts << tr("unfinished at the end x1");
    }
    if (!counts.isEmpty()) text += tr(" (%1)").arg(counts.join(tr(", ")));
    details = kinds.join(u'\n');
  }
  status->setText(text);
  status->setToolTip(details);
}

void HistoryWindow::updateSummary() {
  while (QLayoutItem* item = summaryGrid->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  auto put = [&](int row, int column, const QString& text) {
    auto* cell = new QLabel(text);
    cell->setTextFormat(Qt::PlainText);
    cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (column > 0) cell->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    summaryGrid->addWidget(cell, row, column);
  };
  const QDateTime now = currentDateTime();
  const std::vector<HostSummary> downloads = summarizer_.summarize(now);
  const std::vector<HostSummary> uploads = uploadSummarizer_.summarize(now);
  // Each host's upload under its download; a host measured only upward after those with both.
  std::vector<std::pair<const HostSummary*, bool>> hosts;
  const auto find = [](const std::vector<HostSummary>& in, const QString& host) {
    return std::find_if(in.begin(), in.end(), [&](const HostSummary& h) { return h.host == host; });
  };
  for (const HostSummary& d : downloads) {
    hosts.emplace_back(&d, false);
    if (const auto up = find(uploads, d.host); up != uploads.end()) hosts.emplace_back(&*up, true);
  }
  for (const HostSummary& u : uploads) {
    if (find(downloads, u.host) == downloads.end()) hosts.emplace_back(&u, true);
  }
  if (hosts.empty()) {
    put(0, 0, tr("No entries"));
  } else {
    const QStringList header{tr("Host"),    tr("All time"),       tr("Fastest"),
                             tr("Median"),  tr("Slowest (Mbps)"), tr("Last 30 days"),
                             tr("Fastest"), tr("Median"),         tr("Slowest (Mbps)")};
    for (int c = 0; c < header.size(); ++c) put(0, c, header[c]);
    int row = 1;
    for (const auto& [h, upload] : hosts) {
      const QString host = h->host.isEmpty() ? tr("(no host)") : h->host;
      const QStringList cells =
          QStringList{upload ? tr("%1 (upload)").arg(host) : host} + summaryCells(h->all) + summaryCells(h->recent);
      for (int c = 0; c < cells.size(); ++c) put(row, c, cells[c]);
      ++row;
    }
  }
  // The columns keep to the left; the last one takes the rest of the width.
  summaryGrid->setColumnStretch(kSummaryColumns, 1);
  summarized_ = model->rowCount();
}

QStringList HistoryWindow::summaryRows() const {
  QStringList rows;
  for (int r = 0; r < summaryGrid->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < kSummaryColumns; ++c) {
      if (QLayoutItem* item = summaryGrid->itemAtPosition(r, c)) cells << static_cast<QLabel*>(item->widget())->text();
    }
    if (!cells.isEmpty()) rows << cells.join(u" | "_s);
  }
  return rows;
}

int HistoryWindow::selectedRow() const {
  const QModelIndexList rows = table->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : proxy->mapToSource(rows.first()).row();
}

void HistoryWindow::onRowSelected() { chart->highlightRow(selectedRow()); }

void HistoryWindow::onPointClicked(int row) {
  const QModelIndex at = proxy->mapFromSource(model->index(row, 0));
  table->selectRow(at.row());
  table->scrollTo(at);
}

void HistoryWindow::exportAs(bool json) {
  const QString base = QFileInfo(follower_->path()).completeBaseName();
  const QString path =
      chooseSaveFile(this, json ? tr("Export as JSON") : tr("Export as CSV"), base + (json ? u".json"_s : u".csv"_s),
                     json ? u"JSON (*.json)"_s : u"CSV (*.csv)"_s);
  if (path.isEmpty()) return;
  // What the table shows, in its order.
  std::vector<LogRecord> shown;
  shown.reserve(static_cast<size_t>(proxy->rowCount()));
  for (int i = 0; i < proxy->rowCount(); ++i)
    shown.push_back(model->record(proxy->mapToSource(proxy->index(i, 0)).row()));
  const QByteArray bytes = json ? historyJson(shown) : historyCsv(shown);
  try {
    saveFile(path, bytes);
  } catch (const PlatformError& e) {
    showError(userText(e.text()));
    return;
  }
  statusBar()->showMessage(tr("%1 entries exported to %2").arg(shown.size()).arg(path), 5000);
}

}  // namespace qv
