#pragma once
// A real web server for tests and benchmarks: nginx on 127.0.0.1 and a free port, serving
// generated files from a temporary folder, running from construction to destruction.
//
//   if (!qv::test::NginxFixture::installed()) GTEST_SKIP() << "nginx is not installed";
//   qv::test::NginxFixture nginx({{"big.jpg", 1 << 20}, {"small.jpg", 4096}});
//   ASSERT_TRUE(nginx.running()) << nginx.errorText().toStdString();
//   client.Get(nginx.url("big.jpg"));
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace qv::test {

// Beyond the defaults: also listen on [::1] (same port), more directives for the server block
// ("max_ranges 0;", say), and an access log of every request with its Range header, status and
// bytes sent.
struct NginxExtra {
  bool ipv6 = false;
  QByteArray serverDirectives;
  bool accessLog = false;
};

class NginxFixture {
 public:
  struct File {
    QString name;
    qint64 size;
  };
  static QString executable() { return QStringLiteral("/usr/sbin/nginx"); }
  static bool installed();

  // limitRate: bytes per second per connection, 0 for none; a limited response is paced evenly,
  // about every 100 ms, not sent a second's worth at a time. Files hold a repeating byte pattern.
  // With tls, https on the same port: PEM files of the server's certificate (chain) and key.
  struct Tls {
    QString certificate;
    QString key;
  };
  using Extra = NginxExtra;
  explicit NginxFixture(const QList<File>& files, qint64 limitRate = 0, std::optional<Tls> tls = std::nullopt,
                        Extra extra = {});
  ~NginxFixture();
  NginxFixture(const NginxFixture&) = delete;
  NginxFixture& operator=(const NginxFixture&) = delete;

  bool running() const;
  // Why it is not running: the start failure and nginx's own error log.
  QString errorText() const;
  quint16 port() const { return port_; }
  // "http://127.0.0.1:<port>/" + name ("https://" with TLS).
  QString url(const QString& name) const;
  QString docRoot() const;
  // With Extra::ipv6: "http://[::1]:<port>/" + name.
  QString url6(const QString& name) const;
  // With Extra::accessLog: one entry per request, "<status> <bytes sent> <Range header or ->".
  struct LogEntry {
    int status = 0;
    qint64 bytesSent = 0;
    QString range;
  };
  QList<LogEntry> accessLog() const;

 private:
  bool start(qint64 limitRate);

  std::optional<Tls> tls_;
  Extra extra_;

  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

}  // namespace qv::test
