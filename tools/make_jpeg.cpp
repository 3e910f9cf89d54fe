// Writes a valid JPEG file of exactly the given size: a small noisy picture, padded with comment
// segments. Measuring files only need a size; a real JPEG keeps browsers and servers honest.
#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE OUT.jpg\n", argv[0]);
    return 2;
  }
  bool ok = false;
  const qint64 size = QByteArray(argv[1]).toLongLong(&ok);
  QImage img(64, 64, QImage::Format_RGB32);
  QRandomGenerator rng(42);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, rng.generate() | 0xFF000000u);
  QByteArray jpeg;
  QBuffer buf(&jpeg);
  buf.open(QIODevice::WriteOnly);
  if (!img.save(&buf, "JPEG", 90) || !ok || size < jpeg.size()) {
    std::fprintf(stderr, "make_jpeg: cannot make %s bytes (smallest is %lld)\n", argv[1],
                 static_cast<long long>(jpeg.size()));
    return 1;
  }
  // COM segments (FF FE, 16-bit length including itself) right after SOI fill up to the size.
  QByteArray pad;
  qint64 missing = size - jpeg.size();
  while (missing > 0) {
    qint64 seg = std::min<qint64>(missing, 65535 + 2);
    if (seg < 4) seg = 4;  // a segment is at least marker + length
    if (missing - seg > 0 && missing - seg < 4) seg -= 4;
    const qint64 len = seg - 2;
    pad += '\xFF';
    pad += '\xFE';
    pad += static_cast<char>((len >> 8) & 0xFF);
    pad += static_cast<char>(len & 0xFF);
    pad += QByteArray(len - 2, 'Q');
    missing -= seg;
  }
  jpeg.insert(2, pad);
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || out.write(jpeg) != jpeg.size()) return 1;
  return 0;
}
