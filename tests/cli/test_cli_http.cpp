// The URLs people paste and the servers that answer them, through the real quorvel-cli: a
// redirect is followed once and reported, a reply that is not HTTP ends the run the same way in
// both modes, a chunked body counts its data only, and user:password@ is sent as Basic
// authentication but written nowhere. The assertions hold whatever the verdict of the run.
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"
#include "tests/cli/serve_process.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"

namespace {

using namespace Qt::StringLiterals;
using qv::test::ScriptedServer;
using qvtest::runCli;

QByteArray pathOf(const QByteArray& request) { return request.split(' ').value(1); }

// A file of `size` bytes, by ranges where asked, paced a little like a line; with `chunked` the
// body goes in chunks of 10000 bytes and without a length.
ScriptedServer::Reply fileReply(const QByteArray& request, qsizetype size, bool chunked = false) {
  static const QRegularExpression range(uR"(\r\nRange: bytes=0-(\d+)\r\n)"_s);
  const QRegularExpressionMatch m = range.match(QString::fromLatin1(request));
  ScriptedServer::Reply r;
  qsizetype n = size;
  if (m.hasMatch()) {
    n = std::min<qsizetype>(size, m.captured(1).toLongLong() + 1);
    r.head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-" + QByteArray::number(n - 1) + '/' +
             QByteArray::number(size) + "\r\n";
  } else {
    r.head = "HTTP/1.1 200 OK\r\n";
  }
  const QByteArray data(n, 'x');
  if (chunked) {
    r.head += "Transfer-Encoding: chunked\r\n\r\n";
    for (qsizetype at = 0; at < n; at += 10000) {
      const QByteArray piece = data.mid(at, 10000);
      r.body += QByteArray::number(piece.size(), 16) + ";piece\r\n" + piece + "\r\n";
    }
    r.body += "0\r\n\r\n";
  } else {
    r.head += "Content-Length: " + QByteArray::number(n) + "\r\n\r\n";
    r.body = data;
  }
  r.delayMs = 5;
  r.headAlone = true;
  r.chunkBytes = 20000;
  r.intervalMs = 5;
  return r;
}

ScriptedServer::Reply redirect(int status, const QString& location) {
  ScriptedServer::Reply r;
  r.head = "HTTP/1.1 " + QByteArray::number(status) + " Moved\r\nLocation: " + location.toLatin1() +
           "\r\nContent-Length: 0\r\n\r\n";
  return r;
}

// Without latency probes: they are requests of their own, which the servers here count, and they
// carry no credentials.
QStringList measure(const QString& format, const QStringList& urls, const QStringList& extra = {}) {
  return QStringList{u"measure"_s, u"--no-capacity"_s, u"--format="_s + format, u"--pause=10"_s, u"--no-latency"_s} +
         extra + urls;
}

const QStringList kFixedSizes{u"--rounds=2"_s, u"--large=200000"_s, u"--small=50000"_s};

// The first download meets the redirect; every later one goes to the file directly, and the
// outputs name where it is.
TEST(CliHttp, ARedirectIsFollowedOnceAndReported) {
  ScriptedServer mirror;
  mirror.replyFor = [](const QByteArray& request) { return fileReply(request, 300000); };
  ScriptedServer origin;
  origin.replyFor = [&](const QByteArray& request) {
    const QByteArray path = pathOf(request);
    if (path == "/download") return redirect(302, mirror.url(u"/pub/file.iso"_s));
    if (path.startsWith("/pub/")) return fileReply(request, path.endsWith("small") ? 100000 : 400000);
    return redirect(path == "/large" ? 301 : 307, u"/pub"_s + QString::fromLatin1(path));
  };
  const QString url = origin.url(u"/download"_s);
  const auto r = runCli(measure(u"json"_s, {url}, kFixedSizes));
  ASSERT_FALSE(r.crashed);
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  const QJsonObject j = r.json();
  EXPECT_EQ(j[u"url1"].toString(), url);
  EXPECT_EQ(j[u"final_url"].toString(), mirror.url(u"/pub/file.iso"_s));
  const QJsonArray downloads = j[u"downloads"].toArray();
  ASSERT_FALSE(downloads.isEmpty());
  for (const QJsonValue& d : downloads) {
    EXPECT_EQ(d[u"bytes"].toInteger(), d[u"url"].toInt() == 1 ? 200000 : 50000) << r.out.constData();
  }
  EXPECT_EQ(origin.requestCount(), 1);
  EXPECT_EQ(mirror.requestCount(), downloads.size());

  const auto csv = runCli(measure(u"csv"_s, {url}, {u"--rounds=1"_s, u"--large=200000"_s, u"--small=50000"_s}));
  ASSERT_NE(csv.exitCode, 1) << csv.out.constData() << csv.err.constData();
  EXPECT_TRUE(csv.out.startsWith("start,")) << csv.out.constData();
  EXPECT_TRUE(csv.out.contains(",interval_high_bits_per_second,final_url,upload_kbps,")) << csv.out.constData();
  // Ten upload and latency columns after it, empty without an upload or probes, then the bytes
  // received and sent, and nine of the capacity phase, empty without it.
  EXPECT_TRUE(QString::fromUtf8(csv.out).contains(QRegularExpression(
      QRegularExpression::escape(u',' + mirror.url(u"/pub/file.iso"_s)) + u",{11}[1-9]\\d*,0,{9}\r\n$"_s)))
      << csv.out.constData();

  // Two URLs: each has its own final URL; JSON names the first, the text both.
  const auto text = runCli(measure(u"text"_s, {origin.url(u"/large"_s), origin.url(u"/small"_s)}, {u"--rounds=1"_s}));
  ASSERT_NE(text.exitCode, 1) << text.out.constData() << text.err.constData();
  EXPECT_TRUE(text.out.contains("\nFinal 1   " + origin.url(u"/pub/large"_s).toUtf8() + "\n")) << text.out.constData();
  EXPECT_TRUE(text.out.contains("\nFinal 2   " + origin.url(u"/pub/small"_s).toUtf8() + "\n")) << text.out.constData();
  const auto plain = runCli(measure(u"json"_s, {mirror.url(u"/pub/file.iso"_s)}, kFixedSizes));
  EXPECT_TRUE(plain.json()[u"final_url"].isNull()) << plain.out.constData();
}

// A server that answers with anything but HTTP: the same error in both modes, never a figure.
TEST(CliHttp, RepliesWithoutAStatusLineEndTheRun) {
  ScriptedServer server;
  server.replyFor = [](const QByteArray&) {
    ScriptedServer::Reply r;
    r.body = QByteArray("<html>") + QByteArray(100000, 'x') + "</html>";
    return r;
  };
  const QString a = server.url(u"/a"_s);
  const QString expected = u"quorvel-cli: %1: The reply is not HTTP: it has no status line.\n"_s.arg(a);
  for (const QStringList& urls : {QStringList{a}, QStringList{a, server.url(u"/b"_s)}}) {
    const auto r = runCli(measure(u"json"_s, urls, urls.size() == 1 ? kFixedSizes : QStringList{}));
    EXPECT_EQ(r.exitCode, 1) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.errText().endsWith(expected)) << r.err.constData();
    EXPECT_EQ(r.json()[u"outcome"][u"text"].toString(), u"The reply is not HTTP: it has no status line."_s);
    EXPECT_TRUE(r.json()[u"estimate"].isNull());
  }
  // Fitted sizes: the probe meets it first.
  const auto probe = runCli(measure(u"json"_s, {a}, {u"--rounds=2"_s}));
  EXPECT_EQ(probe.exitCode, 1);
  EXPECT_TRUE(probe.errText().endsWith(expected)) << probe.err.constData();
}

TEST(CliHttp, ChunkedRangesCountTheirDataOnly) {
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) { return fileReply(request, 300000, true); };
  const auto r = runCli(measure(u"json"_s, {server.url(u"/file.iso"_s)}, kFixedSizes));
  ASSERT_NE(r.exitCode, 1) << r.out.constData() << r.err.constData();
  const QJsonArray downloads = r.json()[u"downloads"].toArray();
  ASSERT_FALSE(downloads.isEmpty());
  for (const QJsonValue& d : downloads) {
    EXPECT_EQ(d[u"bytes"].toInteger(), d[u"url"].toInt() == 1 ? 200000 : 50000) << r.out.constData();
  }
}

// user:password@ reaches the server as Basic authentication; the password is in no output, no
// progress or error line and no log, in either mode.
TEST(CliHttp, PasswordsAreSentAndShownNowhere) {
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    if (pathOf(request) == "/missing") return ScriptedServer::status("HTTP/1.0 404 Not Found");
    return fileReply(request, pathOf(request) == "/small" ? 100000 : 400000);
  };
  const QString base = u"http://u:secret@127.0.0.1:%1"_s.arg(server.port());
  const QString shown = u"http://u@127.0.0.1:%1"_s.arg(server.port());
  qvtest::WorkDir dir;
  const QString log = dir.path() + u"/resultlog.txt"_s;
  // One round: no test compares two downloads, so the run reaches its end and is logged.
  const auto logged =
      runCli(measure(u"text"_s, {base + u"/large"_s, base + u"/small"_s}, {u"--rounds=1"_s, u"--log"_s, log}));
  ASSERT_FALSE(logged.crashed);
  EXPECT_FALSE(logged.out.contains("secret") || logged.err.contains("secret"))
      << logged.out.constData() << logged.err.constData();
  EXPECT_TRUE(logged.out.contains((shown + u"/large"_s).toUtf8())) << logged.out.constData();
  QFile file(log);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << logged.out.constData() << logged.err.constData();
  const QByteArray entry = file.readAll();
  EXPECT_TRUE(entry.contains((shown + u"/large"_s).toUtf8())) << entry.constData();
  EXPECT_FALSE(entry.contains("secret")) << entry.constData();

  for (const QString& format : {u"text"_s, u"json"_s, u"csv"_s, u"openmetrics"_s}) {
    for (const QStringList& urls : {QStringList{base + u"/file.iso"_s}, QStringList{base + u"/missing"_s}}) {
      const auto r = runCli(measure(format, urls, kFixedSizes));
      ASSERT_FALSE(r.crashed);
      EXPECT_FALSE(r.out.contains("secret") || r.err.contains("secret")) << format.toStdString() << '\n'
                                                                         << r.out.constData() << r.err.constData();
    }
  }
  const auto failed = runCli(measure(u"text"_s, {base + u"/missing"_s}, kFixedSizes));
  EXPECT_TRUE(failed.errText().contains(u"quorvel-cli: %1/missing: HTTP/1.0 404 Not Found."_s.arg(shown)))
      << failed.err.constData();
  ASSERT_FALSE(server.exchanges().isEmpty());
  for (const auto& e : server.exchanges()) {
    EXPECT_TRUE(e.request.contains("\r\nAuthorization: Basic dTpzZWNyZXQ=\r\n")) << e.request.constData();
  }
}

// The exporter: its JSON lines, its stderr, its log and /metrics name the targets' URLs without
// the password.
TEST(CliHttp, TheExporterShowsNoPassword) {
  ScriptedServer server;
  server.replyFor = [](const QByteArray& request) {
    if (pathOf(request) == "/missing") return ScriptedServer::status("HTTP/1.0 404 Not Found");
    return fileReply(request, pathOf(request) == "/small" ? 100000 : 400000);
  };
  const QString base = u"http://u:secret@127.0.0.1:%1"_s.arg(server.port());
  qvtest::WorkDir dir;
  const QString log = dir.path() + u"/resultlog.txt"_s;
  const QString config = dir.path() + u"/exporter.json"_s;
  const auto target = [&](const QString& name, const QString& path) {
    return uR"({"name": "%1", "url1": "%2%3", "url2": "%2/small", "every": "1s", "rounds": 1, "pause": "10ms"})"_s.arg(
        name, base, path);
  };
  QFile file(config);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write((uR"({"log": "%1", "targets": [%2, %3]})"_s.arg(log, target(u"good"_s, u"/large"_s),
                                                             target(u"bad"_s, u"/missing"_s)))
                 .toUtf8());
  file.close();
  qvtest::ServeProcess serve({u"--config"_s, config});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  // Until each target has ended a run (the ctest timeout bounds the wait).
  QList<QJsonObject> runs;
  const auto ran = [&](const QString& name) {
    return std::any_of(runs.begin(), runs.end(), [&](const QJsonObject& run) { return run[u"target"] == name; });
  };
  while (!(ran(u"good"_s) && ran(u"bad"_s))) {
    QTest::qWait(100);
    runs = serve.runs();
  }
  for (const QJsonObject& run : runs) {
    const QByteArray line = QJsonDocument(run).toJson(QJsonDocument::Compact);
    EXPECT_FALSE(line.contains("secret")) << line.constData();
    EXPECT_TRUE(run[u"url1"].toString().startsWith(u"http://u@127.0.0.1:"_s)) << line.constData();
  }
  const QByteArray metrics = serve.metrics();
  // The host label without the user: a user name would go to every dashboard and alert.
  EXPECT_TRUE(metrics.contains("host=\"127.0.0.1:")) << metrics.constData();
  EXPECT_FALSE(metrics.contains("u@")) << metrics.constData();
  EXPECT_FALSE(metrics.contains("secret")) << metrics.constData();
  EXPECT_TRUE(serve.err().contains("bad: error")) << serve.err().constData();
  EXPECT_FALSE(serve.err().contains("secret")) << serve.err().constData();
  // One round: no test compares two downloads, so the good target's run is logged.
  QFile written(log);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << serve.err().constData();
  const QByteArray entries = written.readAll();
  EXPECT_TRUE(entries.contains("http://u@127.0.0.1:")) << entries.constData();
  EXPECT_FALSE(entries.contains("secret")) << entries.constData();
}

}  // namespace
