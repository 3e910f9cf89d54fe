// https through the command line: a local nginx with a certificate from a test CA made here with
// openssl. Trusted with --cacert it measures; without, the certificate error ends the run.
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/cli/cli_process.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/scripted_server.h"
#include "tests/support/test_ca.h"

namespace {

using qv::test::makeTestCa;
using qv::test::NginxFixture;
using qvtest::runCli;

// Each test gets a fresh temporary directory holding the test CA, a plain server to receive a
// redirect to http, and an nginx serving two files over TLS. SetUp skips the test, rather than
// failing it, when nginx or openssl is absent.
class CliHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
    ASSERT_TRUE(dir.isValid());
    // An empty string means the CA and server files were written into dir. Any other text is the
    // reason they were not.
    const QString failure = makeTestCa(dir.path());
    // Only this exact message turns into a skip. Every other failure fails the test on the next
    // line.
    if (failure == QStringLiteral("openssl is not installed")) GTEST_SKIP() << failure.toStdString();
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    // Serves large.jpg at 4 << 20 = 4194304 bytes and small.jpg at 1 << 20 = 1048576 bytes, with
    // the test CA's server certificate. /moved.jpg redirects to /large.jpg on this https server,
    // and /away.jpg redirects to the plain server's http URL.
    nginx = std::make_unique<NginxFixture>(
        QList<NginxFixture::File>{{QStringLiteral("large.jpg"), 4 << 20}, {QStringLiteral("small.jpg"), 1 << 20}},
        4096000,
        NginxFixture::Tls{dir.filePath(QStringLiteral("server.pem")), dir.filePath(QStringLiteral("server.key"))},
        NginxFixture::Extra{false,
                            "location = /moved.jpg { return 301 /large.jpg; }\n"
                            "location = /away.jpg { return 302 " +
                                plain.url(QStringLiteral("/large.jpg")).toUtf8() + "; }",
                            false});
    ASSERT_TRUE(nginx->running()) << nginx->errorText().toStdString();
  }

  // Puts the shared measure options first, then the test's extra options, then both nginx URLs.
  // With --rounds=1 that gives one download of each file.
  QStringList args(QStringList extra) const {
    return QStringList{QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
                       QStringLiteral("--pause=10"), QStringLiteral("--rounds=1")} +
           extra + QStringList{nginx->url(QStringLiteral("large.jpg")), nginx->url(QStringLiteral("small.jpg"))};
  }

  QTemporaryDir dir;
  qv::test::ScriptedServer plain;  // where a redirect to http would go
  // Built only in SetUp, because its TLS files must exist in dir first and its config needs
  // plain's URL.
  std::unique_ptr<NginxFixture> nginx;
};

TEST_F(CliHttps, MeasuresWithTheTestCa) {
  const auto r = runCli(args({QStringLiteral("--cacert"), dir.filePath(QStringLiteral("ca.pem"))}));
  ASSERT_FALSE(r.crashed);
  // Only exit code 1 counts as failure here, so other non-zero codes still let the test read the
  // JSON.
  EXPECT_NE(r.exitCode, 1) << r.err.constData();
  const QJsonObject j = r.json();
  // Guards against the test passing over plain http.
  EXPECT_TRUE(nginx->url(QString()).startsWith(u"https://"));
  const QJsonArray downloads = j[u"downloads"].toArray();
  ASSERT_EQ(downloads.size(), 2) << r.out.constData() << r.err.constData();
  // The downloads follow the order of the URLs: the large file's 4194304 bytes come first, then
  // the small file's 1048576.
  EXPECT_EQ(downloads[0][u"bytes"].toInt(), 4 << 20);
  EXPECT_EQ(downloads[1][u"bytes"].toInt(), 1 << 20);
  EXPECT_TRUE(j[u"estimate"].isObject()) << r.out.constData();
}

// One URL over TLS: the ranges are asked for and honoured, probe included.
TEST_F(CliHttps, MeasuresRangesOfOneFile) {
  const QString ca = dir.filePath(QStringLiteral("ca.pem"));
  const QString url = nginx->url(QStringLiteral("large.jpg"));
  const auto fixed =
      runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
              QStringLiteral("--pause=10"), QStringLiteral("--rounds=1"), QStringLiteral("--cacert"), ca,
              QStringLiteral("--large=2000000"), QStringLiteral("--small=500000"), url});
  ASSERT_FALSE(fixed.crashed);
  EXPECT_NE(fixed.exitCode, 1) << fixed.err.constData();
  const QJsonArray downloads = fixed.json()[u"downloads"].toArray();
  ASSERT_FALSE(downloads.isEmpty()) << fixed.out.constData() << fixed.err.constData();
  // The single URL is fetched as two sizes by range. Entries with url 1 are the large size of
  // 2000000 bytes, every other entry is the small size of 500000.
  for (const QJsonValue& d : downloads) EXPECT_EQ(d[u"bytes"].toInt(), d[u"url"].toInt() == 1 ? 2000000 : 500000);
  // The output must have no ranges_ignored warning, so the server's Range replies were accepted as
  // partial content.
  EXPECT_FALSE(fixed.out.contains("ranges_ignored")) << fixed.out.constData();

  const auto fitted =
      runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
              QStringLiteral("--pause=10"), QStringLiteral("--rounds=1"), QStringLiteral("--cacert"), ca, url});
  EXPECT_NE(fitted.exitCode, 1) << fitted.err.constData();
  // With no --large or --small the sizes are fitted, which needs a probe that received bytes.
  EXPECT_GT(fitted.json()[u"probe"][u"bytes"].toInt(), 0) << fitted.out.constData();
  EXPECT_TRUE(fitted.json()[u"sizes"][u"fitted"].toBool());
  EXPECT_FALSE(fitted.out.contains("ranges_ignored")) << fitted.out.constData();
}

// A redirect is followed over https; one to plain http is refused before anything goes there.
TEST_F(CliHttps, RedirectsStayOnHttps) {
  const QString ca = dir.filePath(QStringLiteral("ca.pem"));
  const auto moved =
      runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
              QStringLiteral("--pause=10"), QStringLiteral("--rounds=1"), QStringLiteral("--cacert"), ca,
              nginx->url(QStringLiteral("moved.jpg")), nginx->url(QStringLiteral("small.jpg"))});
  EXPECT_NE(moved.exitCode, 1) << moved.err.constData();
  // The 301 from /moved.jpg is followed, and final_url reports where it led.
  EXPECT_EQ(moved.json()[u"final_url"].toString(), nginx->url(QStringLiteral("large.jpg"))) << moved.out.constData();
  const QJsonArray downloads = moved.json()[u"downloads"].toArray();
  ASSERT_FALSE(downloads.isEmpty()) << moved.out.constData();
  // 4194304 bytes shows the download fetched large.jpg through the redirect.
  EXPECT_EQ(downloads[0][u"bytes"].toInt(), 4 << 20);

  const QString away = nginx->url(QStringLiteral("away.jpg"));
  const auto refused =
      runCli({QStringLiteral("measure"), QStringLiteral("--no-capacity"), QStringLiteral("--format=json"),
              QStringLiteral("--pause=10"), QStringLiteral("--rounds=1"), QStringLiteral("--cacert"), ca, away,
              nginx->url(QStringLiteral("small.jpg"))});
  // The 302 from /away.jpg points at plain http, and that ends the run with exit code 1.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.errText(), QStringLiteral("quorvel-cli: %1: Redirect from https to http refused.\n").arg(away));
  // Zero requests at the plain server shows the refusal came before any connection to it.
  EXPECT_EQ(plain.requestCount(), 0);
}

TEST_F(CliHttps, RefusesAnUnknownIssuer) {
  // No --cacert is given, so the server's certificate chains to an issuer the program does not
  // know.
  const auto r = runCli(args({}));
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.exitCode, 1);
  // Named by the address of the download that failed, the first.
  const QString url1 = r.json()[u"url1"].toString();
  EXPECT_TRUE(r.errText().startsWith(QStringLiteral("quorvel-cli: %1: Certificate error: ").arg(url1)))
      << r.err.constData();
  EXPECT_EQ(r.json()[u"outcome"][u"result"].toString(), QStringLiteral("error"));
  // The certificate failure ends the run before any download is recorded.
  EXPECT_TRUE(r.json()[u"downloads"].toArray().isEmpty());
}

TEST_F(CliHttps, AMissingCaFileIsAnError) {
  // dir never gets a none.pem, so --cacert names a missing file. The error must name it.
  const auto r = runCli(args({QStringLiteral("--cacert"), dir.filePath(QStringLiteral("none.pem"))}));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.errText().contains(u"none.pem")) << r.err.constData();
}

}  // namespace
