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
  explicit NginxFixture(const QList<File>& files, qint64 limitRate = 0, std::optional<Tls> tls = std::nullopt);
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

 private:
  bool start(qint64 limitRate);

  std::optional<Tls> tls_;

  QTemporaryDir dir_;
  QProcess process_;
  quint16 port_ = 0;
  QString error_;
};

}  // namespace qv::test
