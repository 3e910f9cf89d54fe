#include "cli/interrupt.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace qv::cli {
namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_previous {};

void onSignal(int) {
  const char byte = 1;
  // Async-signal-safe; a full pipe already carries the news.
  [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

InterruptWatch::InterruptWatch(QObject* parent) : QObject(parent) {
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buf[16];
    while (::read(g_pipe[0], buf, sizeof buf) > 0) {
    }
    Q_EMIT interrupted();
  });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, &g_previous);
}

InterruptWatch::~InterruptWatch() {
  if (!notifier_) return;
  ::sigaction(SIGINT, &g_previous, nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace qv::cli
