#pragma once
// Signals for a long-running command (serve): SIGTERM and SIGINT to stop, SIGHUP to reload. As
// in cli/interrupt.h, the handler only writes the signal's number to a pipe and a socket notifier
// brings it into the event loop, a measurement's nested loops included.
#include <QList>
#include <QObject>

class QSocketNotifier;

namespace qv::cli {

class SignalWatch : public QObject {
  Q_OBJECT
 public:
  // Installs the handlers; the previous ones come back with the destructor. One at a time.
  explicit SignalWatch(const QList<int>& signalNumbers, QObject* parent = nullptr);
  ~SignalWatch() override;

 Q_SIGNALS:
  void signalled(int number);

 private:
  QList<int> numbers_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::cli
