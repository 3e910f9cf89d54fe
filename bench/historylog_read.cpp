// The result-log reader on a large log: peak memory and time, in a process of its own per run so
// that generating the file does not count. The same for as many lines of `measure --format json
// --upload` (bench/jsonlines.h) as the log has entries.
//
//   historylog_read [entries=1000000] [blank_mib=50]
//   historylog_read --read FILE [keep]   one read (keep: collect every record, as the history window does)
//   historylog_read --write FILE [entries=1000000]   only the log, to compare outputs or profile
//   historylog_read --write-json FILE [entries=1000000]   only the JSON lines
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench/jsonlines.h"
#include "history/historylog.h"
#include "measure/resultlog.h"
#include "measure/rundatetime.h"

using namespace Qt::StringLiterals;

namespace {

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

// Entries ten minutes apart, written as they are made: the bench's own memory stays small.
bool writeEntries(const QString& path, int entries) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const QLocale japanese(QLocale::Japanese, QLocale::Japan);
  const QDateTime start(QDate(2010, 1, 1), QTime(0, 0));
  QByteArray block;
  for (int i = 0; i < entries; ++i) {
    const QString host = u"speed%1.example.jp"_s.arg(i % 3);
    block += qv::resultLogBytes({u"http://%1/speed/big.jpg"_s.arg(host), u"http://%1/speed/small.jpg"_s.arg(host),
                                 qv::formatRunDateTime(start.addSecs(qint64(i) * 600), japanese),
                                 QString::number(10000 + i % 90000) + u".5"_s, u"%1.250"_s.arg(10 + i % 90)});
    if (block.size() > (1 << 20) || i + 1 == entries) {
      if (f.write(block) != block.size()) return false;
      block.clear();
    }
  }
  return true;
}

bool writeBlankLines(const QString& path, qint64 mib) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  QByteArray block;
  for (int i = 0; i < (1 << 19); ++i) block += "\r\n";  // 1 MiB
  for (qint64 i = 0; i < mib; ++i) {
    if (f.write(block) != block.size()) return false;
  }
  return true;
}

int readOnce(const QString& path, bool keep) {
  QElapsedTimer t;
  t.start();
  qint64 records = 0, problems = 0;
  try {
    if (keep) {
      const qv::LogChunk all = qv::readResultLog(path);
      records = qint64(all.records.size());
      problems = qint64(all.problems.size());
    } else {
      qv::readResultLog(path, [&](qv::LogChunk& c) {
        records += qint64(c.records.size());
        problems += qint64(c.problems.size());
      });
    }
  } catch (...) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
    return 1;
  }
  const double wall = t.nsecsElapsed() / 1e9;
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("  %-28s %lld records, %lld problems: %.2f s wall, %.2f s user, %.2f s sys, peak RSS %.1f MiB\n",
              keep ? "reader, keeping records:" : "reader, streaming:", static_cast<long long>(records),
              static_cast<long long>(problems), wall, seconds(u.ru_utime), seconds(u.ru_stime), u.ru_maxrss / 1024.0);
  return 0;
}

// Runs a program with stdout to /dev/null and reports its time and peak memory.
bool runChild(const char* label, const std::vector<QByteArray>& args) {
  QElapsedTimer t;
  t.start();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // The bench's own runs print their figures; a program's output goes nowhere.
    const bool self = args[0] == "self";
    if (!self && !std::freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (size_t i = self ? 1 : 0; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].constData()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (wait4(pid, &status, 0, &u) != pid) return false;
  if (label) {
    std::printf("  %-28s exit %d: %.2f s wall, %.2f s user, %.2f s sys, peak RSS %.1f MiB\n", label,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, t.nsecsElapsed() / 1e9, seconds(u.ru_utime),
                seconds(u.ru_stime), u.ru_maxrss / 1024.0);
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.value(1) == u"--read") return readOnce(args.value(2), args.value(3) == u"keep");
  if (args.value(1) == u"--write") return writeEntries(args.value(2), args.value(3, u"1000000"_s).toInt()) ? 0 : 1;
  if (args.value(1) == u"--write-json")
    return qv::bench::writeJsonRuns(args.value(2), args.value(3, u"1000000"_s).toInt()) ? 0 : 1;
  const int entries = args.value(1, u"1000000"_s).toInt();
  const qint64 blankMib = args.value(2, u"50"_s).toLongLong();
  QTemporaryDir dir;
  const QString log = dir.filePath(u"resultlog.txt"_s);
  const QString blank = dir.filePath(u"blank.txt"_s);
  const QString json = dir.filePath(u"runs.jsonl"_s);
  if (entries <= 0 || blankMib <= 0 || !writeEntries(log, entries) || !writeBlankLines(blank, blankMib) ||
      !qv::bench::writeJsonRuns(json, entries)) {
    std::fprintf(stderr, "usage: %s [entries] [blank_mib]\n", argv[0]);
    return 1;
  }
  const QByteArray self = QCoreApplication::applicationFilePath().toLocal8Bit();
  const QByteArray cli = QByteArray(QV_CLI);
  bool ok = true;
  std::printf("%d entries, %lld bytes:\n", entries, static_cast<long long>(QFile(log).size()));
  ok &= runChild(nullptr, {"self", self, "--read", log.toLocal8Bit()});
  ok &= runChild(nullptr, {"self", self, "--read", log.toLocal8Bit(), "keep"});
  ok &= runChild("quorvel-cli history:", {cli, "history", log.toLocal8Bit()});
  ok &= runChild("quorvel-cli history --format csv:", {cli, "history", "--format", "csv", log.toLocal8Bit()});
  ok &= runChild("quorvel-cli history --format json:", {cli, "history", "--format", "json", log.toLocal8Bit()});
  std::printf("%d JSON lines, %lld bytes:\n", entries, static_cast<long long>(QFile(json).size()));
  ok &= runChild(nullptr, {"self", self, "--read", json.toLocal8Bit()});
  ok &= runChild(nullptr, {"self", self, "--read", json.toLocal8Bit(), "keep"});
  ok &= runChild("quorvel-cli history:", {cli, "history", json.toLocal8Bit()});
  ok &= runChild("quorvel-cli history --format csv:", {cli, "history", "--format", "csv", json.toLocal8Bit()});
  ok &= runChild("quorvel-cli history --format json:", {cli, "history", "--format", "json", json.toLocal8Bit()});
  std::printf("%lld MiB of blank lines:\n", static_cast<long long>(blankMib));
  ok &= runChild(nullptr, {"self", self, "--read", blank.toLocal8Bit()});
  ok &= runChild("quorvel-cli history:", {cli, "history", blank.toLocal8Bit()});
  return ok ? 0 : 1;
}
