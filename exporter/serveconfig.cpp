/*
 * Turns the serve configuration, from a JSON file or a --target option, into checked TargetConfig
 * values, or into one error message that points at a line of the file. parseServeConfig parses the
 * JSON with Qt, then walks the root and each target, rejecting unknown keys, wrong types and
 * conflicting URL keys. checkTarget applies the shared range rules, and the first problem found
 * ends the parse. KeyLines scans the raw bytes separately to map a path such as targets[1].every
 * back to its line. parseDuration and parsePause read the textual intervals.
 */
#include "exporter/serveconfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <cctype>

#include "linerun/clitext.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

// Line and column (from 1) of a byte offset, for the messages of a broken file.
std::pair<int, int> lineAndColumn(const QByteArray& text, qsizetype offset) {
  // An offset past the end is clamped, so it still gives the last position.
  offset = std::clamp<qsizetype>(offset, 0, text.size());
  const QByteArrayView before(text.constData(), offset);
  const int line = static_cast<int>(before.count('\n')) + 1;
  const qsizetype lineStart = before.lastIndexOf('\n') + 1;
  return {line, static_cast<int>(QString::fromUtf8(before.sliced(lineStart)).size()) + 1};
}

// Where the keys and targets of a well-formed file begin, for messages about their values: the
// top level's keys, and each target's opening brace and keys.
class KeyLines {
 public:
  // Used only on text that has already parsed, so quotes and brackets balance, and brackets inside
  // strings are skipped along with the string.
  explicit KeyLines(const QByteArray& json) {
    int line = 1;
    int depth = 0;
    qsizetype target = -1;
    for (qsizetype i = 0; i < json.size(); ++i) {
      const char c = json[i];
      if (c == '\n') {
        ++line;
      } else if (c == '"') {
        // A backslash skips the character after it, so an escaped quote does not end the string.
        qsizetype end = i + 1;
        while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
        const QString text = QString::fromUtf8(json.mid(i + 1, end - i - 1));
        qsizetype next = end + 1;
        while (next < json.size() && std::isspace(static_cast<unsigned char>(json[next])) && json[next] != '\n') ++next;
        // Whitespace is skipped only to the end of the line, so a string counts as a key only when
        // its ':' is on the same line.
        if (next < json.size() && json[next] == ':') {
          // Depth 1 is inside the root object and depth 3 is inside a target, since the root '{',
          // the targets '[' and the target '{' each add one.
          if (depth == 1) keys_[{-1, text}] = line;
          if (depth == 3 && target >= 0) keys_[{target, text}] = line;
        }
        i = end;
      } else if (c == '{' || c == '[') {
        ++depth;
        // Each '{' that reaches depth 3 opens the next target, so targets_[i] holds the line of
        // targets[i].
        if (c == '{' && depth == 3) {
          ++target;
          targets_.push_back(line);
        }
      } else if (c == '}' || c == ']') {
        --depth;
      }
    }
  }
  // The line of a message's path: "log", "targets", "targets[i]" or "targets[i].key"; 0 when
  // unknown. A key that is missing is placed at its target.
  int line(const QString& path) const {
    static const QRegularExpression inTarget(u"^targets\\[(\\d+)\\](?:\\.(\\w+))?"_s);
    const QRegularExpressionMatch m = inTarget.match(path);
    // Paths outside targets are looked up as top-level keys, such as "log"; an unknown one gives
    // 0.
    if (!m.hasMatch()) return keys_.value({-1, path});
    const qsizetype t = m.captured(1).toLongLong();
    if (t >= static_cast<qsizetype>(targets_.size())) return 0;
    // A missing key falls back to its target's opening line: an absent targets[0].every gets the
    // line of the first target's '{'.
    return keys_.value({t, m.captured(2)}, targets_[static_cast<std::size_t>(t)]);
  }

 private:
  std::vector<int> targets_;
  QMap<std::pair<qsizetype, QString>, int> keys_;
};

// The keys a target object may hold; any other key is reported as unknown.
const QStringList kTargetKeys{u"name"_s,   u"url"_s,   u"url1"_s,    u"url2"_s,   u"every"_s,
                              u"rounds"_s, u"pause"_s, u"timeout"_s, u"upload"_s, u"max_bytes"_s};

}  // namespace

std::optional<qint64> parseDuration(const QString& text, bool zeroAllowed) {
  static const QRegularExpression whole(u"^(?:\\d+(?:ms|s|m|h))+$"_s);
  // "ms" is tried before "m", so each match of "250ms" reads as 250 milliseconds, not 250 minutes
  // followed by a stray s.
  static const QRegularExpression part(u"(\\d+)(ms|s|m|h)"_s);
  // The whole string is checked first, so globalMatch below sees only valid text: "1h30m" passes,
  // while "1h 30m" and "90" do not.
  if (!whole.match(text).hasMatch()) return std::nullopt;
  qint64 ms = 0;
  for (const QRegularExpressionMatch& m : part.globalMatch(text)) {
    bool ok = false;
    const qint64 n = m.captured(1).toLongLong(&ok);
    const QString unit = m.captured(2);
    const qint64 scale = unit == u"ms" ? 1 : unit == u"s" ? 1000 : unit == u"m" ? 60000 : 3600000;
    // A year is far beyond any sensible interval; it also keeps the sum from overflowing.
    if (!ok || n > 366LL * 24 * 3600000 / scale) return std::nullopt;
    // For "1h30m" the two parts add up to 3600000 + 1800000 = 5400000 ms.
    ms += n * scale;
  }
  // "0s" sums to 0 and passes only when zeroAllowed is set.
  if (ms < (zeroAllowed ? 0 : 1) || ms > 366LL * 24 * 3600000) return std::nullopt;
  return ms;
}

std::optional<qint64> parsePause(const QString& text) {
  bool ok = false;
  const qint64 bare = text.toLongLong(&ok);
  // Bare integers come first: "250" is 250 ms, and "-5" converts but fails the range check.
  const std::optional<qint64> ms = ok ? std::optional<qint64>(bare) : parseDuration(text, true);
  if (!ms || *ms < 0 || *ms > 3600000) return std::nullopt;
  return ms;
}

QString checkTarget(const TargetConfig& t) {
  if (t.name.isEmpty()) return CliText::tr("name: empty");
  // Both empty means the one-URL form was used, whose value went to url1, so the message names
  // url; url2 alone being set names url1.
  if (t.url1.isEmpty()) return t.url2.isEmpty() ? CliText::tr("url: empty") : CliText::tr("url1: empty");
  if (t.everyMs <= 0) return CliText::tr("every: missing");
  if (t.rounds < 1 || t.rounds > 1000) return CliText::tr("rounds: a number from 1 to 1000");
  if (t.pauseMs < 0 || t.pauseMs > 3600000) return CliText::tr("pause: from 0ms to 1h");
  if (t.timeoutMs <= 0) return CliText::tr("timeout: must be positive");
  if (t.maxBytes < 0) return CliText::tr("max_bytes: a positive number of bytes");
  // Each message reads "key: reason", and parseServeConfig splits it at the first colon to place
  // it at the key's line.
  return {};
}

ConfigResult parseServeConfig(const QByteArray& json, const QString& fileName) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    const auto [line, column] = lineAndColumn(json, parseError.offset);
    return {std::nullopt, u"%1:%2:%3: %4"_s.arg(fileName).arg(line).arg(column).arg(parseError.errorString())};
  }
  const KeyLines lines(json);
  // Every error after a successful parse goes through here, as "cfg.json:12: targets[1].every:
  // reason". The line is dropped when KeyLines has none, and the path when where is empty.
  const auto fail = [&](const QString& where, const QString& why) {
    const int line = where.isEmpty() ? 0 : lines.line(where);
    return ConfigResult{std::nullopt, u"%1%2: %3%4"_s.arg(fileName, line > 0 ? u":%1"_s.arg(line) : QString(),
                                                          where.isEmpty() ? QString() : where + u": "_s, why)};
  };
  if (!doc.isObject()) return fail({}, CliText::tr("the file must hold one object with \"targets\""));
  const QJsonObject root = doc.object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    // Unknown top-level keys are rejected before any value is read.
    if (it.key() != u"targets" && it.key() != u"log" && it.key() != u"netrc")
      return fail(it.key(), CliText::tr("unknown key"));
  }
  ServeConfig config;
  if (root.contains(u"netrc")) {
    if (!root[u"netrc"].isString() || root[u"netrc"].toString().isEmpty())
      return fail(u"netrc"_s, CliText::tr("a file name"));
    // Beside the configuration unless given whole.
    const QString path = QFileInfo(fileName).dir().filePath(root[u"netrc"].toString());
    QString error;
    auto logins = Netrc::read(path, &error);
    if (!logins) return fail(u"netrc"_s, error);
    // Held through a shared_ptr to const, so every copy of the config points at the same parsed
    // logins.
    config.logins = std::make_shared<const Netrc>(std::move(*logins));
  }
  if (root.contains(u"log")) {
    if (!root[u"log"].isString() || root[u"log"].toString().isEmpty())
      return fail(u"log"_s, CliText::tr("a file name"));
    config.log = root[u"log"].toString();
  }
  // A missing targets key is not an array and fails here, just like an empty list.
  if (!root[u"targets"].isArray() || root[u"targets"].toArray().isEmpty()) {
    return fail(u"targets"_s, CliText::tr("a list of at least one target"));
  }
  const QJsonArray targets = root[u"targets"].toArray();
  QSet<QString> names;
  for (qsizetype i = 0; i < targets.size(); ++i) {
    const QString where = u"targets[%1]"_s.arg(i);
    if (!targets[i].isObject()) return fail(where, CliText::tr("a target is an object"));
    const QJsonObject o = targets[i].toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
      if (!kTargetKeys.contains(it.key())) return fail(where + u'.' + it.key(), CliText::tr("unknown key"));
    }
    TargetConfig t;
    QString url;
    for (const auto& [key, field] : {std::pair{u"name"_s, &t.name},
                                     {u"url"_s, &url},
                                     {u"url1"_s, &t.url1},
                                     {u"url2"_s, &t.url2},
                                     {u"upload"_s, &t.upload}}) {
      // A missing key gives an empty string from toString(), so absent fields are left empty.
      if (o.contains(key) && !o[key].isString()) return fail(where + u'.' + key, CliText::tr("a string"));
      *field = o[key].toString();
    }
    // "url" is the one-file form: it fills url1 and leaves url2 empty.
    if (o.contains(u"url")) {
      if (o.contains(u"url1") || o.contains(u"url2"))
        return fail(where + u".url"_s, CliText::tr("either url (one file) or url1 and url2 (two files)"));
      t.url1 = url;
    } else if (!o.contains(u"url1")) {
      return fail(where + u".url"_s, CliText::tr("missing: url (one file) or url1 and url2 (two files)"));
    } else if (!o.contains(u"url2")) {
      return fail(where + u".url2"_s, CliText::tr("missing: with url1 the small file (or url alone for one file)"));
    } else if (t.url2.isEmpty()) {
      // A url2 that is present but empty is rejected here; an empty url1 is left to checkTarget.
      return fail(where + u".url2"_s, CliText::tr("empty"));
    }
    if (o.contains(u"max_bytes")) {
      const QJsonValue m = o[u"max_bytes"];
      // The value must be a whole double from 1 to 9.0e15, which is below 2^53, so every whole
      // value in range is exact; 1.5 fails because it truncates to 1.
      if (!m.isDouble() || m.toDouble() < 1 || m.toDouble() > 9.0e15 ||
          m.toDouble() != static_cast<double>(static_cast<qint64>(m.toDouble()))) {
        return fail(where + u".max_bytes"_s, CliText::tr("a positive whole number of bytes"));
      }
      t.maxBytes = static_cast<qint64>(m.toDouble());
    }
    for (const auto& [key, field] :
         {std::pair{u"every"_s, &t.everyMs}, {u"pause"_s, &t.pauseMs}, {u"timeout"_s, &t.timeoutMs}}) {
      if (!o.contains(key)) continue;
      const QJsonValue v = o[key];
      // A pause may also be a bare number of milliseconds, as --pause takes it.
      const bool bareMs = key == u"pause" && v.isDouble() && v.toDouble() >= 0 && v.toDouble() <= 3600000 &&
                          v.toDouble() == static_cast<double>(v.toInt());
      // A bare pause must be a whole number from 0 to 3600000: 1500 is 1500 ms, while 1.5 goes on
      // to the string branch and fails. Only pause may be zero, so an every or timeout of "0s" is
      // rejected.
      const auto ms = bareMs         ? std::optional<qint64>(v.toInt())
                      : v.isString() ? parseDuration(v.toString(), key == u"pause")
                                     : std::nullopt;
      if (!ms) return fail(where + u'.' + key, CliText::tr("a duration such as \"10s\", \"30m\" or \"1h\""));
      *field = *ms;
    }
    if (o.contains(u"rounds")) {
      const QJsonValue r = o[u"rounds"];
      // A fraction such as 2.5 fails the comparison; the range from 1 to 1000 is left to
      // checkTarget.
      if (!r.isDouble() || r.toDouble() != static_cast<double>(r.toInt())) {
        return fail(where + u".rounds"_s, CliText::tr("a whole number"));
      }
      t.rounds = r.toInt();
    }
    if (const QString problem = checkTarget(t); !problem.isEmpty()) {
      const qsizetype colon = problem.indexOf(u':');
      // "rounds: a number from 1 to 1000" becomes the path targets[i].rounds and the reason "a
      // number from 1 to 1000"; mid(colon + 2) skips the colon and the space.
      return fail(where + u'.' + problem.left(colon), problem.mid(colon + 2));
    }
    // Names must be unique, and the later target that reuses a name is the one reported.
    if (names.contains(t.name))
      return fail(where + u".name"_s, CliText::tr("\"%1\" is taken by another target").arg(t.name));
    names.insert(t.name);
    config.targets.push_back(t);
  }
  return {config, {}};
}

ConfigResult readServeConfig(const QString& fileName) {
  QFile f(fileName);
  // An open failure never reaches the JSON parser; the message is the file name and Qt's reason,
  // with no line.
  if (!f.open(QIODevice::ReadOnly)) return {std::nullopt, u"%1: %2"_s.arg(fileName, f.errorString())};
  return parseServeConfig(f.readAll(), fileName);
}

std::optional<TargetConfig> parseTargetOption(const QString& text, QString* error) {
  // The first '=' splits the name from the URLs, so a URL may contain '=' but a name cannot. eq <=
  // 0 covers both a missing '=' and an empty name.
  const qsizetype eq = text.indexOf(u'=');
  if (eq <= 0) {
    *error = CliText::tr("NAME=URL or NAME=URL1,URL2 expected");
    return std::nullopt;
  }
  TargetConfig t;
  t.name = text.left(eq);
  QStringList urls = text.mid(eq + 1).split(u',');
  // Only the last comma field may carry the upload: "a=U1,U2,upload=UP" gives url1 U1, url2 U2 and
  // upload UP.
  if (!urls.isEmpty() && urls.last().startsWith(u"upload="_s)) {
    // mid(7) drops the seven characters of "upload=".
    t.upload = urls.takeLast().mid(7);
    if (t.upload.isEmpty()) {
      *error = CliText::tr("upload= needs a URL");
      return std::nullopt;
    }
  }
  // Counted after the upload is taken off, so three URLs are refused even when an upload is given.
  if (urls.size() > 2) {
    *error = CliText::tr("at most two URLs");
    return std::nullopt;
  }
  if (urls.size() == 2 && urls[1].isEmpty()) {
    *error = CliText::tr("URL2 is empty");
    return std::nullopt;
  }
  // "a=" leaves url1 empty here; checkTarget reports that as "url: empty".
  t.url1 = urls.value(0);
  t.url2 = urls.value(1);
  return t;
}

}  // namespace qv::cli
