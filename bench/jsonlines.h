/*
 * Generates a synthetic JSON-lines history, one line per run index. jsonRunLine assembles each
 * line by hand, with keys in alphabetical order, from appendRows, estimateJson, intervalJson and
 * burstWarning, and every figure passes through jsonNumber. writeJsonRuns seeds a single
 * QRandomGenerator with 7 and passes it through every call in sequence. So the same entry count
 * always yields the same file, and each line's numbers depend on every line drawn before it. The
 * index alone decides the host, the line kind (normal, upload-only or error), the language and the
 * start time.
 */
#pragma once
// The lines `quorvel-cli measure --format json --upload` appends, made up for the history benches:
// each with the keys, rows and number forms the real writer gives them (QJsonDocument's compact
// form, keys in order, figures rounded as the writer rounds them), so a reader meets what a year of
// timer runs leaves. Every tenth run is an upload alone, one in 211 an error without any estimate,
// and the warnings' texts alternate between English and Japanese, as the locale of the run had it.
#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QString>

#include <cmath>

#include "history/historyexport.h"
#include "measure/rundatetime.h"

namespace qv::bench {

// A figure as the writer puts it: rounded to its decimals, then in the JSON writer's shortest form.
inline QByteArray jsonNumber(double v, int decimals = -1) {
  // Rounds half away from zero at the given decimals, e.g. 12.3456 with 2 becomes round(1234.56) /
  // 100 = 12.35. A negative `decimals`, the default, skips rounding.
  if (decimals >= 0) {
    const double scale = std::pow(10.0, decimals);
    v = std::round(v * scale) / scale;
  }
  return QByteArray::number(v, 'g', QLocale::FloatingPointShortest);
}

// One direction's transfers: downloads (rowKey "download") or an upload's ("transfer").
inline void appendRows(QByteArray& out, QRandomGenerator& random, double bytesPerSec, qint64 large, qint64 small,
                       const char* rowKey, const QByteArray& address) {
  // Only the exact key "transfer" marks upload rows. These get a "transfer" index and a null
  // ttfb_ms, while download rows get a "download" index and a measured ttfb. The conditional
  // insertions keep the keys alphabetical.
  const bool upload = QByteArrayView(rowKey) == "transfer";
  out += '[';
  for (int i = 0; i < 10; ++i) {
    // Even rows are large (url 1) and odd rows small (url 2), so ten rows form five repetitions,
    // with repetition = i / 2 + 1.
    const qint64 bytes = i % 2 ? small : large;
    // Each row's rate lies between 0.97 and 1.03 of bytesPerSec. Download rows draw three random
    // values and upload rows two. Reordering these draws changes every later line.
    const double rate = bytesPerSec * (0.97 + 0.06 * random.generateDouble());
    const double ms = double(bytes) / rate * 1000;
    if (i > 0) out += ',';
    out += "{\"address\":\"" + address + "\",\"bytes\":" + jsonNumber(double(bytes)) +
           ",\"bytes_per_sec\":" + jsonNumber(std::floor(rate)) +
           ",\"connect_ms\":" + jsonNumber(double(random.bounded(3)));
    if (!upload) out += ",\"download\":" + QByteArray::number(i + 1);
    // The uploads' send times to the microsecond, the downloads' to the millisecond.
    out += ",\"receive_ms\":" + jsonNumber(upload ? ms : std::round(ms), upload ? 6 : 0) +
           ",\"repetition\":" + QByteArray::number(i / 2 + 1);
    if (upload) out += ",\"transfer\":" + QByteArray::number(i + 1);
    out += ",\"ttfb_ms\":" + (upload ? QByteArray("null") : jsonNumber(0.2 + random.generateDouble() * 8, 3)) +
           ",\"url\":" + QByteArray::number(i % 2 + 1) + '}';
  }
  out += ']';
}

// kbps here counts 1024-bit units: 1024 kbps gives bits_per_second 1048576 and mbps 1.
inline QByteArray estimateJson(double kbps) {
  return "{\"bits_per_second\":" + jsonNumber(kbps * 1024, 1) + ",\"kbps\":" + jsonNumber(kbps, 1) +
         ",\"mbps\":" + jsonNumber(kbps / 1024, 3) + '}';
}

inline QByteArray intervalJson(double kbps, double halfWidth) {
  // halfWidth is a fraction. For example, 1000 kbps with 0.02 gives low 980, high 1020 and
  // half_width_percent 2.
  const double low = kbps * (1 - halfWidth), high = kbps * (1 + halfWidth);
  return "{\"half_width_percent\":" + jsonNumber(halfWidth * 100, 2) +
         ",\"high_bits_per_second\":" + jsonNumber(high * 1024, 1) + ",\"high_kbps\":" + jsonNumber(high, 1) +
         ",\"high_mbps\":" + jsonNumber(high / 1024, 3) + ",\"level\":0.95" +
         ",\"low_bits_per_second\":" + jsonNumber(low * 1024, 1) + ",\"low_kbps\":" + jsonNumber(low, 1) +
         ",\"low_mbps\":" + jsonNumber(low / 1024, 3) + ",\"method\":\"fit of receive time on size, Welch's t\"}";
}

// Only the wording changes with the language; the rate is rounded to one decimal in both.
inline QByteArray burstWarning(double mbit, bool japanese) {
  const QByteArray rate = jsonNumber(mbit, 1);
  return japanese ? "{\"code\":\"burst\",\"text\":\"最初の 0.4 MiB が " + rate +
                        " Mbit/s で届きました。結果は持続する速度です。\"}"
                  : "{\"code\":\"burst\",\"text\":\"The first 0.4 MiB came at " + rate +
                        " Mbit/s; the figure is the sustained rate.\"}";
}

// Run i of three hosts, ten minutes after run i - 1.
inline QByteArray jsonRunLine(int i, QRandomGenerator& random) {
  static const QByteArray hosts[] = {"speed.tokyo.example.jp", "speed.osaka.example.jp", "sapporo.example.jp:8080"};
  static const double downMbps[] = {85, 42, 12}, upMbps[] = {30, 20, 4}, idleMs[] = {6, 14, 31};
  // Because h = i % 3, hosts rotate, and each host has its own nominal download and upload Mbps
  // and idle latency.
  const int h = i % 3;
  // Errors fall on i = 7, 218, 429 and so on. The !error guard matters because some indices, such
  // as 1273, satisfy both tests. Even indices produce Japanese text.
  const bool error = i % 211 == 7;
  const bool uploadOnly = !error && i % 10 == 3;
  const bool japanese = i % 2 == 0;
  const QByteArray host = hosts[h];
  const QByteArray address = "203.0.113." + QByteArray::number(h + 10);
  const QDateTime at = QDateTime(QDate(2010, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(i) * 600);
  const QByteArray base = "http://" + host + "/qv/";
  // Idle latency varies from 0.9 to 1.1 of the host's value, and both rates from 0.8 to 1.2 of the
  // nominal Mbps times 1024.
  const double idle = idleMs[h] * (0.9 + 0.2 * random.generateDouble());
  const double downKbps = downMbps[h] * 1024 * (0.8 + 0.4 * random.generateDouble());
  const double upKbps = upMbps[h] * 1024 * (0.8 + 0.4 * random.generateDouble());
  const bool down = !error && !uploadOnly;

  QByteArray out;
  out.reserve(6000);
  // The ternary draws a random value only on the branch it takes. Error and upload-only lines
  // therefore consume fewer draws, which shifts everything after them.
  out += "{\"bytes_moved\":" + jsonNumber(down ? 33792000 + random.bounded(6144000) : 0) + ",\"downloads\":";
  if (down) {
    // Multiplying kbps by 128 gives bytes per second (1024 / 8). The fastest and slowest figures
    // use 131 and 125, about 2.3 % above and below that rate.
    appendRows(out, random, downKbps * 128, 6144000, 614400, "download", address);
  } else {
    out += "[]";
  }
  out += ",\"estimate\":" + (down ? estimateJson(downKbps) : QByteArray("null"));
  out += ",\"fastest\":" + (down ? "{\"bytes_per_sec\":" + jsonNumber(std::floor(downKbps * 131)) + ",\"download\":2}"
                                 : QByteArray("null"));
  out += ",\"final_url\":null,\"host\":\"" + host + "\",\"interval\":" +
         (down ? intervalJson(downKbps, 0.002 + 0.03 * random.generateDouble()) : QByteArray("null"));
  const auto ms = [](double v, bool known) { return known ? jsonNumber(v, 3) : QByteArray("null"); };
  // Error lines report 0 idle samples and 10 probes lost. Loaded-download figures are null on any
  // line without downloads.
  out += ",\"latency\":{\"idle_ms\":" + ms(idle, !error) + ",\"idle_samples\":" + (error ? "0" : "10") +
         ",\"jitter_ms\":" + ms(idle * 0.08, !error) + ",\"loaded_download_ms\":" + ms(idle * 4.5, down) +
         ",\"loaded_download_p90_ms\":" + ms(idle * 6, down) + ",\"loaded_upload_ms\":" + ms(idle * 9, !error) +
         ",\"loaded_upload_p90_ms\":" + ms(idle * 12, !error) + ",\"probe_lost\":" + (error ? "10" : "0") + '}';
  out += ",\"latency_ms\":" + ms(idle * 1.4, down) + ",\"mode\":\"two_urls\"";
  // When i % 17 == 5, as for i = 5 or 22, the outcome is marked with mark 2 instead of accepted.
  out += ",\"outcome\":" +
         (error ? QByteArray("{\"result\":\"error\",\"text\":\"Connection Failed.\"}")
                : QByteArray(i % 17 == 5 ? "{\"mark\":2,\"result\":\"marked\"}" : "{\"result\":\"accepted\"}"));
  out += ",\"overhead_ms\":" + ms(3 + random.generateDouble() * 40, down);
  out += ",\"responsiveness\":{\"download_rpm\":" + (down ? jsonNumber(60000 / (idle * 4.5), 1) : "null") +
         ",\"upload_rpm\":" + (error ? QByteArray("null") : jsonNumber(60000 / (idle * 9), 1)) + '}';
  out += ",\"rounds\":5,\"schema\":1,\"server\":" +
         (down ? "{\"address\":\"" + address + "\",\"family\":\"IPv4\"}" : QByteArray("null"));
  out += ",\"slowest\":" + (down ? "{\"bytes_per_sec\":" + jsonNumber(std::floor(downKbps * 125)) + ",\"download\":7}"
                                 : QByteArray("null"));
  out += ",\"start\":";
  out += error ? QByteArray("null") : '"' + isoDateTime(at).toLatin1() + '"';
  out += ",\"start_text\":\"";
  // start_text is formatted from local time, so it changes with the time zone of the machine
  // running the bench. On error lines it stays an empty string.
  if (!error)
    out += formatRunDateTime(at.toLocalTime(), japanese ? QLocale(QLocale::Japanese, QLocale::Japan) : QLocale::c())
               .toUtf8();
  out += "\",\"upload\":{\"bytes_moved\":" + jsonNumber(error ? 152 : 60000000 + random.bounded(9000000));
  out += ",\"estimate\":" + (error ? QByteArray("null") : estimateJson(upKbps));
  out += ",\"fastest\":" + (error ? QByteArray("null")
                                  : "{\"bytes_per_sec\":" + jsonNumber(std::floor(upKbps * 130)) + ",\"transfer\":3}");
  out +=
      ",\"interval\":" + (error ? QByteArray("null") : intervalJson(upKbps, 0.0004 + 0.01 * random.generateDouble()));
  out += ",\"method\":\"PUT\",\"outcome\":" +
         QByteArray(error ? "{\"result\":\"error\",\"text\":\"Connection Failed.\"}" : "{\"result\":\"accepted\"}");
  out += ",\"overhead_ms\":" + ms(2 + random.generateDouble() * 10, !error);
  if (error) {
    // Error lines have an upload object with 152 bytes moved, zero sizes, no transfers and null
    // figures.
    out +=
        ",\"probe\":{\"bytes\":0,\"ms\":0,\"ttfb_ms\":null},\"server\":null,"
        "\"sizes\":{\"fitted\":false,\"large\":0,\"small\":0},\"slowest\":null,\"transfers\":[]";
  } else {
    // The large and small sizes listed here are the same ones passed to appendRows below, so the
    // listed sizes match the rows.
    out += ",\"probe\":{\"burst_bytes\":455829,\"burst_bytes_per_sec\":" + jsonNumber(std::floor(upKbps * 700)) +
           ",\"bytes\":" + jsonNumber(5000000 + random.bounded(1000000)) +
           ",\"ms\":" + jsonNumber(2000 + random.generateDouble() * 1000, 3) +
           ",\"ramp_bytes\":455829,\"ramp_ms\":" + jsonNumber(30 + random.generateDouble() * 20, 3) +
           ",\"settled\":true,\"settled_bytes_per_sec\":" + jsonNumber(std::floor(upKbps * 128)) +
           ",\"ttfb_ms\":null,\"unsteady\":false},\"server\":{\"address\":\"" + address +
           "\",\"family\":\"IPv4\"},\"sizes\":{\"fitted\":true,\"large\":5155121,\"small\":911658},"
           "\"slowest\":{\"bytes_per_sec\":" +
           jsonNumber(std::floor(upKbps * 126)) + ",\"transfer\":6},\"transfers\":";
    appendRows(out, random, upKbps * 128, 5155121, 911658, "transfer", address);
  }
  out += ",\"url\":\"" + base + "upload\",\"warnings\":[";
  // Since i % 3 is h, the second host's lines never carry an upload burst warning.
  if (!error && i % 3 != 1) out += burstWarning(upKbps / 1024 * 5.5, japanese);
  out += "]},\"url1\":\"" + (down ? base + "large.jpg" : QByteArray()) + "\",\"url2\":\"" +
         (down ? base + "small.jpg" : QByteArray()) + "\",\"warnings\":[";
  // Only every fifth index gets a download burst warning, and only when that line has downloads.
  if (down && i % 5 == 0) out += burstWarning(downKbps / 1024 * 2.1, japanese);
  out += "]}\n";
  return out;
}

// `entries` lines, written as they are made: the bench's own memory stays small.
inline bool writeJsonRuns(const QString& path, int entries) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // The fixed seed makes every call with the same `entries` produce byte-identical files.
  QRandomGenerator random(7);
  QByteArray block;
  for (int i = 0; i < entries; ++i) {
    block += jsonRunLine(i, random);
    // Lines are buffered until the block exceeds 1 << 22 bytes (4 MiB) or the last line is added.
    // A short write returns false. With zero entries the file is left empty and the result is
    // true.
    if (block.size() > (1 << 22) || i + 1 == entries) {
      if (f.write(block) != block.size()) return false;
      block.clear();
    }
  }
  return true;
}

}  // namespace qv::bench
