#pragma once
// Runs the real quorvel-cli as scripts do, while this process's event loop keeps running, so
// in-process servers go on serving it.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <functional>

#include "tests/support/scripted_server.h"

namespace qvtest {

// Serves /large and /small like a line: each reply after delayMs, then `piece` bytes of body per
// interval by the clock. The defaults: a pair that a whole run gets through unless the machine is
// busy enough to trip a test; a test that needs the end of the run takes one round.
inline void serveTwoFiles(qv::test::ScriptedServer& server, qsizetype large = 400000, qsizetype small = 100000,
                          int delayMs = 5, qsizetype piece = 20000, int intervalMs = 5) {
  server.replyFor = [=](const QByteArray& request) {
    qv::test::ScriptedServer::Reply r =
        qv::test::ScriptedServer::ok(QByteArray(request.contains("/large") ? large : small, 'x'));
    r.delayMs = delayMs;
    r.headAlone = true;
    r.chunkBytes = piece;
    r.intervalMs = intervalMs;
    return r;
  };
}

struct CliResult {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
  qint64 elapsedMs = 0;

  QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
  QString errText() const { return QString::fromUtf8(err); }
};

// started: called once the process runs, with it (to signal it, say); prepare: before it starts.
// through: a program that starts quorvel-cli (strace and its options), empty for none.
inline CliResult runCliThrough(const QStringList& through, const QStringList& args,
                               const std::function<void(QProcess&)>& started = {},
                               const std::function<void(QProcess&)>& prepare = {}, int timeoutMs = 60000) {
  QProcess p;
  const QStringList all = through + QStringList{QStringLiteral(QV_CLI)} + args;
  p.setProgram(all.first());
  p.setArguments(all.mid(1));
  // The texts tests expect are English, whatever the locale the tests run under; a test of the
  // languages sets its own in prepare.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("LANGUAGE"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  if (prepare) prepare(p);
  QElapsedTimer clock;
  clock.start();
  p.start();
  CliResult r;
  if (!p.waitForStarted(10000)) return r;
  if (started) started(p);
  // A real event loop, not a polling wait: in-process servers pace their bytes with timers.
  QEventLoop loop;
  QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
  if (p.state() != QProcess::NotRunning) loop.exec();
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(5000);
  }
  r.elapsedMs = clock.elapsed();
  r.crashed = p.exitStatus() != QProcess::NormalExit;
  r.exitCode = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

inline CliResult runCli(const QStringList& args, const std::function<void(QProcess&)>& started = {},
                        const std::function<void(QProcess&)>& prepare = {}, int timeoutMs = 60000) {
  return runCliThrough({}, args, started, prepare, timeoutMs);
}

}  // namespace qvtest
