#include "history/historylog.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "history/historyentry.h"
#include "history/historyexport.h"
#include "history/historyjson.h"
#include "measure/estimate.h"
#include "measure/urlpair.h"
#include "platform/convert.h"
#include "platform/errors.h"
#include "platform/sjis.h"

using namespace Qt::StringLiterals;

namespace qv {
namespace {

using namespace logentry;

// Where "URL1:," is in a line from `from` on, or -1. Every line is searched, a JSON line's some
// kilobytes too: its rare first letter found by memchr costs a fraction of a general search.
qsizetype indexOfTag(QByteArrayView line, qsizetype from) {
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  for (const char* at = begin + std::min(from, line.size()); at != end; ++at) {
    at = static_cast<const char*>(std::memchr(at, kUrl1Tag[0], static_cast<size_t>(end - at)));
    if (!at) return -1;
    if (end - at >= kUrl1Tag.size() && std::memcmp(at, kUrl1Tag.data(), static_cast<size_t>(kUrl1Tag.size())) == 0)
      return at - begin;
  }
  return -1;
}

constexpr QByteArrayView kBom = "\xEF\xBB\xBF";

Text reasonNotAnEntry() { return TextCode::LogNotAnEntry; }
Text reasonNoUrl2() { return TextCode::LogNoUrl2; }
Text reasonBadSpeedLine() { return TextCode::LogBadSpeedLine; }
Text reasonNoBlankLine() { return TextCode::LogNoBlankLine; }
Text reasonCutOff() { return TextCode::LogCutOff; }
Text reasonTooLong() { return TextCode::LogLineTooLong; }
Text reasonBadJsonLine() { return TextCode::LogBadJsonLine; }
Text reasonNoEstimate() { return TextCode::LogNoEstimate; }
Text reasonBadEstimate() { return TextCode::LogBadEstimate; }

}  // namespace

RunFigures::RunFigures() { value.fill(std::numeric_limits<double>::quiet_NaN()); }

std::optional<double> RunFigures::get(Figure f) const {
  return std::isnan(value[f]) ? std::nullopt : std::optional<double>(value[f]);
}

bool RunFigures::operator==(const RunFigures& o) const {
  for (int i = 0; i < kFigures; ++i) {
    if (get(Figure(i)) != o.get(Figure(i))) return false;
  }
  return warnings == o.warnings && result == o.result;
}

void DamageTally::add(const LogProblem& problem) {
  auto it = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& k) { return k.reason == problem.reason; });
  if (it == kinds.end()) it = kinds.insert(kinds.end(), Kind{problem.reason, 0, problem.line, problem.line});
  ++it->count;
  it->firstLine = std::min(it->firstLine, problem.line);
  it->lastLine = std::max(it->lastLine, problem.line);
}

void DamageTally::add(const DamageTally& other) {
  for (const Kind& k : other.kinds) {
    auto it = std::find_if(kinds.begin(), kinds.end(), [&](const Kind& mine) { return mine.reason == k.reason; });
    if (it == kinds.end()) {
      kinds.push_back(k);
      continue;
    }
    it->count += k.count;
    it->firstLine = std::min(it->firstLine, k.firstLine);
    it->lastLine = std::max(it->lastLine, k.lastLine);
  }
}

qint64 DamageTally::total() const {
  qint64 n = 0;
  for (const Kind& k : kinds) n += k.count;
  return n;
}

bool LogRecord::hasDownload() const { return !std::isnan(mbps); }

// The log holds the window's http runs and the command line's https ones alike.
QString LogRecord::host() const { return hostOfUrl(url1.isEmpty() ? uploadUrl : url1, UrlRules::CommandLine); }

std::optional<QDateTime> parseRunDateTime(const QString& text) {
  LocalDayOffset day;
  return runDateTime(text, day);
}

ResultLogReader::ResultLogReader(int firstLine) : firstLine_(firstLine), settledLine_(firstLine) {}

void ResultLogReader::feed(QByteArrayView bytes) {
  fed_ += bytes.size();
  // 0x0A is never the trail byte of a double-byte character, so splitting the raw bytes is safe.
  while (!bytes.isEmpty()) {
    const qsizetype nl = bytes.indexOf('\n');
    const bool ended = nl >= 0;
    const QByteArrayView piece = ended ? bytes.first(nl) : bytes;
    bytes = ended ? bytes.sliced(nl + 1) : QByteArrayView();
    if (partial_.isEmpty() && !dropped_) {
      scan(piece, ended);
    } else {
      partial_ += piece;
      const QByteArray line = std::exchange(partial_, {});
      scan(line, ended);
    }
  }
}

void ResultLogReader::scan(QByteArrayView line, bool ended) {
  // A log saved by an editor may start with a UTF-8 byte order mark: the first entry is after it.
  if (firstLine_ == 1 && line_ == 0 && lineStart_ == 0 && !dropped_ && line.startsWith(kBom)) {
    line = line.sliced(kBom.size());
    lineStart_ = kBom.size();
  }
  // A write cut off anywhere (even inside a double-byte character) and a later append glue the
  // next entry onto the damaged line: an entry starts wherever its tag is. A tag at the very
  // start is the line's own, unless the start was dropped.
  for (qsizetype tag; (tag = indexOfTag(line, dropped_ ? 0 : 1)) > 0 || (tag == 0 && dropped_);) {
    takeLine(line.first(tag), tag, true);
    line = line.sliced(tag);
  }
  if (ended) {
    takeLine(line, line.size() + 1, false);
    return;
  }
  if (line.size() > kMaxLine) {
    // Keep what may be the start of a tag.
    const qsizetype drop = line.size() - (kUrl1Tag.size() - 1);
    if (!dropped_) markDamage(firstLine_ + line_, reasonTooLong());
    dropped_ = true;
    lineStart_ += drop;
    line = line.sliced(drop);
  }
  partial_ = line.toByteArray();
}

// raw: one line, or the part of one before a glued entry (cut); length: the bytes it takes.
void ResultLogReader::takeLine(QByteArrayView raw, qsizetype length, bool cut) {
  QByteArrayView text = raw;
  if (text.endsWith('\r')) text.chop(1);
  const bool tooLong = std::exchange(dropped_, false);
  const int number = line_;
  const qint64 begin = lineStart_;
  lineStart_ += length;
  if (!cut) ++line_;
  const std::optional<LogProblem> open = damage_;
  handle(text, cut, tooLong, number);
  if (open && damage_ && damage_->line == open->line) return;  // the same stretch goes on
  if (open) {
    // The damage before this line is reported: only what starts here can be pending.
    settled_ = begin;
    settledLine_ = firstLine_ + number;
  }
  if (state_ == State::Idle && !damage_) {
    settled_ = lineStart_;
    settledLine_ = firstLine_ + line_;
  }
}

void ResultLogReader::handle(QByteArrayView text, bool cut, bool tooLong, int number) {
  // `measure --format json` appended to the log: one run per line.
  const bool json = !tooLong && !cut && text.startsWith('{');
  const bool startsEntry = !tooLong && (text.startsWith(kUrl1Tag) || json);
  if (state_ == State::WantSpeed) {
    state_ = State::Idle;
    if (startsEntry) {
      markDamage(entry_.line, reasonBadSpeedLine());  // and the line is read as the entry it starts
    } else if (cut || tooLong) {
      markDamage(entry_.line, cut ? reasonCutOff() : reasonTooLong());
      return;
    } else if (const auto bad = parseSpeedLine(decodeLine(text), entry_, day_)) {
      // The entry's shape is whole, only its figures are not: whatever follows is counted apart.
      markDamage(entry_.line, *bad);
      flushDamage();
      return;
    } else {
      state_ = State::WantBlank;
      return;
    }
  } else if (state_ == State::WantBlank) {
    state_ = State::Idle;
    if (text.isEmpty() && !cut) {
      out_.records.push_back(std::move(entry_));
      return;
    }
    markDamage(entry_.line, text.isEmpty() ? reasonCutOff() : reasonNoBlankLine());
    if (text.isEmpty()) return;
  }
  // Blank lines between entries lose nothing; a cut-off one is the end of something counted.
  if (text.isEmpty() && !tooLong) return;
  if (!startsEntry) {
    markDamage(firstLine_ + number, tooLong ? reasonTooLong() : reasonNotAnEntry());
    return;
  }
  // Every entry starts afresh: a damaged stretch never swallows the next one.
  flushDamage();
  if (json) {
    readJsonLine(text, firstLine_ + number);
    return;
  }
  entry_ = LogRecord{};
  entry_.line = firstLine_ + number;
  if (cut) {
    markDamage(entry_.line, reasonCutOff());
    return;
  }
  const QString line = decodeLine(text);
  QStringView url1, url2;
  if (!parseUrlLine(line, url1, url2)) {
    markDamage(entry_.line, reasonNoUrl2());
    return;
  }
  entry_.url1 = share(url1);
  entry_.url2 = share(url2);
  state_ = State::WantSpeed;
}

void ResultLogReader::readJsonLine(QByteArrayView text, int line) {
  jsonline::Run run = jsonline::read(text);
  if (run.verdict != jsonline::Run::Verdict::Run) {
    markDamage(line, run.verdict == jsonline::Run::Verdict::NotARun      ? reasonBadJsonLine()
                     : run.verdict == jsonline::Run::Verdict::NoEstimate ? reasonNoEstimate()
                                                                         : reasonBadEstimate());
    flushDamage();
    return;
  }
  LogRecord r;
  r.line = line;
  r.url1 = share(run.url1);
  r.url2 = share(run.url2);
  if (!run.uploadUrl.isEmpty()) r.uploadUrl = share(run.uploadUrl);
  r.kbps = run.kbps;
  r.mbps = run.mbps;
  if (r.hasDownload()) {
    // The texts as the window writes them, from the figures the line carries.
    r.kbpsText = formatFixed(r.kbps, 1, u"."_s);
    r.mbpsText = formatFixed(r.mbps, 3, u"."_s);
  }
  r.figures = std::move(run.figures);
  r.started = std::move(run.startText);
  const QDateTime at = QDateTime::fromString(run.start, Qt::ISODateWithMs);
  if (at.isValid()) r.time = at;
  if (r.started.isEmpty()) r.started = run.start;
  out_.records.push_back(std::move(r));
}

QString ResultLogReader::share(QStringView url) {
  for (const QString& seen : recentUrls_) {
    if (seen == url) return seen;
  }
  QString& kept = recentUrls_[nextRecent_];
  kept = url.toString();
  nextRecent_ = (nextRecent_ + 1) % recentUrls_.size();
  return kept;
}

void ResultLogReader::markDamage(int line, Text reason) {
  if (!damage_) damage_ = LogProblem{line, std::move(reason)};
}

void ResultLogReader::flushDamage() {
  if (damage_) out_.problems.push_back(*damage_);
  damage_.reset();
}

void ResultLogReader::finish() {
  if (!partial_.isEmpty() || dropped_) {
    // The last line has no line end: whatever it is, it was cut off.
    const QByteArray line = std::exchange(partial_, {});
    takeLine(line, line.size(), true);
    ++line_;
  }
  if (state_ != State::Idle) markDamage(entry_.line, reasonCutOff());
  state_ = State::Idle;
  flushDamage();
  settled_ = fed_;
  settledLine_ = firstLine_ + line_;
}

LogChunk ResultLogReader::take() {
  LogChunk c = std::exchange(out_, {});
  c.consumed = settled_;
  c.nextLine = settledLine_;
  return c;
}

LogChunk parseResultLog(QByteArrayView bytes, int firstLine, bool atEnd) {
  ResultLogReader reader(firstLine);
  reader.feed(bytes);
  if (atEnd) reader.finish();
  return reader.take();
}

namespace {
constexpr qint64 kReadBlock = 1 << 16;

// The system's words for a file that would not open: Qt has its own for a folder, and none
// that a script's log would show for the rest.
QString openFailure(const QString& path, const QFile& file) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return qt_error_string(errno);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  ::close(fd);
  return folder ? qt_error_string(EISDIR) : file.errorString();
}
}  // namespace

void readResultLog(const QString& path, const std::function<void(LogChunk&)>& sink) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw fileOpenError(path).because(openFailure(path, file));
  ResultLogReader reader;
  QByteArray block(kReadBlock, Qt::Uninitialized);
  for (;;) {
    const qint64 n = file.read(block.data(), block.size());
    if (n < 0) throw fileOpenError(path).because(file.errorString());
    if (n == 0) break;
    reader.feed(QByteArrayView(block).first(n));
    LogChunk c = reader.take();
    if (!c.records.empty() || !c.problems.empty()) sink(c);
  }
  reader.finish();
  LogChunk c = reader.take();
  sink(c);
}

bool logHasRunFigures(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Only a JSON line has figures, and one starts a line with '{': up to the first such line the
  // bytes are only searched (a window's log, all of it), and from there read as entries.
  std::optional<ResultLogReader> reader;
  const auto any = [&] { return anyRunFigures(reader->take().records); };
  bool lineStart = true, first = true;
  QByteArray block(kReadBlock, Qt::Uninitialized);
  for (qint64 n; (n = file.read(block.data(), block.size())) > 0;) {
    QByteArrayView bytes = QByteArrayView(block).first(n);
    if (std::exchange(first, false) && bytes.startsWith(kBom)) bytes = bytes.sliced(kBom.size());
    if (!reader) {
      const qsizetype at = lineStart && bytes.startsWith('{') ? 0 : bytes.indexOf("\n{");
      lineStart = bytes.endsWith('\n');
      if (at < 0) continue;
      reader.emplace();
      bytes = bytes.sliced(bytes[at] == '{' ? at : at + 1);
    }
    reader->feed(bytes);
    if (any()) return true;
  }
  if (!reader) return false;
  reader->finish();
  return any();
}

LogChunk readResultLog(const QString& path) {
  LogChunk all;
  readResultLog(path, [&](LogChunk& c) {
    all.records.insert(all.records.end(), std::make_move_iterator(c.records.begin()),
                       std::make_move_iterator(c.records.end()));
    all.problems.insert(all.problems.end(), c.problems.begin(), c.problems.end());
    all.consumed = c.consumed;
    all.nextLine = c.nextLine;
  });
  return all;
}

}  // namespace qv
