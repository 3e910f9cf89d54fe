#include "measure/historylog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

#include "measure/urlpair.h"
#include "platform/convert.h"
#include "platform/errors.h"
#include "platform/sjis.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

constexpr QByteArrayView kUrl1Tag = "URL1:,";
constexpr QStringView kUrl2Tag = u",URL2:,";
constexpr QStringView kScheme = u"http://";

struct Line {
  QByteArrayView text;  // without its line end
  qint64 end = 0;       // offset just past it
  int number = 0;       // counted from 0
  bool complete = false;
};

// Where an entry starts inside a line, at a character boundary; -1 if nowhere.
qsizetype findEntryStart(QByteArrayView text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.sliced(i).startsWith(kUrl1Tag)) return i;
    if (sjis::isLeadByte(static_cast<unsigned char>(text[i]))) ++i;
  }
  return -1;
}

std::vector<Line> splitLines(QByteArrayView bytes) {
  // 0x0A is never the trail byte of a double-byte character, so splitting the raw bytes is safe.
  std::vector<Line> lines;
  qsizetype start = 0;
  int number = 0;
  while (start < bytes.size()) {
    const qsizetype nl = bytes.indexOf('\n', start);
    const bool complete = nl >= 0;
    const qsizetype stop = complete ? nl : bytes.size();
    QByteArrayView text = bytes.sliced(start, stop - start);
    // A write cut off mid-line and a later append glue the next entry onto the damaged line:
    // the entry still starts where its tag does.
    if (const qsizetype tag = findEntryStart(text); tag > 0) {
      lines.push_back({text.first(tag), start + tag, number, true});
      text = text.sliced(tag);
    }
    if (text.endsWith('\r')) text.chop(1);
    lines.push_back({text, complete ? nl + 1 : bytes.size(), number, complete});
    start = stop + 1;
    ++number;
  }
  return lines;
}

// The writer's kbps/Mbps texts carry the locale's decimal point; a point or a comma is accepted.
std::optional<double> readNumber(const QString& text) {
  for (const auto& point : {u"."_s, u","_s}) {
    try {
      const auto v = static_cast<double>(StrToFloat(text, point));
      if (std::isfinite(v)) return v;
    } catch (const PlatformError&) {
    }
  }
  return std::nullopt;
}

// Reasons are the interface's language: the command line prints them, the window counts them.
QString reasonNotAnEntry() { return u"「URL1:,」で始まる記録ではありません"_s; }
QString reasonNoUrl2() { return u"「,URL2:,」がありません"_s; }
QString reasonBadSpeedLine() { return u"日時と速度の行が読めません"_s; }
QString reasonBadNumber() { return u"速度の数値が読めません"_s; }
QString reasonNoBlankLine() { return u"記録の後に空行がありません"_s; }
QString reasonCutOff() { return u"記録が途中で終わっています"_s; }

bool parseUrlLine(const QString& s, LogRecord& r) {
  const QStringView rest = QStringView(s).sliced(kUrl1Tag.size());
  // A URL may itself hold ",URL2:,"; the window only logs pairs that begin with http://.
  qsizetype split = -1;
  for (qsizetype at = rest.indexOf(kUrl2Tag); at >= 0; at = rest.indexOf(kUrl2Tag, at + 1)) {
    if (split < 0) split = at;
    if (rest.sliced(at + kUrl2Tag.size()).startsWith(kScheme)) {
      split = at;
      break;
    }
  }
  if (split < 0) return false;
  r.url1 = rest.first(split).toString();
  r.url2 = rest.sliced(split + kUrl2Tag.size()).toString();
  return true;
}

// started "," kbps "kbps," mbps "Mbps". The date-time text has no comma of its own; a comma
// decimal point may put one into each number.
std::optional<QString> parseSpeedLine(const QString& s, LogRecord& r) {
  constexpr QStringView kMbps = u"Mbps";
  constexpr QStringView kKbps = u"kbps,";
  if (!s.endsWith(kMbps)) return reasonBadSpeedLine();
  const QStringView body = QStringView(s).chopped(kMbps.size());
  const qsizetype k = body.lastIndexOf(kKbps);
  const qsizetype c = k < 0 ? -1 : body.first(k).indexOf(u',');
  if (c < 0) return reasonBadSpeedLine();
  r.started = body.first(c).toString();
  r.kbpsText = body.sliced(c + 1, k - c - 1).toString();
  r.mbpsText = body.sliced(k + kKbps.size()).toString();
  const auto kbps = readNumber(r.kbpsText);
  if (!kbps) return reasonBadNumber();
  r.kbps = *kbps;
  const auto mbps = readNumber(r.mbpsText);
  if (!mbps) return reasonBadNumber();
  r.mbps = *mbps;
  r.time = parseRunDateTime(r.started);
  return std::nullopt;
}

QString isoTime(const LogRecord& r) { return r.time ? isoDateTime(*r.time) : QString(); }

QString shortestNumber(double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); }

}  // namespace

QString isoDateTime(const QDateTime& t) { return t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate); }

QByteArray csvField(const QString& text) {
  QByteArray f = text.toUtf8();
  if (f.contains(',') || f.contains('"') || f.contains('\r') || f.contains('\n')) {
    f.replace('"', "\"\"");
    f = '"' + f + '"';
  }
  return f;
}

// The log holds the window's http runs and the command line's https ones alike.
QString LogRecord::host() const { return hostOfUrl(url1, UrlRules::CommandLine); }

std::optional<QDateTime> parseRunDateTime(const QString& text) {
  static const QRegularExpression re(uR"(^([0-9]{4})/([0-9]{2})/([0-9]{2})\(.*\) ([0-9]{2}):([0-9]{2}):([0-9]{2})$)"_s);
  const QRegularExpressionMatch m = re.match(text);
  if (!m.hasMatch()) return std::nullopt;
  auto n = [&](int i) { return m.capturedView(i).toInt(); };
  const QDate date(n(1), n(2), n(3));
  const QTime time(n(4), n(5), n(6));
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  const QDateTime dt(date, time);
  // A time in the gap of a clock change is moved by Qt; it was never written by a real clock.
  if (!dt.isValid() || dt.time() != time) return std::nullopt;
  return dt;
}

LogChunk parseResultLog(QByteArrayView bytes, int firstLine, bool atEnd) {
  LogChunk out;
  out.nextLine = firstLine;
  const std::vector<Line> lines = splitLines(bytes);
  std::optional<LogProblem> damage;  // the damaged stretch being skipped
  auto flushDamage = [&] {
    if (damage) out.problems.push_back(*damage);
    damage.reset();
  };
  auto consume = [&](size_t upTo) {  // lines before upTo
    out.consumed = lines[upTo - 1].end;
    out.nextLine = firstLine + (upTo < lines.size() ? lines[upTo].number : lines[upTo - 1].number + 1);
  };
  auto markDamage = [&](size_t i, QString reason) {
    if (!damage) damage = LogProblem{firstLine + lines[i].number, std::move(reason)};
  };

  auto ready = [&](size_t k) { return k < lines.size() && lines[k].complete; };
  size_t i = 0;
  while (i < lines.size()) {
    const Line& first = lines[i];
    if (!first.complete && !atEnd) break;
    if (first.text.isEmpty()) {  // blank lines between entries lose nothing
      consume(++i);
      continue;
    }
    if (!first.text.startsWith(kUrl1Tag)) {
      markDamage(i, reasonNotAnEntry());
      consume(++i);
      continue;
    }
    // Every "URL1:," line starts afresh: a damaged entry never swallows the next one.
    flushDamage();
    LogRecord r;
    r.line = firstLine + first.number;
    // Whatever is left when the input ends inside an entry is that entry's cut-off rest.
    auto cutOff = [&] {
      markDamage(i, reasonCutOff());
      consume(lines.size());
    };
    if (!first.complete) {
      cutOff();
      break;
    }
    if (!parseUrlLine(sjis::decode(first.text), r)) {
      markDamage(i, reasonNoUrl2());
      consume(++i);
      continue;
    }
    if (!ready(i + 1)) {
      if (atEnd) cutOff();
      break;
    }
    if (lines[i + 1].text.startsWith(kUrl1Tag)) {
      markDamage(i, reasonBadSpeedLine());
      consume(++i);
      continue;
    }
    if (const auto bad = parseSpeedLine(sjis::decode(lines[i + 1].text), r)) {
      // The entry's shape is whole, only its figures are not: it ends at its blank line, and
      // whatever follows is counted apart.
      markDamage(i, *bad);
      i += 2;
      if (ready(i) && lines[i].text.isEmpty()) ++i;
      consume(i);
      flushDamage();
      continue;
    }
    if (!ready(i + 2)) {
      if (atEnd) cutOff();
      break;
    }
    if (!lines[i + 2].text.isEmpty()) {
      markDamage(i, reasonNoBlankLine());
      consume(i += 2);
      continue;
    }
    out.records.push_back(std::move(r));
    consume(i += 3);
  }
  flushDamage();
  return out;
}

LogChunk readResultLog(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw fileOpenError(path);
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) throw fileOpenError(path);
  return parseResultLog(bytes, 1, true);
}

QByteArray historyCsv(const std::vector<LogRecord>& records) {
  QByteArray out = "url1,url2,started,kbps,mbps,time\r\n";
  for (const LogRecord& r : records) {
    out += csvField(r.url1) + ',' + csvField(r.url2) + ',' + csvField(r.started) + ',' +
           shortestNumber(r.kbps).toUtf8() + ',' + shortestNumber(r.mbps).toUtf8() + ',' +
           isoTime(r).toUtf8() + "\r\n";
  }
  return out;
}

QByteArray historyJson(const std::vector<LogRecord>& records) {
  QJsonArray array;
  for (const LogRecord& r : records) {
    array.append(QJsonObject{{u"url1"_s, r.url1},
                             {u"url2"_s, r.url2},
                             {u"started"_s, r.started},
                             {u"kbps"_s, r.kbps},
                             {u"mbps"_s, r.mbps},
                             {u"time"_s, r.time ? QJsonValue(isoTime(r)) : QJsonValue(QJsonValue::Null)}});
  }
  return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QString historyText(const std::vector<LogRecord>& records) {
  QString out;
  for (const LogRecord& r : records) {
    out += r.started + u"  "_s + r.kbpsText + u" kbps  "_s + r.mbpsText + u" Mbps  "_s + r.url1 + u"  "_s +
           r.url2 + u'\n';
  }
  return out;
}

}  // namespace qv
