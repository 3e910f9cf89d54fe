#pragma once
// The platform's error: thrown by file, stream, network and conversion code, never by handlers
// themselves, and shown by the error display at the handler boundary (platform/guard.h).
#include <QString>

#include <exception>

#include "platform/text.h"

namespace qv {

class PlatformError : public std::exception {
 public:
  explicit PlatformError(Text text, QString kind = QStringLiteral("Exception"))
      : text_(std::move(text)), message_(text_.window()), kind_(std::move(kind)), utf8_(message_.toUtf8()) {}
  const Text& text() const noexcept { return text_; }
  // The window's text of it.
  const QString& message() const noexcept { return message_; }
  // The error class's name, as a message that starts with it shows it ("EOleSysError ...").
  const QString& kind() const noexcept { return kind_; }
  const char* what() const noexcept override { return utf8_.constData(); }
  // What the system said went wrong ("No space left on device"), when known. The window shows
  // only message(); the command line adds this, so that a script's log says why.
  const QString& reason() const noexcept { return reason_; }
  PlatformError& because(QString reason) {
    reason_ = std::move(reason);
    return *this;
  }

 private:
  Text text_;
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
  return PlatformError(Text(TextCode::FileOpen).arg(name), QStringLiteral("EFOpenError"));
}
inline PlatformError fileCreateError(const QString& name) {
  return PlatformError(Text(TextCode::FileCreate).arg(name), QStringLiteral("EFCreateError"));
}
inline PlatformError streamWriteError() { return PlatformError(TextCode::StreamWrite, QStringLiteral("EWriteError")); }

}  // namespace qv
