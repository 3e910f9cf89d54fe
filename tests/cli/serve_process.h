#pragma once
// `quorvel-cli serve` as a service manager runs it: the real program on a free loopback port,
// its stdout (JSON lines) and stderr collected while the test's event loop turns, its HTTP
// endpoints fetched as a scraper fetches them.
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

#include <csignal>

namespace qvtest {

// A body fetched over HTTP; status 0 when nothing answered.
struct HttpAnswer {
  int status = 0;
  QByteArray body;
  QByteArray contentType;
};

inline HttpAnswer httpGet(const QString& url, const QByteArray& accept = {}) {
  QNetworkAccessManager nam;
  QNetworkRequest request{QUrl(url)};
  if (!accept.isEmpty()) request.setRawHeader("Accept", accept);
  QNetworkReply* reply = nam.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  HttpAnswer a;
  a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  a.body = reply->readAll();
  a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  delete reply;
  return a;
}

// The value of one series, written exactly as the exposition writes it (name{labels}).
inline std::optional<double> sampleOf(const QByteArray& exposition, const QByteArray& series) {
  for (const QByteArray& line : exposition.split('\n')) {
    if (line.startsWith(series + ' ')) return line.mid(series.size() + 1).toDouble();
  }
  return std::nullopt;
}

class ServeProcess {
 public:
  // setup: a last change to the process before it starts (a wrapper, its descriptors).
  explicit ServeProcess(const QStringList& args, const std::function<void(QProcess&)>& setup = {}) {
    p_.setProgram(QStringLiteral(QV_CLI));
    p_.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                    args);
    if (setup) setup(p_);
    QObject::connect(&p_, &QProcess::readyReadStandardOutput, &p_, [this] { out_ += p_.readAllStandardOutput(); });
    QObject::connect(&p_, &QProcess::readyReadStandardError, &p_, [this] { err_ += p_.readAllStandardError(); });
    p_.start();
    (void)QTest::qWaitFor(
        [this] { return err_.contains("listening on http://") || p_.state() == QProcess::NotRunning; }, 60000);
    static const QRegularExpression listening(QStringLiteral("listening on (http://[^/]+)/"));
    base_ = listening.match(QString::fromUtf8(err_)).captured(1);
  }
  ~ServeProcess() {
    if (p_.state() == QProcess::NotRunning) return;
    p_.kill();
    p_.waitForFinished(10000);
  }
  ServeProcess(const ServeProcess&) = delete;
  ServeProcess& operator=(const ServeProcess&) = delete;

  bool listening() const { return !base_.isEmpty(); }
  QString base() const { return base_; }
  QByteArray err() const { return err_; }
  qint64 pid() const { return p_.processId(); }
  HttpAnswer get(const QString& path, const QByteArray& accept = {}) const { return httpGet(base_ + path, accept); }
  QByteArray metrics() const { return get(QStringLiteral("/metrics")).body; }

  // The runs printed so far, one JSON object per complete line.
  QList<QJsonObject> runs() {
    out_ += p_.readAllStandardOutput();
    QList<QJsonObject> list;
    for (const QByteArray& line : out_.left(out_.lastIndexOf('\n') + 1).split('\n')) {
      if (!line.isEmpty()) list << QJsonDocument::fromJson(line).object();
    }
    return list;
  }

  void signal(int number) const { ::kill(static_cast<pid_t>(p_.processId()), number); }
  // Waits for the end (the ctest timeout bounds it) and gives the exit status, -1 for a crash.
  int waitForExit() {
    (void)QTest::qWaitFor([this] { return p_.state() == QProcess::NotRunning; }, 100000);
    if (p_.state() != QProcess::NotRunning) return -2;
    return p_.exitStatus() == QProcess::NormalExit ? p_.exitCode() : -1;
  }

 private:
  QProcess p_;
  QByteArray out_;
  QByteArray err_;
  QString base_;
};

// Polls until `done` holds. No deadline of its own beyond a generous one for the diagnostics:
// how long runs and scrapes take on a busy machine is not what these tests judge.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 600; ++i) {
    if (done()) return true;
    QTest::qWait(250);
  }
  return done();
}

}  // namespace qvtest
