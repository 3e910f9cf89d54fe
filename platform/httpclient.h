#pragma once
// HTTP/1.0 GET client of the measurement run. Get() is synchronous but runs a nested event loop,
// so the connect and success events, timers and the user's commands all run inside the call.
// Every failed transfer raises PlatformError out of Get(); an exception thrown by an event
// handler ends the transfer and leaves Get() the same way.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace qv {

class HttpClient : public QObject {
  Q_OBJECT
 public:
  explicit HttpClient(QObject* parent = nullptr);
  ~HttpClient() override;

  void Get(const QString& url);
  // Makes a waiting Get() end with an error; no lasting effect when none waits.
  void Cancel();
  // Declared Content-Length of the last response, 0 when it had none.
  std::int32_t bytesTotal() const;

  // Once the TCP connection is up, before the request is sent.
  std::function<void()> onConnect;
  // After the whole body arrived, for a status below 300 or no readable status line.
  std::function<void()> onSuccess;

 private:
  struct Impl;
  Impl* d;
};

}  // namespace qv
