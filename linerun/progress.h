#pragma once
// Progress of a measurement on stderr: one line per download, and while a download runs a live
// bar with the bytes so far and the rate, when stderr is a terminal (never in a pipe or a file).
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace qv::cli {

class Progress : public QObject {
  Q_OBJECT
 public:
  // live: draw the bar (pass whether `out` is a terminal).
  Progress(std::FILE* out, bool live, QObject* parent = nullptr);

  // The run's status text, shown at the front of the bar.
  void setStatus(const QString& text);
  // A download starts; bytes() gives the body bytes so far and the declared total (0: unknown).
  void startDownload(std::function<std::pair<qint64, qint64>()> bytes);
  void endDownload();
  // A line of its own; the bar, if any, is redrawn below it.
  void printLine(const QString& text);
  // Off: printLine() prints nothing, for when the report shows the same rows on the same terminal.
  void setLines(bool on) { lines_ = on; }

 private:
  void draw();
  void clearBar();

  std::FILE* out_;
  bool live_;
  QString status_;
  std::function<std::pair<qint64, qint64>()> bytes_;
  QElapsedTimer elapsed_;
  QTimer tick_;
  bool drawn_ = false;
  bool lines_ = true;
};

}  // namespace qv::cli
