#include "history/historyexport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>

#include "history/historylog.h"

namespace qv {

// The exports below are written by hand into one buffer: built through QString, QJsonDocument and a
// regular expression per entry, a million entries took ten times as long as reading them. Each
// writes the bytes those did, but for the speeds, which keep the log's own decimals; what is rare
// (surrogates, control characters, a time with milliseconds or an offset in seconds) is still
// left to Qt.
namespace {

void appendDigits(char*& p, int v, int width) {
  for (int i = width - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
  p += width;
}

// A time in ISO 8601 with its offset, as Qt writes it, by hand in the common case: an export of a
// large log spent most of its time here.
void appendIsoTime(QByteArray& out, const QDateTime& t) {
  // The reader's times carry their offset already.
  const bool fixed = t.timeSpec() == Qt::OffsetFromUTC || t.timeSpec() == Qt::UTC;
  const QDateTime at = fixed ? t : t.toOffsetFromUtc(t.offsetFromUtc());
  const QDate d = at.date();
  const QTime tm = at.time();
  const int offset = at.offsetFromUtc();
  if (offset % 60 != 0 || d.year() < 1000 || d.year() > 9999 || tm.msec() != 0) {
    out += at.toString(Qt::ISODate).toUtf8();
    return;
  }
  const int minutes = std::abs(offset) / 60;
  char text[25];
  char* p = text;
  appendDigits(p, d.year(), 4);
  *p++ = '-';
  appendDigits(p, d.month(), 2);
  *p++ = '-';
  appendDigits(p, d.day(), 2);
  *p++ = 'T';
  appendDigits(p, tm.hour(), 2);
  *p++ = ':';
  appendDigits(p, tm.minute(), 2);
  *p++ = ':';
  appendDigits(p, tm.second(), 2);
  if (offset == 0) {
    *p++ = 'Z';  // an offset of zero is UTC to Qt
  } else {
    *p++ = offset < 0 ? '-' : '+';
    appendDigits(p, minutes / 60, 2);
    *p++ = ':';
    appendDigits(p, minutes % 60, 2);
  }
  out.append(text, p - text);
}

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// UTF-8 as QString::toUtf8() writes it, for JSON with quotes and backslashes escaped. False, with
// nothing written, at a character left to Qt: a surrogate, for JSON a control character too.
bool appendUtf8Common(QByteArray& out, QStringView text, bool json) {
  const qsizetype start = out.size();
  out.resize(start + text.size() * 3);
  char* p = out.data() + start;
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c < 0x80) {
      if (json && (c < 0x20 || c == u'"' || c == u'\\')) {
        if (c < 0x20) {
          out.truncate(start);
          return false;
        }
        *p++ = '\\';
      }
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (!isSurrogate(c)) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out.truncate(start);
      return false;
    }
  }
  out.truncate(p - out.constData());
  return true;
}

void appendUtf8(QByteArray& out, QStringView text) {
  if (!appendUtf8Common(out, text, false)) out += text.toUtf8();
}

void appendCsvField(QByteArray& out, const QString& text) {
  for (const QChar ch : QStringView(text)) {
    const char16_t c = ch.unicode();
    if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
      out += csvField(text);
      return;
    }
  }
  appendUtf8(out, text);
}

// A speed with the decimals the log gave it ("800,0" as 800.0, "0.781" as 0.781): an export
// that drops the trailing zeros tells of a precision the log never lost. Texts that are not
// plain decimals (-?[0-9]+([.,][0-9]+)?) go out as the number read from them. A run without the
// figure (an upload alone) gets `none`.
void appendSpeed(QByteArray& out, const QString& text, double v, const char* none) {
  if (std::isnan(v)) {
    out += none;
    return;
  }
  const QStringView t = QStringView(text).trimmed();
  const qsizetype n = t.size();
  qsizetype i = 0;
  const auto digits = [&] {
    const qsizetype from = i;
    while (i < n && t[i] >= u'0' && t[i] <= u'9') ++i;
    return i > from;
  };
  if (i < n && t[i] == u'-') ++i;
  bool plain = digits();
  if (plain && i < n && (t[i] == u'.' || t[i] == u',')) {
    ++i;
    plain = digits();
  }
  if (!plain || i != n) {
    out += QString::number(v, 'g', QLocale::FloatingPointShortest).toUtf8();
    return;
  }
  for (const QChar c : t) out += c == u',' ? '.' : static_cast<char>(c.unicode());
}

// A JSON string as QJsonDocument writes it.
void appendJsonString(QByteArray& out, const QString& text) {
  out += '"';
  if (!appendUtf8Common(out, text, true)) {
    out.chop(1);
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    out += QByteArrayView(array).sliced(1, array.size() - 2);  // without [ and ]
    return;
  }
  out += '"';
}

// An empty text is a value the run did not have.
void appendJsonStringOrNull(QByteArray& out, const QString& text) {
  if (text.isEmpty()) {
    out += "null";
  } else {
    appendJsonString(out, text);
  }
}

// A figure with the decimals the writer rounds it to; a figure that has more goes out whole.
void appendFigure(QByteArray& out, double v, int decimals) {
  const QByteArray fixed = QByteArray::number(v, 'f', decimals);
  out += fixed.toDouble() == v ? fixed : QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

void appendFigure(QByteArray& out, const RunFigures& f, RunFigures::Figure which, const char* none) {
  if (const auto v = f.get(which)) {
    appendFigure(out, *v, RunFigures::decimals(which));
  } else {
    out += none;
  }
}

// After the URLs, what is known: the intervals in brackets, the upload with its URL, the latencies,
// the result, the warnings.
void appendFiguresText(QByteArray& out, const RunFigures& f, const QString& uploadUrl) {
  const auto interval = [&](RunFigures::Figure low, RunFigures::Figure high) {
    if (!f.get(low) && !f.get(high)) return;
    out += " [";
    appendFigure(out, f, low, "?");
    out += '-';
    appendFigure(out, f, high, "?");
    out += " kbps]";
  };
  interval(RunFigures::DownLowKbps, RunFigures::DownHighKbps);
  if (f.get(RunFigures::UpKbps)) {
    out += "  up ";
    appendFigure(out, f, RunFigures::UpKbps, "");
    out += " kbps  ";
    appendFigure(out, f, RunFigures::UpMbps, "?");
    out += " Mbps";
    interval(RunFigures::UpLowKbps, RunFigures::UpHighKbps);
    if (!uploadUrl.isEmpty()) {
      out += "  ";
      appendUtf8(out, uploadUrl);
    }
  }
  const std::pair<const char*, RunFigures::Figure> latencies[] = {{"  idle ", RunFigures::IdleMs},
                                                                  {"  jitter ", RunFigures::JitterMs},
                                                                  {"  loaded down ", RunFigures::LoadedDownMs},
                                                                  {"  loaded up ", RunFigures::LoadedUpMs}};
  for (const auto& [label, which] : latencies) {
    if (!f.get(which)) continue;
    out += label;
    appendFigure(out, f, which, "");
    out += " ms";
  }
  if (!f.result.isEmpty()) {
    out += "  ";
    appendUtf8(out, f.result);
  }
  if (!f.warnings.isEmpty()) {
    out += "  warnings: ";
    appendUtf8(out, f.warnings);
  }
}

constexpr const char* kFigureColumns =
    ",interval_low_kbps,interval_high_kbps,upload_kbps,upload_mbps,upload_interval_low_kbps,"
    "upload_interval_high_kbps,idle_latency_ms,jitter_ms,loaded_download_ms,loaded_upload_ms,"
    "warnings,result,upload_url";

}  // namespace

QString isoDateTime(const QDateTime& t) {
  QByteArray text;
  appendIsoTime(text, t);
  return QString::fromLatin1(text);
}

QByteArray csvField(const QString& text) {
  QByteArray f = text.toUtf8();
  if (f.contains(',') || f.contains('"') || f.contains('\r') || f.contains('\n')) {
    f.replace('"', "\"\"");
    f = '"' + f + '"';
  }
  return f;
}

QByteArray historyCsvHeader(bool figures) {
  return QByteArray("url1,url2,started,kbps,mbps,time") + (figures ? kFigureColumns : "") + "\r\n";
}

bool anyRunFigures(const std::vector<LogRecord>& records) {
  return std::any_of(records.begin(), records.end(), [](const LogRecord& r) { return r.figures.has_value(); });
}

QByteArray historyCsvRows(const std::vector<LogRecord>& records, bool figures) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(records.size()) * 160);
  for (const LogRecord& r : records) {
    appendCsvField(out, r.url1);
    out += ',';
    appendCsvField(out, r.url2);
    out += ',';
    appendCsvField(out, r.started);
    out += ',';
    appendSpeed(out, r.kbpsText, r.kbps, "");
    out += ',';
    appendSpeed(out, r.mbpsText, r.mbps, "");
    out += ',';
    if (r.time) appendIsoTime(out, *r.time);
    if (figures) {
      const RunFigures f = r.figures.value_or(RunFigures{});
      for (int i = 0; i < RunFigures::kFigures; ++i) {
        out += ',';
        appendFigure(out, f, RunFigures::Figure(i), "");
      }
      out += ',';
      appendCsvField(out, f.warnings);
      out += ',';
      appendCsvField(out, f.result);
      out += ',';
      appendCsvField(out, r.uploadUrl);
    }
    out += "\r\n";
  }
  return out;
}

QByteArray historyCsv(const std::vector<LogRecord>& records) {
  const bool figures = anyRunFigures(records);
  return historyCsvHeader(figures) + historyCsvRows(records, figures);
}

QByteArray historyJsonOpen() { return "[\n"; }

// Each object as QJsonDocument's indented form renders it (keys in order), one level further in,
// as inside the array; the speeds with the log's own decimals.
QByteArray historyJsonItems(const std::vector<LogRecord>& records, bool first) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(records.size()) * 300);
  for (const LogRecord& r : records) {
    if (!std::exchange(first, false)) out += ",\n";
    // The keys in order, the figures' among the others'.
    const auto figure = [&](const char* key, RunFigures::Figure which) {
      out += "        \"";
      out += key;
      out += "\": ";
      appendFigure(out, *r.figures, which, "null");
      out += ",\n";
    };
    out += "    {\n";
    if (r.figures) {
      figure("idle_latency_ms", RunFigures::IdleMs);
      figure("interval_high_kbps", RunFigures::DownHighKbps);
      figure("interval_low_kbps", RunFigures::DownLowKbps);
      figure("jitter_ms", RunFigures::JitterMs);
    }
    out += "        \"kbps\": ";
    appendSpeed(out, r.kbpsText, r.kbps, "null");
    out += ",\n";
    if (r.figures) {
      figure("loaded_download_ms", RunFigures::LoadedDownMs);
      figure("loaded_upload_ms", RunFigures::LoadedUpMs);
    }
    out += "        \"mbps\": ";
    appendSpeed(out, r.mbpsText, r.mbps, "null");
    if (r.figures) {
      out += ",\n        \"result\": ";
      appendJsonStringOrNull(out, r.figures->result);
    }
    out += ",\n        \"started\": ";
    appendJsonString(out, r.started);
    out += ",\n        \"time\": ";
    if (r.time) {
      out += '"';
      appendIsoTime(out, *r.time);
      out += '"';
    } else {
      out += "null";
    }
    out += ",\n";
    if (r.figures) {
      figure("upload_interval_high_kbps", RunFigures::UpHighKbps);
      figure("upload_interval_low_kbps", RunFigures::UpLowKbps);
      figure("upload_kbps", RunFigures::UpKbps);
      figure("upload_mbps", RunFigures::UpMbps);
      out += "        \"upload_url\": ";
      appendJsonStringOrNull(out, r.uploadUrl);
      out += ",\n";
    }
    out += "        \"url1\": ";
    appendJsonString(out, r.url1);
    out += ",\n        \"url2\": ";
    appendJsonString(out, r.url2);
    if (r.figures) {
      out += ",\n        \"warnings\": [";
      const QStringList codes = r.figures->warnings.split(u' ', Qt::SkipEmptyParts);
      for (qsizetype i = 0; i < codes.size(); ++i) {
        if (i > 0) out += ", ";
        appendJsonString(out, codes[i]);
      }
      out += ']';
    }
    out += "\n    }";
  }
  return out;
}

QByteArray historyJsonClose(bool empty) { return empty ? "]\n" : "\n]\n"; }

QByteArray historyJson(const std::vector<LogRecord>& records) {
  return historyJsonOpen() + historyJsonItems(records, true) + historyJsonClose(records.empty());
}

QByteArray historyText(const std::vector<LogRecord>& records) {
  QByteArray out;
  out.reserve(static_cast<qsizetype>(records.size()) * 140);
  for (const LogRecord& r : records) {
    appendUtf8(out, r.started);
    out += "  ";
    // A run without a download (an upload alone) says so where its figures would be.
    appendUtf8(out, r.hasDownload() ? QStringView(r.kbpsText) : u"-");
    out += " kbps  ";
    appendUtf8(out, r.hasDownload() ? QStringView(r.mbpsText) : u"-");
    out += " Mbps  ";
    appendUtf8(out, r.url1);
    out += "  ";
    appendUtf8(out, r.url2);
    if (r.figures) appendFiguresText(out, *r.figures, r.uploadUrl);
    out += '\n';
  }
  return out;
}

}  // namespace qv
