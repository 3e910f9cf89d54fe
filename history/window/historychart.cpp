/*
 * Draws the history model's rows as chart series per host, against a time axis, a speed axis and,
 * once any entry has a latency, a latency axis on the right. addRows takes new model rows into
 * each host's HostLine as row indices kept in time order, widens the kept bounds, and creates
 * figure and band series the first time they are needed. draw turns a HostLine into points: every
 * entry with a rolling median when small, or per-column aggregates from columnsOf when dense;
 * drawFigures fills the extra series over the same columns. fitAxes sets the axis ranges from the
 * kept bounds, and rebuild deletes every series and starts again from row 0. The selection ring is
 * always re-added as the last series so it stays above every line, and hover and click find rows
 * by screen distance through rowNear.
 */
#include "history/window/historychart.h"

#include <QMouseEvent>
#include <QToolTip>
#include <QtCharts/QAreaSeries>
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
#include "history/window/historymodel.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Markers cost a drawn ellipse each; past this many a line shows the trend better anyway.
constexpr qsizetype kMostMarkers = 1000;
// Past this many entries a line is drawn from its aggregate per pixel column; below, every entry.
constexpr qsizetype kMostDrawn = 2000;
// The fewest columns aggregated, whatever the plot's size (a window not yet laid out has none).
constexpr qreal kSlots = 1000;
// Milliseconds in a day (86,400,000), the unit of the time axis and of rangeDays_ in fitAxes.
constexpr qreal kDay = 24.0 * 3600 * 1000;

using Figure = HistoryChart::Figure;
// The order here is the index of each figure's Track in drawFigures, so tracks[k] always belongs
// to kFigures[k].
constexpr Figure kFigures[] = {Figure::Upload, Figure::IdleLatency, Figure::LoadedDownLatency, Figure::LoadedUpLatency};

// A figure as drawn: an upload in Mbps, a latency in ms; NaN without one.
double figureValue(const std::array<double, RunFigures::kFigures>& v, Figure which) {
  switch (which) {
    case Figure::Upload:
      // An upload given only in kbps is converted at 1024 kbps to the Mbps, e.g. 2048 kbps draws
      // at 2 Mbps; when both are NaN the result is NaN.
      return std::isnan(v[RunFigures::UpMbps]) ? v[RunFigures::UpKbps] / 1024 : v[RunFigures::UpMbps];
    case Figure::IdleLatency: return v[RunFigures::IdleMs];
    case Figure::LoadedDownLatency: return v[RunFigures::LoadedDownMs];
    case Figure::LoadedUpLatency: return v[RunFigures::LoadedUpMs];
  }
  // Reached only for a value outside the enumerators.
  return std::numeric_limits<double>::quiet_NaN();
}

// Reorders values in place. nth_element puts the upper middle at mid with every smaller-or-equal
// value before it, so for an even count the largest of the lower half is the other middle:
// {4,1,3,2} gives 3 at mid and 2 below it, so 2.5. Callers must not pass an empty vector; each one
// checks first.
double median(std::vector<double>& values) {
  const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  double m = *mid;
  if (values.size() % 2 == 0) m = (m + *std::max_element(values.begin(), mid)) / 2;
  return m;
}

}  // namespace

// timeAxis_ and speedAxis_ are handed to the chart by addAxis below, while latencyAxis_ and
// highlight_ get the view as parent because they join the chart only when needed.
HistoryChart::HistoryChart(const HistoryModel* model, QWidget* parent)
    : QChartView(new QChart, parent),
      model_(model),
      timeAxis_(new QDateTimeAxis),
      speedAxis_(new QValueAxis),
      latencyAxis_(new QValueAxis(this)),
      highlight_(new QScatterSeries(this)) {
  QChart* c = chart();
  const QFont font = designFont();
  c->setTitle(tr("Estimated speed over time"));
  c->setTitleFont(font);
  c->legend()->setFont(font);
  c->legend()->setAlignment(Qt::AlignBottom);
  // A legend of many lines cuts their names short: the whole name on hover.
  c->legend()->setShowToolTips(true);
  timeAxis_->setTitleText(tr("Measured at"));
  speedAxis_->setTitleText(tr("Estimated speed (Mbps)"));
  latencyAxis_->setTitleText(tr("Latency (ms)"));
  latencyAxis_->setLabelFormat(u"%.1f"_s);
  for (QAbstractAxis* axis : {static_cast<QAbstractAxis*>(timeAxis_), static_cast<QAbstractAxis*>(speedAxis_),
                              static_cast<QAbstractAxis*>(latencyAxis_)}) {
    axis->setTitleFont(font);
    axis->setLabelsFont(font);
  }
  // Seven ticks whatever the span; the label format is chosen in fitAxes.
  timeAxis_->setTickCount(7);
  speedAxis_->setLabelFormat(u"%.1f"_s);
  c->addAxis(timeAxis_, Qt::AlignBottom);
  c->addAxis(speedAxis_, Qt::AlignLeft);

  // The ring is a large hollow marker over the selected point; its legend entry is hidden each
  // time it is added to the chart.
  highlight_->setName(tr("Selected"));
  highlight_->setMarkerSize(16);
  highlight_->setColor(Qt::transparent);
  highlight_->setBorderColor(QColor(220, 20, 60));
  QPen ring(QColor(220, 20, 60));
  ring.setWidth(3);
  highlight_->setPen(ring);
  setRenderHint(QPainter::Antialiasing);
  // The columns of a dense line are pixels: a new plot size asks for them again.
  connect(c, &QChart::plotAreaChanged, this, [this] {
    for (auto& [host, line] : lines_) {
      // Only dense lines depend on the plot's width, through columnsOf; lines drawn entry by entry
      // need no redraw.
      if (line.size() > kMostDrawn) draw(line);
    }
  });
  // Starts with no lines: rebuild ends in addRows(0), which fits the axes to the last week while
  // nothing is drawn.
  rebuild();
}

// Returns the host's line, creating its dots and median series the first time the host is seen;
// later calls only look it up.
HistoryChart::HostLine& HistoryChart::lineFor(const QString& host) {
  auto [it, added] = lines_.try_emplace(host);
  HostLine& line = it->second;
  if (!added) return line;
  line.dots = new QLineSeries(this);
  // An empty host gets a line of its own, named as having no host.
  line.dots->setName(host.isEmpty() ? tr("(no host)") : host);
  line.median = new QLineSeries(this);
  line.median->setName(tr("median of %1").arg(line.dots->name()));
  QChart* c = chart();
  // The ring stays on top of every line: it is added again after each new one.
  if (highlight_->chart()) c->removeSeries(highlight_);
  for (QLineSeries* s : {line.dots, line.median}) {
    c->addSeries(s);
    s->attachAxis(timeAxis_);
    s->attachAxis(speedAxis_);
  }
  // The entries pale, their median strong in the same colour: the trend reads first.
  const QColor color = line.dots->color();
  // The entries use the host colour at alpha 120 of 255.
  QPen thin(QColor(color.red(), color.green(), color.blue(), 120));
  thin.setWidthF(1);
  line.dots->setPen(thin);
  QPen strong(color.darker(125));
  strong.setWidthF(2.5);
  line.median->setPen(strong);
  line.dots->setMarkerSize(3.5);  // drawn as the radius
  // The median has no legend entry: the host is named once, by its dots.
  for (QLegendMarker* m : c->legend()->markers(line.median)) m->setVisible(false);
  // Re-added last so it is the topmost series; its axes are attached again after the re-add.
  c->addSeries(highlight_);
  highlight_->attachAxis(timeAxis_);
  highlight_->attachAxis(speedAxis_);
  for (QLegendMarker* m : c->legend()->markers(highlight_)) m->setVisible(false);
  for (QLegendMarker* m : c->legend()->markers(line.dots)) m->setFont(designFont());
  return line;
}

// Adds a series after the existing ones and before the ring, as lineFor does. It removes the ring
// without checking, so it relies on the ring already being on the chart, which lineFor ensures
// before any figure of that host is added.
void HistoryChart::addOnTop(QAbstractSeries* series, QAbstractAxis* valueAxis) {
  QChart* c = chart();
  c->removeSeries(highlight_);
  c->addSeries(series);
  series->attachAxis(timeAxis_);
  series->attachAxis(valueAxis);
  c->addSeries(highlight_);
  highlight_->attachAxis(timeAxis_);
  highlight_->attachAxis(speedAxis_);
  for (QLegendMarker* m : c->legend()->markers(highlight_)) m->setVisible(false);
  for (QLegendMarker* m : c->legend()->markers(series)) m->setFont(designFont());
}

// Creates, per host, the series for each figure and interval the first time an entry has it;
// figures already made or NaN in v are skipped, so calling this for every row adds each series at
// most once.
void HistoryChart::addFigureSeries(HostLine& line, const std::array<double, RunFigures::kFigures>& v) {
  QColor color = line.dots->color();
  // The dots' pen carries alpha 120 from lineFor; the figures use the host colour fully opaque.
  color.setAlpha(255);
  const QString name = line.dots->name();
  for (const Figure which : kFigures) {
    if (line.figures.count(which) || std::isnan(figureValue(v, which))) continue;
    const bool latency = which != Figure::Upload;
    // The latency axis joins the chart, on the right, only with the first latency of any host;
    // rebuild takes it away again.
    if (latency && !chart()->axes().contains(latencyAxis_)) chart()->addAxis(latencyAxis_, Qt::AlignRight);
    auto* series = new QLineSeries(this);
    switch (which) {
      case Figure::Upload: series->setName(tr("%1 upload").arg(name)); break;
      case Figure::IdleLatency: series->setName(tr("%1 idle").arg(name)); break;
      case Figure::LoadedDownLatency: series->setName(tr("%1 loaded (down)").arg(name)); break;
      case Figure::LoadedUpLatency: series->setName(tr("%1 loaded (up)").arg(name)); break;
    }
    // The host's colour throughout; the kind told by the stroke: the upload dashed, the latencies
    // dotted (idle) and dash-dotted (loaded), and by the shade.
    QPen pen(which == Figure::Upload              ? color.darker(140)
             : which == Figure::IdleLatency       ? color.lighter(115)
             : which == Figure::LoadedDownLatency ? color.darker(115)
                                                  : color.darker(170));
    // One pixel wide: a wider stroke costs the painter several times as much on a large log.
    pen.setWidthF(1);
    series->setPen(pen);  // its stroke is set where it is drawn
    line.figures[which] = series;
    addOnTop(series, latency ? latencyAxis_ : speedAxis_);
    // The legend names the hosts; the axes' titles tell the strokes.
    for (QLegendMarker* m : chart()->legend()->markers(series)) m->setVisible(false);
    // Once any figure series exists the title gains a key to the strokes; it is set again with the
    // same text for each new series, and rebuild restores the plain title.
    chart()->setTitle(tr("Estimated speed over time") + u"<br><small>"_s +
                      tr("download ——  upload – –  |  latency (ms, right): idle ·····  loaded while downloading –·–  "
                         "while uploading –··–") +
                      u"</small>"_s);
  }
  // Low and high interval bounds in kbps: index 0 is the download, 1 the upload, matching
  // line.bands.
  const std::pair<RunFigures::Figure, RunFigures::Figure> bounds[] = {
      {RunFigures::DownLowKbps, RunFigures::DownHighKbps}, {RunFigures::UpLowKbps, RunFigures::UpHighKbps}};
  for (size_t i = 0; i < 2; ++i) {
    // A band is made once, and only from an entry that has both of its bounds.
    if (line.bands[i] || std::isnan(v[bounds[i].first]) || std::isnan(v[bounds[i].second])) continue;
    // The edges are parented to the band and the band to the view, so deleting the band in rebuild
    // deletes its edges with it.
    auto* upper = new QLineSeries;
    auto* lower = new QLineSeries;
    auto* band = new QAreaSeries(upper, lower);
    upper->setParent(band);
    lower->setParent(band);
    band->setParent(this);
    band->setName(i == 0 ? tr("%1 download 95 % interval").arg(name) : tr("%1 upload 95 % interval").arg(name));
    // A translucent fill, alpha 50 for the download and 35 for the upload, so the lines beneath
    // stay visible.
    band->setColor(QColor(color.red(), color.green(), color.blue(), i == 0 ? 50 : 35));
    band->setBorderColor(Qt::transparent);
    line.bands[i] = band;
    addOnTop(band, speedAxis_);
    for (QLegendMarker* m : chart()->legend()->markers(band)) m->setVisible(false);
  }
}

// A point is the row's time key against its download Mbps, or against its upload Mbps when the
// download is NaN.
QPointF HistoryChart::pointAt(const HostLine& line, qsizetype i) const {
  const int row = line.rows[static_cast<size_t>(i)];
  const double mbps = model_->mbps(row);
  // An upload alone is found, ringed and hovered at its upload's point.
  return {static_cast<qreal>(model_->timeKey(row)),
          std::isnan(mbps) ? figureValue(model_->figures(row), Figure::Upload) : mbps};
}

// Binary search, so line.rows must be sorted by time key; addRows keeps that by sorting any line
// that got a row out of order. Returns size() when every point lies before x.
qsizetype HistoryChart::firstFrom(const HostLine& line, qreal x) const {
  const auto it = std::partition_point(line.rows.begin(), line.rows.end(),
                                       [&](int row) { return static_cast<qreal>(model_->timeKey(row)) < x; });
  return it - line.rows.begin();
}

// Every row in a line has a time, since addRows adds only those, so dereferencing timeMs is
// defined; equal times keep their model order.
void HistoryChart::refill(HostLine& line) {
  std::stable_sort(line.rows.begin(), line.rows.end(),
                   [&](int a, int b) { return *model_->timeMs(a) < *model_->timeMs(b); });
}

// Up to kMostDrawn entries each point is its own column. Beyond that the shown range is cut into
// columns of equal width in ms, count being the plot width in pixels but at least 250: 10^6 ms
// shown over 800 pixels gives 1250 ms per column, and a width under 1 ms is raised to 1. One
// column beyond each edge is taken too, so the line runs off the plot instead of stopping short of
// it.
std::vector<std::pair<qsizetype, qsizetype>> HistoryChart::columnsOf(const HostLine& line) const {
  std::vector<std::pair<qsizetype, qsizetype>> columns;
  if (line.size() <= kMostDrawn) {
    columns.reserve(static_cast<size_t>(line.size()));
    for (qsizetype i = 0; i < line.size(); ++i) columns.emplace_back(i, i + 1);
    return columns;
  }
  // Per pixel column of what is shown.
  const qreal from = static_cast<qreal>(timeAxis_->min().toMSecsSinceEpoch());
  const qreal to = static_cast<qreal>(timeAxis_->max().toMSecsSinceEpoch());
  const qreal count = std::max<qreal>(kSlots / 4, chart()->plotArea().width());
  const qreal width = std::max<qreal>(1, (to - from) / count);
  const qsizetype end = firstFrom(line, to + width);
  for (qsizetype it = firstFrom(line, from - width); it != end;) {
    // The column is set by its first point; every later point before that column's boundary joins
    // it.
    const auto column = std::floor((pointAt(line, it).x() - from) / width);
    // The first point is the column's own, whatever rounding makes of its end.
    qsizetype next = it + 1;
    const qreal columnEnd = from + (column + 1) * width;
    while (next != end && pointAt(line, next).x() < columnEnd) ++next;
    // An empty column makes no pair, so the pairs cover the points between the edges in order,
    // without gaps.
    columns.emplace_back(it, next);
    it = next;
  }
  return columns;
}

// Replaces a line's points: every download entry and its rolling median when small, or a band and
// per-column medians when dense; then the figure series over the same columns.
void HistoryChart::draw(HostLine& line) {
  // Smoothing a band of a thousand columns costs most of a repaint (a followed entry waits for
  // it), and a band of one-pixel columns gains nothing by it.
  const bool dense =
      std::any_of(lines_.begin(), lines_.end(), [](const auto& l) { return l.second.size() > kMostDrawn; });
  // Antialiasing is off for the whole view while any line is dense; it is set only when it
  // differs, so repeated draws do not toggle it.
  if (renderHints().testFlag(QPainter::Antialiasing) == dense) setRenderHint(QPainter::Antialiasing, !dense);
  // Markers only up to kMostMarkers entries.
  line.dots->setPointsVisible(line.size() <= kMostMarkers);
  const auto columns = columnsOf(line);
  // The download's line and its median leave out the runs without one (an upload alone).
  const auto download = [&](qsizetype i) { return !std::isnan(model_->mbps(line.rows[static_cast<size_t>(i)])); };
  if (line.size() <= kMostDrawn) {
    QList<QPointF> p;
    p.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
      if (download(i)) p.append(pointAt(line, i));
    }
    QList<QPointF> medians;
    medians.reserve(p.size());
    // Rolling median over up to kMedianRuns download points ending at i, sorted in a fixed buffer:
    // at i = 3 the window holds points 0 to 3 and the median is the mean of the second and third
    // smallest; from i = 8 on it always holds nine.
    std::array<double, kMedianRuns> window{};
    for (qsizetype i = 0; i < p.size(); ++i) {
      const qsizetype first = std::max<qsizetype>(0, i - kMedianRuns + 1);
      const auto n = static_cast<size_t>(i - first + 1);
      for (size_t k = 0; k < n; ++k) window[k] = p[first + static_cast<qsizetype>(k)].y();
      std::sort(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(n));
      medians.append(QPointF(p[i].x(), n % 2 ? window[n / 2] : (window[n / 2 - 1] + window[n / 2]) / 2));
    }
    // One replace, not an append per point: each append would redraw.
    line.dots->replace(p);
    line.median->replace(medians);
    drawFigures(line, columns);
    return;
  }
  // Per pixel column: the lowest and highest entry in time order, and the median.
  QList<QPointF> band, medians;
  // Reused across columns, cleared at the start of each.
  std::vector<double> values;
  for (const auto& [first, end] : columns) {
    values.clear();
    qreal sumX = 0;
    QPointF low, high;
    for (qsizetype i = first; i != end; ++i) {
      if (!download(i)) continue;
      const QPointF p = pointAt(line, i);
      // The first download of a column seeds both ends; ties for the highest go to the later entry
      // through >=.
      if (values.empty()) low = high = p;
      if (p.y() < low.y()) low = p;
      if (p.y() >= high.y()) high = p;
      values.push_back(p.y());
      sumX += p.x();
    }
    // A column of uploads alone adds no point to the download band or median.
    if (values.empty()) continue;
    // Low and high go in time order, so the line through consecutive columns runs down and up
    // without going back in time.
    if (low.x() <= high.x()) {
      band << low << high;
    } else {
      band << high << low;
    }
    // The median point sits at the mean time of the column's downloads, not at the column's edge.
    medians << QPointF(sumX / static_cast<qreal>(values.size()), median(values));
  }
  line.dots->replace(band);
  line.median->replace(medians);
  drawFigures(line, columns);
}

// Sets each figure's stroke style, then fills each figure series with a median per column and each
// band with the column's extremes, reading each row's figures once. For a small line each column
// is one entry, so the medians are the entries' own values.
void HistoryChart::drawFigures(HostLine& line, const std::vector<std::pair<qsizetype, qsizetype>>& columns) {
  // Nothing to do for a host that never had a figure or both bounds of an interval.
  if (line.figures.empty() && !line.bands[0] && !line.bands[1]) return;
  for (const auto& [which, series] : line.figures) {
    // A dashed stroke costs the painter many times a plain one: over a dense line's pixel columns
    // the pattern is lost anyway, and the colours tell the kinds apart.
    const Qt::PenStyle style = line.size() > kMostDrawn             ? Qt::SolidLine
                               : which == Figure::Upload            ? Qt::DashLine
                               : which == Figure::IdleLatency       ? Qt::DotLine
                               : which == Figure::LoadedDownLatency ? Qt::DashDotLine
                                                                    : Qt::DashDotDotLine;
    // The pen is replaced only when its style differs.
    if (series->pen().style() != style) {
      QPen pen = series->pen();
      pen.setStyle(style);
      series->setPen(pen);
    }
  }
  // Each column's median of the entries that have the figure, at their mean time; a band from the
  // column's lowest low to its highest high. Each entry's figures are read once per drawing.
  struct Track {
    std::vector<double> values;
    qreal sumX = 0;
    QList<QPointF> points;
  };
  std::array<Track, std::size(kFigures)> tracks;
  struct BandTrack {
    double low = 0, high = 0;
    qreal sumX = 0;
    int n = 0;
    QList<QPointF> upper, lower;
  };
  std::array<BandTrack, 2> bandTracks;
  const std::pair<RunFigures::Figure, RunFigures::Figure> bounds[] = {
      {RunFigures::DownLowKbps, RunFigures::DownHighKbps}, {RunFigures::UpLowKbps, RunFigures::UpHighKbps}};
  for (const auto& [first, end] : columns) {
    for (Track& t : tracks) {
      t.values.clear();
      t.sumX = 0;
    }
    for (BandTrack& b : bandTracks) {
      // Each column starts with an empty range, low at +infinity and high at -infinity, so the
      // first bound replaces both.
      b.low = std::numeric_limits<double>::infinity();
      b.high = -b.low;
      b.sumX = 0;
      b.n = 0;
    }
    for (qsizetype i = first; i != end; ++i) {
      const int row = line.rows[static_cast<size_t>(i)];
      // Rows without figures add nothing to any track.
      if (!model_->hasFigures(row)) continue;
      const auto v = model_->figures(row);
      const auto x = static_cast<qreal>(model_->timeKey(row));
      for (size_t k = 0; k < std::size(kFigures); ++k) {
        const double value = figureValue(v, kFigures[k]);
        if (std::isnan(value)) continue;
        tracks[k].values.push_back(value);
        tracks[k].sumX += x;
      }
      for (size_t b = 0; b < 2; ++b) {
        const double l = v[bounds[b].first], h = v[bounds[b].second];
        if (std::isnan(l) || std::isnan(h)) continue;
        // Bounds are kept in kbps and drawn in Mbps, hence the division by 1024, as in addRows.
        bandTracks[b].low = std::min(bandTracks[b].low, l / 1024);
        bandTracks[b].high = std::max(bandTracks[b].high, h / 1024);
        bandTracks[b].sumX += x;
        ++bandTracks[b].n;
      }
    }
    for (Track& t : tracks) {
      if (!t.values.empty()) t.points << QPointF(t.sumX / static_cast<qreal>(t.values.size()), median(t.values));
    }
    for (BandTrack& b : bandTracks) {
      // A column where no entry had both bounds adds no band point.
      if (b.n == 0) continue;
      b.upper << QPointF(b.sumX / b.n, b.high);
      b.lower << QPointF(b.sumX / b.n, b.low);
    }
  }
  // Every existing figure and band series is replaced, even with an empty list, so no points
  // remain from an earlier range.
  for (size_t k = 0; k < std::size(kFigures); ++k) {
    const auto it = line.figures.find(kFigures[k]);
    if (it != line.figures.end()) it->second->replace(tracks[k].points);
  }
  for (size_t b = 0; b < 2; ++b) {
    if (!line.bands[b]) continue;
    line.bands[b]->upperSeries()->replace(bandTracks[b].upper);
    line.bands[b]->lowerSeries()->replace(bandTracks[b].lower);
  }
}

void HistoryChart::drawAll() {
  for (auto& [host, line] : lines_) draw(line);
}

// Removes and deletes every series of every host, drops the latency axis and the extra title,
// resets bounds and selection, and reads every model row again through addRows(0). minX_ above
// maxX_ marks time bounds with nothing yet, which fitAxes treats as empty; minY_ and maxY_ start
// at 0, so the speed axis never starts above 0.
void HistoryChart::rebuild() {
  for (auto& [host, line] : lines_) {
    std::vector<QAbstractSeries*> series{line.dots, line.median};
    for (const auto& [which, s] : line.figures) series.push_back(s);
    for (QAreaSeries* band : line.bands) {
      if (band) series.push_back(band);
    }
    for (QAbstractSeries* s : series) {
      chart()->removeSeries(s);
      delete s;
    }
  }
  lines_.clear();
  chart()->setTitle(tr("Estimated speed over time"));
  if (chart()->axes().contains(latencyAxis_)) {
    chart()->removeAxis(latencyAxis_);
    // removeAxis releases the axis, so the view becomes its parent again to keep it alive for
    // later use.
    latencyAxis_->setParent(this);
  }
  maxLatency_ = 0;
  drawnRows_ = 0;
  highlighted_ = -1;
  highlight_->clear();
  minX_ = std::numeric_limits<qreal>::max();
  maxX_ = std::numeric_limits<qreal>::lowest();
  minY_ = maxY_ = 0;
  addRows(0);
}

// first == 0 once rows are taken means a reset: rebuild, which calls back here with drawnRows_ at
// 0. Otherwise rows below drawnRows_ are never taken twice, so a first below it resumes at
// drawnRows_.
void HistoryChart::addRows(int first, bool drawNow) {
  const int rows = model_->rowCount();
  if (first == 0 && drawnRows_ > 0) {
    rebuild();
    return;
  }
  // A log grows in time order, so new points go after the old ones; a line that got one out
  // of order is sorted again.
  std::vector<HostLine*> touched, unordered;
  for (int row = std::max(first, drawnRows_); row < rows; ++row) {
    const auto t = model_->timeMs(row);
    // A row without a time belongs to no line, so pointOf finds no point for it.
    if (!t) continue;
    HostLine& line = lineFor(model_->host(row));
    // touched and unordered hold each line at most once.
    if (std::find(touched.begin(), touched.end(), &line) == touched.end()) touched.push_back(&line);
    const auto x = static_cast<qreal>(*t);
    // A row earlier than the line's last marks the line to be sorted once all rows are in, rather
    // than inserting each in place.
    if (!line.rows.empty() && *t < model_->timeKey(line.rows.back()) &&
        std::find(unordered.begin(), unordered.end(), &line) == unordered.end())
      unordered.push_back(&line);
    line.rows.push_back(row);
    extendBounds(x, model_->mbps(row));  // an absent download widens the time only
    if (model_->hasFigures(row)) {
      const auto v = model_->figures(row);
      addFigureSeries(line, v);
      // The upload and the upper interval bounds, the latter converted from kbps, widen the speed
      // range so figures and bands fit.
      for (const auto f : {RunFigures::UpMbps, RunFigures::DownHighKbps, RunFigures::UpHighKbps}) {
        if (!std::isnan(v[f])) extendBounds(x, f == RunFigures::UpMbps ? v[f] : v[f] / 1024);
      }
      for (const auto f : {RunFigures::IdleMs, RunFigures::LoadedDownMs, RunFigures::LoadedUpMs}) {
        // Latencies only raise maxLatency_; the latency axis always starts at 0.
        if (!std::isnan(v[f])) maxLatency_ = std::max(maxLatency_, v[f]);
      }
    }
  }
  drawnRows_ = std::max(drawnRows_, rows);
  // Sorting after all rows are appended sorts each line at most once per call.
  for (HostLine* line : unordered) refill(*line);
  // With drawNow false the rows are in the lines, but series and axes wait for redraw().
  if (!drawNow) return;
  // A new axis range moves every column: all lines again. An entry inside the shown range
  // redraws its own line only.
  const qreal shownMinX = static_cast<qreal>(timeAxis_->min().toMSecsSinceEpoch());
  const qreal shownMaxX = static_cast<qreal>(timeAxis_->max().toMSecsSinceEpoch());
  // A limited range leaves older entries out on purpose.
  if (first == 0 || (rangeDays_ == 0 && minX_ < shownMinX) || maxX_ > shownMaxX || minY_ < speedAxis_->min() ||
      maxY_ > speedAxis_->max() || maxLatency_ > latencyAxis_->max()) {
    fitAxes();
    drawAll();
  } else {
    for (HostLine* line : touched) draw(*line);
  }
  // Rings the selected row again, as it may only now have a point.
  highlightRow(highlighted_);
}

// Used after rows were taken with drawNow false: fits, draws every line and rings the selection.
void HistoryChart::redraw() {
  fitAxes();
  drawAll();
  highlightRow(highlighted_);
}

// A NaN y, a run with no download, widens the time bounds only.
void HistoryChart::extendBounds(qreal x, qreal y) {
  minX_ = std::min(minX_, x);
  maxX_ = std::max(maxX_, x);
  if (std::isnan(y)) return;
  minY_ = std::min(minY_, y);
  maxY_ = std::max(maxY_, y);
}

void HistoryChart::fitAxes() {
  qreal minX = minX_, maxX = maxX_;
  const qreal minY = minY_, maxY = maxY_;
  if (minX > maxX) {  // nothing drawn yet: the last week
    maxX = static_cast<qreal>(QDateTime::currentMSecsSinceEpoch());
    minX = maxX - 7 * kDay;
  }
  // A limited range keeps only the last rangeDays_ days up to the newest entry, e.g. 7 shows from
  // maxX minus seven days.
  if (rangeDays_ > 0) minX = std::max(minX, maxX - rangeDays_ * kDay);
  // Padding of 3 % of the span, at least an hour: ten days are padded by 7.2 hours on each side, a
  // single entry by one hour.
  const qreal pad = std::max((maxX - minX) * 0.03, kDay / 24);
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(minX - pad)),
                      QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(maxX + pad)));
  // Spans over two days show dates only; shorter ones show the time of day.
  timeAxis_->setFormat(maxX - minX > 2 * kDay ? u"yyyy/MM/dd"_s : u"MM/dd hh:mm"_s);
  // 10 % headroom above the highest speed; with nothing above 0 the axis spans to 1.
  speedAxis_->setRange(minY, maxY > 0 ? maxY * 1.1 : 1.0);
  speedAxis_->applyNiceNumbers();
  latencyAxis_->setRange(0, maxLatency_ > 0 ? maxLatency_ * 1.1 : 1.0);
  latencyAxis_->applyNiceNumbers();
}

// The same value does nothing; any other refits and redraws every line, as columns depend on the
// shown range.
void HistoryChart::setRangeDays(int days) {
  if (days == rangeDays_) return;
  rangeDays_ = days;
  fitAxes();
  drawAll();
  highlightRow(highlighted_);
}

std::pair<const HistoryChart::HostLine*, int> HistoryChart::pointOf(int row) const {
  // Rows not yet taken in, without a time, or of an unknown host have no point.
  if (row < 0 || row >= drawnRows_) return {nullptr, -1};
  const auto t = model_->timeMs(row);
  if (!t) return {nullptr, -1};
  const auto it = lines_.find(model_->host(row));
  if (it == lines_.end()) return {nullptr, -1};
  const HostLine& line = it->second;
  const auto x = static_cast<qreal>(*t);
  // Among the points sharing the row's time, the one holding this row; only that run of equal
  // times is scanned.
  for (qsizetype i = firstFrom(line, x); i < line.size() && model_->timeKey(line.rows[size_t(i)]) == *t; ++i) {
    if (line.rows[static_cast<size_t>(i)] == row) return {&line, static_cast<int>(i)};
  }
  return {nullptr, -1};
}

// Keeps the row even when it has no point, so a later addRows or redraw rings it once it is drawn.
void HistoryChart::highlightRow(int row) {
  highlighted_ = row;
  const auto [line, index] = pointOf(row);
  if (!line) {
    highlight_->clear();
    return;
  }
  highlight_->replace(QList<QPointF>{pointAt(*line, index)});
}

// Each lookup returns nullptr for an unknown host; figureOf and bandOf also return nullptr for a
// figure or band not made yet.
QLineSeries* HistoryChart::seriesOf(const QString& host) const {
  const auto it = lines_.find(host);
  return it == lines_.end() ? nullptr : it->second.dots;
}

QLineSeries* HistoryChart::figureOf(const QString& host, Figure which) const {
  const auto it = lines_.find(host);
  if (it == lines_.end()) return nullptr;
  const auto f = it->second.figures.find(which);
  return f == it->second.figures.end() ? nullptr : f->second;
}

QAreaSeries* HistoryChart::bandOf(const QString& host, bool upload) const {
  const auto it = lines_.find(host);
  return it == lines_.end() ? nullptr : it->second.bands[upload ? 1 : 0];
}

QLineSeries* HistoryChart::medianOf(const QString& host) const {
  const auto it = lines_.find(host);
  return it == lines_.end() ? nullptr : it->second.median;
}

// Chart coordinates go to the scene and then to the viewport; the mapping uses the dots series and
// so the speed axis.
std::optional<QPoint> HistoryChart::viewportPosition(int row) const {
  const auto [line, index] = pointOf(row);
  if (!line) return std::nullopt;
  const QPointF inChart = chart()->mapToPosition(pointAt(*line, index), line->dots);
  return mapFromScene(chart()->mapToScene(inChart));
}

// The nearest point within kReach pixels, compared by squared screen distance (at most 64). Each
// line is searched only between the times kReach pixels left and right of the position, found
// through firstFrom; on equal distance the point met later wins. A position more than kReach
// outside the plot finds nothing.
int HistoryChart::rowNear(QPoint viewportPos) const {
  constexpr qreal kReach = 8;  // pixels
  const QPointF at = chart()->mapFromScene(mapToScene(viewportPos));
  if (!chart()->plotArea().adjusted(-kReach, -kReach, kReach, kReach).contains(at)) return -1;
  int best = -1;
  qreal bestDistance = kReach * kReach;
  for (const auto& [host, line] : lines_) {
    const qreal from = chart()->mapToValue(at - QPointF(kReach, 0), line.dots).x();
    const qreal to = chart()->mapToValue(at + QPointF(kReach, 0), line.dots).x();
    for (qsizetype i = firstFrom(line, from); i < line.size(); ++i) {
      const QPointF p = pointAt(line, i);
      if (p.x() > to) break;
      const QPointF d = chart()->mapToPosition(p, line.dots) - at;
      const qreal distance = QPointF::dotProduct(d, d);
      if (distance <= bestDistance) {
        bestDistance = distance;
        best = line.rows[static_cast<size_t>(i)];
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
  // The tool tip is anchored at the point, or at the cursor when the point has no position.
  const QPoint at = viewportPosition(row).value_or(event->position().toPoint());
  QToolTip::showText(viewport()->mapToGlobal(at), pointText(row), viewport());
}

void HistoryChart::mousePressEvent(QMouseEvent* event) {
  QChartView::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Only a left press near a point emits rowClicked; the base class still gets every press.
  if (const int row = rowNear(event->position().toPoint()); row >= 0) Q_EMIT rowClicked(row);
}

// The tool tip shown by mouseMoveEvent would otherwise stay after the cursor leaves the view.
void HistoryChart::leaveEvent(QEvent* event) {
  QToolTip::hideText();
  QChartView::leaveEvent(event);
}

// Builds the tool tip from the model's record: the time, the download in kbps and Mbps when
// present, the upload and latencies when the entry has figures, with a dash for each missing
// latency, then the URLs.
QString HistoryChart::pointText(int row) const {
  const LogRecord r = model_->record(row);
  QString text = model_->shownTime(row);
  if (r.hasDownload()) text += u'\n' + r.kbpsText + u" kbps  "_s + r.mbpsText + u" Mbps"_s;
  if (r.figures) {
    const auto figure = [&](RunFigures::Figure f) {
      const auto v = r.figures->get(f);
      // Each figure is printed with the decimals RunFigures gives for it.
      return v ? QString::number(*v, 'f', RunFigures::decimals(f)) : u"-"_s;
    };
    if (r.figures->get(RunFigures::UpMbps)) text += tr("\nUpload: %1 Mbps").arg(figure(RunFigures::UpMbps));
    text += tr("\nLatency: idle %1 ms, while downloading %2 ms, while uploading %3 ms")
                .arg(figure(RunFigures::IdleMs), figure(RunFigures::LoadedDownMs), figure(RunFigures::LoadedUpMs));
  }
  // An upload alone has no URL 1 and 2: its own URL tells where it went.
  if (r.url1.isEmpty() && !r.uploadUrl.isEmpty()) return text + tr("\nUpload URL: %1").arg(r.uploadUrl);
  return text + u"\nURL1: "_s + r.url1 + u"\nURL2: "_s + r.url2;
}

}  // namespace qv
