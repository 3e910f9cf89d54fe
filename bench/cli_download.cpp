// quorvel-cli on a 1 GiB download from nginx on loopback: its peak resident memory against a run
// of two tiny files (the same program, idle but for the download), and its receive rate against
// curl's on the same file.
//
//   cli_download [size_mib=1024] [rounds=3]
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/nginx_fixture.h"

// The bench's own environment, handed unchanged to the spawned child.
extern char** environ;

namespace {

// The result of one child run; ok stays false when the spawn or the wait fails, when the exit code
// is 1, or when the output file holds no JSON object.
struct CliRun {
  bool ok = false;
  // Comes from wait4's rusage for this child alone, so the bench's own memory never enters it.
  long peakKib = 0;  // ru_maxrss of the child
  QJsonObject json;
};

// Runs quorvel-cli measure --format=json --rounds=1 --pause=0 url1 url2 and waits for it.
CliRun runCli(const QString& url1, const QString& url2, const QString& outFile) {
  // posix_spawn does no PATH search, so QV_CLI must give the program's full path.
  const QByteArray exe = QV_CLI;
  QList<QByteArray> args = {exe, "measure", "--format=json", "--rounds=1", "--pause=0", url1.toUtf8(), url2.toUtf8()};
  // argv points into the buffers of args, so args must stay alive until posix_spawn returns; the
  // trailing null ends the list.
  std::vector<char*> argv;
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray out = QFile::encodeName(outFile);
  // The child's stdout (descriptor 1) goes to outFile, truncated on each run so an earlier run's
  // JSON is never read back.
  posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  CliRun r;
  const int rc = posix_spawn(&pid, exe.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  rusage usage{};
  // wait4 on this pid both reaps the child and yields its peak memory.
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  QFile f(outFile);
  // The open result is unchecked: an unreadable file gives empty bytes, an empty object and so ok
  // false.
  f.open(QIODevice::ReadOnly);
  r.json = QJsonDocument::fromJson(f.readAll()).object();
  r.peakKib = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) != 1 && !r.json.isEmpty();
  return r;
}

// Bytes, or bytes per second, to MiB: 1048576 gives 1.0.
double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

}  // namespace

using qv::bench::median;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const auto args = qv::bench::readSizeAndRounds(argc, argv, 3);
  if (!args) return 2;
  const auto [sizeMib, size, rounds] = *args;
  std::printf("generating %lld MiB ...\n", static_cast<long long>(sizeMib));
  qv::test::NginxFixture nginx(
      {{QStringLiteral("big.jpg"), size}, {QStringLiteral("tiny1.jpg"), 8192}, {QStringLiteral("tiny2.jpg"), 4096}});
  if (!nginx.running()) {
    std::fprintf(stderr, "%s\n", qPrintable(nginx.errorText()));
    return 1;
  }
  QTemporaryDir tmp;
  const QString out = tmp.filePath(QStringLiteral("out.json"));
  const QString big = nginx.url(QStringLiteral("big.jpg"));
  // Warm the page cache, untimed.
  QProcess::execute(QStringLiteral("/usr/bin/curl"),
                    {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), big});

  // The program's own footprint: the same run on two tiny files.
  const CliRun idle = runCli(nginx.url(QStringLiteral("tiny1.jpg")), nginx.url(QStringLiteral("tiny2.jpg")), out);
  // The tiny run's peak is the baseline subtracted at the end, so without it there is nothing to
  // compare.
  if (!idle.ok) {
    std::fprintf(stderr, "quorvel-cli failed on the tiny files\n");
    return 1;
  }
  std::vector<double> ours, theirs;
  long peak = 0;
  for (int r = 0; r < rounds; ++r) {
    const CliRun run = runCli(big, nginx.url(QStringLiteral("tiny2.jpg")), out);
    const QJsonObject first = run.json[u"downloads"].toArray().at(0).toObject();
    // downloads[0] is the big file; its byte count must match exactly, e.g. 1073741824 for 1024
    // MiB.
    if (!run.ok || first[u"bytes"].toInteger() != size) {
      std::fprintf(stderr, "quorvel-cli failed on the big file\n");
      return 1;
    }
    peak = std::max(peak, run.peakKib);
    // Connect and receive time together, as curl's speed counts its whole transfer.
    const double ms = first[u"connect_ms"].toDouble() + first[u"receive_ms"].toDouble();
    // Example: 1073741824 bytes in 2000 ms is 536870912 bytes/s, i.e. 512.0 MiB/s.
    ours.push_back(mib(double(size) / (ms / 1000.0)));

    QProcess curl;
    curl.start(QStringLiteral("/usr/bin/curl"),
               {QStringLiteral("-s"), QStringLiteral("--http1.0"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-w"), QStringLiteral("%{size_download} %{speed_download}"), big});
    // Ten minutes at most per curl download.
    if (!curl.waitForFinished(600000) || curl.exitCode() != 0) {
      std::fprintf(stderr, "curl failed\n");
      return 1;
    }
    const QList<QByteArray> fields = curl.readAllStandardOutput().split(' ');
    if (fields.size() != 2 || fields[0].toLongLong() != size) {
      std::fprintf(stderr, "curl: unexpected output\n");
      return 1;
    }
    // curl's speed_download is in bytes per second, so it goes through the same mib() as ours.
    theirs.push_back(mib(fields[1].toDouble()));
    std::printf("round %d: quorvel-cli %8.1f MiB/s   curl %8.1f MiB/s   peak RSS %.1f MiB\n", r + 1, ours.back(),
                theirs.back(), run.peakKib / 1024.0);
    // Flushed so each round appears as it ends even when stdout is a pipe.
    std::fflush(stdout);
  }
  // A ratio above 1 means quorvel-cli received faster than curl.
  std::printf("median:  quorvel-cli %8.1f MiB/s   curl %8.1f MiB/s   ratio %.3f\n", median(ours), median(theirs),
              median(ours) / median(theirs));
  std::printf("peak RSS: %.1f MiB with the big file, %.1f MiB with the tiny ones: %.2f MiB more\n", peak / 1024.0,
              idle.peakKib / 1024.0, (peak - idle.peakKib) / 1024.0);
  return 0;
}
