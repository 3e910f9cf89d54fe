#pragma once
// The application's error display. Every handler is entered through here: a PlatformError (or
// any other exception) raised inside it is shown in the standard error box and the program goes
// on. No exception may unwind through Qt's event loop, the nested one inside a download included.
#include <QObject>

#include <functional>

namespace qv {

void runGuarded(const std::function<void()>& handler);

// connect() for handlers: the slot runs under runGuarded.
template <typename Sender, typename Signal, typename Receiver>
QMetaObject::Connection bindHandler(Sender* sender, Signal signal, Receiver* receiver, void (Receiver::*handler)()) {
  return QObject::connect(sender, signal, receiver,
                          [receiver, handler] { runGuarded([&] { (receiver->*handler)(); }); });
}

}  // namespace qv
