#pragma once
// What the engine, the stored state and the platform say, as a code with its arguments. The window
// shows a code's own text (window()); the command line and the history say the same in the user's
// language (userText()), so that a changed text can never leave one of them behind.
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>

namespace qv {

enum class TextCode : std::uint16_t {
  None,
  // Files, streams and conversions.
  FileOpen,
  FileCreate,
  StreamWrite,
  StreamRead,
  StreamFormat,
  PropertyMissing,
  PropertyValue,
  NotAFloat,
  // The URL pair and its refusal.
  PairNoUrl,
  PairNotHttp,
  PairNotHttpOrHttps,
  PairHosts,
  PairNotJpeg,
  PairEnterBoth,
  PairEnterBothMenu,
  // The result log's entries that could not be read.
  LogNotAnEntry,
  LogNoUrl2,
  LogBadSpeedLine,
  LogBadNumber,
  LogNoBlankLine,
  LogCutOff,
  LogLineTooLong,
  LogBadJsonLine,
  LogNoEstimate,
  LogBadEstimate,
  // The run: its status line, the tests that end it and the verdicts.
  RunConnecting,
  RunMeasuring,
  RunFinished,
  TooLittleStatus,
  TooLittleMessage,
  UnstableStatus,
  UnstableMessage,
  UnstableMarkStatus,
  WrongFilesStatus,
  WrongFilesMessage,
  OperatedMessage,
  VerdictTooSmall,
  VerdictUnstable,
  VerdictSlowedDown,
  VerdictSmallSlow,
  // URLs, connections and replies.
  EmptyUrl,
  TlsUnsupported,
  UnsupportedScheme,
  NullRemoteAddress,
  InvalidPort,
  HostLookupCanceled,
  ConnectionCanceled,
  SendAborted,
  ReadlnAborted,
  CaptureAborted,
  TlsHandshakeFailed,
  ConnectionFailed,
  ConnectionReset,
  TransferIncomplete,
  AlreadyConnected,
  CertificateError,
  ConnectTimeout,
  DownloadTimeout,
  HeadTooLarge,
  InvalidContentLength,
  RangeMismatch,
  RangeStatus,
  RangeNoContentRange,
  RangeWithLength,
  RangeReply,
  NotHttp,
  TooManyRedirects,
  HttpsToHttp,
  InvalidChunked,
  ChunkedIncomplete,
  // Shown as it came: what a server or the system said, or a text already in the user's language.
  AsSaid,
  // The browser.
  BrowserStart,
  BrowserBadUrl,
  // Uploads and latency probes.
  UploadRunning,
  InvalidUploadSize,
  UploadCanceled,
  UploadNotHttp,
  UploadRefused,
  UploadAnsweredEarly,
  UploadConnectionEnded,
  UploadTimeout,
  ProbesRunning,
  Count
};

class Text {
 public:
  Text() = default;
  // NOLINTNEXTLINE(google-explicit-constructor): a code without arguments is a text.
  Text(TextCode code) : code_(code) {}

  // %1, %2, ... in order. Data (a file name, a number, what a server said) is shown as it is.
  Text& arg(const QString& data);
  Text& arg(long long number);
  // A text within a text: said in the same language as the one around it.
  Text& arg(const Text& text);

  TextCode code() const { return code_; }
  bool isEmpty() const { return code_ == TextCode::None; }
  // The window's own text, as its status bar and message boxes show it.
  QString window() const;

  friend bool operator==(const Text& a, const Text& b);
  // Compares the window's text: what a window-side check means by "the text".
  friend bool operator==(const Text& a, const QString& b) { return a.window() == b; }

 private:
  struct Arg {
    QString data;
    std::shared_ptr<const Text> text;
  };
  TextCode code_ = TextCode::None;
  QList<Arg> args_;

  friend QString userText(const Text& text);
};

// A text that is already what the user reads: a server's words, or the command line's own.
inline Text asSaid(const QString& text) { return Text(TextCode::AsSaid).arg(text); }

// The same meaning in the installed language of quorvel-cli and quorvel-history (English, or
// Japanese where the window's own Japanese is used unchanged).
QString userText(const Text& text);

// userText() with the full stop the error display puts after an error.
QString userErrorText(const Text& text);

// For tests that walk every code: the window's text and the English source, with their %n; null
// when a code has no row.
struct TextRow {
  TextCode code;
  const char* window;
  const char* english;
};
const TextRow* textRow(TextCode code);
// The Qt Linguist context of the English sources.
inline constexpr const char* kTextContext = "EngineText";

}  // namespace qv
