#pragma once
// The platform's error: thrown by file, stream, network and conversion code, never by handlers
// themselves, and shown by the error display at the handler boundary (platform/guard.h).
#include <QString>

#include <exception>

namespace qv {

class PlatformError : public std::exception {
 public:
  explicit PlatformError(QString message, QString kind = QStringLiteral("Exception"))
      : message_(std::move(message)), kind_(std::move(kind)), utf8_(message_.toUtf8()) {}
  const QString& message() const noexcept { return message_; }
  // The error class's name, as a message that starts with it shows it ("EOleSysError ...").
  const QString& kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  QString message_;
  QString kind_;
  QByteArray utf8_;
};

}  // namespace qv
