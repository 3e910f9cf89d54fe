// The exporter in-process: a target measured on its worker thread while the test's event loop
// turns, its JSON line through the writer, its figures in what a scrape gets.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "exporter/exporter.h"
#include "tests/cli/serve_process.h"
#include "tests/support/nginx_fixture.h"

namespace {

using namespace qv::cli;
using namespace Qt::StringLiterals;
using qv::test::NginxFixture;

TEST(ExporterInProcess, RunsOffTheEventLoopAndAnswersFromStoredResults) {
  if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
  NginxFixture nginx({{u"file"_s, 2000000}});
  ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  ServeConfig config;
  TargetConfig one;
  one.name = u"one"_s;
  one.url1 = nginx.url(u"file"_s);
  one.everyMs = 3600000;
  one.rounds = 1;
  one.pauseMs = 0;
  config.targets.push_back(one);
  {
    Exporter::Settings settings;
    settings.outputFd = fds[1];
    settings.handleSignals = false;
    Exporter exporter(config, {}, settings);
    ASSERT_TRUE(exporter.listen({u"127.0.0.1"_s, 0}));
    EXPECT_EQ(exporter.urls(), QStringList{u"http://127.0.0.1:%1/"_s.arg(exporter.port())});
    // Before the first run: not ready, and the target is named.
    const auto waiting = exporter.respond("/-/ready", {});
    EXPECT_EQ(waiting.status, 503u);
    EXPECT_TRUE(waiting.body.contains("one")) << waiting.body.constData();
    exporter.start();
    // The run goes on while this thread scrapes over HTTP.
    int scrapes = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          scrapes += qvtest::httpGet(u"http://127.0.0.1:%1/metrics"_s.arg(exporter.port())).status == 200;
          return exporter.respond("/-/ready", {}).status == 200;
        },
        120000));
    EXPECT_GE(scrapes, 1);
    const QByteArray metrics = exporter.render(Exposition::Text);
    double runs = 0;
    for (const QString& outcome : outcomeNames()) {
      runs += qvtest::sampleOf(metrics, u"quorvel_runs_total{target=\"one\",outcome=\"%1\"}"_s.arg(outcome).toUtf8())
                  .value_or(0);
    }
    EXPECT_EQ(runs, 1) << metrics.constData();
    EXPECT_EQ(exporter.respond("/nothing", {}).status, 404u);
  }
  // One whole JSON line, of a one-URL run of the target.
  // The writer's thread may still be on its way.
  QByteArray out;
  (void)QTest::qWaitFor(
      [&] {
        char buffer[65536];
        for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
        return out.endsWith('\n');
      },
      30000);
  ::close(fds[0]);
  ::close(fds[1]);
  ASSERT_TRUE(out.endsWith('\n')) << out.constData();
  ASSERT_EQ(out.count('\n'), 1);
  const QJsonObject line = QJsonDocument::fromJson(out).object();
  EXPECT_EQ(line[u"target"].toString(), u"one"_s);
  EXPECT_EQ(line[u"mode"].toString(), u"one_url"_s);
}

}  // namespace
