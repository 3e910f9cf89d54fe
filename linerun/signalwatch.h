#pragma once
// Signals for an event-driven program: Ctrl-C, SIGTERM and SIGHUP end a measurement; serve stops
// on the first two and reloads on SIGHUP. The handler only writes the signal's number to a pipe,
// and a socket notifier brings it into the event loop, a download's nested loop included.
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
  // A stopping signal (any but SIGHUP) ends the process with status 0 after `seconds` at the
  // latest, whatever every thread is blocked on: the handler arms an alarm that calls _exit().
  static void endWithin(int seconds);

 Q_SIGNALS:
  void signalled(int number);

 private:
  QList<int> numbers_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace qv::cli
