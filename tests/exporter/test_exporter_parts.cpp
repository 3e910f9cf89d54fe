// The exporter's parts over plain data: durations, the configuration file and its messages, the
// schedule's turns, and the exposition as promtool judges it.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTimeZone>

#include <limits>

#include <gtest/gtest.h>

#include "exporter/exporter.h"
#include "exporter/metrics.h"
#include "exporter/schedule.h"
#include "exporter/serveconfig.h"
#include "linerun/openmetrics.h"
#include "linerun/report.h"

namespace {

using namespace qv::cli;
using namespace Qt::StringLiterals;

struct DurationCase {
  const char* text;
  qint64 ms;  // 0: refused
};

class Durations : public ::testing::TestWithParam<DurationCase> {};

TEST_P(Durations, ReadOrRefused) {
  const auto got = parseDuration(QString::fromLatin1(GetParam().text));
  if (GetParam().ms == 0) {
    EXPECT_FALSE(got) << GetParam().text;
  } else {
    ASSERT_TRUE(got) << GetParam().text;
    EXPECT_EQ(*got, GetParam().ms);
  }
}

INSTANTIATE_TEST_SUITE_P(Exporter, Durations,
                         ::testing::Values(DurationCase{"10s", 10000}, DurationCase{"30m", 1800000},
                                           DurationCase{"1h", 3600000}, DurationCase{"250ms", 250},
                                           DurationCase{"1h30m", 5400000}, DurationCase{"0s", 0}, DurationCase{"", 0},
                                           DurationCase{"10", 0}, DurationCase{"1.5h", 0}, DurationCase{"-1s", 0},
                                           DurationCase{"10 s", 0}, DurationCase{"1d", 0},
                                           DurationCase{"99999999999999h", 0}));

// --pause of measure and serve: a duration, or milliseconds as a bare number.
TEST(ExporterPause, DurationOrMilliseconds) {
  const std::pair<const char*, std::optional<qint64>> cases[] = {
      {"100", 100},    {"0", 0},   {"250ms", 250}, {"2s", 2000}, {"1h", 3600000},
      {"3600001", {}}, {"2h", {}}, {"-1", {}},     {"1.5s", {}}, {"", {}},
  };
  for (const auto& [text, ms] : cases) EXPECT_EQ(parsePause(QString::fromLatin1(text)), ms) << text;
}

struct ConfigCase {
  const char* json;
  const char* error;  // the whole message, "" when the file is good
};

class Configs : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(Configs, CheckedBeforeAnythingStarts) {
  const ConfigResult r = parseServeConfig(QByteArray(GetParam().json), u"ex.json"_s);
  EXPECT_EQ(r.error.toStdString(), GetParam().error);
  EXPECT_EQ(r.config.has_value(), r.error.isEmpty());
}

const char* kGood = R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": "30m"}]})";

INSTANTIATE_TEST_SUITE_P(
    Exporter, Configs,
    ::testing::Values(
        ConfigCase{kGood, ""},
        ConfigCase{R"({"log": "r.txt", "targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2",
                       "every": "10s", "pause": "0ms", "rounds": 1, "timeout": "1h"}]})",
                   ""},
        // Syntax errors by line and column, so an editor can jump there.
        ConfigCase{"{\n  \"targets\": [\n    {\"name\": \"a\",}\n  ]\n}",
                   "ex.json:3:19: object is missing after a comma"},
        ConfigCase{"{\n  \"targets\": [\n", "ex.json:3:1: unterminated array"},
        ConfigCase{R"([1])", "ex.json: the file must hold one object with \"targets\""},
        ConfigCase{R"({"targets": []})", "ex.json:1: targets: a list of at least one target"},
        ConfigCase{R"({"target": []})", "ex.json:1: target: unknown key"},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "evry": "1m"}]})",
                   "ex.json:1: targets[0].evry: unknown key"},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2"}]})",
                   "ex.json:1: targets[0].every: missing"},
        // One file as `measure URL` measures it, or a pair; never both, never neither.
        ConfigCase{R"({"targets": [{"name": "a", "url": "http://h/1", "every": "1h", "max_bytes": 50000000}]})", ""},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "every": "1m"}]})",
                   "ex.json:1: targets[0].url2: missing: with url1 the small file (or url alone for one file)"},
        ConfigCase{R"({"targets": [{"name": "a", "url": "http://h/1", "url2": "http://h/2", "every": "1m"}]})",
                   "ex.json:1: targets[0].url: either url (one file) or url1 and url2 (two files)"},
        ConfigCase{R"({"targets": [{"name": "a", "every": "1m"}]})",
                   "ex.json:1: targets[0].url: missing: url (one file) or url1 and url2 (two files)"},
        ConfigCase{R"({"targets": [{"name": "a", "url": "", "every": "1m"}]})", "ex.json:1: targets[0].url: empty"},
        ConfigCase{R"({"targets": [{"name": "a", "url": "http://h/1", "every": "1m", "max_bytes": "1G"}]})",
                   "ex.json:1: targets[0].max_bytes: a positive whole number of bytes"},
        ConfigCase{R"({"targets": [{"name": "a", "url": "http://h/1", "every": "1m", "max_bytes": 0}]})",
                   "ex.json:1: targets[0].max_bytes: a positive whole number of bytes"},
        // A pause as --pause takes it: a bare number is milliseconds.
        ConfigCase{R"({"targets": [{"name": "a", "url": "http://h/1", "every": "1m", "pause": 100}]})", ""},
        ConfigCase{R"({"targets": [{"name": "a", "url": "http://h/1", "every": "1m", "pause": -1}]})",
                   "ex.json:1: targets[0].pause: a duration such as \"10s\", \"30m\" or \"1h\""},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": 60}]})",
                   "ex.json:1: targets[0].every: a duration such as \"10s\", \"30m\" or \"1h\""},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": "1m",
                       "rounds": 2.5}]})",
                   "ex.json:2: targets[0].rounds: a whole number"},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": "1m",
                       "rounds": 0}]})",
                   "ex.json:2: targets[0].rounds: a number from 1 to 1000"},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": "1m"},
                                   {"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": "1m"}]})",
                   "ex.json:2: targets[1].name: \"a\" is taken by another target"},
        // A value by the line of its key, a missing key by the line of its target; a quoted
        // brace or colon in a string does not throw the count off.
        ConfigCase{"{\n  \"targets\": [\n    {\"name\": \"a{\", \"url1\": \"http://h/1:\", \"url2\": \"http://h/2\",\n"
                   "     \"every\": \"1m\"},\n    {\"name\": \"b\\\"\", \"url1\": \"http://h/1\",\n"
                   "     \"url2\": \"http://h/2\"},\n    {\"name\": \"c\"}\n  ]\n}\n",
                   "ex.json:5: targets[1].every: missing"},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": "1m",
                       "upload": "http://h/up"}]})",
                   ""},
        ConfigCase{R"({"targets": [{"name": "a", "url1": "http://h/1", "url2": "http://h/2", "every": "1m",
                       "upload": 1}]})",
                   "ex.json:2: targets[0].upload: a string"}));

// --target's forms: the pair alone, and with an upload after it (only as the last part).
TEST(ExporterTargetOption, PairAndUpload) {
  QString error;
  const auto pair = parseTargetOption(u"a=http://h/1,http://h/2"_s, &error);
  ASSERT_TRUE(pair);
  EXPECT_EQ(pair->url2, u"http://h/2"_s);
  EXPECT_TRUE(pair->upload.isEmpty());
  const auto up = parseTargetOption(u"a=http://h/1,http://h/2,upload=http://h/up?x=1"_s, &error);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->url1, u"http://h/1"_s);
  EXPECT_EQ(up->url2, u"http://h/2"_s);
  EXPECT_EQ(up->upload, u"http://h/up?x=1"_s);
  EXPECT_FALSE(parseTargetOption(u"a=http://h/1,http://h/2,upload="_s, &error));
  EXPECT_EQ(error, u"upload= needs a URL"_s);
  EXPECT_FALSE(parseTargetOption(u"a=http://h/1,http://h/2,http://h/3"_s, &error));
  // One file, alone or with an upload.
  const auto one = parseTargetOption(u"a=http://h/1,upload=http://h/up"_s, &error);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->url1, u"http://h/1"_s);
  EXPECT_TRUE(one->url2.isEmpty());
  EXPECT_EQ(one->upload, u"http://h/up"_s);
  EXPECT_TRUE(checkTarget(TargetConfig{one->name, one->url1, {}, {}, 60000}).isEmpty());
  EXPECT_FALSE(parseTargetOption(u"a=http://h/1,"_s, &error));
}

struct ListenCase {
  const char* text;
  const char* host;  // nullptr: refused
  quint16 port;
};

class ListenAddresses : public ::testing::TestWithParam<ListenCase> {};

TEST_P(ListenAddresses, ReadOrRefused) {
  const auto got = parseListen(QString::fromLatin1(GetParam().text));
  if (!GetParam().host) {
    EXPECT_FALSE(got) << GetParam().text;
    return;
  }
  ASSERT_TRUE(got) << GetParam().text;
  EXPECT_EQ(got->host, QString::fromLatin1(GetParam().host));
  EXPECT_EQ(got->port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Exporter, ListenAddresses,
                         ::testing::Values(ListenCase{":9841", "", 9841}, ListenCase{"127.0.0.1:0", "127.0.0.1", 0},
                                           ListenCase{"localhost:80", "127.0.0.1", 80},
                                           ListenCase{"[::1]:9841", "::1", 9841}, ListenCase{"9841", nullptr, 0},
                                           ListenCase{"example.org:80", nullptr, 0}, ListenCase{":65536", nullptr, 0}));

// A scheduled run's budget: a day's gigabyte shared by the day's runs, within 32 MiB and 1 GiB.
TEST(ExporterBudget, DefaultFollowsTheInterval) {
  constexpr qint64 kMiB = 1 << 20;
  EXPECT_EQ(defaultMaxBytes(24 * 3600000LL), 1024 * kMiB);
  EXPECT_EQ(defaultMaxBytes(7 * 24 * 3600000LL), 1024 * kMiB);
  EXPECT_EQ(defaultMaxBytes(3600000), 1024 * kMiB / 24);
  EXPECT_EQ(defaultMaxBytes(5000), 32 * kMiB);
  // An hourly target over a 30-day month stays within 30 GiB.
  EXPECT_LE(defaultMaxBytes(3600000) * 24 * 30, 30 * 1024 * kMiB);
}

// A name or URL on stderr stays on its line, whatever it holds.
TEST(ExporterText, ControlCharactersEscaped) {
  EXPECT_EQ(escapedForLine(u"a\nb\rc\td\\e\x1b[2Jf\u2028g 日本"_s), u"a\\nb\\rc\\td\\\\e\\u001b[2Jf\\u2028g 日本"_s);
}

TEST(ExporterSchedule, OneRunAtATimeWithJitteredCadence) {
  Schedule s;
  s.setTargets({{u"a"_s, 10000}, {u"b"_s, 60000}}, 0);
  // Both due at once: the first runs, the second waits for its turn, nothing else is due.
  EXPECT_EQ(s.takeDue(0), u"a"_s);
  EXPECT_EQ(s.takeDue(0), u"b"_s);
  EXPECT_FALSE(s.takeDue(0));
  EXPECT_FALSE(s.nextDue());
  // The cadence counts from the start; the jitter moves it by at most a tenth either way.
  s.ran(u"a"_s, 0, 2000, 1.0);
  EXPECT_EQ(s.nextDue(), 11000);
  s.ran(u"b"_s, 2000, 3000, -1.0);
  EXPECT_EQ(s.nextDue(), 11000);
  EXPECT_FALSE(s.takeDue(10999));
  EXPECT_EQ(s.takeDue(11000), u"a"_s);
  EXPECT_EQ(s.nextDue(), 56000);
  // A run longer than its interval: the next one follows at once, not in the past.
  s.ran(u"a"_s, 11000, 30000, 0.0);
  EXPECT_EQ(s.nextDue(), 30000);
}

TEST(ExporterSchedule, ReloadKeepsTurnsOfUnchangedTargets) {
  Schedule s;
  s.setTargets({{u"a"_s, 10000}, {u"b"_s, 10000}}, 0);
  ASSERT_EQ(s.takeDue(0), u"a"_s);
  s.ran(u"a"_s, 0, 1000, 0.0);
  ASSERT_EQ(s.takeDue(1000), u"b"_s);
  // b runs while the file is read again: a stays due at 10 s, c is new and due now, b comes
  // back when its run ends; a target that went away is not put back.
  s.setTargets({{u"a"_s, 10000}, {u"b"_s, 10000}, {u"c"_s, 5000}}, 1500);
  EXPECT_EQ(s.nextDue(), 1500);
  EXPECT_EQ(s.takeDue(1500), u"c"_s);
  EXPECT_EQ(s.nextDue(), 10000);
  s.ran(u"b"_s, 1000, 2000, 0.0);
  EXPECT_EQ(s.nextDue(), 10000);
  s.setTargets({{u"b"_s, 20000}}, 3000);
  s.ran(u"c"_s, 1500, 3000, 0.0);
  EXPECT_EQ(s.nextDue(), 3000);  // b's interval changed: due now
  EXPECT_EQ(s.takeDue(3000), u"b"_s);
  EXPECT_FALSE(s.nextDue());
}

DirectionReport finishedRun(double kbps) {
  DirectionReport r;
  r.url1 = u"http://line.example:8080/big"_s;
  r.url2 = u"http://line.example:8080/small"_s;
  r.host = u"line.example:8080"_s;
  r.started = QDateTime::fromMSecsSinceEpoch(1700000000250, QTimeZone::utc());
  r.began = r.started;
  r.durationMs = 12500;
  r.transfers = {{1, 1, 20, 1000, 1000000, 1000000, 12, {}, {}, false},
                 {2, 1, 40, 100, 100000, 1000000, 14, {}, {}, false}};
  r.bytes = {1100400, 300};
  r.result.outcome = qv::RunResult::Outcome::Accepted;
  qv::LineSpeed s;
  s.kbps = kbps;
  s.overheadMs = 2.5;
  r.result.speed = s;
  r.kbpsText = u"x"_s;
  return r;
}

LineReport downloads(const DirectionReport& d) {
  LineReport line;
  line.download = d;
  return line;
}

QByteArray line(const QByteArray& exposition, const QByteArray& series) {
  for (const QByteArray& l : exposition.split('\n')) {
    if (l.startsWith(series + ' ')) return l.mid(series.size() + 1);
  }
  return "(none)";
}

TEST(ExporterExposition, OneRunAsGauges) {
  DirectionReport r = finishedRun(7031.3);
  const QByteArray om = openMetricsRun(downloads(r), u"a \"b\"\\c\nd"_s);
  const QByteArray labels = R"({target="a \"b\"\\c\nd",host="line.example:8080"})";
  // kbps of 1024 bits: times 128 exactly, no rounding of the figure on the way.
  EXPECT_EQ(line(om, "quorvel_download_speed_bytes_per_second" + labels), "900006.4");
  EXPECT_EQ(line(om, "quorvel_overhead_seconds" + labels), "0.0025");
  EXPECT_EQ(line(om, "quorvel_connect_seconds" + labels), "0.03");
  EXPECT_EQ(line(om, "quorvel_run_duration_seconds" + labels), "12.5");
  EXPECT_EQ(line(om, "quorvel_run_timestamp_seconds" + labels), "1700000000.25");
  // Everything on the wire, each way.
  EXPECT_EQ(line(om, R"(quorvel_run_bytes{target="a \"b\"\\c\nd",host="line.example:8080",direction="download"})"),
            "1100400");
  EXPECT_EQ(line(om, R"(quorvel_run_bytes{target="a \"b\"\\c\nd",host="line.example:8080",direction="upload"})"),
            "300");
  EXPECT_EQ(line(om, R"(quorvel_run_outcome{target="a \"b\"\\c\nd",host="line.example:8080",outcome="accepted"})"),
            "1");
  EXPECT_EQ(line(om, R"(quorvel_run_outcome{target="a \"b\"\\c\nd",host="line.example:8080",outcome="error"})"), "0");
  EXPECT_TRUE(om.endsWith("\n# EOF\n"));
  EXPECT_TRUE(om.contains("# UNIT quorvel_run_bytes bytes\n"));
  // How sure the figure is: only what the run had (no latency, interval or warning yet).
  EXPECT_FALSE(om.contains("\nquorvel_latency_seconds{"));
  EXPECT_FALSE(om.contains("\nquorvel_download_speed_low_bytes_per_second{"));
  EXPECT_EQ(line(om, R"(quorvel_run_warning{target="a \"b\"\\c\nd",host="line.example:8080",code="interval_wide"})"),
            "0");
  r.latencyMs = 13;
  r.interval = qv::SpeedInterval{0.95, 7000, std::numeric_limits<double>::infinity(), 100};
  r.warnings = {{u"interval_wide"_s, u"wide"_s}};
  const QByteArray sure = openMetricsRun(downloads(r), u"t"_s);
  const QByteArray t = R"({target="t",host="line.example:8080"})";
  EXPECT_EQ(line(sure, "quorvel_latency_seconds" + t), "0.013");
  EXPECT_EQ(line(sure, "quorvel_download_speed_low_bytes_per_second" + t), "896000");
  EXPECT_FALSE(sure.contains("\nquorvel_download_speed_high_bytes_per_second{"));  // unbounded above
  EXPECT_EQ(line(sure, R"(quorvel_run_warning{target="t",host="line.example:8080",code="interval_wide"})"), "1");
  EXPECT_EQ(line(sure, R"(quorvel_run_warning{target="t",host="line.example:8080",code="large_short"})"), "0");

  // A pair refused before any download: no speed, the host from the URL, the outcome error.
  DirectionReport refused;
  refused.url1 = u"http://other.example/big"_s;
  refused.stop = DirectionReport::Stop::Refused;
  refused.began = QDateTime::fromMSecsSinceEpoch(1700000001000, QTimeZone::utc());
  const QByteArray e = openMetricsRun(downloads(refused), u"x"_s);
  EXPECT_FALSE(e.contains("\nquorvel_download_speed_bytes_per_second{"));
  EXPECT_FALSE(e.contains("\nquorvel_connect_seconds{"));
  EXPECT_EQ(line(e, R"(quorvel_run_timestamp_seconds{target="x",host="other.example"})"), "1700000001");
  EXPECT_EQ(line(e, R"(quorvel_run_outcome{target="x",host="other.example",outcome="error"})"), "1");
}

// Beside the window's kbps (1024 bits to the kilobit), SI bits per second in JSON and CSV and
// Mbit/s (10^6 bits) in the text, from the kbps as shown: kbps x 1024 exactly.
TEST(ReportFigures, SiBitsBesideTheWindowsKbps) {
  LineReport line;
  line.download = finishedRun(7031.3);
  DirectionReport& r = *line.download;
  r.kbpsText = u"7031.3"_s;
  r.mbpsText = u"6.866"_s;
  r.interval = qv::SpeedInterval{0.95, 6999.96, 7062.64, 0.45};
  QJsonObject j = QJsonDocument::fromJson(formatMeasureReport(line, Format::Json)).object();
  EXPECT_EQ(j[u"estimate"][u"bits_per_second"].toDouble(), 7200051.2);
  EXPECT_DOUBLE_EQ(j[u"estimate"][u"bits_per_second"].toDouble(), j[u"estimate"][u"kbps"].toDouble() * 1024);
  EXPECT_EQ(j[u"interval"][u"low_bits_per_second"].toDouble(), 7168000);  // 7000.0 kbps
  EXPECT_EQ(j[u"interval"][u"high_bits_per_second"].toDouble(), 7232102.4);
  EXPECT_DOUBLE_EQ(j[u"interval"][u"high_bits_per_second"].toDouble(), j[u"interval"][u"high_kbps"].toDouble() * 1024);
  QByteArray csv = formatMeasureReport(line, Format::Csv);
  EXPECT_TRUE(
      csv.split('\n')[0].endsWith(",warnings,bits_per_second,interval_low_bits_per_second,"
                                  "interval_high_bits_per_second,final_url,upload_kbps,upload_bits_per_second,"
                                  "upload_interval_low_bits_per_second,upload_interval_high_bits_per_second,"
                                  "idle_latency_ms,jitter_ms,loaded_download_ms,loaded_upload_ms,download_rpm,"
                                  "upload_rpm,bytes_moved_download,bytes_moved_upload,capacity_bits_per_second,"
                                  "capacity_connections,capacity_confidence,loss_percent,"
                                  "upload_capacity_bits_per_second,upload_capacity_connections,"
                                  "upload_capacity_confidence,upload_loss_percent,loaded_probes_lost\r"));
  // No final URL, upload or latency figures: eleven empty fields after the interval, then the
  // bytes each way, then nine empty ones of the capacity phase.
  EXPECT_TRUE(csv.endsWith(",7200051.2,7168000.0,7232102.4,,,,,,,,,,,,1100400,300,,,,,,,,,\r\n")) << csv.constData();
  QByteArray text = formatMeasureReport(line, Format::Text);
  EXPECT_TRUE(text.contains("\nEstimate  7031.3 kbps  6.866 Mbps  (7.20 Mbit/s)\n")) << text.constData();
  // The window's whole milliseconds as they are; a precise clock's to the microsecond.
  EXPECT_TRUE(text.contains("\n       1    1          20     12.0        1000     1000000     1000000\n"))
      << text.constData();
  r.transfers[1].receiveMs = 201.17733999999999L;
  EXPECT_TRUE(formatMeasureReport(line, Format::Text).contains("     14.0     201.177      100000     1000000\n"))
      << formatMeasureReport(line, Format::Text).constData();
  r.transfers[1].receiveMs = 100;
  EXPECT_TRUE(text.contains("\nInterval  7000.0 to 7062.6 kbps (95 %, \u00b10.5 %)  (7.17 to 7.23 Mbit/s)\n"))
      << text.constData();

  // Unbounded above: null, an empty field, "unbounded", as for the kbps.
  r.interval->highKbps = std::numeric_limits<double>::infinity();
  r.interval->halfWidthPercent = std::numeric_limits<double>::infinity();
  j = QJsonDocument::fromJson(formatMeasureReport(line, Format::Json)).object();
  EXPECT_TRUE(j[u"interval"][u"high_bits_per_second"].isNull());
  EXPECT_EQ(j[u"interval"][u"low_bits_per_second"].toDouble(), 7168000);
  csv = formatMeasureReport(line, Format::Csv);
  EXPECT_TRUE(csv.endsWith(",7200051.2,7168000.0,,,,,,,,,,,,,1100400,300,,,,,,,,,\r\n")) << csv.constData();
  text = formatMeasureReport(line, Format::Text);
  EXPECT_TRUE(text.contains("(7.17 to unbounded Mbit/s)\n")) << text.constData();
}

TEST(ExporterExposition, CountersByOutcomeFromZero) {
  ExporterMetrics m(u"9.9"_s);
  m.setTargets({u"a"_s, u"b"_s});
  EXPECT_EQ(m.waiting(), (QStringList{u"a"_s, u"b"_s}));
  m.record(u"a"_s, downloads(finishedRun(100)), u"accepted"_s);
  m.record(u"a"_s, downloads(finishedRun(100)), u"timeout"_s);
  m.record(u"gone"_s, downloads(finishedRun(100)), u"accepted"_s);
  EXPECT_EQ(m.waiting(), QStringList{u"b"_s});
  const QByteArray text = m.render(Exposition::Text);
  EXPECT_EQ(line(text, R"(quorvel_runs_total{target="a",outcome="accepted"})"), "1");
  EXPECT_EQ(line(text, R"(quorvel_runs_total{target="a",outcome="timeout"})"), "1");
  EXPECT_EQ(line(text, R"(quorvel_runs_total{target="b",outcome="error"})"), "0");
  EXPECT_EQ(line(text, R"(quorvel_downloaded_bytes_total{target="a"})"), "2200800");
  EXPECT_EQ(line(text, R"(quorvel_uploaded_bytes_total{target="a"})"), "600");
  EXPECT_EQ(line(text, R"(quorvel_build_info{version="9.9"})"), "1");
  EXPECT_FALSE(text.contains("gone"));
  // The older format declares a counter by its samples' name, OpenMetrics without the suffix.
  EXPECT_TRUE(text.contains("# TYPE quorvel_runs_total counter\n"));
  EXPECT_FALSE(text.contains("# EOF"));
  const QByteArray om = m.render(Exposition::OpenMetrics);
  EXPECT_TRUE(om.contains("# TYPE quorvel_runs counter\n"));
  EXPECT_TRUE(om.endsWith("# EOF\n"));
  // A reload keeps what a remaining target counted.
  m.setTargets({u"a"_s});
  EXPECT_EQ(line(m.render(Exposition::Text), R"(quorvel_runs_total{target="a",outcome="accepted"})"), "1");
}

// promtool's lint: names, units, suffixes and types as Prometheus wants them. promtool reads the
// older text format only, which the single run's OpenMetrics also is (it has no counters); the
// exporter's OpenMetrics answer is read by a real Prometheus in CliServe.PrometheusStoresTheRun.
TEST(ExporterExposition, PromtoolFindsNothing) {
  const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
  if (promtool.isEmpty()) GTEST_SKIP() << "promtool is not installed (Debian's prometheus)";
  ExporterMetrics m(u"1.0"_s);
  m.setTargets({u"a"_s, u"b"_s});
  m.record(u"a"_s, downloads(finishedRun(100)), u"accepted"_s);
  const LineReport r = downloads(finishedRun(100));
  // With an upload and the latency probes: every new family, both directions labelled.
  LineReport both = downloads(finishedRun(100));
  DirectionReport up = finishedRun(50);
  up.upload = true;
  up.interval = qv::SpeedInterval{0.95, 48, 52, 4};
  up.loadedMs = {30, 40, 50};
  both.download->loadedMs = {20, 25, 30};
  both.download->idleSamples = {{1.5, 2, false, 0}, {2.5, 3, false, 100}, {-1, -1, true, 200}};
  both.upload = up;
  const QByteArray withUpload = openMetricsRun(both, u"a"_s);
  const QByteArray labels = R"(target="a",host="line.example:8080")";
  EXPECT_EQ(line(withUpload, "quorvel_upload_speed_bytes_per_second{" + labels + "}"), "6400");
  EXPECT_EQ(line(withUpload, "quorvel_upload_speed_high_bytes_per_second{" + labels + "}"), "6656");
  EXPECT_EQ(line(withUpload, "quorvel_latency_idle_seconds{" + labels + "}"), "0.002");
  EXPECT_EQ(line(withUpload, "quorvel_jitter_seconds{" + labels + "}"), "0.001");
  EXPECT_EQ(line(withUpload, "quorvel_latency_loaded_seconds{" + labels + R"(,direction="upload"})"), "0.04");
  EXPECT_EQ(line(withUpload, "quorvel_responsiveness_rpm{" + labels + R"(,direction="download"})"), "2400");
  for (const QByteArray& body : {m.render(Exposition::Text), openMetricsRun(r, u"a"_s), withUpload}) {
    QProcess p;
    p.start(promtool, {u"check"_s, u"metrics"_s});
    p.write(body);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAll().constData() << p.readAllStandardError().constData() << body.constData();
  }
}

TEST(ExporterExposition, ScraperChoosesTheFlavour) {
  EXPECT_EQ(negotiate("application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
                      "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1"),
            Exposition::OpenMetrics);
  EXPECT_EQ(negotiate("*/*"), Exposition::Text);
  EXPECT_EQ(negotiate(""), Exposition::Text);
}

}  // namespace
