// quorvel-cli serve and measure --format openmetrics as Prometheus users run them: the real
// program against nginx and scripted servers, a real Prometheus scraping it, faults injected
// into the system calls of the textfile route.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "tests/cli/cli_process.h"
#include "tests/cli/serve_process.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/upload_server.h"

namespace {

using namespace Qt::StringLiterals;
using qv::test::NginxFixture;
using qv::test::ScriptedServer;
using qvtest::eventually;
using qvtest::sampleOf;
using qvtest::ServeProcess;

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost);
  return s.serverPort();
}

QByteArray target(const QString& name, const QString& url1, const QString& url2, const QString& extra = {},
                  const QString& every = u"1s"_s) {
  return (uR"({"name": "%1", "url1": "%2", "url2": "%3", "every": "%5", "rounds": 1, "pause": "0ms"%4})"_s)
      .arg(name, url1, url2, extra, every)
      .toUtf8();
}

// A real Prometheus scraping one exporter every second, on a loopback port of its own.
class Prometheus {
 public:
  Prometheus(const QString& program, const QString& target) {
    port_ = freePort();
    writeFile(dir_.filePath(u"prometheus.yml"_s),
              u"global:\n  scrape_interval: 1s\nscrape_configs:\n"
              "  - job_name: quorvel\n    static_configs:\n"
              "      - targets: ['%1']\n"_s.arg(target)
                  .toUtf8());
    p_.setProcessChannelMode(QProcess::MergedChannels);
    p_.start(program, {u"--config.file="_s + dir_.filePath(u"prometheus.yml"_s),
                       u"--storage.tsdb.path="_s + dir_.filePath(u"data"_s),
                       u"--web.listen-address=127.0.0.1:%1"_s.arg(port_), u"--log.level=warn"_s});
    started_ = p_.waitForStarted(30000);
  }
  ~Prometheus() {
    p_.terminate();
    p_.waitForFinished(30000);
  }
  bool started() const { return started_; }
  QByteArray output() { return p_.readAll(); }
  QJsonArray query(const QString& promql) const {
    QUrlQuery q;
    q.addQueryItem(u"query"_s, promql);
    const auto a = qvtest::httpGet(u"http://127.0.0.1:%1/api/v1/query?"_s.arg(port_) + q.toString(QUrl::FullyEncoded));
    return QJsonDocument::fromJson(a.body)[u"data"][u"result"].toArray();
  }

 private:
  QTemporaryDir dir_;
  quint16 port_ = 0;
  QProcess p_;
  bool started_ = false;
};

double runsOf(const QByteArray& metrics, const QString& name, const QString& outcome) {
  return sampleOf(metrics, u"quorvel_runs_total{target=\"%1\",outcome=\"%2\"}"_s.arg(name, outcome).toUtf8())
      .value_or(-1);
}

// 404, a refused connection and a server that stops sending show as outcomes and counts; the
// good target goes on being measured, and the exporter goes on answering.
TEST(CliServe, FailingTargetsShowAndTheOthersGoOn) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  NginxFixture nginx({{u"big"_s, 1000000}, {u"small"_s, 100000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  ScriptedServer stall;
  ScriptedServer::Reply half = ScriptedServer::ok(QByteArray(100000, 'x'));
  half.cutAfter = 5000;
  half.end = ScriptedServer::End::Stall;
  stall.setReply(half);
  const quint16 refused = freePort();

  QTemporaryDir dir;
  const QString config = dir.filePath(u"exporter.json"_s);
  writeFile(config,
            "{\"targets\": [" + target(u"good"_s, nginx.url(u"big"_s), nginx.url(u"small"_s), {}, u"2s"_s) + ",\n" +
                target(u"missing"_s, nginx.url(u"gone"_s), nginx.url(u"small"_s)) + ",\n" +
                target(u"refused"_s, u"http://127.0.0.1:%1/a"_s.arg(refused), u"http://127.0.0.1:%1/b"_s.arg(refused)) +
                ",\n" + target(u"stall"_s, stall.url(u"/a"_s), stall.url(u"/b"_s), u", \"timeout\": \"1s\""_s) + "]}");
  ServeProcess serve({u"--config"_s, config});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();

  QByteArray m;
  const auto allRuns = [&](const QString& name) {
    double sum = 0;
    for (const char* o : {"accepted", "ended", "marked", "refused", "error", "interrupted", "timeout", "stopped"}) {
      sum += runsOf(m, name, QString::fromLatin1(o));
    }
    return sum;
  };
  ASSERT_TRUE(eventually([&] {
    m = serve.metrics();
    return allRuns(u"good"_s) >= 3 && allRuns(u"stall"_s) >= 2 && allRuns(u"missing"_s) >= 2 &&
           allRuns(u"refused"_s) >= 2;
  })) << m.constData()
      << serve.err().constData();
  EXPECT_EQ(runsOf(m, u"missing"_s, u"error"_s), allRuns(u"missing"_s));
  EXPECT_EQ(runsOf(m, u"refused"_s, u"error"_s), allRuns(u"refused"_s));
  EXPECT_EQ(runsOf(m, u"stall"_s, u"timeout"_s), allRuns(u"stall"_s));
  EXPECT_EQ(runsOf(m, u"good"_s, u"error"_s) + runsOf(m, u"good"_s, u"timeout"_s), 0) << m.constData();
  const QString nginxHost = u"127.0.0.1:%1"_s.arg(nginx.port());
  EXPECT_EQ(
      sampleOf(m, (u"quorvel_run_outcome{target=\"missing\",host=\"%1\",outcome=\"error\"}"_s.arg(nginxHost)).toUtf8()),
      1);
  EXPECT_EQ(
      sampleOf(m,
               (u"quorvel_run_outcome{target=\"stall\",host=\"127.0.0.1:%1\",outcome=\"timeout\"}"_s.arg(stall.port()))
                   .toUtf8()),
      1);

  // The JSON lines say the same, with the reason.
  std::map<QString, QStringList> results;
  QString missingText;
  for (const QJsonObject& run : serve.runs()) {
    const QString name = run[u"target"].toString();
    results[name] << run[u"outcome"][u"result"].toString();
    if (name == u"missing") missingText = run[u"outcome"][u"text"].toString();
  }
  // The good target's last run in the metrics is the JSON line with its start (a second of its
  // own: the runs are 2 s apart), bytes and all.
  const auto goodStart =
      sampleOf(m, (u"quorvel_run_timestamp_seconds{target=\"good\",host=\"%1\"}"_s.arg(nginxHost)).toUtf8());
  ASSERT_TRUE(goodStart);
  bool found = false;
  for (const QJsonObject& run : serve.runs()) {
    if (run[u"target"].toString() != u"good" ||
        QDateTime::fromString(run[u"start"].toString(), Qt::ISODate).toSecsSinceEpoch() != std::floor(*goodStart)) {
      continue;
    }
    // Every byte on the wire, each way: the bodies of the downloads and more (heads, the latency load).
    double bodies = 0;
    for (const QJsonValue& d : run[u"downloads"].toArray()) bodies += d[u"bytes"].toDouble();
    const QString series = u"quorvel_run_bytes{target=\"good\",host=\"%1\",direction=\"%2\"}"_s;
    EXPECT_EQ(sampleOf(m, series.arg(nginxHost, u"download"_s).toUtf8()), run[u"bytes_moved_download"].toDouble());
    EXPECT_EQ(sampleOf(m, series.arg(nginxHost, u"upload"_s).toUtf8()), run[u"bytes_moved_upload"].toDouble());
    EXPECT_GT(run[u"bytes_moved_download"].toDouble(), bodies);
    EXPECT_GT(bodies, 0);
    found = true;
  }
  EXPECT_TRUE(found) << "no JSON line for the good target's run at " << *goodStart;
  EXPECT_FALSE(results[u"stall"_s].isEmpty());
  EXPECT_EQ(results[u"stall"_s].count(u"timeout"_s), results[u"stall"_s].size());
  EXPECT_TRUE(missingText.contains(u"404"_s)) << missingText.toStdString();
  // What a scraper gets as it asks: the older text format by default (promtool's lint finds
  // nothing in it), OpenMetrics when named.
  const auto plain = serve.get(u"/metrics"_s);
  EXPECT_TRUE(plain.contentType.startsWith("text/plain; version=0.0.4")) << plain.contentType.constData();
  if (const QString promtool = QStandardPaths::findExecutable(u"promtool"_s); !promtool.isEmpty()) {
    QProcess check;
    check.start(promtool, {u"check"_s, u"metrics"_s});
    check.write(plain.body);
    check.closeWriteChannel();
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData() << check.readAllStandardError().constData();
  }
  const auto om = serve.get(u"/metrics"_s, "application/openmetrics-text;version=1.0.0");
  EXPECT_TRUE(om.contentType.startsWith("application/openmetrics-text; version=1.0.0")) << om.contentType.constData();
  EXPECT_TRUE(om.body.endsWith("\n# EOF\n"));
  EXPECT_EQ(serve.get(u"/-/healthy"_s).status, 200);
  EXPECT_EQ(serve.get(u"/-/ready"_s).status, 200);
  EXPECT_EQ(serve.get(u"/nothing"_s).status, 404);

  // SIGTERM while a download hangs: the run is dropped and the process ends cleanly.
  bool sent = false;
  stall.onStall = [&] {
    if (!sent) serve.signal(SIGTERM);
    sent = true;
  };
  EXPECT_EQ(serve.waitForExit(), 0) << serve.err().constData();
  EXPECT_TRUE(sent);
}

// A run cut short by its timeout in the downloads makes no upload after them: the deadline is
// the whole run's.
TEST(CliServe, TimeoutBeforeTheUploadSkipsIt) {
  ScriptedServer stall;
  ScriptedServer::Reply half = ScriptedServer::ok(QByteArray(100000, 'x'));
  half.cutAfter = 5000;
  half.end = ScriptedServer::End::Stall;
  stall.setReply(half);
  qv::test::UploadServer upload;
  ASSERT_TRUE(upload.listening());
  QTemporaryDir dir;
  const QString config = dir.filePath(u"exporter.json"_s);
  writeFile(config, "{\"targets\": [" +
                        target(u"slow"_s, stall.url(u"/a"_s), stall.url(u"/b"_s),
                               u", \"timeout\": \"1s\", \"upload\": \"%1\""_s.arg(upload.url())) +
                        "]}");
  ServeProcess serve({u"--config"_s, config});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  QByteArray m;
  ASSERT_TRUE(eventually([&] {
    m = serve.metrics();
    return runsOf(m, u"slow"_s, u"timeout"_s) >= 2;
  })) << m.constData()
      << serve.err().constData();
  EXPECT_TRUE(upload.uploads().isEmpty()) << upload.uploads().size() << " uploads";
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// The configuration is checked before the port is taken; SIGHUP reads it again and a broken
// new one leaves the running one in place.
TEST(CliServe, ConfigurationErrorsAndReload) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  QTemporaryDir dir;
  const QString config = dir.filePath(u"exporter.json"_s);
  writeFile(config, "{\n  \"targets\": [\n    {\"name\": \"a\",}\n  ]\n}\n");
  const auto broken = qvtest::runCli({u"serve"_s, u"--listen"_s, u"127.0.0.1:0"_s, u"--config"_s, config});
  EXPECT_EQ(broken.exitCode, 1);
  EXPECT_EQ(broken.errText(), u"quorvel-cli serve: "_s + config + u":3:19: object is missing after a comma\n"_s);
  const auto usage =
      qvtest::runCli({u"serve"_s, u"--listen"_s, u"127.0.0.1:0"_s, u"--target"_s, u"a=http://h/1,http://h/2"_s});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_TRUE(usage.errText().contains(u"--target needs --every DURATION"_s)) << usage.err.constData();

  NginxFixture nginx({{u"big"_s, 200000}, {u"small"_s, 20000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  const QByteArray a = target(u"a"_s, nginx.url(u"big"_s), nginx.url(u"small"_s));
  const QByteArray b = target(u"b"_s, nginx.url(u"big"_s), nginx.url(u"small"_s));
  writeFile(config, "{\"targets\": [" + a + "]}");
  ServeProcess serve({u"--config"_s, config});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  QByteArray m;
  ASSERT_TRUE(eventually([&] {
    m = serve.metrics();
    return serve.runs().size() >= 1 && m.contains("target=\"a\"");
  })) << m.constData();
  EXPECT_FALSE(m.contains("target=\"b\""));

  writeFile(config, "{\"targets\": [" + a + "," + b + "]}");
  serve.signal(SIGHUP);
  ASSERT_TRUE(eventually([&] {
    for (const QJsonObject& run : serve.runs()) {
      if (run[u"target"].toString() == u"b") return true;
    }
    return false;
  })) << serve.err().constData();

  writeFile(config, "{\"targets\": [" + a + "," + b + "\n");
  serve.signal(SIGHUP);
  ASSERT_TRUE(eventually([&] {
    m = serve.metrics();
    return sampleOf(m, "quorvel_config_last_reload_successful") == 0;
  })) << m.constData();
  EXPECT_TRUE(serve.err().contains((u"keeping the configuration in use: "_s + config + u":2:"_s).toUtf8()))
      << serve.err().constData();
  // Both targets go on.
  const auto before = serve.runs().size();
  ASSERT_TRUE(eventually([&] { return serve.runs().size() >= before + 2; }));
  EXPECT_TRUE(serve.metrics().contains("quorvel_runs_total{target=\"b\",outcome=\"accepted\"}"));
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// A real Prometheus scrapes the exporter (asking for OpenMetrics, so its parser judges that
// flavour): what it stored is what the JSON lines said of the same runs.
TEST(CliServe, PrometheusStoresTheRun) {
  const QString prometheus = QStandardPaths::findExecutable(u"prometheus"_s);
  if (prometheus.isEmpty()) GTEST_SKIP() << "prometheus is not installed";
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  // A paced line, as in CliPaced: 4000 KiB/s in 100 ms writes, both files within the first
  // second's worth, so runs are steady. The checks hold whatever outcome a run gets.
  constexpr qint64 kRate = 4096000;
  constexpr qint64 kWrite = kRate / 10;
  NginxFixture nginx({{u"big"_s, 9 * kWrite}, {u"small"_s, 2 * kWrite}}, kRate);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  ServeProcess serve({u"--target"_s, u"line="_s + nginx.url(u"big"_s) + u',' + nginx.url(u"small"_s), u"--every"_s,
                      u"2s"_s, u"--pause"_s, u"50"_s, u"--rounds"_s, u"2"_s});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();

  Prometheus prom(prometheus, serve.base().mid(7));
  ASSERT_TRUE(prom.started());
  const auto query = [&](const QString& promql) { return prom.query(promql); };
  // Raw samples by scrape time (ms), for one series of a range selector.
  const auto samples = [&](const QString& selector) {
    std::map<qint64, double> byTime;
    const QJsonArray result = query(selector + u"[10m]"_s);
    if (result.size() != 1) return byTime;
    for (const QJsonValue& v : result[0][u"values"].toArray()) {
      byTime[std::llround(v[0].toDouble() * 1000)] = v[1].toString().toDouble();
    }
    return byTime;
  };
  const QString accepted = uR"(quorvel_runs_total{job="quorvel",target="line",outcome="accepted"})"_s;
  ASSERT_TRUE(eventually([&] {
    const QJsonArray sum = query(uR"(sum(quorvel_runs_total{job="quorvel",target="line"}))"_s);
    return !sum.isEmpty() && sum[0][u"value"][1].toString().toDouble() >= 3;
  })) << prom.output().constData()
      << serve.err().constData();

  const auto speed = samples(uR"(quorvel_download_speed_bytes_per_second{job="quorvel",target="line"})"_s);
  const auto started = samples(uR"(quorvel_run_timestamp_seconds{job="quorvel",target="line"})"_s);
  const auto acceptedRuns = samples(accepted);
  std::map<qint64, QJsonObject> runBySecond;
  for (const QJsonObject& run : serve.runs()) {
    runBySecond[QDateTime::fromString(run[u"start"].toString(), Qt::ISODate).toSecsSinceEpoch()] = run;
  }
  ASSERT_FALSE(started.empty());
  // Each stored speed belongs to the run whose start was scraped with it.
  int compared = 0;
  for (const auto& [at, bytesPerSecond] : speed) {
    ASSERT_TRUE(started.count(at));
    const auto run = runBySecond.find(static_cast<qint64>(std::floor(started.at(at))));
    ASSERT_NE(run, runBySecond.end()) << "no JSON line for the run started at " << started.at(at);
    // The JSON line rounds kbps to 0.1; the exposition gives the figure itself, kbps * 128.
    EXPECT_NEAR(bytesPerSecond, run->second[u"estimate"][u"kbps"].toDouble() * 128, 0.05 * 128);
    ++compared;
  }
  EXPECT_GT(compared, 0) << "no scrape with a speed";
  // The counter at the last scrape: the runs the JSON lines report as accepted up to that run.
  ASSERT_FALSE(acceptedRuns.empty());
  const auto [lastAt, lastCount] = *acceptedRuns.rbegin();
  ASSERT_TRUE(started.count(lastAt));
  const qint64 lastStart = static_cast<qint64>(std::floor(started.at(lastAt)));
  int acceptedLines = 0;
  for (const auto& [second, run] : runBySecond) {
    if (second <= lastStart && run[u"outcome"][u"result"].toString() == u"accepted") ++acceptedLines;
  }
  EXPECT_EQ(lastCount, acceptedLines);
  EXPECT_EQ(query(uR"(up{job="quorvel"})"_s)[0][u"value"][1].toString(), u"1"_s);

  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// One-URL targets as Prometheus stores them: the download figures of a one-file target, and of a
// one-file target with an upload its upload speed and the latency under load in both directions.
TEST(CliServe, PrometheusStoresOneUrlAndUploadTargets) {
  const QString prometheus = QStandardPaths::findExecutable(u"prometheus"_s);
  if (prometheus.isEmpty()) GTEST_SKIP() << "prometheus is not installed";
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  constexpr qint64 kRate = 4096000;
  NginxFixture nginx({{u"file"_s, 8 * kRate}}, kRate);
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  qv::test::UploadServer::Script paced;
  paced.bytesPerSecond = kRate;
  qv::test::UploadServer upload(paced);
  ASSERT_TRUE(upload.listening());
  QTemporaryDir dir;
  const QString config = dir.filePath(u"exporter.json"_s);
  const QString one = uR"({"name": "one", "url": "%1", "every": "2s", "rounds": 2, "pause": 50, "max_bytes": %2})"_s
                          .arg(nginx.url(u"file"_s))
                          .arg(40 * kRate);
  const QString both =
      uR"({"name": "both", "url": "%1", "upload": "%2", "every": "2s", "rounds": 2, "pause": "50ms",
                            "max_bytes": %3})"_s.arg(nginx.url(u"file"_s), upload.url())
          .arg(80 * kRate);
  writeFile(config, (u"{\"targets\": ["_s + one + u",\n"_s + both + u"]}"_s).toUtf8());
  ServeProcess serve({u"--config"_s, config});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  Prometheus prom(prometheus, serve.base().mid(7));
  ASSERT_TRUE(prom.started());
  const auto value = [&](const QString& promql) -> std::optional<double> {
    const QJsonArray r = prom.query(promql);
    if (r.size() != 1) return std::nullopt;
    return r[0][u"value"][1].toString().toDouble();
  };
  const QString speed = uR"(quorvel_download_speed_bytes_per_second{job="quorvel",target="one"})"_s;
  const QString up = uR"(quorvel_upload_speed_bytes_per_second{job="quorvel",target="both"})"_s;
  const QString loadedDown = uR"(quorvel_latency_loaded_seconds{job="quorvel",target="both",direction="download"})"_s;
  const QString loadedUp = uR"(quorvel_latency_loaded_seconds{job="quorvel",target="both",direction="upload"})"_s;
  ASSERT_TRUE(eventually([&] { return value(speed) && value(up) && value(loadedDown) && value(loadedUp); }))
      << prom.output().constData() << serve.err().constData() << serve.metrics().constData();
  // Figures of the paced line, as the JSON lines have them.
  EXPECT_GT(*value(speed), 0);
  EXPECT_GT(*value(up), 0);
  EXPECT_GT(*value(loadedUp), 0);
  bool oneUrlLine = false;
  bool uploadLine = false;
  for (const QJsonObject& run : serve.runs()) {
    if (run[u"target"].toString() == u"one") oneUrlLine = oneUrlLine || run[u"mode"].toString() == u"one_url";
    if (run[u"target"].toString() == u"both") uploadLine = uploadLine || run[u"upload"].isObject();
  }
  EXPECT_TRUE(oneUrlLine);
  EXPECT_TRUE(uploadLine);
  serve.signal(SIGTERM);
  EXPECT_EQ(serve.waitForExit(), 0);
}

// The textfile route: the file is replaced whole, keeps its permissions, passes promtool; a
// failed sync or rename leaves the old file and no stray temporary one.
class CliTextfile : public ::testing::TestWithParam<const char*> {};

TEST_P(CliTextfile, ReplacedWholeOrNotAtAll) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  const QString syscall = QString::fromLatin1(GetParam());
  const QString strace = QStandardPaths::findExecutable(u"strace"_s);
  if (!syscall.isEmpty() && strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
  NginxFixture nginx({{u"big"_s, 200000}, {u"small"_s, 20000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  QTemporaryDir dir;
  const QString file = dir.filePath(u"quorvel.prom"_s);
  writeFile(file, "old\n");
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
  QStringList args{u"measure"_s,        u"--no-capacity"_s,
                   u"--format"_s,       u"openmetrics"_s,
                   u"--name"_s,         u"office"_s,
                   u"--pause"_s,        u"0"_s,
                   u"--rounds"_s,       u"1"_s,
                   u"--output"_s,       file,
                   nginx.url(u"big"_s), nginx.url(u"small"_s)};
  const auto r = qvtest::runCli(
      syscall.isEmpty() ? args
                        : QStringList{u"-f"_s, u"-o"_s, u"/dev/null"_s, u"-e"_s, u"trace="_s + syscall, u"-e"_s,
                                      u"inject=%1:error=EIO"_s.arg(syscall), QStringLiteral(QV_CLI)} +
                              args,
      {}, [&](QProcess& p) {
        if (syscall.isEmpty()) return;
        p.setProgram(strace);
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);  // LeakSanitizer cannot trace a traced process
        p.setProcessEnvironment(env);
      });
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"quorvel.prom"_s});
  if (!syscall.isEmpty()) {
    EXPECT_EQ(r.exitCode, 1);
    // The words of the programs' one save helper: a failed sync, or a new file that could not be put in place.
    const QString why = syscall == u"fdatasync"_s ? u"Stream write error."_s : u"Cannot create file %1."_s.arg(file);
    EXPECT_TRUE(r.errText().contains(u"cannot write %1: %2"_s.arg(file, why))) << r.err.constData();
    // and the system's reason after them.
    EXPECT_TRUE(r.errText().contains(u"%1 (Input/output error)\n"_s.arg(why))) << r.err.constData();
    EXPECT_EQ(readFile(file), "old\n");
    return;
  }
  EXPECT_TRUE(r.out.isEmpty());
  const QByteArray written = readFile(file);
  EXPECT_TRUE(written.endsWith("# EOF\n")) << written.constData();
  EXPECT_TRUE(written.contains("quorvel_run_outcome{target=\"office\",host=\"127.0.0.1:")) << written.constData();
  EXPECT_EQ(QFileInfo(file).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                               QFileDevice::WriteUser | QFileDevice::ReadGroup);
  const QString promtool = QStandardPaths::findExecutable(u"promtool"_s);
  if (promtool.isEmpty()) return;
  QProcess check;
  check.setStandardInputFile(file);
  check.start(promtool, {u"check"_s, u"metrics"_s});
  ASSERT_TRUE(check.waitForFinished(60000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData() << check.readAllStandardError().constData();
}

INSTANTIATE_TEST_SUITE_P(Faults, CliTextfile, ::testing::Values("", "fdatasync", "rename"));

}  // namespace
