#pragma once
// The estimate over time, one line per host, drawn from the history model's rows, with a rolling
// median beside it. Entries read from JSON lines add, per host, the download's interval as a band,
// the upload's estimate with its band, and the idle and loaded latencies on an axis of their own
// (ms, on the right, shown once any entry has one); a run without a download (an upload alone) adds
// its figures only, and is found, ringed and hovered at its upload's point. A dense line is drawn
// from an aggregate per pixel column of the plot: its lowest and highest entry (a band, as a line
// that runs down and up each column) and the median of the column; it is made again from the
// entries when the range, the plot's size or the entries change, so a million entries draw as a few
// thousand points. Hovering a point shows its entry, clicking it selects it; a selected entry is
// ringed. Points are found by their distance on screen, not by the series' own hover: a line of one
// point has no shape to hover.
#include <QtCharts/QChartView>

#include <array>
#include <map>
#include <optional>
#include <vector>

#include "history/historylog.h"

class QAreaSeries;
class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace qv {

class HistoryModel;

class HistoryChart : public QChartView {
  Q_OBJECT
 public:
  explicit HistoryChart(const HistoryModel* model, QWidget* parent = nullptr);

  // All rows again (after a reset), or only the rows from first on (after an append). With draw
  // false the rows are taken in but drawn only by the next redraw() (a log still being read).
  void rebuild();
  void addRows(int first, bool draw = true);
  void redraw();

  // Shows only the last `days` days up to the newest entry; 0 shows all.
  void setRangeDays(int days);
  int rangeDays() const { return rangeDays_; }

  // Rings the point of a model row; -1, or a row without a time, rings nothing.
  void highlightRow(int row);

  // For tests and the window: the series of a host, the row of a point, where a row is drawn.
  QLineSeries* seriesOf(const QString& host) const;
  QLineSeries* medianOf(const QString& host) const;
  enum class Figure { Upload, IdleLatency, LoadedDownLatency, LoadedUpLatency };
  // The series of a host's figure, and its interval bands; none while no entry of the host has it.
  QLineSeries* figureOf(const QString& host, Figure which) const;
  QAreaSeries* bandOf(const QString& host, bool upload) const;
  QValueAxis* latencyAxis() const { return latencyAxis_; }
  static constexpr int kMedianRuns = 9;
  QScatterSeries* highlight() const { return highlight_; }
  // The row whose point lies nearest to a viewport position, within a few pixels; -1 if none.
  int rowNear(QPoint viewportPos) const;
  // Position of a row's point in viewport coordinates; nullopt when it is not drawn.
  std::optional<QPoint> viewportPosition(int row) const;
  QDateTimeAxis* timeAxis() const { return timeAxis_; }
  QValueAxis* speedAxis() const { return speedAxis_; }

  // The entry's text as the hover tool tip shows it.
  QString pointText(int row) const;

 Q_SIGNALS:
  void rowClicked(int row);

 private:
  // A line's entries in time order, and beside them the median of the entries up to each
  // (kMedianRuns of them): one run's dip does not move it, a lasting change does. A dense line
  // shows the median of each pixel column instead.
  struct HostLine {
    QLineSeries* dots = nullptr;
    QLineSeries* median = nullptr;
    // Made when an entry of the host first has the figure: a log of the window's draws as it did.
    std::map<Figure, QLineSeries*> figures;
    std::array<QAreaSeries*, 2> bands{};  // download, upload
    std::vector<int> rows;                // model row of each point, in time order; the model holds time and Mbps
    qsizetype size() const { return static_cast<qsizetype>(rows.size()); }
  };
  QPointF pointAt(const HostLine& line, qsizetype i) const;
  // Index of the first point at or after x.
  qsizetype firstFrom(const HostLine& line, qreal x) const;

  HostLine& lineFor(const QString& host);
  void addFigureSeries(HostLine& line, const std::array<double, RunFigures::kFigures>& figures);
  void addOnTop(QAbstractSeries* series, QAbstractAxis* valueAxis);
  // Columns of a line's points, [first, second): one per entry, or one per pixel column when dense.
  std::vector<std::pair<qsizetype, qsizetype>> columnsOf(const HostLine& line) const;
  void drawFigures(HostLine& line, const std::vector<std::pair<qsizetype, qsizetype>>& columns);
  void refill(HostLine& line);
  void draw(HostLine& line);
  void drawAll();
  // The line and index of a row's point; no line when the row has no time.
  std::pair<const HostLine*, int> pointOf(int row) const;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void fitAxes();
  void extendBounds(qreal x, qreal y);

  const HistoryModel* model_;
  QDateTimeAxis* timeAxis_;
  QValueAxis* speedAxis_;
  QValueAxis* latencyAxis_;
  QScatterSeries* highlight_;
  std::map<QString, HostLine> lines_;
  int drawnRows_ = 0;  // model rows added to the lines
  int highlighted_ = -1;
  int rangeDays_ = 0;
  // Bounds of every point drawn, kept as points come: the axes fit them without a walk over all.
  qreal minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
  qreal maxLatency_ = 0;
};

}  // namespace qv
