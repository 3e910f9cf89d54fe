#include "linerun/progress.h"

#include "linerun/output.h"

namespace qv::cli {
namespace {

constexpr int kRedrawMs = 100;
constexpr int kBarCells = 20;

QString sizeText(double bytes) {
  if (bytes >= 1024.0 * 1024.0) return QString::number(bytes / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
  return QString::number(bytes / 1024.0, 'f', 1) + QStringLiteral(" KiB");
}

}  // namespace

Progress::Progress(std::FILE* out, bool live, QObject* parent) : QObject(parent), out_(out), live_(live) {
  tick_.setInterval(kRedrawMs);
  connect(&tick_, &QTimer::timeout, this, &Progress::draw);
}

void Progress::setStatus(const QString& text) {
  status_ = text;
  if (drawn_) draw();
}

void Progress::startDownload(std::function<std::pair<qint64, qint64>()> bytes) {
  bytes_ = std::move(bytes);
  elapsed_.start();
  if (live_) tick_.start();
}

void Progress::endDownload() {
  tick_.stop();
  bytes_ = nullptr;
  clearBar();
}

void Progress::printLine(const QString& text) {
  if (!lines_) return;
  clearBar();
  // A failed write does not stop the run: the log entry is still worth having, and the program
  // ends with the write error and status 1 (closeOutput()).
  writeStream(out_, (text + u'\n').toUtf8());
}

void Progress::draw() {
  if (!live_ || !bytes_) return;
  const auto [received, total] = bytes_();
  const double seconds = std::max<qint64>(1, elapsed_.elapsed()) / 1000.0;
  QString bar;
  if (total > 0) {
    const int filled = static_cast<int>(std::min<qint64>(kBarCells, received * kBarCells / total));
    bar = u'[' + QString(filled, u'#') + QString(kBarCells - filled, u'-') + QStringLiteral("] ");
  }
  QString line = status_ + u' ' + bar + sizeText(double(received));
  if (total > 0) line += QStringLiteral(" / ") + sizeText(double(total));
  line += QStringLiteral("  ") + sizeText(double(received) / seconds) + QStringLiteral("/s");
  // Back to the line's start, then erase what a longer earlier bar left.
  writeStream(out_, "\r" + line.toUtf8() + "\x1b[K");
  drawn_ = true;
}

void Progress::clearBar() {
  if (!drawn_) return;
  writeStream(out_, "\r\x1b[K");
  drawn_ = false;
}

}  // namespace qv::cli
