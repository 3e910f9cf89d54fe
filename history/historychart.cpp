/*
 * Draws each host's speed entries over time as a pale line, with a strong running-median line in
 * the same colour and one ring series that marks the selected row. Rows come from the model.
 * addRows hands a host's line only its new points while they arrive in time order, and refills the
 * whole line otherwise. Lines past kMostDrawn points are thinned into time slots that keep each
 * slot's low and high. pointOfRow_ maps each model row to its line and point index, which is what
 * highlighting, tooltips and clicks use. The bounds gathered from the rows feed fitAxes, which
 * rangeDays_ may narrow.
 */
#include "history/historychart.h"

#include <QMouseEvent>
#include <QToolTip>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "gui/designer.h"
#include "history/historymodel.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Markers cost a drawn ellipse each; past this many a line shows the trend better anyway.
constexpr qsizetype kMostMarkers = 1000;
// Past this many entries a line is drawn by slots, about this many over the time drawn: a few
// per pixel of a wide window, and a followed entry redraws a short line instead of a long one.
constexpr qsizetype kMostDrawn = 4000;
constexpr qreal kSlots = 1000;
// Milliseconds in a day, in the same units as the epoch milliseconds on the time axis.
constexpr qreal kDay = 24.0 * 3600 * 1000;

}  // namespace

// The chart and axes are handed to the view, and the ring is parented to it; the closing rebuild
// fills every line from the model and fits the axes.
HistoryChart::HistoryChart(const HistoryModel* model, QWidget* parent)
    : QChartView(new QChart, parent),
      model_(model),
      timeAxis_(new QDateTimeAxis),
      speedAxis_(new QValueAxis),
      highlight_(new QScatterSeries(this)) {
  QChart* c = chart();
  const QFont font = designFont();
  c->setTitle(tr("Estimated speed over time"));
  c->setTitleFont(font);
  c->legend()->setFont(font);
  c->legend()->setAlignment(Qt::AlignBottom);
  timeAxis_->setTitleText(tr("Measured at"));
  speedAxis_->setTitleText(tr("Estimated speed (Mbps)"));
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(speedAxis_)}) {
    axis->setTitleFont(font);
    axis->setLabelsFont(font);
  }
  timeAxis_->setTickCount(7);
  speedAxis_->setLabelFormat(u"%.1f"_s);
  c->addAxis(timeAxis_, Qt::AlignBottom);
  c->addAxis(speedAxis_, Qt::AlignLeft);

  highlight_->setName(tr("Selected"));
  highlight_->setMarkerSize(16);
  // A transparent fill inside a 3 px crimson ring leaves the selected entry's own marker visible
  // under it.
  highlight_->setColor(Qt::transparent);
  highlight_->setBorderColor(QColor(220, 20, 60));
  QPen ring(QColor(220, 20, 60));
  ring.setWidth(3);
  highlight_->setPen(ring);
  setRenderHint(QPainter::Antialiasing);
  rebuild();
}

// try_emplace creates an entry only for a host not seen before; an existing host comes back with
// its series already on the chart.
HistoryChart::HostLine& HistoryChart::lineFor(const QString& host) {
  auto [it, added] = lines_.try_emplace(host);
  HostLine& line = it->second;
  if (!added) return line;
  line.dots.series = new QLineSeries(this);
  line.dots.series->setName(host.isEmpty() ? tr("(no host)") : host);
  line.median.series = new QLineSeries(this);
  line.median.series->setName(tr("median of %1").arg(line.dots.series->name()));
  QChart* c = chart();
  // The ring stays on top of every line: it is added again after each new one.
  if (highlight_->chart()) c->removeSeries(highlight_);
  for (QLineSeries* s : {line.dots.series, line.median.series}) {
    c->addSeries(s);
    s->attachAxis(timeAxis_);
    s->attachAxis(speedAxis_);
  }
  // The entries pale, their median strong in the same colour: the trend reads first.
  const QColor color = line.dots.series->color();
  // An alpha of 120 out of 255 makes the entries pale.
  QPen thin(QColor(color.red(), color.green(), color.blue(), 120));
  thin.setWidthF(1);
  line.dots.series->setPen(thin);
  QPen strong(color.darker(125));
  strong.setWidthF(2.5);
  line.median.series->setPen(strong);
  // Only the entries' series keeps a legend marker, so the legend shows one item per host; the
  // median's and the ring's markers are hidden.
  for (QLegendMarker* m : c->legend()->markers(line.median.series)) m->setVisible(false);
  c->addSeries(highlight_);
  highlight_->attachAxis(timeAxis_);
  highlight_->attachAxis(speedAxis_);
  for (QLegendMarker* m : c->legend()->markers(highlight_)) m->setVisible(false);
  for (QLegendMarker* m : c->legend()->markers(line.dots.series)) m->setFont(designFont());
  return line;
}

void HistoryChart::refill(HostLine& line) {
  // Only rows with a time are ever added to a line, so timeMs is dereferenced unchecked;
  // stable_sort keeps entries of equal time in model order.
  std::stable_sort(line.rows.begin(), line.rows.end(),
                   [&](int a, int b) { return *model_->timeMs(a) < *model_->timeMs(b); });
  line.dots.points.clear();
  line.dots.points.reserve(static_cast<qsizetype>(line.rows.size()));
  for (size_t i = 0; i < line.rows.size(); ++i) {
    const int row = line.rows[i];
    line.dots.points.append(QPointF(static_cast<qreal>(*model_->timeMs(row)), model_->mbps(row)));
    // Sorting can move a row's point, so every row of the line gets its index again.
    pointOfRow_[static_cast<size_t>(row)] = {&line, static_cast<int>(i)};
  }
  line.median.points.clear();
  appendMedians(line, 0);
  line.dots.series->setPointsVisible(line.dots.points.size() <= kMostMarkers);
  line.dots.series->setMarkerSize(3.5);  // drawn as the radius
  // Slots as wide as the shown span asks: a week of a long log keeps its detail.
  qreal span = maxX_ - minX_;
  if (rangeDays_ > 0) span = std::min(span, rangeDays_ * kDay);
  // A slot of 0 draws every point. For example, 5000 points over 2 days with no range limit give
  // 172,800,000 / 1000 = 172,800 ms slots.
  const qreal slot = line.dots.points.size() > kMostDrawn ? std::max<qreal>(1, span / kSlots) : 0;
  for (Trace* t : {&line.dots, &line.median}) {
    t->slot = slot;
    // One replace, not an append per point: each append would redraw.
    if (slot == 0) {
      t->series->replace(t->points);
    } else {
      // Cleared first, so that drawAppended starts from an empty series and a fresh first slot.
      t->series->clear();
      drawAppended(*t, 0);
    }
  }
}

void HistoryChart::appendMedians(HostLine& line, qsizetype from) {
  const QList<QPointF>& p = line.dots.points;
  // Each median is taken over at most the last kMedianRuns entries, fewer at the start. For
  // example, the four values 9, 1, 5, 3 sort to 1, 3, 5, 9 and give (3 + 5) / 2 = 4. It expects
  // median.points to hold exactly `from` points on entry.
  std::array<double, kMedianRuns> window{};
  for (qsizetype i = from; i < p.size(); ++i) {
    const qsizetype first = std::max<qsizetype>(0, i - kMedianRuns + 1);
    const auto n = static_cast<size_t>(i - first + 1);
    for (size_t k = 0; k < n; ++k) window[k] = p[first + static_cast<qsizetype>(k)].y();
    std::sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(n));
    const double m = n % 2 ? window[n / 2] : (window[n / 2 - 1] + window[n / 2]) / 2;
    line.median.points.append(QPointF(p[i].x(), m));
  }
}

// Hands the series the points from `from` on, time-ordered after the drawn ones. In one replace:
// the series redraws its whole line for every point appended or replaced on its own.
void HistoryChart::drawAppended(Trace& trace, qsizetype from) {
  // The new points go after the ones already drawn, so they must not be older than them.
  QList<QPointF> drawn = trace.series->points();
  if (trace.slot == 0) {
    drawn.append(trace.points.sliced(from));
    trace.series->replace(drawn);
    return;
  }
  for (qsizetype i = from; i < trace.points.size(); ++i) {
    const QPointF& p = trace.points[i];
    const auto slot = static_cast<qint64>(std::floor(p.x() / trace.slot));
    // Within the same slot, the last two drawn points stand for that slot's low and high. The size
    // check makes the first point after a clear start a new pair even if lastSlot matches a stale
    // value.
    if (drawn.size() >= 2 && slot == trace.lastSlot) {
      if (p.y() < trace.low.y()) trace.low = p;
      if (p.y() >= trace.high.y()) trace.high = p;
    } else {
      trace.lastSlot = slot;
      trace.low = trace.high = p;
      drawn.append({p, p});
    }
    // Low and high are written in time order so the line never steps back. For example, with 1000
    // ms slots, (100,5), then (400,2), then (700,8) end as (400,2) and (700,8), and (100,5) is
    // dropped.
    const auto [a, b] =
        trace.low.x() <= trace.high.x() ? std::pair(trace.low, trace.high) : std::pair(trace.high, trace.low);
    drawn[drawn.size() - 2] = a;
    drawn.back() = b;
  }
  trace.series->replace(drawn);
}

// The ring series is owned by the view and stays on the chart; the bounds are reset inverted so
// that fitAxes sees nothing drawn until a row extends them.
void HistoryChart::rebuild() {
  for (auto& [host, line] : lines_) {
    for (QLineSeries* s : {line.dots.series, line.median.series}) {
      chart()->removeSeries(s);
      delete s;
    }
  }
  lines_.clear();
  pointOfRow_.clear();
  highlighted_ = -1;
  highlight_->clear();
  minX_ = std::numeric_limits<qreal>::max();
  maxX_ = std::numeric_limits<qreal>::lowest();
  minY_ = maxY_ = 0;
  addRows(0);
}

void HistoryChart::addRows(int first) {
  const auto rows = static_cast<size_t>(model_->rowCount());
  // Earlier entries are kept. New rows start with no line, and rows without a time stay that way.
  pointOfRow_.resize(rows, {nullptr, -1});
  // Per line, the index of its first new point: a log grows in time order, so the new points go
  // after the old ones and only they are handed to the series. One out of order refills its line.
  std::vector<std::pair<HostLine*, size_t>> touched;
  std::vector<HostLine*> unordered;
  for (int row = first; row < static_cast<int>(rows); ++row) {
    const auto t = model_->timeMs(row);
    if (!t) continue;
    HostLine& line = lineFor(model_->host(row));
    // Each line's row count before this call is the index where its new points begin.
    if (std::find_if(touched.begin(), touched.end(), [&](const auto& p) { return p.first == &line; }) == touched.end())
      touched.emplace_back(&line, line.rows.size());
    if (!line.rows.empty() && *t < *model_->timeMs(line.rows.back()) &&
        std::find(unordered.begin(), unordered.end(), &line) == unordered.end())
      unordered.push_back(&line);
    line.rows.push_back(row);
    extendBounds(static_cast<qreal>(*t), model_->mbps(row));
  }
  for (auto [line, from] : touched) {
    // A line is refilled when it is new, when it got an earlier entry, or when it has just grown
    // past kMostDrawn while still drawn point by point, so that it switches to slots.
    if (from == 0 || std::find(unordered.begin(), unordered.end(), line) != unordered.end() ||
        (line->dots.slot == 0 && static_cast<qsizetype>(line->rows.size()) > kMostDrawn)) {
      refill(*line);
      continue;
    }
    // Rows were pushed in order, so index i in rows is index i in dots.points.
    for (size_t i = from; i < line->rows.size(); ++i) {
      const int row = line->rows[i];
      line->dots.points.append(QPointF(static_cast<qreal>(*model_->timeMs(row)), model_->mbps(row)));
      pointOfRow_[static_cast<size_t>(row)] = {line, static_cast<int>(i)};
    }
    appendMedians(*line, static_cast<qsizetype>(from));
    line->dots.series->setPointsVisible(line->dots.points.size() <= kMostMarkers);
    drawAppended(line->dots, static_cast<qsizetype>(from));
    drawAppended(line->median, static_cast<qsizetype>(from));
  }
  // A new axis range redraws every line: an entry inside the shown range leaves it as it is.
  const qreal shownMinX = static_cast<qreal>(timeAxis_->min().toMSecsSinceEpoch());
  const qreal shownMaxX = static_cast<qreal>(timeAxis_->max().toMSecsSinceEpoch());
  // A limited range leaves older entries out on purpose.
  if (first == 0 || (rangeDays_ == 0 && minX_ < shownMinX) || maxX_ > shownMaxX || minY_ < speedAxis_->min() ||
      maxY_ > speedAxis_->max())
    fitAxes();
  // A refill may have moved the selected row's point, so the ring is placed again.
  highlightRow(highlighted_);
}

void HistoryChart::extendBounds(qreal x, qreal y) {
  minX_ = std::min(minX_, x);
  maxX_ = std::max(maxX_, x);
  minY_ = std::min(minY_, y);
  maxY_ = std::max(maxY_, y);
}

void HistoryChart::fitAxes() {
  qreal minX = minX_, maxX = maxX_;
  const qreal minY = minY_, maxY = maxY_;
  // Only while the bounds still hold the values rebuild reset them to.
  if (minX > maxX) {  // nothing drawn yet: the last week
    maxX = static_cast<qreal>(QDateTime::currentMSecsSinceEpoch());
    minX = maxX - 7 * kDay;
  }
  if (rangeDays_ > 0) minX = std::max(minX, maxX - rangeDays_ * kDay);
  // A 3% pad on each side, at least one hour: a 10-day span gets 0.3 days, or 7.2 hours.
  const qreal pad = std::max((maxX - minX) * 0.03, kDay / 24);
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(minX - pad)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(maxX + pad)));
  timeAxis_->setFormat(maxX - minX > 2 * kDay ? u"yyyy/MM/dd"_s : u"MM/dd hh:mm"_s);
  // From the lowest estimate to 10% above the highest; 1.0 keeps the range from being empty when
  // nothing is drawn and both bounds are 0.
  speedAxis_->setRange(minY, maxY > 0 ? maxY * 1.1 : 1.0);
  speedAxis_->applyNiceNumbers();
}

void HistoryChart::setRangeDays(int days) {
  if (days == rangeDays_) return;
  rangeDays_ = days;
  for (auto& [host, line] : lines_) {
    // Only slotted lines depend on the span through their slot width; the test matches the one
    // refill uses to choose slots.
    if (line.dots.points.size() > kMostDrawn) refill(line);
  }
  fitAxes();
  highlightRow(highlighted_);
}

void HistoryChart::highlightRow(int row) {
  highlighted_ = row;
  // highlighted_ keeps the row even when it has no point, so a later addRows shows the ring once
  // the row is drawn.
  if (row < 0 || row >= static_cast<int>(pointOfRow_.size()) || !pointOfRow_[static_cast<size_t>(row)].first) {
    highlight_->clear();
    return;
  }
  const auto [line, index] = pointOfRow_[static_cast<size_t>(row)];
  // The ring sits on the entry's own point, even where a slotted line skips it.
  highlight_->replace(QList<QPointF>{line->dots.points[index]});
}

QLineSeries* HistoryChart::seriesOf(const QString& host) const {
  const auto it = lines_.find(host);
  return it == lines_.end() ? nullptr : it->second.dots.series;
}

QLineSeries* HistoryChart::medianOf(const QString& host) const {
  const auto it = lines_.find(host);
  return it == lines_.end() ? nullptr : it->second.median.series;
}

std::optional<QPoint> HistoryChart::viewportPosition(int row) const {
  if (row < 0 || row >= static_cast<int>(pointOfRow_.size())) return std::nullopt;
  const auto [line, index] = pointOfRow_[static_cast<size_t>(row)];
  if (!line) return std::nullopt;
  // Chart coordinates go to the scene, then to the view's viewport.
  const QPointF inChart = chart()->mapToPosition(line->dots.points[index], line->dots.series);
  return mapFromScene(chart()->mapToScene(inChart));
}

int HistoryChart::rowNear(QPoint viewportPos) const {
  constexpr qreal kReach = 8;  // pixels
  const QPointF at = chart()->mapFromScene(mapToScene(viewportPos));
  // A position beyond the plot area widened by the reach cannot be near any point.
  if (!chart()->plotArea().adjusted(-kReach, -kReach, kReach, kReach).contains(at)) return -1;
  int best = -1;
  qreal bestDistance = kReach * kReach;
  for (const auto& [host, line] : lines_) {
    const QList<QPointF>& points = line.dots.points;
    // Points are in time order, so only those within 8 px left or right, in time units, are
    // searched from lower_bound onward.
    const qreal from = chart()->mapToValue(at - QPointF(kReach, 0), line.dots.series).x();
    const qreal to = chart()->mapToValue(at + QPointF(kReach, 0), line.dots.series).x();
    auto byX = [](const QPointF& p, qreal x) { return p.x() < x; };
    auto it = std::lower_bound(points.begin(), points.end(), from, byX);
    for (; it != points.end() && it->x() <= to; ++it) {
      const QPointF d = chart()->mapToPosition(*it, line.dots.series) - at;
      const qreal distance = QPointF::dotProduct(d, d);
      // Distances are squared pixels against 8² = 64; with <=, on a tie the point met later wins.
      if (distance <= bestDistance) {
        bestDistance = distance;
        best = line.rows[static_cast<size_t>(it - points.begin())];
      }
    }
  }
  return best;
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
  QChartView::mouseMoveEvent(event);
  const int row = rowNear(event->position().toPoint());
  if (row < 0) {
    QToolTip::hideText();
    return;
  }
  // Without a mapped point, the tooltip shows at the cursor.
  const QPoint at = viewportPosition(row).value_or(event->position().toPoint());
  QToolTip::showText(viewport()->mapToGlobal(at), pointText(row), viewport());
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
  QChartView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  if (const int row = rowNear(event->position().toPoint()); row >= 0) Q_EMIT rowClicked(row);
}

void HistoryChart::leaveEvent(QEvent* event) {
  QToolTip::hideText();
  QChartView::leaveEvent(event);
}

QString HistoryChart::pointText(int row) const {
  const LogRecord r = model_->record(row);
  return r.started + u'\n' + r.kbpsText + u" kbps  "_s + r.mbpsText + u" Mbps\nURL1: "_s + r.url1 + u"\nURL2: "_s +
         r.url2;
}

}  // namespace qv
