#pragma once
// Ctrl-C for an event-driven program: the signal handler only writes a byte to a pipe, and a
// socket notifier on the other end brings the news into the event loop, the nested loop of a
// download included.
#include <QObject>

class QSocketNotifier;

namespace qv::cli {

class InterruptWatch : public QObject {
  Q_OBJECT
 public:
  // Installs the SIGINT handler; the previous one comes back with the destructor.
  explicit InterruptWatch(QObject* parent = nullptr);
  ~InterruptWatch() override;

 Q_SIGNALS:
  void interrupted();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::cli
