// Logins for a server that demands Basic authentication, from where no other user reads them: a
// netrc file, the environment of a unit. A password on the command line still works but is said
// to be in ps; however it is written, it is never shown.
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "tests/cli/cli_process.h"
#include "tests/cli/serve_process.h"
#include "tests/support/scripted_server.h"

using namespace Qt::StringLiterals;

namespace {

using qv::test::ScriptedServer;

constexpr char kUser[] = "meter";
constexpr char kPassword[] = "s3cr/et@x";

// The pair of files, for the right Authorization only; 401 for anything else.
void serveWithLogin(ScriptedServer& server) {
  qvtest::serveTwoFiles(server);
  const auto files = server.replyFor;
  const QByteArray expected = "\r\nAuthorization: Basic " + QByteArray(kUser + ":"_ba + kPassword).toBase64() + "\r\n";
  server.replyFor = [files, expected](const QByteArray& request) {
    return request.contains(expected) ? files(request) : ScriptedServer::status("HTTP/1.0 401 Unauthorized");
  };
}

QStringList measureArgs(const QStringList& urls, const QStringList& more = {}) {
  return QStringList{u"measure"_s, u"--format=json"_s, u"--rounds=1"_s, u"--pause=5"_s, u"--no-latency"_s} + more +
         urls;
}

QString writeNetrc(const QTemporaryDir& dir, const QByteArray& text, QFile::Permissions mode) {
  const QString path = dir.filePath(u"netrc"_s);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
  f.close();
  f.setPermissions(mode);
  return path;
}

const QFile::Permissions kPrivate = QFile::ReadOwner | QFile::WriteOwner;

struct LoginCase {
  const char* what;
  QByteArray netrc;  // empty: no --netrc-file
  QFile::Permissions mode;
  QStringList environment;  // NAME=VALUE
  bool urlUser;             // the URLs name the user, without a password
  int exitCode;
  const char* said;  // on stderr, or nullptr
};

class CliLogin : public ::testing::TestWithParam<LoginCase> {};

TEST_P(CliLogin, FromANetrcOrTheEnvironment) {
  const LoginCase& c = GetParam();
  ScriptedServer server;
  serveWithLogin(server);
  QTemporaryDir dir;
  QStringList more;
  QString netrc;
  if (!c.netrc.isEmpty()) {
    netrc = writeNetrc(dir, QByteArray(c.netrc).replace("PORT", QByteArray::number(server.port())), c.mode);
    more << u"--netrc-file"_s << netrc;
  }
  const QString user = c.urlUser ? QString::fromLatin1(kUser) + u'@' : QString();
  const QString base = u"http://"_s + user + u"127.0.0.1:%1"_s.arg(server.port());
  // What every user sees in ps, read while the run is at the server.
  QByteArray cmdline;
  qint64 pid = 0;
  server.onRequest = [&] {
    QFile f(u"/proc/%1/cmdline"_s.arg(pid));
    if (cmdline.isEmpty() && f.open(QIODevice::ReadOnly)) cmdline = f.readAll();
  };
  const auto r = qvtest::runCli(
      measureArgs({base + u"/large"_s, base + u"/small"_s}, more), [&](QProcess& p) { pid = p.processId(); },
      [&](QProcess& p) {
        QProcessEnvironment env = p.processEnvironment();
        env.remove(u"QUORVEL_USER"_s);
        env.remove(u"QUORVEL_PASSWORD"_s);
        for (const QString& pair : c.environment) env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        p.setProcessEnvironment(env);
      });
  // A short run is marked (2): the login went through either way.
  EXPECT_EQ(r.exitCode == 1, c.exitCode == 1) << r.err.constData() << server.lastRequest().constData();
  if (c.said) {
    const QString said = QString::fromUtf8(c.said);
    EXPECT_TRUE(r.errText().contains(said.contains(u"%1"_s) ? said.arg(netrc) : said)) << r.err.constData();
  }
  if (c.exitCode == 1 && !c.netrc.isEmpty()) {
    EXPECT_EQ(server.requestCount(), 0);  // refused before the run
  }
  if (server.requestCount() > 0) {
    EXPECT_TRUE(cmdline.contains("measure")) << cmdline.constData();
  }
  EXPECT_FALSE(cmdline.contains("s3cr")) << cmdline.constData();
  EXPECT_FALSE(r.out.contains("s3cr") || r.err.contains("s3cr")) << r.err.constData();
}

INSTANTIATE_TEST_SUITE_P(
    , CliLogin,
    ::testing::Values(
        LoginCase{"machine",
                  "# the meter\nmachine other login x password y\nmachine 127.0.0.1 login meter\n"
                  "  password \"s3cr/et@x\"\n",
                  kPrivate,
                  {},
                  false,
                  0,
                  nullptr},
        LoginCase{"default after a macro",
                  "macdef init\ncd /\n\ndefault login meter password s3cr/et@x\n",
                  kPrivate,
                  {},
                  false,
                  0,
                  nullptr},
        LoginCase{"machine for the URL user",
                  "machine 127.0.0.1 login other password no\n"
                  "machine 127.0.0.1 login meter password s3cr/et@x\n",
                  kPrivate,
                  {},
                  true,
                  0,
                  nullptr},
        LoginCase{"open to others",
                  "machine 127.0.0.1 login meter password s3cr/et@x\n",
                  kPrivate | QFile::ReadGroup | QFile::ReadOther,
                  {},
                  false,
                  1,
                  "quorvel-cli: %1 is open to other users (mode 0644), so its passwords are not used; make it "
                  "private: chmod 600 %1\n"},
        LoginCase{
            "environment", {}, kPrivate, {u"QUORVEL_USER=meter"_s, u"QUORVEL_PASSWORD=s3cr/et@x"_s}, false, 0, nullptr},
        LoginCase{
            "password alone in the environment", {}, kPrivate, {u"QUORVEL_PASSWORD=s3cr/et@x"_s}, true, 0, nullptr},
        LoginCase{"no login", {}, kPrivate, {}, false, 1, "401 Unauthorized"}),
    [](const auto& info) {
      QString name = QString::fromLatin1(info.param.what);
      name.replace(u' ', u'_');
      return name.toStdString();
    });

// A password in a URL still goes, with a warning that ps shows it; one whose "/" ends the
// authority early is refused for its port, and its error does not show it either.
TEST(CliLoginInUrl, WarnedAndNeverShown) {
  ScriptedServer server;
  serveWithLogin(server);
  // Both at once: the escaped password's "%2F" is no place for the port.
  const QString base = u"http://meter:%1@127.0.0.1:%2"_s.arg(
      QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(kPassword))), QString::number(server.port()));
  const auto r = qvtest::runCli(measureArgs({base + u"/large"_s, base + u"/small"_s}));
  EXPECT_NE(r.exitCode, 1) << r.err.constData();
  EXPECT_EQ(r.errText().count(u"warning: a password in a URL on the command line can be read by every user"_s), 1)
      << r.err.constData();
  EXPECT_FALSE(r.out.contains("s3cr") || r.err.contains("s3cr")) << r.err.constData();

  const QString unescaped = u"http://meter:pa/ss@127.0.0.1:%1/large"_s.arg(server.port());
  for (const QStringList& args :
       {measureArgs({unescaped}), measureArgs({unescaped, unescaped}), measureArgs({}, {u"--upload"_s, unescaped})}) {
    const auto bad = qvtest::runCli(args);
    EXPECT_EQ(bad.exitCode, 1) << bad.err.constData();
    for (const QByteArray& shown : {bad.out, bad.err}) {
      EXPECT_FALSE(shown.contains(":pa") || shown.contains("ss@")) << shown.constData();
    }
  }
}

// The exporter: logins from its configuration's netrc, no user name in the host label.
TEST(CliLoginServe, NetrcKeyAndHostLabel) {
  ScriptedServer server;
  serveWithLogin(server);
  QTemporaryDir dir;
  writeNetrc(dir, "machine 127.0.0.1 login meter password s3cr/et@x\n", kPrivate);
  const QString config = dir.filePath(u"exporter.json"_s);
  QFile f(config);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(
      u"{\"netrc\": \"netrc\", \"targets\": [{\"name\": \"line\", \"url1\": \"http://meter@127.0.0.1:%1/large\", "
      "\"url2\": \"http://meter@127.0.0.1:%1/small\", \"every\": \"1h\", \"rounds\": 1, \"pause\": 5}]}"_s
          .arg(server.port())
          .toUtf8());
  f.close();
  qvtest::ServeProcess serve({u"--config"_s, config});
  ASSERT_TRUE(serve.listening()) << serve.err().constData();
  QByteArray m;
  ASSERT_TRUE(qvtest::eventually([&] {
    m = serve.metrics();
    return m.contains("quorvel_download_speed_bytes_per_second{");
  })) << m.constData()
      << serve.err().constData();
  EXPECT_TRUE(m.contains(
      u"quorvel_download_speed_bytes_per_second{target=\"line\",host=\"127.0.0.1:%1\"}"_s.arg(server.port()).toUtf8()))
      << m.constData();
  EXPECT_FALSE(m.contains("meter@")) << m.constData();

  // A netrc others may read is refused at start, and by --check-config.
  QFile::setPermissions(dir.filePath(u"netrc"_s), kPrivate | QFile::ReadOther);
  const auto checked = qvtest::runCli({u"serve"_s, u"--check-config"_s, u"--config"_s, config});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_TRUE(checked.errText().contains(u"is open to other users (mode 0604)"_s)) << checked.err.constData();
}

}  // namespace
