#pragma once
// Ctrl-C for an event-driven program: the signal handler only writes a byte to a pipe, and a
// socket notifier on the other end brings the news into the event loop, the nested loop of a
// download included. SIGTERM (a service manager, kill) and SIGHUP (the terminal went away) end
// the run the same way.
#include <QObject>

class QSocketNotifier;

namespace qv::cli {

class InterruptWatch : public QObject {
  Q_OBJECT
 public:
  // Installs the handler of SIGINT, SIGTERM and SIGHUP; the previous ones come back with the
  // destructor.
  explicit InterruptWatch(QObject* parent = nullptr);
  ~InterruptWatch() override;

 Q_SIGNALS:
  // signal: the first one that came (SIGINT, SIGTERM or SIGHUP).
  void interrupted(int signal);

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::cli
