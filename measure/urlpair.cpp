#include "measure/urlpair.h"

#include "platform/sjis.h"

namespace qv {
namespace {
constexpr QStringView kScheme = u"http://";
}

QString hostOfUrl(const QString& url) {
  // Walk the Shift-JIS bytes so that the trail byte of a double-byte character is never taken
  // for the "/" that ends the host.
  const QByteArray bytes = sjis::encode(url);
  const qsizetype start = kScheme.size();
  for (qsizetype i = start; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '/') return sjis::decode(QByteArrayView(bytes).sliced(start, i - start));
    if (sjis::isLeadByte(b)) ++i;
  }
  return {};
}

UrlPairCheck checkUrlPairRules(const QString& url1, const QString& url2) {
  using O = UrlPairCheck::Outcome;
  UrlPairCheck r;
  if (url1.isEmpty() || url2.isEmpty()) {
    r.outcome = O::Empty;
    r.status = QStringLiteral("エラー：URLを入れてください");
    return r;
  }
  if (!url1.startsWith(kScheme) || !url2.startsWith(kScheme)) {
    r.outcome = O::NotHttp;
    r.status = QStringLiteral("エラー：http://から始まるURLを入れてください");
    return r;
  }
  r.hostsExtracted = true;
  r.host1 = hostOfUrl(url1);
  r.host2 = hostOfUrl(url2);
  if (sjis::encode(r.host1) != sjis::encode(r.host2)) {
    r.outcome = O::HostsDiffer;
    r.status = QStringLiteral("エラー：URL1とURL2を同じホストにしてください。");
    return r;
  }
  if (!url1.endsWith(u'g') || !url2.endsWith(u'g')) {
    r.outcome = O::NotJpeg;
    r.status = QStringLiteral("エラー：JPEG画像を使ってください。");
    return r;
  }
  return r;
}

}  // namespace qv
