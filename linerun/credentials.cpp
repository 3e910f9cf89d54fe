/*
 * Reads netrc credentials and adds them to URLs. Tokens walks the raw bytes a word at a time,
 * keeping quoted blanks and escapes. Netrc::parse turns those words into entries. read refuses a
 * file that group or others can reach, then parses it. find picks an entry by host and user, and
 * withCredentials tries the URL's own password, then the netrc, then the environment.
 */
#include "linerun/credentials.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "linerun/clitext.h"
#include "platform/errors.h"
#include "platform/url.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

class Tokens {
 public:
  explicit Tokens(const QByteArray& text) : text_(text) {}

  // The next token; with keyword, a "#" starts a comment to the end of its line.
  std::optional<QString> next(bool keyword = false) {
    // Loops so that several comment lines in a row are passed over before a token.
    for (;;) {
      while (at_ < text_.size() && isBlank(text_[at_])) ++at_;
      if (at_ >= text_.size()) return std::nullopt;
      if (!keyword || text_[at_] != '#') break;
      skipLine();
    }
    QByteArray token;
    if (text_[at_] == '"') {
      for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
        char c = text_[at_];
        // A backslash takes the next byte literally, except n, r and t, which become control
        // characters.
        if (c == '\\' && at_ + 1 < text_.size()) {
          c = text_[++at_];
          c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        }
        token += c;
      }
      // Also runs when the text ends without a closing quote: at_ then sits one past the end,
      // which the size checks still treat as the end.
      ++at_;  // the closing quote
    } else {
      while (at_ < text_.size() && !isBlank(text_[at_])) token += text_[at_++];
    }
    // Bytes are gathered raw and decoded only once the token is whole, so multibyte UTF-8
    // characters stay intact.
    return QString::fromUtf8(token);
  }

  // A macro's lines, up to the first empty line.
  void skipMacro() {
    // The rest of the macdef line, the macro's name, is dropped first.
    skipLine();
    while (at_ < text_.size()) {
      const qsizetype end = text_.indexOf('\n', at_);
      const QByteArray line = text_.mid(at_, end < 0 ? -1 : end - at_).trimmed();
      at_ = end < 0 ? text_.size() : end + 1;
      // A line of blanks counts as empty, since trimmed() removes them.
      if (line.isEmpty()) return;
    }
  }

 private:
  static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  void skipLine() {
    const qsizetype end = text_.indexOf('\n', at_);
    at_ = end < 0 ? text_.size() : end + 1;
  }

  // A reference: the byte array given must outlive this object.
  const QByteArray& text_;
  qsizetype at_ = 0;
};

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

Netrc Netrc::parse(const QByteArray& text) {
  Netrc n;
  Tokens tokens(text);
  // Entry that login and password attach to; unset before the first machine or default, so those
  // keywords are dropped there.
  std::optional<std::size_t> current;
  while (const auto word = tokens.next(true)) {
    if (*word == u"machine") {
      n.entries_.push_back({tokens.next().value_or(QString()), false, {}, {}});
      current = n.entries_.size() - 1;
    } else if (*word == u"default") {
      n.entries_.push_back({QString(), true, {}, {}});
      current = n.entries_.size() - 1;
    } else if (*word == u"login" || *word == u"password") {
      const auto value = tokens.next();
      // A later login or password for the same entry overwrites the earlier one.
      if (current && value) (*word == u"login" ? n.entries_[*current].login : n.entries_[*current].password) = value;
    } else if (*word == u"account") {
      // The account value is consumed so it is not read as a keyword.
      tokens.next();
    } else if (*word == u"macdef") {
      tokens.skipMacro();
    }
  }
  return n;
}

std::optional<Netrc> Netrc::read(const QString& path, QString* error) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = CliText::tr("cannot open %1: %2").arg(path, systemReason(errno));
    return std::nullopt;
  }
  QFile file;
  // AutoCloseHandle gives the descriptor to QFile, which closes it on every return below.
  file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
  struct stat st {};
  // fstat checks the same descriptor that is read afterwards, so the file checked is the file
  // read.
  if (::fstat(fd, &st) != 0) {
    *error = CliText::tr("cannot open %1: %2").arg(path, systemReason(errno));
    return std::nullopt;
  }
  // Any group or other bit refuses the file, even execute: mode 0640 fails, 0600 passes.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    *error = CliText::tr(
                 "%1 is open to other users (mode %2), so its passwords are not used; make it "
                 "private: chmod 600 %1")
                 .arg(path, u"0%1"_s.arg(static_cast<uint>(st.st_mode & 07777), 3, 8, QChar(u'0')));
    return std::nullopt;
  }
  const QByteArray text = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *error = CliText::tr("cannot open %1: %2").arg(path, file.errorString());
    return std::nullopt;
  }
  return parse(text);
}

std::optional<Login> Netrc::find(const QString& host, const QString& user) const {
  // Machine entries are searched first, default ones second, so a default anywhere in the file
  // loses to a matching machine.
  for (const bool fallback : {false, true}) {
    for (const Entry& e : entries_) {
      if (e.isDefault != fallback) continue;
      if (!fallback && e.machine.compare(host, Qt::CaseInsensitive) != 0) continue;
      // An entry without a login matches any user.
      if (!user.isEmpty() && e.login && *e.login != user) continue;
      // An entry with neither login nor password is passed over, so a later one may match.
      if (!e.login && !e.password) continue;
      // A missing login takes the URL's user, and a missing password becomes empty.
      return Login{e.login.value_or(user), e.password.value_or(QString())};
    }
  }
  return std::nullopt;
}

QString defaultNetrcPath() {
  const QString service = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
  // Used only when that file exists; otherwise ~/.netrc is returned even if it does not exist.
  if (!service.isEmpty() && QFile::exists(service + u"/netrc"_s)) return service + u"/netrc"_s;
  return QDir::homePath() + u"/.netrc"_s;
}

std::optional<Login> loginFromEnvironment() {
  const QString user = qEnvironmentVariable("QUORVEL_USER");
  const QString password = qEnvironmentVariable("QUORVEL_PASSWORD");
  // Either variable alone is enough; the other is then empty.
  if (user.isEmpty() && password.isEmpty()) return std::nullopt;
  return Login{user, password};
}

bool hasPassword(const QString& url) { return redactUrl(url) != url; }

QString withCredentials(const QString& url, const Credentials& credentials) {
  // A URL with its own password is sent unchanged; the netrc and the environment are never
  // consulted.
  if (url.isEmpty() || hasPassword(url)) return url;
  ParsedUrl parsed;
  try {
    parsed = parseUrl(url, true);
  } catch (const PlatformError&) {
    return url;  // refused later, with its own error
  }
  if (credentials.netrc) {
    if (const auto login = credentials.netrc->find(parsed.host, parsed.user))
      return withUserInfo(url, login->user, login->password);
  }
  // Reached when there is no netrc or it has no matching entry; the URL's own user wins over the
  // environment's.
  if (const auto& env = credentials.environment) {
    return withUserInfo(url, parsed.user.isEmpty() ? env->user : parsed.user, env->password);
  }
  return url;
}

QString passwordOnCommandLineWarning() {
  return CliText::tr(
      "warning: a password in a URL on the command line can be read by every user of "
      "this computer (ps); give it with --netrc-file FILE or QUORVEL_PASSWORD instead");
}

}  // namespace qv::cli
