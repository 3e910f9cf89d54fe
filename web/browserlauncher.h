#pragma once
// Opens one URL in the user's web browser. The URL arrives as code page 932 bytes; the browser
// gets them with only the bytes a URL cannot carry raw percent-escaped, so the server receives
// the query exactly as built (see BrowserUrl). A failure is shown in the plain message box as
// "<kind> <text>", and the caller goes on as after success.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "platform/errors.h"

namespace qv {

void BrowserLauncher(const QByteArray& sjisUrl);
void BrowserLauncher(const QString& url);

// The text handed to the browser: bytes outside RFC 3986's set for path and query (blank,
// controls, " # < > [ \ ] ^ ` { | }, 0x7F and 0x80..0xFF) and a "%" that does not start a
// valid escape become "%XX"; every other byte, existing "%XX" escapes included, stays. The
// scheme and authority are copied as they are.
QByteArray BrowserUrl(QByteArrayView sjisUrl);

// Where launched URLs go. open() gets the caller's bytes and BrowserUrl()'s result, and throws
// PlatformError when no browser could be started.
class BrowserSink {
 public:
  virtual ~BrowserSink() = default;
  virtual void open(const QByteArray& sjisUrl, const QByteArray& browserUrl) = 0;
};

// Replaces the sink; returns the previous one. nullptr restores the desktop's browser.
BrowserSink* setBrowserSink(BrowserSink* sink);

// Error kind of a browser that cannot be started.
inline constexpr char16_t kBrowserErrorKind[] = u"EBrowserError";

// Records launches instead of opening them; installed for its lifetime, like MessageRecorder.
class LaunchRecorder : public BrowserSink {
 public:
  struct Launch {
    QByteArray url;         // code page 932 bytes as the caller passed them
    QByteArray browserUrl;  // what a browser would have been given
  };

  LaunchRecorder();
  ~LaunchRecorder() override;
  void open(const QByteArray& sjisUrl, const QByteArray& browserUrl) override;

  std::vector<Launch> launches;
  // When set, every launch is recorded and then fails with this error.
  std::optional<PlatformError> failure;

 private:
  BrowserSink* previous_;
};

}  // namespace qv
