/*
 * Runs a private nginx for tests. The constructor writes the requested files into a temporary
 * document root. It then fills the nginx.conf.in template with the folder, a probed loopback port,
 * the rate limit, optional TLS files and extra directives, and starts nginx until it accepts
 * connections. Failures are kept as error text, so tests check running() and errorText() before
 * using url() or url6(), and the destructor stops the process.
 */
#include "tests/support/nginx_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace qv::test {

namespace {

// Port 0 lets the system pick a free port. The probe server closes on return, leaving the port for
// nginx, and 0 means no port could be had.
quint16 freeLoopbackPort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}

// Fills a file of size bytes with A to Z repeated within each 1 MiB block. A size of 0 leaves an
// empty file, and a short write returns false.
bool writeFile(const QString& path, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  QByteArray block(1 << 20, Qt::Uninitialized);
  for (int i = 0; i < block.size(); ++i) block[i] = char('A' + i % 26);
  for (qint64 left = size; left > 0;) {
    const qint64 n = std::min<qint64>(left, block.size());
    if (f.write(block.constData(), n) != n) return false;
    left -= n;
  }
  return true;
}

// Bytes per write of a rate-limited response: about 100 ms at the rate, in whole pages because
// sendfile rounds a chunk up to a page boundary of the file. nginx waits chunk / rate after each
// write, truncated to whole milliseconds, and its timer fires a little late; both cost less of a
// longer interval (at 40 ms the pace ran 1 to 5 % slow).
qint64 sendChunk(qint64 limitRate) {
  constexpr qint64 kPacingMs = 100;
  constexpr qint64 kPage = 4096;
  if (limitRate <= 0) return 2 * 1024 * 1024;  // nginx's default, for plain throughput
  // At 100000 bytes/s: 100000 * 100 / 1000 = 10000, rounded down to 8192. Below 40960 bytes/s the
  // rounding gives 0, and the one-page floor of 4096 applies.
  return std::max(kPage, limitRate * kPacingMs / 1000 / kPage * kPage);
}

}  // namespace

bool NginxFixture::installed() { return QFileInfo(executable()).isExecutable(); }

NginxFixture::NginxFixture(const QList<File>& files, qint64 limitRate, std::optional<Tls> tls, Extra extra)
    : tls_(std::move(tls)), extra_(std::move(extra)) {
  if (!installed()) {
    error_ = QStringLiteral("nginx is not installed");
    return;
  }
  if (!dir_.isValid()) {
    error_ = QStringLiteral("no temporary folder");
    return;
  }
  QDir dir(dir_.path());
  for (const char* sub : {"root", "tmp"}) dir.mkpath(QString::fromLatin1(sub));
  for (const File& file : files) {
    if (!writeFile(docRoot() + u'/' + file.name, file.size)) {
      error_ = QStringLiteral("cannot write ") + file.name;
      return;
    }
  }
  // The probed port may be taken by someone else before nginx binds it: try a few.
  for (int attempt = 0; attempt < 3 && !start(limitRate); ++attempt) {}
}

NginxFixture::~NginxFixture() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(5000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// Returns true when done: either nginx is up, or the failure (unreadable template, unwritable
// config, no process) would recur on retry. error_ tells which.
bool NginxFixture::start(qint64 limitRate) {
  QFile in(QStringLiteral(QV_SOURCE_DIR "/tests/support/nginx.conf.in"));
  if (!in.open(QIODevice::ReadOnly)) {
    error_ = QStringLiteral("cannot read nginx.conf.in");
    return true;  // nothing to retry
  }
  port_ = freeLoopbackPort();
  QByteArray conf = in.readAll();
  QByteArray extra = extra_.serverDirectives;
  // @EXTRA@ is replaced first because the lines it adds hold @PORT@, @SSL@ and @DIR@, which the
  // later replacements fill in.
  if (extra_.ipv6) extra += "\n        listen [::1]:@PORT@@SSL@;";
  if (extra_.accessLog) extra += "\n        access_log @DIR@/access.log probe;";
  conf.replace("@EXTRA@", extra);
  conf.replace("@DIR@", QFile::encodeName(dir_.path()));
  conf.replace("@ROOT@", QFile::encodeName(docRoot()));
  conf.replace("@PORT@", QByteArray::number(port_));
  conf.replace("@LIMIT_RATE@", QByteArray::number(limitRate));
  conf.replace("@SSL@", tls_ ? " ssl" : "");
  conf.replace("@SSL_FILES@", tls_ ? "ssl_certificate " + QFile::encodeName(tls_->certificate) +
                                         ";\n        ssl_certificate_key " + QFile::encodeName(tls_->key) + ";"
                                   : QByteArray());
  conf.replace("@SEND_CHUNK@", QByteArray::number(sendChunk(limitRate)));
  const QString confPath = dir_.filePath(QStringLiteral("nginx.conf"));
  QFile out(confPath);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(conf) != conf.size()) {
    error_ = QStringLiteral("cannot write nginx.conf");
    return true;
  }
  out.close();

  process_.setProcessChannelMode(QProcess::MergedChannels);
  process_.start(executable(), {QStringLiteral("-e"), dir_.filePath(QStringLiteral("error.log")), QStringLiteral("-p"),
                                dir_.path(), QStringLiteral("-c"), confPath});
  if (!process_.waitForStarted(5000)) {
    error_ = QStringLiteral("nginx did not start: ") + process_.errorString();
    return true;
  }
  // Up to 10 s for the listening socket; a quick exit means a bad config or a taken port.
  for (int i = 0; i < 100; ++i) {
    if (process_.state() == QProcess::NotRunning) break;
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port_);
    if (probe.waitForConnected(100)) {
      // Clears the text a failed earlier attempt left, so running() reports true.
      error_.clear();
      return true;
    }
    process_.waitForFinished(100);
  }
  // The next attempt reuses the process object, so a process that still runs is killed first.
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished(5000);
  }
  QFile log(dir_.filePath(QStringLiteral("error.log")));
  log.open(QIODevice::ReadOnly);
  error_ = QStringLiteral("nginx did not accept connections: ") + QString::fromLocal8Bit(process_.readAll()) +
           QString::fromLocal8Bit(log.readAll());
  return false;
}

bool NginxFixture::running() const { return error_.isEmpty() && process_.state() == QProcess::Running; }

QString NginxFixture::errorText() const { return error_; }

QString NginxFixture::url(const QString& name) const {
  return QStringLiteral("%1://127.0.0.1:%2/%3").arg(tls_ ? u"https" : u"http").arg(port_).arg(name);
}

QString NginxFixture::docRoot() const { return dir_.filePath(QStringLiteral("root")); }

QString NginxFixture::url6(const QString& name) const {
  return QStringLiteral("%1://[::1]:%2/%3").arg(tls_ ? u"https" : u"http").arg(port_).arg(name);
}

QList<NginxFixture::LogEntry> NginxFixture::accessLog() const {
  QList<LogEntry> out;
  QFile f(dir_.filePath(QStringLiteral("access.log")));
  if (!f.open(QIODevice::ReadOnly)) return out;
  // Each line splits on spaces: the first field as an int, the second as a 64-bit number, the rest
  // rejoined as text. Lines with fewer than three fields, such as the empty one after the last
  // newline, are skipped, and a missing log gives an empty list.
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 3) continue;
    out.append({parts[0].toInt(), parts[1].toLongLong(), QString::fromLatin1(parts.mid(2).join(' '))});
  }
  return out;
}

}  // namespace qv::test
