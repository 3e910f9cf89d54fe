/*
 * Writes the figures of the last runs as Prometheus text or as OpenMetrics, both served over HTTP:
 * negotiate picks the flavour from an Accept header, and contentType names the matching header.
 * ExpositionWriter builds up a buffer. Each family call writes a metric's HELP, TYPE and, in
 * OpenMetrics, UNIT lines, sample calls add lines under it, and finish closes the text and moves
 * the buffer out, so it must come last. writeLastRuns writes one family after another across all
 * runs, labelling each sample with the target (when named) and host, and leaving out samples whose
 * figure is absent. openMetricsRun does this for a single report.
 */
#include "linerun/openmetrics.h"

#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>

#include "linerun/report.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

// Escapes backslash, double quote and newline as the exposition format asks; every other UTF-8
// byte passes through. The value a"b becomes a\"b.
QByteArray escapeLabel(const QString& value) {
  QByteArray out;
  for (const char c : value.toUtf8()) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// NaN and the infinities take the spellings the format reads; these are not what
// QByteArray::number would print.
QByteArray number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Shortest text that reads back as the same double: no rounding of ours in the way.
  return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// The host and port alone: a user name in a label would go to every dashboard and alert.
QString hostOf(const LineReport& line) {
  const DirectionReport& r = line.first();
  const QString host = r.host.isEmpty() ? QUrl(r.url1).host() : r.host;
  // lastIndexOf gives -1 when there is no '@', so sliced(0) keeps the whole host; "u@h" keeps "h".
  return host.sliced(host.lastIndexOf(u'@') + 1);
}

// Milliseconds since the epoch become fractional seconds, so 1500 ms gives 1.5.
double seconds(const QDateTime& t) { return static_cast<double>(t.toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

QByteArray contentType(Exposition flavour) {
  return flavour == Exposition::OpenMetrics ? "application/openmetrics-text; version=1.0.0; charset=utf-8"
                                            : "text/plain; version=0.0.4; charset=utf-8";
}

// Any Accept header naming openmetrics-text gets OpenMetrics; anything else, an empty header
// included, gets the older text format.
Exposition negotiate(const QByteArray& accept) {
  return accept.contains("application/openmetrics-text") ? Exposition::OpenMetrics : Exposition::Text;
}

// The unit line is written only in OpenMetrics and only when a unit is given. In the text format a
// counter family "x" is declared as "x_total".
void ExpositionWriter::family(const QByteArray& name, const QByteArray& type, const QByteArray& unit,
                              const QByteArray& help) {
  // The older format names a counter by its samples, with the suffix.
  const QByteArray declared = flavour_ == Exposition::Text && type == "counter" ? name + "_total" : name;
  out_ += "# HELP " + declared + ' ' + help + '\n';
  out_ += "# TYPE " + declared + ' ' + type + '\n';
  if (flavour_ == Exposition::OpenMetrics && !unit.isEmpty()) out_ += "# UNIT " + declared + ' ' + unit + '\n';
}

// Writes name{k="v",...} value; with no labels the braces are left out entirely, as in "m 1".
void ExpositionWriter::sample(const QByteArray& name, const Labels& labels, double value) {
  out_ += name;
  if (!labels.empty()) {
    out_ += '{';
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i > 0) out_ += ',';
      out_ += labels[i].first + "=\"" + escapeLabel(labels[i].second) + '"';
    }
    out_ += '}';
  }
  out_ += ' ' + number(value) + '\n';
}

// Moves the buffer out, so a second call, or a sample after this, starts from what the move left
// behind.
QByteArray ExpositionWriter::finish() {
  if (flavour_ == Exposition::OpenMetrics) out_ += "# EOF\n";
  return std::move(out_);
}

// The fixed list each run is scored against: every run gets one outcome sample per name.
const QStringList& outcomeNames() {
  static const QStringList names{u"accepted"_s, u"ended"_s,       u"marked"_s,  u"refused"_s,
                                 u"error"_s,    u"interrupted"_s, u"timeout"_s, u"stopped"_s};
  return names;
}

// Built once, on first use, from warning::kAll, so every known code gets a sample even when no run
// gave it.
const QStringList& warningCodes() {
  static const QStringList codes = [] {
    QStringList l;
    for (const char* code : warning::kAll) l << QString::fromLatin1(code);
    return l;
  }();
  return codes;
}

// The window's kilobit is 1024 bits, which is 128 bytes, so 1000 kbps becomes 128000 bytes/s.
double bytesPerSecond(double kbps) { return kbps * 128; }

void writeLastRuns(ExpositionWriter& w, const std::vector<LastRun>& runs) {
  const auto labels = [](const LastRun& run) {
    // A run of `measure` without --name has no target label; node_exporter adds its own.
    Labels l;
    if (!run.target.isEmpty()) l.emplace_back("target", run.target);
    l.emplace_back("host", hostOf(*run.report));
    return l;
  };
  // As the JSON output: a figure only from a direction that reached its estimate.
  const auto reached = [](const std::optional<DirectionReport>& r) -> const DirectionReport* {
    // A direction counts only when it exists, finished, has a kbps text and a speed; otherwise it
    // is null and its speed gauges give no sample.
    return r && r->stop == DirectionReport::Stop::Finished && !r->kbpsText.isEmpty() && r->result.speed ? &*r : nullptr;
  };
  const auto speed = [&](const LastRun& run) -> const LineSpeed* {
    const DirectionReport* d = reached(run.report->download);
    return d ? &*d->result.speed : nullptr;
  };
  // One family after another, each with a sample per target: a family's samples must not be split.
  const auto gauge = [&](const QByteArray& name, const QByteArray& unit, const QByteArray& help,
                         const std::function<std::optional<double>(const LastRun&)>& value) {
    w.family(name, "gauge", unit, help);
    for (const LastRun& run : runs) {
      if (const auto v = value(run)) w.sample(name, labels(run), *v);
    }
  };
  gauge("quorvel_download_speed_bytes_per_second", "bytes_per_second",
        "Line speed of the last run that reached an estimate: the window's kbps times 128 (its kilobit is 1024 bits).",
        [&](const LastRun& run) -> std::optional<double> {
          if (const LineSpeed* s = speed(run)) return bytesPerSecond(s->kbps);
          return std::nullopt;
        });
  gauge("quorvel_overhead_seconds", "seconds",
        "Part of every receive time that does not grow with the size (request, server delay, latency) in the last run.",
        [&](const LastRun& run) -> std::optional<double> {
          if (const LineSpeed* s = speed(run)) return s->overheadMs / 1000.0;
          return std::nullopt;
        });
  gauge("quorvel_latency_seconds", "seconds", "Median time from request to the first byte of the last run's downloads.",
        [](const LastRun& run) -> std::optional<double> {
          const auto& d = run.report->download;
          if (d && d->latencyMs) return *d->latencyMs / 1000.0;
          return std::nullopt;
        });
  // The 95 % interval of the speed; an upper bound the data cannot give is left out, not +Inf.
  gauge("quorvel_download_speed_low_bytes_per_second", "bytes_per_second",
        "Lower bound of the 95 % interval of the last run's line speed.",
        [&](const LastRun& run) -> std::optional<double> {
          // The low and high bounds are both left out when the download did not reach a speed or
          // has no interval.
          if (!speed(run) || !run.report->download->interval) return std::nullopt;
          const auto& i = run.report->download->interval;
          return bytesPerSecond(i->lowKbps);
        });
  gauge("quorvel_download_speed_high_bytes_per_second", "bytes_per_second",
        "Upper bound of the 95 % interval of the last run's line speed, where the data bound it.",
        [&](const LastRun& run) -> std::optional<double> {
          if (!speed(run) || !run.report->download->interval) return std::nullopt;
          const auto& i = run.report->download->interval;
          // An upper bound the data could not give is infinite; it is dropped here rather than
          // written as +Inf.
          if (!std::isfinite(i->highKbps)) return std::nullopt;
          return bytesPerSecond(i->highKbps);
        });
  const auto upSpeed = [&](const LastRun& run) { return reached(run.report->upload); };
  gauge("quorvel_upload_speed_bytes_per_second", "bytes_per_second",
        "Upload speed of the last run that reached an estimate: kbps times 128, as the download's.",
        [&](const LastRun& run) -> std::optional<double> {
          if (const DirectionReport* u = upSpeed(run)) return bytesPerSecond(u->result.speed->kbps);
          return std::nullopt;
        });
  gauge("quorvel_upload_speed_low_bytes_per_second", "bytes_per_second",
        "Lower bound of the 95 % interval of the last run's upload speed.",
        [&](const LastRun& run) -> std::optional<double> {
          const DirectionReport* u = upSpeed(run);
          if (!u || !u->interval) return std::nullopt;
          return bytesPerSecond(u->interval->lowKbps);
        });
  gauge("quorvel_upload_speed_high_bytes_per_second", "bytes_per_second",
        "Upper bound of the 95 % interval of the last run's upload speed, where the data bound it.",
        [&](const LastRun& run) -> std::optional<double> {
          const DirectionReport* u = upSpeed(run);
          if (!u || !u->interval || !std::isfinite(u->interval->highKbps)) return std::nullopt;
          return bytesPerSecond(u->interval->highKbps);
        });
  gauge("quorvel_latency_idle_seconds", "seconds",
        "Median TCP handshake of the last run's latency probes at rest, before its first transfer.",
        [](const LastRun& run) -> std::optional<double> {
          if (const auto v = latencyFigures(*run.report).idleMs) return *v / 1000.0;
          return std::nullopt;
        });
  gauge("quorvel_jitter_seconds", "seconds",
        "Mean difference of consecutive handshakes of the last run's latency probes at rest.",
        [](const LastRun& run) -> std::optional<double> {
          if (const auto v = latencyFigures(*run.report).jitterMs) return *v / 1000.0;
          return std::nullopt;
        });
  const auto byDirection = [&](const QByteArray& name, const QByteArray& unit, const QByteArray& help,
                               const std::function<std::optional<double>(const LatencyFigures&, bool)>& value) {
    w.family(name, "gauge", unit, help);
    for (const LastRun& run : runs) {
      const LatencyFigures l = latencyFigures(*run.report);
      // Each run gets up to two samples, told apart by the direction label; a direction whose
      // figure is absent is skipped.
      for (const bool up : {false, true}) {
        Labels lb = labels(run);
        lb.emplace_back("direction", up ? u"upload"_s : u"download"_s);
        if (const auto v = value(l, up)) w.sample(name, lb, *v);
      }
    }
  };
  byDirection("quorvel_latency_loaded_seconds", "seconds",
              "Median TCP handshake of the latency probes beside the last run's large transfers.",
              [](const LatencyFigures& l, bool up) -> std::optional<double> {
                const auto& v = up ? l.loadedUploadMs : l.loadedDownloadMs;
                if (v) return *v / 1000.0;
                return std::nullopt;
              });
  byDirection("quorvel_responsiveness_rpm", "rpm",
              "Round trips per minute under working conditions: the IETF IPPM responsiveness draft's figure of "
              "foreign and self probes after a capacity phase; else 60 over the trimmed mean of the loaded probes' "
              "handshakes in seconds.",
              [](const LatencyFigures& l, bool up) { return up ? l.uploadRpm : l.downloadRpm; });
  // The capacity phase's figures of a direction, from its own report.
  const auto byPhase = [&](const QByteArray& name, const QByteArray& unit, const QByteArray& help,
                           const std::function<std::optional<double>(const CapacityReport&)>& value) {
    w.family(name, "gauge", unit, help);
    for (const LastRun& run : runs) {
      // The download's pointer is kept so the label can be chosen by comparing pointers inside the
      // loop.
      const DirectionReport* down = run.report->download ? &*run.report->download : nullptr;
      for (const DirectionReport* d : {down, run.report->upload ? &*run.report->upload : nullptr}) {
        if (!d || !d->capacity) continue;
        Labels lb = labels(run);
        lb.emplace_back("direction", d == down ? u"download"_s : u"upload"_s);
        if (const auto v = value(*d->capacity)) w.sample(name, lb, *v);
      }
    }
  };
  byPhase("quorvel_capacity_bytes_per_second", "bytes_per_second",
          "What the line carried over the last run's load-generating connections, at saturation.",
          [](const CapacityReport& c) -> std::optional<double> {
            // The comparison !(x > 0) also turns away NaN, so only a positive goodput from at
            // least one interval is written.
            if (c.result.intervals == 0 || !(c.result.goodputBytesPerSec > 0)) return std::nullopt;
            return c.result.goodputBytesPerSec;
          });
  byPhase("quorvel_tcp_retransmit_ratio", "",
          "Loss the last run's load connections met, as their kernel counted it: an upload's retransmitted "
          "segments over segments sent, a download's out-of-order segments over segments received.",
          [](const CapacityReport& c) -> std::optional<double> {
            if (!c.lossPercent) return std::nullopt;
            // The report holds a percentage, and the metric is a ratio: 2.5 becomes 0.025.
            return *c.lossPercent / 100;
          });
  gauge("quorvel_connect_seconds", "seconds", "Mean time to connect of the last run's downloads.",
        [](const LastRun& run) -> std::optional<double> {
          // The mean of the rows' connect times: rows of 20 and 30 ms give 25 ms, written as
          // 0.025.
          if (!run.report->download || run.report->download->transfers.empty()) return std::nullopt;
          const auto& d = run.report->download->transfers;
          const double sum = std::accumulate(d.begin(), d.end(), 0.0,
                                             [](double s, const DownloadRow& row) { return s + row.connectMs; });
          return sum / static_cast<double>(d.size()) / 1000.0;
        });
  gauge("quorvel_run_duration_seconds", "seconds", "How long the last run took, pauses included.",
        [](const LastRun& run) -> std::optional<double> { return run.report->durationMs() / 1000.0; });
  gauge("quorvel_run_timestamp_seconds", "seconds", "When the last run started, in seconds since the epoch.",
        [](const LastRun& run) -> std::optional<double> {
          const DirectionReport& r = run.report->first();
          // The start stamp is used when valid, else when the run began.
          return seconds(r.started.isValid() ? r.started : r.began);
        });
  // Written by hand because each run always gets both directions' samples, zero bytes included.
  w.family("quorvel_run_bytes", "gauge", "bytes",
           "Bytes the last run moved on the wire, probe, timed transfers, repeats and latency load included: received "
           "(download) and sent (upload).");
  for (const LastRun& run : runs) {
    const WireBytes bytes = run.report->bytes();
    for (const bool up : {false, true}) {
      Labels lb = labels(run);
      lb.emplace_back("direction", up ? u"upload"_s : u"download"_s);
      w.sample("quorvel_run_bytes", lb, static_cast<double>(up ? bytes.sent : bytes.received));
    }
  }
  gauge("quorvel_run_downloads", "", "Downloads the last run completed.",
        [](const LastRun& run) -> std::optional<double> {
          const auto& d = run.report->download;
          // A run without a download report gets 0 rather than no sample.
          return static_cast<double>(d ? d->transfers.size() : 0);
        });
  w.family("quorvel_run_outcome", "gauge", "",
           "Outcome of the last run: 1 for the run's own, 0 for the others (accepted, ended by a test, marked by a "
           "verdict, refused as disturbed, error, interrupted, timeout, stopped).");
  // Exactly one sample per run is 1, the one whose name equals run.outcome; an outcome missing
  // from the list leaves all of them at 0.
  for (const LastRun& run : runs) {
    for (const QString& outcome : outcomeNames()) {
      Labels l = labels(run);
      l.emplace_back("outcome", outcome);
      w.sample("quorvel_run_outcome", l, outcome == run.outcome ? 1 : 0);
    }
  }
  w.family("quorvel_run_warning", "gauge", "",
           "Warnings of the last run on how sure its figure is: 1 for each one given, 0 for the others.");
  for (const LastRun& run : runs) {
    for (const QString& code : warningCodes()) {
      Labels l = labels(run);
      l.emplace_back("code", code);
      // A code is on when either direction's report carries a warning with that code.
      const auto given = [&](const std::optional<DirectionReport>& r) {
        return r &&
               std::any_of(r->warnings.begin(), r->warnings.end(), [&](const RunWarning& x) { return x.code == code; });
      };
      const bool on = given(run.report->download) || given(run.report->upload);
      w.sample("quorvel_run_warning", l, on ? 1 : 0);
    }
  }
}

// A single run, always in OpenMetrics, with its outcome named from the report's first direction.
QByteArray openMetricsRun(const LineReport& report, const QString& target) {
  ExpositionWriter w(Exposition::OpenMetrics);
  writeLastRuns(w, {{target, &report, resultName(report.first())}});
  return w.finish();
}

}  // namespace qv::cli
