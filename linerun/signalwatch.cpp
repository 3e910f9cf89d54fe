#include "linerun/signalwatch.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace qv::cli {
namespace {

int g_pipe[2] = {-1, -1};
std::map<int, struct sigaction> g_previous;
volatile sig_atomic_t g_stopWithin = 0;

void endOnAlarm(int) { ::_exit(0); }

void onSignal(int number) {
  // Armed here rather than by the event loop, which may be the one that is stuck.
  if (g_stopWithin > 0 && number != SIGHUP) ::alarm(static_cast<unsigned>(g_stopWithin));
  const auto byte = static_cast<unsigned char>(number);
  // Async-signal-safe; a full pipe already carries news, and a stop or a reload is not lost for
  // one byte: the reader acts on each number it finds.
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

SignalWatch::SignalWatch(const QList<int>& signalNumbers, QObject* parent) : QObject(parent), numbers_(signalNumbers) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char buf[16];
    ssize_t n = 0;
    while ((n = ::read(g_pipe[0], buf, sizeof buf)) > 0) {
      for (ssize_t i = 0; i < n; ++i) Q_EMIT signalled(buf[i]);
    }
  });
  for (const int number : numbers_) {
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(number, &sa, &g_previous[number]);
  }
}

void SignalWatch::endWithin(int seconds) {
  struct sigaction sa {};
  sa.sa_handler = endOnAlarm;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGALRM, &sa, nullptr);
  g_stopWithin = seconds;
}

SignalWatch::~SignalWatch() {
  if (!notifier_) return;
  for (const int number : numbers_) ::sigaction(number, &g_previous[number], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace qv::cli
