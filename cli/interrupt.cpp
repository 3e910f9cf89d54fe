/*
 * Turns SIGINT, SIGTERM and SIGHUP into a Qt signal. The handler writes the signal number as one
 * byte into a pipe, and a socket notifier on the read end drains the pipe inside the event loop
 * and emits interrupted with the first number read. The pipe and the saved handlers are file-level
 * globals, shared by every instance.
 */
#include "cli/interrupt.h"

#include <QSocketNotifier>

#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <unistd.h>

namespace qv::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(kSignals)] {};

void onSignal(int signal) {
  const char byte = static_cast<char>(signal);
  // Async-signal-safe; a full pipe already carries the news.
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent) {
  // Non-blocking, so the handler's write cannot block when the pipe is full, and the drain loop
  // stops once the pipe is empty. On failure no handler is installed and notifier_ stays null.
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buf[16];
    int first = 0;
    // A burst of signals is cleared in one activation; only the first byte is kept.
    for (ssize_t n; (n = ::read(g_pipe[0], buf, sizeof buf)) > 0;) {
      if (first == 0) first = static_cast<unsigned char>(buf[0]);
    }
    if (first != 0) Q_EMIT interrupted(first);
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  // System calls cut by the signal are resumed rather than failing with EINTR.
  sa.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &sa, &g_previous[i]);
}

InterruptWatch::~InterruptWatch() {
  if (!notifier_) return;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace qv::cli
