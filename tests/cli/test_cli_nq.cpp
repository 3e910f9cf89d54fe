// measure --nq: the server's /.well-known/nq read before anything is measured. Each broken rule
// ends the run with status 1 and the rule named, after the one request for the configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "tests/cli/cli_process.h"
#include "tests/support/scripted_server.h"

namespace {

using namespace Qt::StringLiterals;
using qv::test::ScriptedServer;
using qvtest::runCli;

// A configuration whose URLs are on `base`, with `extra` before the closing brace.
QByteArray config(const QString& base, const QByteArray& version = "1", const QByteArray& extra = {}) {
  const QByteArray b = base.toUtf8();
  return "{\"version\": " + version + ", \"urls\": {\"large_download_url\": \"" + b +
         "/large\", \"small_download_url\": \"" + b + "/small\", \"upload_url\": \"" + b + "/upload\"}" + extra + "}";
}

struct Row {
  std::string name;
  // The reply to GET /.well-known/nq, given the server's base URL.
  std::function<ScriptedServer::Reply(const QString& base)> reply;
  QString said;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

class CliNqRefused : public testing::TestWithParam<Row> {};

TEST_P(CliNqRefused, NamesTheRuleAndMeasuresNothing) {
  ScriptedServer server;
  const QString base = server.url(QString());
  server.replyFor = [&](const QByteArray&) { return GetParam().reply(base); };
  const auto r = runCli({u"measure"_s, u"--format"_s, u"json"_s, u"--nq"_s, base + u'/'});
  EXPECT_EQ(r.exitCode, 1) << r.errText().toStdString();
  EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
  EXPECT_TRUE(r.errText().contains(GetParam().said)) << r.errText().toStdString();
  EXPECT_TRUE(r.errText().contains(base + u"/.well-known/nq"_s)) << r.errText().toStdString();
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_TRUE(server.lastRequest().startsWith("GET /.well-known/nq HTTP/1.1\r\n"))
      << server.lastRequest().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliNqRefused,
    testing::Values(
        Row{"missing", [](const QString&) { return ScriptedServer::status("HTTP/1.1 404 Not Found"); },
            u"No server configuration at"_s},
        Row{"not_json", [](const QString&) { return ScriptedServer::ok("<html>hello</html>"); }, u"is not JSON"_s},
        Row{"version_2", [](const QString& b) { return ScriptedServer::ok(config(b, "2")); },
            u"version 2 is not known; only version 1 is"_s},
        Row{"hosts_differ",
            [](const QString& b) {
              const QByteArray u = b.toUtf8();
              return ScriptedServer::ok("{\"version\": 1, \"urls\": {\"large_download_url\": \"" + u +
                                        "/large\", \"small_download_url\": \"" + u +
                                        "/small\", \"upload_url\": \"http://elsewhere.example/upload\"}}");
            },
            u"must be on one host and port"_s},
        Row{"field_twice", [](const QString& b) { return ScriptedServer::ok(config(b, "1, \"version\": 1")); },
            u"the field \"version\" is given twice"_s}),
    [](const auto& info) { return info.param.name; });

TEST(CliNq, MeasuresWithTheUrlsTheServerNames) {
  ScriptedServer server;
  const QString base = server.url(QString());
  QList<QByteArray> heads;
  server.replyFor = [&](const QByteArray& head) {
    heads << head.left(head.indexOf("\r\n"));
    if (head.contains("/.well-known/nq")) return ScriptedServer::ok(config(base));
    return ScriptedServer::ok(QByteArray(head.contains("/small") ? 1 : 200000, 'x'));
  };
  // The fixed sizes make no probe; the upload URL's answer comes before its body, which fails the
  // upload and is no concern here: which URLs were used is.
  const auto r = runCli({u"measure"_s, u"--no-capacity"_s, u"--format"_s, u"json"_s, u"--rounds"_s, u"1"_s,
                         u"--pause"_s, u"1"_s, u"--large"_s, u"20000"_s, u"--small"_s, u"10000"_s, u"--nq"_s, base});
  const QJsonObject j = r.json();
  EXPECT_EQ(j[u"url1"].toString(), base + u"/large"_s) << r.out.toStdString() << r.errText().toStdString();
  EXPECT_EQ(j[u"upload"][u"url"].toString(), base + u"/upload"_s);
  EXPECT_EQ(j[u"upload"][u"method"].toString(), u"POST");
  ASSERT_FALSE(heads.isEmpty());
  EXPECT_EQ(heads.first(), "GET /.well-known/nq HTTP/1.1");
  // The latency probes ask for the small object.
  EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [](const QByteArray& h) { return h.startsWith("GET /small "); }));
  EXPECT_TRUE(std::any_of(heads.begin(), heads.end(), [](const QByteArray& h) { return h.startsWith("GET /large "); }));
}

}  // namespace
