#include "history/historyjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include <simdjson.h>

#include "history/historyentry.h"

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
  const auto plausible = [](const std::optional<double>& kbps, const std::optional<double>& mbps) {
    return !kbps || (logentry::plausibleKbps(*kbps) && mbps && logentry::plausibleKbps(*mbps * 1024));
  };
  if (!plausible(p.kbps, p.mbps) || !plausible(p.upKbps, p.upMbps)) {
    r.verdict = Run::Verdict::BadEstimate;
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

namespace dom = simdjson::dom;

// Deeper than any line the writer makes; Qt's own limit lies far beyond, and a deeper line is
// Qt's to read.
constexpr size_t kMostDepth = 64;

// Keys of interest met twice are Qt's to settle (it keeps the last): each is taken once.
class Once {
 public:
  bool first(int key) { return !(seen_ & (1u << key)) && (seen_ |= 1u << key, true); }

 private:
  unsigned seen_ = 0;
};

// Each reader below returns false where the line is to be left to Qt.

// Every decimal in the line is a normal double: a decimal zero may be an underflow, which Qt
// refuses wherever it stands (the whole line is damage then), and a number below the normals Qt
// may read otherwise.
bool normalDecimals(dom::element v) {
  switch (v.type()) {
    case dom::element_type::DOUBLE: return std::isnormal(v.get_double().value_unsafe());
    case dom::element_type::ARRAY: {
      // A named container: a range over the temporary result would outlive it.
      const dom::array items = v.get_array().value_unsafe();
      for (const dom::element item : items) {
        if (!normalDecimals(item)) return false;
      }
      return true;
    }
    case dom::element_type::OBJECT: {
      const dom::object fields = v.get_object().value_unsafe();
      for (const dom::key_value_pair field : fields) {
        if (!normalDecimals(field.value)) return false;
      }
      return true;
    }
    default: return true;
  }
}

// A number where one is wanted; nothing for any other value, as Qt's isDouble(). Qt keeps a whole
// number as an integer, so its zero has no sign.
bool figure(dom::element v, std::optional<double>& out) {
  double d = 0;
  switch (v.type()) {
    case dom::element_type::INT64: d = static_cast<double>(v.get_int64().value_unsafe()); break;
    case dom::element_type::UINT64: d = static_cast<double>(v.get_uint64().value_unsafe()); break;
    case dom::element_type::DOUBLE: d = v.get_double().value_unsafe(); break;
    default: return true;
  }
  out = d == 0 ? 0.0 : d;
  return true;
}
bool figure(dom::element v, double& out) {
  std::optional<double> d;
  if (!figure(v, d)) return false;
  if (d) out = *d;
  return true;
}

// A string where one is wanted; empty for any other value, as Qt's toString().
void text(dom::element v, QString& out) {
  std::string_view s;
  if (!v.get_string().get(s)) out = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// An object's members, each key of interest once: member(key, value) reads it.
template <typename Member>
bool members(dom::element v, Member&& member) {
  dom::object o;
  if (v.get_object().get(o)) return true;  // not an object: nothing of interest in it
  for (const dom::key_value_pair field : o) {
    if (!member(field.key, field.value)) return false;
  }
  return true;
}

// The warnings' codes, each of an object's "code" where it is a string.
bool codes(dom::element v, QString& out, QStringView prefix) {
  dom::array a;
  if (v.get_array().get(a)) return true;
  for (const dom::element w : a) {
    QString code;
    Once once;
    if (!members(w, [&](std::string_view key, dom::element value) {
          if (key == "code") return once.first(0) && (text(value, code), true);
          return true;
        }))
      return false;
    addCode(out, code, prefix);
  }
  return true;
}

bool estimate(dom::element v, std::optional<double>& kbps, std::optional<double>& mbps) {
  Once once;
  return members(v, [&](std::string_view key, dom::element value) {
    if (key == "kbps") return once.first(0) && figure(value, kbps);
    if (key == "mbps") return once.first(1) && figure(value, mbps);
    return true;
  });
}

bool interval(dom::element v, double& low, double& high) {
  Once once;
  return members(v, [&](std::string_view key, dom::element value) {
    if (key == "low_kbps") return once.first(0) && figure(value, low);
    if (key == "high_kbps") return once.first(1) && figure(value, high);
    return true;
  });
}

bool run(dom::element root, Parts& p) {
  RunFigures& f = p.figures;
  const auto figureAt = [&](RunFigures::Figure at) -> double& { return f.value[at]; };
  const auto upload = [&](dom::element v) {
    Once once;
    return members(v, [&](std::string_view key, dom::element value) {
      if (key == "estimate") return once.first(0) && estimate(value, p.upKbps, p.upMbps);
      if (key == "interval")
        return once.first(1) && interval(value, figureAt(RunFigures::UpLowKbps), figureAt(RunFigures::UpHighKbps));
      if (key == "url") return once.first(2) && (text(value, p.uploadUrl), true);
      if (key == "warnings") return once.first(3) && codes(value, p.uploadCodes, u"upload:");
      return true;
    });
  };
  const auto latency = [&](dom::element v) {
    Once once;
    return members(v, [&](std::string_view key, dom::element value) {
      if (key == "idle_ms") return once.first(0) && figure(value, figureAt(RunFigures::IdleMs));
      if (key == "jitter_ms") return once.first(1) && figure(value, figureAt(RunFigures::JitterMs));
      if (key == "loaded_download_ms") return once.first(2) && figure(value, figureAt(RunFigures::LoadedDownMs));
      if (key == "loaded_upload_ms") return once.first(3) && figure(value, figureAt(RunFigures::LoadedUpMs));
      return true;
    });
  };
  const auto outcome = [&](dom::element v) {
    Once once;
    return members(v, [&](std::string_view key, dom::element value) {
      if (key == "result") return once.first(0) && (text(value, f.result), true);
      return true;
    });
  };
  Once once;
  return members(root, [&](std::string_view key, dom::element value) {
    if (key == "schema") return once.first(0) && (p.schema = true);
    if (key == "estimate") return once.first(1) && estimate(value, p.kbps, p.mbps);
    if (key == "url1") return once.first(2) && (text(value, p.url1), true);
    if (key == "url2") return once.first(3) && (text(value, p.url2), true);
    if (key == "start_text") return once.first(4) && (text(value, p.startText), true);
    if (key == "start") return once.first(5) && (text(value, p.start), true);
    if (key == "upload") return once.first(6) && (p.figureKeys = true) && upload(value);
    if (key == "interval")
      return once.first(7) && (p.figureKeys = true) &&
             interval(value, figureAt(RunFigures::DownLowKbps), figureAt(RunFigures::DownHighKbps));
    if (key == "latency") return once.first(8) && (p.figureKeys = true) && latency(value);
    if (key == "warnings") return once.first(9) && (p.figureKeys = true) && codes(value, p.codes, {});
    if (key == "outcome") return once.first(10) && (p.figureKeys = true) && outcome(value);
    return true;
  });
}

}  // namespace

std::optional<Run> readWithSimdjson(QByteArrayView line) {
  // simdjson reads past the end of its input: each thread keeps a padded copy and a parser whose
  // buffers grow to the longest line.
  thread_local simdjson::padded_string buffer;
  thread_local dom::parser parser;
  thread_local const bool allocated = parser.allocate(1 << 12, kMostDepth) == simdjson::SUCCESS;
  if (!allocated) return std::nullopt;
  const size_t size = static_cast<size_t>(line.size());
  if (buffer.size() < size) buffer = simdjson::padded_string(size + size / 2);
  if (size) std::memcpy(buffer.data(), line.data(), size);
  dom::element root;
  if (parser.parse(buffer.data(), size, false).get(root)) return std::nullopt;
  if (!normalDecimals(root)) return std::nullopt;
  Parts p;
  if (root.is_object() && !run(root, p)) return std::nullopt;
  if (p.upKbps) p.figures.value[RunFigures::UpKbps] = *p.upKbps;
  if (p.upMbps) p.figures.value[RunFigures::UpMbps] = *p.upMbps;
  return judge(std::move(p));
}

}  // namespace qv::jsonline
