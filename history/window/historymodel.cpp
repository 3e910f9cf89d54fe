/*
 * Packs log entries into compact rows and serves them as a flat Qt table. HistoryBatch::add turns
 * each LogRecord into a Row holding a few numbers, an index into deduplicated URL pairs, and a
 * 64-bit position in blocks of NUL-ended UTF-8. Each position's bytes hold the start text, any
 * speed text that to_chars cannot rebuild, and a varint-coded figures record. HistoryModel::append
 * rebases a batch's pair indexes and block numbers onto its own and signals the insert, and each
 * getter decodes the row's bytes on demand. The layout written by putTexts and putFigures must
 * match what textAt, figuresAt, readValues, readFigures and warningsAt skip over, in the same
 * order.
 */
#include "history/window/historymodel.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Blocks are reserved at this capacity so one allocation holds many entries; an entry bigger than
// it gets a block of its own, reserved to its size.
constexpr qsizetype kTextBlock = 1 << 20;
// A text position is the block index shifted left by this, ORed with the byte offset in the block,
// so offsets must fit in 32 bits: block 2, offset 100 is (2 << 32) | 100.
constexpr int kBlockShift = 32;

// The three URLs joined by newlines form one hash key; HistoryModel::append builds the same key to
// match a batch's pairs to the model's.
QString pairKey(const QString& url1, const QString& url2, const QString& upload) {
  return url1 + u'\n' + url2 + u'\n' + upload;
}

// The n-th of the texts at `at` (started, kbps, mbps), each ended by a NUL.
QString textAt(const std::vector<QByteArray>& blocks, quint64 at, int n) {
  const QByteArray& block = blocks[static_cast<size_t>(at >> kBlockShift)];
  const char* p = block.constData() + (at & 0xffffffffu);
  // Each step skips one text and its NUL, so n must not exceed the number of texts stored at that
  // position.
  for (int i = 0; i < n; ++i) p += std::strlen(p) + 1;
  return QString::fromUtf8(p);
}

}  // namespace

namespace {

// UTF-8 straight into the block: a conversion to a QByteArray of its own per text costs more
// than the rest of an entry's keeping.
void appendUtf8(QByteArray& out, QStringView text) {
  const qsizetype at = out.size();
  // Worst case: a BMP unit takes three bytes and a surrogate pair's two units take four, so three
  // per unit plus the NUL always fits.
  out.resize(at + text.size() * 3 + 1);
  char* p = out.data() + at;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    // A high surrogate followed by a low one becomes one code point; a lone surrogate falls
    // through and is written as three bytes like any other BMP unit.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(static_cast<char16_t>(c), text[++i].unicode());
    }
    if (c < 0x80) {
      *p++ = static_cast<char>(c);
    } else if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xF0 | (c >> 18));
      *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  *p++ = '\0';
  // Cuts the size back to the bytes written, the NUL included.
  out.resize(p - out.constData());
}

// The number with that many decimals and a point, as the window writes it.
QString plainText(double v, int decimals) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  // An empty string when to_chars fails, as it does for values whose fixed form overflows 64
  // bytes, such as 1e300.
  return error == std::errc() ? QString::fromLatin1(buffer, end - buffer) : QString();
}

// True only when the stored text is byte for byte what plainText rebuilds: 1234.5 written as
// "1234.5" is plain, while "1234.50" is not and is kept as text.
bool isPlain(const QString& text, double v, int decimals) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
  return error == std::errc() && text == QLatin1StringView(buffer, end - buffer);
}

// A figure is kept as a whole number of its last decimal when it is one (as the writer rounds it),
// less the figure it lies near (an interval's bound near its estimate, the upload's Mbps near its
// kbps), in as few bytes as it takes; else as the double it is. A million runs' figures take some
// 30 MB so, not the 80 MB of their doubles.
constexpr double scaleOf(RunFigures::Figure f) { return RunFigures::decimals(f) == 3 ? 1000.0 : 10.0; }

// The scaled integer is kept only if dividing back gives exactly v: 12.3 at scale 10 gives 123,
// and 123 / 10 == 12.3; 12.34 also gives 123, which reads back as 12.3, so it is refused. NaN and
// magnitudes of 9e15 or more are refused too, which keeps the integer inside a double's exact
// range.
std::optional<qint64> scaled(double v, double scale) {
  const double n = std::round(v * scale);
  if (!(std::abs(n) < 9.0e15) || n / scale != v) return std::nullopt;
  return static_cast<qint64>(n);
}

// What a figure is kept relative to: known before it is read, from the row and the figures before it.
qint64 referenceOf(RunFigures::Figure f, double kbps, const std::array<double, RunFigures::kFigures>& v) {
  const auto near = [](double x, double scale) {
    // An absent (NaN) or out-of-range reference counts as 0 on both sides, so the figure is stored
    // as its own scaled value.
    return std::isnan(x) || !(std::abs(x * scale) < 9.0e15) ? 0 : static_cast<qint64>(std::round(x * scale));
  };
  switch (f) {
    case RunFigures::DownLowKbps:
    case RunFigures::DownHighKbps: return near(kbps, 10);
    // With UpKbps 2048.0 the reference is round(2 * 1000) = 2000, so an UpMbps of 2.000 is stored
    // as a difference of 0 in one byte.
    case RunFigures::UpMbps: return near(v[RunFigures::UpKbps] / 1024, 1000);
    case RunFigures::UpLowKbps:
    case RunFigures::UpHighKbps: return near(v[RunFigures::UpKbps], 10);
    default: return 0;
  }
}

// Seven bits per byte, least significant first, with the high bit set while more bytes follow: 300
// becomes 0xAC 0x02, and 0 is a single zero byte.
void putVarint(QByteArray& out, quint64 v) {
  do {
    out += static_cast<char>((v & 0x7f) | (v > 0x7f ? 0x80 : 0));
    v >>= 7;
  } while (v);
}

// Advances p past the varint. It stops only at a byte without the high bit, so it depends on bytes
// written by putVarint.
quint64 readVarint(const char*& p) {
  quint64 v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*p++);
    v |= static_cast<quint64>(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
}

// The results `measure` writes, kept as their index; any other as text.
constexpr const char16_t* kResults[] = {u"",        u"accepted",    u"ended",   u"marked",
                                        u"refused", u"interrupted", u"stopped", u"error"};
// Result byte for a result outside kResults, with its UTF-8 text and a NUL after it.
constexpr char kOtherResult = 0x7f;

}  // namespace

// The mask of the figures present, then each: a zig-zag varint of its difference, or (its bit in
// the second mask, written when any is) a double; then the result and the warnings.
void HistoryBatch::putFigures(QByteArray& block, const RunFigures& f, double kbps) {
  // present has bit i for each figure the run has; wide has bit i for those that could not be
  // scaled exactly and go in as doubles.
  quint32 present = 0, wide = 0;
  QByteArray values;
  for (int i = 0; i < RunFigures::kFigures; ++i) {
    const auto which = RunFigures::Figure(i);
    const auto v = f.get(which);
    if (!v) continue;
    present |= 1u << i;
    if (const auto n = scaled(*v, scaleOf(which))) {
      const qint64 d = *n - referenceOf(which, kbps, f.value);
      // Zig-zag turns small differences of either sign into small numbers (0→0, -1→1, 1→2, -2→3),
      // so a figure near its reference takes one byte.
      putVarint(values, (static_cast<quint64>(d) << 1) ^ static_cast<quint64>(d >> 63));
    } else {
      wide |= 1u << i;
      // The double's raw bytes in host order; readValues copies them back the same way.
      values.append(reinterpret_cast<const char*>(&*v), sizeof *v);
    }
  }
  // Bit 15 flags that a wide mask follows, so no figure may use that bit.
  putVarint(block, present | (wide ? 1u << 15 : 0));
  if (wide) putVarint(block, wide);
  block += values;
  // A result equal to a kResults entry, the empty one at index 0 included, is stored as its index
  // in one byte.
  const auto known = std::find_if(std::begin(kResults), std::end(kResults),
                                  [&](const char16_t* name) { return f.result == QStringView(name); });
  if (known != std::end(kResults)) {
    block += static_cast<char>(known - std::begin(kResults));
  } else {
    block += kOtherResult;
    appendUtf8(block, f.result);
  }
  appendUtf8(block, f.warnings);
}

namespace {

// The figures up to `last` (all: kFigures - 1); p is left after them.
std::array<double, RunFigures::kFigures> readValues(const char*& p, double kbps, int last) {
  std::array<double, RunFigures::kFigures> v;
  // Figures not present, and any past `last`, stay NaN.
  v.fill(std::numeric_limits<double>::quiet_NaN());
  const auto mask = static_cast<quint32>(readVarint(p));
  const quint32 wide = mask & (1u << 15) ? static_cast<quint32>(readVarint(p)) : 0;
  // Stopping at `last` leaves p inside the record, which only readFigure does, since it needs no
  // later field.
  for (int i = 0; i <= last; ++i) {
    if (!(mask >> i & 1)) continue;
    const auto which = RunFigures::Figure(i);
    if (wide >> i & 1) {
      std::memcpy(&v[i], p, sizeof(double));
      p += sizeof(double);
    } else {
      const quint64 z = readVarint(p);
      const auto d = static_cast<qint64>(z >> 1) ^ -static_cast<qint64>(z & 1);
      // The reference is rebuilt from the figures already decoded into v, matching what putFigures
      // subtracted.
      v[i] = static_cast<double>(d + referenceOf(which, kbps, v)) / scaleOf(which);
    }
  }
  return v;
}

RunFigures readFigures(const char* p, double kbps) {
  RunFigures f;
  f.value = readValues(p, kbps, RunFigures::kFigures - 1);
  // Byte 0, the empty result, and any index outside kResults leave f.result empty.
  const char result = *p++;
  if (result == kOtherResult) {
    f.result = QString::fromUtf8(p);
    p += std::strlen(p) + 1;
  } else if (result > 0 && result < static_cast<char>(std::size(kResults))) {
    f.result = QStringView(kResults[static_cast<int>(result)]).toString();
  }
  f.warnings = QString::fromUtf8(p);
  return f;
}

// Skips exactly the fields readFigures reads, so that it returns the start of the NUL-ended
// warnings text.
const char* warningsAt(const char* p, double kbps) {
  readValues(p, kbps, RunFigures::kFigures - 1);
  if (*p++ == kOtherResult) p += std::strlen(p) + 1;
  return p;
}

// Decodes only as far as `which`; the figures it may be relative to come before it and are decoded
// too.
double readFigure(const char* p, double kbps, RunFigures::Figure which) { return readValues(p, kbps, which)[which]; }

}  // namespace

// Returns the entry's position, block << 32 | offset. most bounds the bytes the entry can take, so
// once a block has room for it the entry never spills into the next.
quint64 HistoryBatch::putTexts(const LogRecord& r, bool kbps, bool mbps) {
  // At most three bytes of UTF-8 per UTF-16 unit, and a NUL after each text; the figures at most
  // a double each, their mask and two texts.
  qsizetype most = 3 * (r.started.size() + r.kbpsText.size() + r.mbpsText.size()) + 3;
  // Ten bytes per figure cover the longest 64-bit varint and a double's eight, with three bytes
  // per UTF-16 unit for the two texts.
  if (r.figures)
    most += 8 + 10 * RunFigures::kFigures + 3 * (r.figures->warnings.size() + r.figures->result.size()) + 3;
  // A new block starts when none exists or this entry might not fit. It is reserved at
  // max(kTextBlock, most), so an oversized entry sits alone.
  if (texts_.empty() || texts_.back().size() + most > std::max(kTextBlock, most)) {
    texts_.emplace_back();
    texts_.back().reserve(std::max(kTextBlock, most));
  }
  QByteArray& block = texts_.back();
  // Taken before any append, so it points at the entry's first text.
  const quint64 at = (static_cast<quint64>(texts_.size() - 1) << kBlockShift) | static_cast<quint64>(block.size());
  appendUtf8(block, r.started);
  if (kbps) appendUtf8(block, r.kbpsText);
  if (mbps) appendUtf8(block, r.mbpsText);
  if (r.figures) putFigures(block, *r.figures, r.kbps);
  return at;
}

void HistoryBatch::add(const LogRecord& r) {
  // The reader shares each repeated URL's string: where the text lies tells the pair seen last.
  quint32 pair = recent_;
  // Equal data pointers mean one shared string, so the hash lookup is skipped. Equal but unshared
  // text falls through to the lookup, which still finds the pair.
  if (pair >= pairs_.size() || pairs_[pair].url1.constData() != r.url1.constData() ||
      pairs_[pair].url2.constData() != r.url2.constData() ||
      pairs_[pair].upload.constData() != r.uploadUrl.constData()) {
    const auto [it, added] =
        index_.try_emplace(pairKey(r.url1, r.url2, r.uploadUrl), static_cast<quint32>(pairs_.size()));
    // A key met for the first time gives its pair the next index; host() is computed then, once
    // per pair.
    if (added) pairs_.push_back({r.url1, r.url2, r.uploadUrl, r.host()});
    pair = it->second;
  }
  recent_ = pair;
  // A plain speed is not stored as text: putTexts gets the negations, and text() rebuilds the
  // speed from the number.
  const bool plainKbps = isPlain(r.kbpsText, r.kbps, 1);
  const bool plainMbps = isPlain(r.mbpsText, r.mbps, 3);
  // pair is a batch index, and the text position counts blocks from the batch's first; append
  // rebases both.
  rows_.push_back({r.time ? r.time->toMSecsSinceEpoch() : HistoryModel::kNoTime, r.kbps, r.mbps, r.line, pair,
                   plainKbps, plainMbps, r.figures.has_value(), putTexts(r, !plainKbps, !plainMbps)});
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

// which is 0 for the start text, 1 for kbps and 2 for mbps.
QString HistoryModel::text(int row, int which) const {
  const auto& r = rows_[static_cast<size_t>(row)];
  if (which == 1 && r.plainKbps) return plainText(r.kbps, 1);
  if (which == 2 && r.plainMbps) return plainText(r.mbps, 3);
  // The stored texts are started, then kbps if not plain, then mbps if not plain. With a plain
  // kbps and a non-plain mbps, which 2 reads text 1; with both non-plain, it reads text 2.
  return textAt(texts_, r.text, which == 2 && !r.plainKbps ? 2 : std::min(which, 1));
}

QString HistoryModel::shownTime(int row) const {
  const qint64 t = rows_[static_cast<size_t>(row)].timeMs;
  // Without a parsed time, the start text is shown as written.
  if (t == kNoTime) return text(row, 0);
  // The weekday is the writer's locale's in the log; shown, it is the viewer's, as is all else.
  static const char* const kDays[] = {QT_TR_NOOP("Mon"), QT_TR_NOOP("Tue"), QT_TR_NOOP("Wed"), QT_TR_NOOP("Thu"),
                                      QT_TR_NOOP("Fri"), QT_TR_NOOP("Sat"), QT_TR_NOOP("Sun")};
  // fromMSecsSinceEpoch gives local time, so the fields below are in the viewer's time zone.
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(t);
  const QDate d = at.date();
  const QTime time = at.time();
  // Zero-padded fields: a four-digit year, two digits for the rest. dayOfWeek runs from 1 (Monday)
  // to 7, hence the - 1.
  return u"%1/%2/%3(%4) %5:%6:%7"_s.arg(d.year(), 4, 10, QLatin1Char('0'))
      .arg(d.month(), 2, 10, QLatin1Char('0'))
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(tr(kDays[d.dayOfWeek() - 1]))
      .arg(time.hour(), 2, 10, QLatin1Char('0'))
      .arg(time.minute(), 2, 10, QLatin1Char('0'))
      .arg(time.second(), 2, 10, QLatin1Char('0'));
}

// kWarnings is a figure column but has no number, so it also maps to kFigures.
RunFigures::Figure HistoryModel::figureOfColumn(int column) {
  switch (column) {
    case kUploadKbps: return RunFigures::UpKbps;
    case kIdleMs: return RunFigures::IdleMs;
    case kLoadedDownMs: return RunFigures::LoadedDownMs;
    case kLoadedUpMs: return RunFigures::LoadedUpMs;
  }
  return RunFigures::kFigures;
}

QString HistoryModel::warnings(int row) const {
  const auto& r = rows_[static_cast<size_t>(row)];
  // Skips the figures and the result to read the UTF-8 warnings up to their NUL.
  return r.figures ? QString::fromUtf8(warningsAt(figuresAt(r), r.kbps)) : QString();
}

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  // Guards rows past the end; columns are filtered only by the switch and figureOfColumn.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int column = index.column();
  const auto& r = rows_[static_cast<size_t>(index.row())];
  // Tooltips get the same text as the cell.
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    switch (column) {
      case kStarted: return shownTime(index.row());
      case kHost: return pairs_[r.pair].host;
      case kKbps: return text(index.row(), 1);
      case kMbps: return text(index.row(), 2);
      case kWarnings: return warnings(index.row());
      case kUrl1: return pairs_[r.pair].url1;
      case kUrl2: return pairs_[r.pair].url2;
    }
    if (const RunFigures::Figure f = figureOfColumn(column); f != RunFigures::kFigures) {
      // As the writer rounds it; an absent figure is an empty cell, not 0.
      const double v = figure(index.row(), f);
      return std::isnan(v) ? QString() : QString::number(v, 'f', RunFigures::decimals(f));
    }
  }
  // Right-aligns the numeric columns: the two speeds and the four figure columns.
  if (role == Qt::TextAlignmentRole &&
      (column == kKbps || column == kMbps || figureOfColumn(column) != RunFigures::kFigures)) {
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  }
  return {};
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display labels are given; the unit and URL labels are not translated.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kStarted: return tr("Measured at");
    case kHost: return tr("Host");
    case kKbps: return u"kbps"_s;
    case kMbps: return u"Mbps"_s;
    case kUploadKbps: return tr("Upload (kbps)");
    case kIdleMs: return tr("Idle latency (ms)");
    case kLoadedDownMs: return tr("Latency while downloading (ms)");
    case kLoadedUpMs: return tr("Latency while uploading (ms)");
    case kWarnings: return tr("Warnings");
    case kUrl1: return u"URL1"_s;
    case kUrl2: return u"URL2"_s;
  }
  return {};
}

std::optional<qint64> HistoryModel::timeMs(int row) const {
  const qint64 t = rows_[static_cast<size_t>(row)].timeMs;
  return t == kNoTime ? std::nullopt : std::optional<qint64>(t);
}

LogRecord HistoryModel::record(int row) const {
  const auto& r = rows_[static_cast<size_t>(row)];
  LogRecord out;
  out.line = r.line;
  out.url1 = pairs_[r.pair].url1;
  out.url2 = pairs_[r.pair].url2;
  out.uploadUrl = pairs_[r.pair].upload;
  // Plain speeds come back through to_chars as the same bytes they were written with.
  out.started = text(row, 0);
  out.kbpsText = text(row, 1);
  out.mbpsText = text(row, 2);
  out.kbps = r.kbps;
  out.mbps = r.mbps;
  // The time is parsed again from the start text, only for rows that had one.
  if (r.timeMs != kNoTime) out.time = parseRunDateTime(out.started);
  if (r.figures) out.figures = readFigures(figuresAt(r), r.kbps);
  return out;
}

const char* HistoryModel::figuresAt(const HistoryBatch::Row& r) const {
  const QByteArray& block = texts_[static_cast<size_t>(r.text >> kBlockShift)];
  const char* p = block.constData() + (r.text & 0xffffffffu);
  // The start text is always stored; each speed text only when it was not plain.
  const int texts = 1 + !r.plainKbps + !r.plainMbps;
  for (int i = 0; i < texts; ++i) p += std::strlen(p) + 1;
  return p;
}

std::array<double, RunFigures::kFigures> HistoryModel::figures(int row) const {
  const auto& r = rows_[static_cast<size_t>(row)];
  if (!r.figures) {
    std::array<double, RunFigures::kFigures> none;
    none.fill(std::numeric_limits<double>::quiet_NaN());
    return none;
  }
  const char* p = figuresAt(r);
  // One pass over the record, where one figure() call per column would decode it again each time.
  return readValues(p, r.kbps, RunFigures::kFigures - 1);
}

double HistoryModel::figure(int row, RunFigures::Figure which) const {
  const auto& r = rows_[static_cast<size_t>(row)];
  if (!r.figures) return std::numeric_limits<double>::quiet_NaN();
  return readFigure(figuresAt(r), r.kbps, which);
}

void HistoryModel::clear() {
  beginResetModel();
  rows_ = {};
  pairs_ = {};
  pairIndex_.clear();
  texts_ = {};
  // Reset too, so anyFigures() turns false.
  figureRows_ = 0;
  endResetModel();
}

void HistoryModel::append(HistoryBatch batch) {
  // Returns early on an empty batch, where beginInsertRows would get last below first.
  if (batch.rows_.empty()) return;
  std::vector<quint32> pairMap;
  pairMap.reserve(batch.pairs_.size());
  // pairMap[i] is the model's index for the batch's pair i: a known pair keeps its index, and a
  // new one is moved in at the end.
  for (HistoryBatch::Pair& p : batch.pairs_) {
    const QString key = pairKey(p.url1, p.url2, p.upload);
    auto it = pairIndex_.constFind(key);
    if (it == pairIndex_.constEnd()) {
      it = pairIndex_.insert(key, static_cast<quint32>(pairs_.size()));
      pairs_.push_back(std::move(p));
    }
    pairMap.push_back(*it);
  }
  // Each row's block number is raised by the model's block count before the move: with 3 blocks
  // held, a batch position (0 << 32) | 500 becomes (3 << 32) | 500.
  const auto blocks = static_cast<quint64>(texts_.size());
  // A followed entry comes in a batch of its own: its block is cut to what it holds.
  if (!batch.texts_.empty()) batch.texts_.back().squeeze();
  for (QByteArray& block : batch.texts_) texts_.push_back(std::move(block));
  const int first = rowCount();
  // Signalled before rows_ grows, as QAbstractItemModel requires.
  beginInsertRows({}, first, first + static_cast<int>(batch.rows_.size()) - 1);
  for (HistoryBatch::Row r : batch.rows_) {
    r.pair = pairMap[r.pair];
    r.text += blocks << kBlockShift;
    // figures is a 1-bit field, so this counts the rows with figures for anyFigures().
    figureRows_ += r.figures;
    rows_.push_back(r);
  }
  endInsertRows();
}

void HistoryModel::appendRecords(const std::vector<LogRecord>& records) {
  HistoryBatch batch;
  for (const LogRecord& r : records) batch.add(r);
  append(std::move(batch));
}

void HistoryModel::setRecords(const std::vector<LogRecord>& records) {
  // clear() signals a reset first, so the proxy is rebuilt empty before the rows arrive as an
  // insert.
  clear();
  appendRecords(records);
}

}  // namespace qv
