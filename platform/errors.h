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
  // What the system said went wrong ("No space left on device"), when known. The window shows
  // only message(), as it always has; the command line adds this, so that a script's log says why.
  const QString& reason() const noexcept { return reason_; }
  PlatformError& because(QString reason) {
    reason_ = std::move(reason);
    return *this;
  }

 private:
  QString message_;
  QString kind_;
  QString reason_;
  QByteArray utf8_;
};

// An error text as the error display shows it: with the full stop the platform puts after it.
inline QString errorDisplayText(const QString& errorText) {
  if (errorText.isEmpty() || errorText.endsWith(u'.')) return errorText;
  return errorText + u'.';
}

// The platform's file stream errors; %s is the file name as given.
inline PlatformError fileOpenError(const QString& name) {
  return PlatformError(QStringLiteral("ファイル %1 は開けません").arg(name), QStringLiteral("EFOpenError"));
}
inline PlatformError fileCreateError(const QString& name) {
  return PlatformError(QStringLiteral("ファイル %1 を作成できません").arg(name), QStringLiteral("EFCreateError"));
}
inline PlatformError streamWriteError() {
  return PlatformError(QStringLiteral("ストリームへの書き込みエラー"), QStringLiteral("EWriteError"));
}

}  // namespace qv
