#include "history/historyjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv::jsonline {
namespace {

// What either reading finds, before it is judged.
struct Parts {
  bool schema = false;
  std::optional<double> kbps, mbps, upKbps, upMbps;
  bool figureKeys = false;  // upload, latency, interval, warnings or outcome is there, whatever its value
  RunFigures figures;
  QString codes, uploadCodes;
  QString url1, url2, uploadUrl, startText, start;
};

Run judge(Parts&& p) {
  Run r;
  if (!p.schema) return r;
  const bool download = p.kbps && p.mbps;
  // A run that ended without a figure (an error) has nothing to chart; an upload alone has its own.
  if (!download && !(p.upKbps && p.upMbps)) {
    r.verdict = Run::Verdict::NoEstimate;
    return r;
  }
  r.verdict = Run::Verdict::Run;
  r.kbps = download ? *p.kbps : std::numeric_limits<double>::quiet_NaN();
  r.mbps = download ? *p.mbps : std::numeric_limits<double>::quiet_NaN();
  r.url1 = std::move(p.url1);
  r.url2 = std::move(p.url2);
  r.uploadUrl = std::move(p.uploadUrl);
  r.startText = std::move(p.startText);
  r.start = std::move(p.start);
  // An older writer's line, without any of the figures' keys, is read as it was.
  if (p.figureKeys) {
    p.figures.warnings = p.codes;
    if (!p.uploadCodes.isEmpty()) {
      if (!p.figures.warnings.isEmpty()) p.figures.warnings += u' ';
      p.figures.warnings += p.uploadCodes;
    }
    r.figures = std::move(p.figures);
  }
  return r;
}

void addCode(QString& codes, const QString& code, QStringView prefix = {}) {
  if (code.isEmpty()) return;
  if (!codes.isEmpty()) codes += u' ';
  codes += prefix;
  codes += code;
}

}  // namespace

Run readWithQt(QByteArrayView line) {
  Parts p;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(line.toByteArray(), &error);
  const QJsonObject o = doc.object();
  if (error.error != QJsonParseError::NoError || !o.contains(u"schema"_s)) return judge(std::move(p));
  p.schema = true;
  const auto number = [](const QJsonValue& v) {
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
  };
  const QJsonObject estimate = o.value(u"estimate"_s).toObject();
  p.kbps = number(estimate.value(u"kbps"_s));
  p.mbps = number(estimate.value(u"mbps"_s));
  const QJsonValue upload = o.value(u"upload"_s), latency = o.value(u"latency"_s);
  const QJsonValue interval = o.value(u"interval"_s), warnings = o.value(u"warnings"_s);
  const QJsonValue outcome = o.value(u"outcome"_s);
  p.upKbps = number(upload[u"estimate"][u"kbps"]);
  p.upMbps = number(upload[u"estimate"][u"mbps"]);
  p.url1 = o.value(u"url1"_s).toString();
  p.url2 = o.value(u"url2"_s).toString();
  p.uploadUrl = upload[u"url"].toString();
  p.startText = o.value(u"start_text"_s).toString();
  p.start = o.value(u"start"_s).toString();
  p.figureKeys = !upload.isUndefined() || !latency.isUndefined() || !interval.isUndefined() ||
                 !warnings.isUndefined() || !outcome.isUndefined();
  const auto put = [&](RunFigures::Figure at, const QJsonValue& v) {
    if (v.isDouble() && std::isfinite(v.toDouble())) p.figures.value[at] = v.toDouble();
  };
  put(RunFigures::DownLowKbps, interval[u"low_kbps"]);
  put(RunFigures::DownHighKbps, interval[u"high_kbps"]);
  put(RunFigures::UpKbps, upload[u"estimate"][u"kbps"]);
  put(RunFigures::UpMbps, upload[u"estimate"][u"mbps"]);
  put(RunFigures::UpLowKbps, upload[u"interval"][u"low_kbps"]);
  put(RunFigures::UpHighKbps, upload[u"interval"][u"high_kbps"]);
  put(RunFigures::IdleMs, latency[u"idle_ms"]);
  put(RunFigures::JitterMs, latency[u"jitter_ms"]);
  put(RunFigures::LoadedDownMs, latency[u"loaded_download_ms"]);
  put(RunFigures::LoadedUpMs, latency[u"loaded_upload_ms"]);
  for (const QJsonValue w : warnings.toArray()) addCode(p.codes, w[u"code"].toString());
  for (const QJsonValue w : upload[u"warnings"].toArray()) addCode(p.uploadCodes, w[u"code"].toString(), u"upload:");
  p.figures.result = outcome[u"result"].toString();
  return judge(std::move(p));
}

namespace {

// A JSON text walked byte by byte. Every function returns false where the text leaves what it
// reads with certainty, and the line goes to Qt's parser.
class Scanner {
 public:
  using Byte = unsigned char;
  explicit Scanner(QByteArrayView text) : p_(reinterpret_cast<const Byte*>(text.data())), end_(p_ + text.size()) {}

  bool atEnd() {
    space();
    return p_ == end_;
  }
  void space() { p_ = spaceEnd(p_, end_); }
  // The next byte, after white space; 0 at the end.
  unsigned char peek() {
    space();
    return p_ == end_ ? 0 : *p_;
  }

  // A string's body, without quotes.
  bool string(QByteArrayView* body) {
    if (peek() != '"') return false;
    const Byte* stop = stringEnd(p_, end_);
    if (!stop) return false;
    if (body) *body = QByteArrayView(reinterpret_cast<const char*>(p_ + 1), stop - p_ - 2);
    p_ = stop;
    return true;
  }

  bool number(double* value) {
    bool exponent = false;
    const Byte* stop = numberEnd(p_, end_, exponent);
    if (!stop) return false;
    double v = 0;
    if ((value || needsConversion(p_, stop, exponent)) && !convert(p_, stop, v)) return false;
    if (value) *value = v;
    p_ = stop;
    return true;
  }

  // Any value, read for its shape only: in one loop with a stack of bits, not a call per value,
  // since nearly all of a line is skipped (each transfer's row).
  bool skip() {
    const Byte* p = p_;
    const Byte* const end = end_;
    const int room = kMostDepth - depth_;
    std::uint64_t objects = 0;  // lowest bit: whether the innermost open container is an object
    int depth = 0;
    // After a comma or an object's opening: its next key and colon.
    const auto key = [&] {
      p = spaceEnd(p, end);
      if (p == end || *p != '"' || !(p = stringEnd(p, end))) return false;
      p = spaceEnd(p, end);
      if (p == end || *p != ':') return false;
      ++p;
      return true;
    };
    for (;;) {
      p = spaceEnd(p, end);
      if (p == end) return false;
      const Byte c = *p;
      if (c == '"') {
        if (!(p = stringEnd(p, end))) return false;
      } else if (c == '{' || c == '[') {
        if (++depth > room) return false;
        objects = objects << 1 | (c == '{');
        p = spaceEnd(p + 1, end);
        if (p == end) return false;
        if (*p != (c == '{' ? '}' : ']')) {
          if (c == '{' && !key()) return false;
          continue;
        }
        ++p;
        --depth;
        objects >>= 1;
      } else if (c == 't' || c == 'f' || c == 'n') {
        if (!(p = literalEnd(p, end))) return false;
      } else {
        bool exponent = false;
        const Byte* start = p;
        if (!(p = numberEnd(p, end, exponent))) return false;
        double v = 0;
        if (needsConversion(start, p, exponent) && !convert(start, p, v)) return false;
      }
      // After a value: the containers it ends, up to the next value or the end of the skipped one.
      for (;;) {
        if (depth == 0) {
          p_ = p;
          return true;
        }
        p = spaceEnd(p, end);
        if (p == end) return false;
        const bool object = objects & 1;
        if (*p == ',') {
          ++p;
          if (object && !key()) return false;
          break;
        }
        if (*p != (object ? '}' : ']')) return false;
        ++p;
        --depth;
        objects >>= 1;
      }
    }
  }

  // An object's members: member(key) reads the value that follows.
  template <typename Member>
  bool object(Member&& member) {
    if (peek() != '{' || ++depth_ > kMostDepth) return false;
    ++p_;
    if (peek() == '}') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      QByteArrayView key;
      if (!string(&key) || peek() != ':') return false;
      ++p_;
      if (!member(key)) return false;
      const unsigned char next = peek();
      if (next != '}' && next != ',') return false;
      ++p_;
      if (next == '}') break;
    }
    --depth_;
    return true;
  }

  template <typename Item>
  bool array(Item&& item) {
    if (peek() != '[' || ++depth_ > kMostDepth) return false;
    ++p_;
    if (peek() == ']') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      if (!item()) return false;
      const unsigned char next = peek();
      if (next != ']' && next != ',') return false;
      ++p_;
      if (next == ']') break;
    }
    --depth_;
    return true;
  }

  // A number where one is wanted; nothing (and no error) for any other value, as Qt's isDouble().
  bool figure(std::optional<double>& out) {
    if (!isNumberStart(peek())) return skip();
    double v = 0;
    if (!number(&v)) return false;
    out = v;
    return true;
  }
  bool figure(double& out) {
    std::optional<double> v;
    if (!figure(v)) return false;
    if (v) out = *v;
    return true;
  }
  // A string where one is wanted; empty for any other value, as Qt's toString().
  bool text(QString& out) {
    if (peek() != '"') return skip();
    QByteArrayView body;
    if (!string(&body)) return false;
    out = QString::fromUtf8(body);
    return true;
  }

 private:
  enum : unsigned char { kPlain, kQuote, kMultiByte, kOther };
  static constexpr std::array<unsigned char, 256> kClass = [] {
    std::array<unsigned char, 256> c{};
    for (int i = 0; i < 0x20; ++i) c[static_cast<size_t>(i)] = kOther;
    c['"'] = kQuote;
    c['\\'] = kOther;
    for (int i = 0x80; i < 0x100; ++i) c[static_cast<size_t>(i)] = kMultiByte;
    return c;
  }();
  // Deeper than any line the writer makes; Qt's own limit lies far beyond.
  static constexpr int kMostDepth = 64;

  static bool isNumberStart(Byte c) { return c == '-' || (c >= '0' && c <= '9'); }

  static const Byte* spaceEnd(const Byte* p, const Byte* end) {
    while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    return p;
  }

  // p at a string's opening quote: past its closing one, or null. Escapes and control characters
  // are Qt's to read; UTF-8 is taken as Qt takes it: no overlong forms, surrogates or code points
  // past U+10FFFF.
  static const Byte* stringEnd(const Byte* p, const Byte* end) {
    ++p;
    for (;;) {
      // Eight bytes at a time to the first that is a quote, a backslash, a control character or
      // past ASCII; the last few one by one.
      std::uint64_t found = 0;
      for (std::uint64_t x; end - p >= 8; p += 8) {
        std::memcpy(&x, p, sizeof x);
        if ((found = special(x))) {
          p += std::countr_zero(found) / 8;
          break;
        }
      }
      if (!found) {
        while (p != end && kClass[*p] == kPlain) ++p;
        if (p == end) return nullptr;
      }
      switch (kClass[*p]) {
        case kQuote: return p + 1;
        case kMultiByte:
          if (!utf8(p, end)) return nullptr;
          break;
        default: return nullptr;
      }
    }
  }

  // The high bit of each byte of x, read in memory order, that a string's body cannot take as it
  // is; exact up to the first such byte, which is all that is used.
  static std::uint64_t special(std::uint64_t x) {
    static_assert(std::endian::native == std::endian::little);
    constexpr std::uint64_t k01 = 0x0101010101010101, k80 = 0x8080808080808080;
    const auto zero = [](std::uint64_t v) { return (v - k01) & ~v & k80; };
    return ((x - k01 * 0x20) & ~x & k80) | zero(x ^ (k01 * '"')) | zero(x ^ (k01 * '\\')) | (x & k80);
  }

  static bool utf8(const Byte*& p, const Byte* end) {
    const Byte c = *p;
    int more = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    if (end - p <= more) return false;
    for (int i = 1; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
        (c == 0xF4 && p[1] >= 0x90))
      return false;
    p += more + 1;
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, of the numbers Qt accepts: past it, or null.
  static const Byte* numberEnd(const Byte* p, const Byte* end, bool& exponent) {
    const auto digits = [&] {
      const Byte* first = p;
      while (p != end && *p >= '0' && *p <= '9') ++p;
      return p != first;
    };
    if (p != end && *p == '-') ++p;
    if (p == end) return nullptr;
    if (*p == '0') {
      ++p;
    } else if (!digits()) {
      return nullptr;
    }
    if (p != end && *p == '.') {
      ++p;
      if (!digits()) return nullptr;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
      ++p;
      if (p != end && (*p == '+' || *p == '-')) ++p;
      if (!digits()) return nullptr;
      exponent = true;
    }
    return p;
  }

  // Twenty characters of digits and a point lie well inside a double's range and far above its
  // smallest normal: a number skipped over needs no conversion then, to know that Qt takes it.
  static bool needsConversion(const Byte* start, const Byte* stop, bool exponent) {
    return exponent || stop - start > 20;
  }

  // The value as Qt gives it: the nearest double, a zero without a sign; false where Qt might
  // refuse the number or read it otherwise (out of range, below the normals).
  static bool convert(const Byte* start, const Byte* stop, double& v) {
    const auto [at, error] = std::from_chars(reinterpret_cast<const char*>(start), reinterpret_cast<const char*>(stop),
                                             v, std::chars_format::general);
    if (error != std::errc() || at != reinterpret_cast<const char*>(stop)) return false;
    if (v != 0 && !std::isnormal(v)) return false;
    // Qt keeps a whole number as an integer: its zero has no sign, "-0.0" included.
    if (v == 0) v = 0;
    return true;
  }

  static const Byte* literalEnd(const Byte* p, const Byte* end) {
    for (const QByteArrayView word : {QByteArrayView("true"), QByteArrayView("false"), QByteArrayView("null")}) {
      if (*p == word[0] && end - p >= word.size() && std::memcmp(p, word.data(), static_cast<size_t>(word.size())) == 0)
        return p + word.size();
    }
    return nullptr;
  }

  const Byte* p_;
  const Byte* end_;
  int depth_ = 0;
};

// A key against a name, with the name's length known where it is compared.
template <size_t N>
bool is(QByteArrayView key, const char (&name)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

// Keys of interest met twice are Qt's to settle (it keeps the last): each is taken once.
class Once {
 public:
  bool first(int key) { return !(seen_ & (1u << key)) && (seen_ |= 1u << key, true); }

 private:
  unsigned seen_ = 0;
};

}  // namespace

std::optional<Run> readByHand(QByteArrayView line) {
  Scanner s(line);
  Parts p;
  RunFigures& f = p.figures;
  // The warnings' codes, each of an object's "code" where it is a string.
  const auto codes = [&](QString& out, QStringView prefix) {
    if (s.peek() != '[') return s.skip();
    return s.array([&] {
      if (s.peek() != '{') return s.skip();
      QString code;
      Once once;
      const bool read = s.object([&](QByteArrayView key) {
        if (is(key, "code")) return once.first(0) && s.text(code);
        return s.skip();
      });
      addCode(out, code, prefix);
      return read;
    });
  };
  const auto estimate = [&](std::optional<double>& kbps, std::optional<double>& mbps) {
    if (s.peek() != '{') return s.skip();
    Once once;
    return s.object([&](QByteArrayView key) {
      if (is(key, "kbps")) return once.first(0) && s.figure(kbps);
      if (is(key, "mbps")) return once.first(1) && s.figure(mbps);
      return s.skip();
    });
  };
  const auto interval = [&](RunFigures::Figure low, RunFigures::Figure high) {
    if (s.peek() != '{') return s.skip();
    Once once;
    return s.object([&](QByteArrayView key) {
      if (is(key, "low_kbps")) return once.first(0) && s.figure(f.value[low]);
      if (is(key, "high_kbps")) return once.first(1) && s.figure(f.value[high]);
      return s.skip();
    });
  };
  const auto upload = [&] {
    if (s.peek() != '{') return s.skip();
    Once once;
    return s.object([&](QByteArrayView key) {
      if (is(key, "estimate")) return once.first(0) && estimate(p.upKbps, p.upMbps);
      if (is(key, "interval")) return once.first(1) && interval(RunFigures::UpLowKbps, RunFigures::UpHighKbps);
      if (is(key, "url")) return once.first(2) && s.text(p.uploadUrl);
      if (is(key, "warnings")) return once.first(3) && codes(p.uploadCodes, u"upload:");
      return s.skip();
    });
  };
  const auto latency = [&] {
    if (s.peek() != '{') return s.skip();
    Once once;
    return s.object([&](QByteArrayView key) {
      if (is(key, "idle_ms")) return once.first(0) && s.figure(f.value[RunFigures::IdleMs]);
      if (is(key, "jitter_ms")) return once.first(1) && s.figure(f.value[RunFigures::JitterMs]);
      if (is(key, "loaded_download_ms")) return once.first(2) && s.figure(f.value[RunFigures::LoadedDownMs]);
      if (is(key, "loaded_upload_ms")) return once.first(3) && s.figure(f.value[RunFigures::LoadedUpMs]);
      return s.skip();
    });
  };
  const auto outcome = [&] {
    if (s.peek() != '{') return s.skip();
    Once once;
    return s.object([&](QByteArrayView key) {
      if (is(key, "result")) return once.first(0) && s.text(f.result);
      return s.skip();
    });
  };
  Once once;
  const bool read = s.object([&](QByteArrayView key) {
    if (is(key, "schema")) return once.first(0) && (p.schema = true, s.skip());
    if (is(key, "estimate")) return once.first(1) && estimate(p.kbps, p.mbps);
    if (is(key, "url1")) return once.first(2) && s.text(p.url1);
    if (is(key, "url2")) return once.first(3) && s.text(p.url2);
    if (is(key, "start_text")) return once.first(4) && s.text(p.startText);
    if (is(key, "start")) return once.first(5) && s.text(p.start);
    if (is(key, "upload")) return once.first(6) && (p.figureKeys = true, upload());
    if (is(key, "interval"))
      return once.first(7) && (p.figureKeys = true, interval(RunFigures::DownLowKbps, RunFigures::DownHighKbps));
    if (is(key, "latency")) return once.first(8) && (p.figureKeys = true, latency());
    if (is(key, "warnings")) return once.first(9) && (p.figureKeys = true, codes(p.codes, {}));
    if (is(key, "outcome")) return once.first(10) && (p.figureKeys = true, outcome());
    return s.skip();
  });
  if (!read || !s.atEnd()) return std::nullopt;
  if (p.upKbps) f.value[RunFigures::UpKbps] = *p.upKbps;
  if (p.upMbps) f.value[RunFigures::UpMbps] = *p.upMbps;
  return judge(std::move(p));
}

}  // namespace qv::jsonline
