/*
 * Checks a URL pair against its rules in order: both given, an allowed scheme on each, one host,
 * and for the window a final "g" on each. It stops at the first rule that fails and sets that
 * rule's status text. Hosts are read from the Shift-JIS bytes of the URL.
 */
#include "measure/urlpair.h"

#include "platform/sjis.h"

#include <algorithm>

namespace qv {
namespace {
constexpr QStringView kScheme = u"http://";
constexpr QStringView kSecureScheme = u"https://";

// Length of the scheme the rules allow at the start of url, 0 when none.
qsizetype schemeLength(const QString& url, UrlRules rules) {
  if (url.startsWith(kScheme)) return kScheme.size();
  if (rules == UrlRules::CommandLine && url.startsWith(kSecureScheme)) return kSecureScheme.size();
  return 0;
}
}  // namespace

QString hostOfUrl(const QString& url, UrlRules rules) {
  // Walk the Shift-JIS bytes so that the trail byte of a double-byte character is never taken
  // for the "/" that ends the host.
  const QByteArray bytes = sjis::encode(url);
  // The scheme is ASCII, so its character length equals its byte length; a URL with no allowed
  // scheme still has its first seven bytes skipped.
  const qsizetype start = std::max(schemeLength(url, rules), kScheme.size());
  for (qsizetype i = start; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b == '/') return sjis::decode(QByteArrayView(bytes).sliced(start, i - start));
    // Skips the trail byte of a double-byte character.
    if (sjis::isLeadByte(b)) ++i;
  }
  return {};
}

UrlPairCheck checkUrlPairRules(const QString& url1, const QString& url2, UrlRules rules) {
  using O = UrlPairCheck::Outcome;
  UrlPairCheck r;
  if (url1.isEmpty() || url2.isEmpty()) {
    r.outcome = O::Empty;
    r.status = TextCode::PairNoUrl;
    return r;
  }
  if (schemeLength(url1, rules) == 0 || schemeLength(url2, rules) == 0) {
    r.outcome = O::NotHttp;
    r.status = rules == UrlRules::Window ? TextCode::PairNotHttp : TextCode::PairNotHttpOrHttps;
    return r;
  }
  r.hostsExtracted = true;
  r.host1 = hostOfUrl(url1, rules);
  r.host2 = hostOfUrl(url2, rules);
  // Compared as encoded bytes, so two hosts that differ as text but encode to the same bytes count
  // as one host.
  if (sjis::encode(r.host1) != sjis::encode(r.host2)) {
    r.outcome = O::HostsDiffer;
    r.status = TextCode::PairHosts;
    return r;
  }
  // Only the last character is checked, so "a.jpg" passes and so does "a.png".
  if (rules == UrlRules::Window && (!url1.endsWith(u'g') || !url2.endsWith(u'g'))) {
    r.outcome = O::NotJpeg;
    r.status = TextCode::PairNotJpeg;
    return r;
  }
  return r;
}

Text refusedPairBox(const UrlPairCheck& check, PairUse use) {
  if (check.outcome != UrlPairCheck::Outcome::Empty) return {};
  return use == PairUse::SaveSlot ? TextCode::PairEnterBoth : TextCode::PairEnterBothMenu;
}

}  // namespace qv
