/*
 * Parses and checks the responsiveness server configuration, and turns user input into its URL.
 * parseNqConfig tests in a fixed order: JSON syntax, an object root, repeated keys, version 1, a
 * urls object, then each URL being absolute http or https with a host. It also requires all three
 * URLs to share one host and port, and an optional test_endpoint to be a bare host. The first rule
 * broken is returned with its detail.
 */
#include "measure/nqconfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSet>
#include <QUrl>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// QJsonDocument keeps one of two equal keys without a word; the draft's reader must refuse them.
// The text is already known to be JSON: strings, nesting and commas are all that matter here.
std::optional<QString> repeatedKey(const QByteArray& s) {
  // There is one Level per open brace or bracket. expectKey is true right after '{' or after a ','
  // inside an object, so only strings in key position are recorded.
  struct Level {
    bool object = false;
    bool expectKey = false;
    QSet<QByteArray> keys;
  };
  std::vector<Level> stack;
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      qsizetype j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      if (!stack.empty() && stack.back().object && stack.back().expectKey) {
        const QByteArray key = s.mid(i + 1, j - i - 1);
        if (stack.back().keys.contains(key)) return QString::fromUtf8(key);
        stack.back().keys.insert(key);
        stack.back().expectKey = false;
      }
      i = j;
    } else if (c == '{' || c == '[') {
      // Keys are tracked per object. In {"a":1,"b":{"a":2}} the inner "a" is a new level and
      // passes; in {"a":1,"a":2} the result is "a".
      stack.push_back({c == '{', c == '{', {}});
    } else if ((c == '}' || c == ']') && !stack.empty()) {
      stack.pop_back();
    } else if (c == ',' && !stack.empty() && stack.back().object) {
      stack.back().expectKey = true;
    }
  }
  return std::nullopt;
}

NqParse fail(NqError::Rule rule, const QString& detail = {}) { return {std::nullopt, NqError{rule, detail}}; }

}  // namespace

NqParse parseNqConfig(const QByteArray& json) {
  QJsonParseError parseError{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) return fail(NqError::Rule::NotJson, parseError.errorString());
  if (!doc.isObject()) return fail(NqError::Rule::NotObject);
  // This runs only after the parse succeeded, so repeatedKey sees valid JSON only.
  if (const auto key = repeatedKey(json)) return fail(NqError::Rule::FieldTwice, *key);
  const QJsonObject root = doc.object();
  if (!root.contains(u"version")) return fail(NqError::Rule::VersionMissing);
  const QJsonValue version = root.value(u"version");
  // Any number equal to 1 passes, so 1.0 does too. A string "1" fails and is shown with quotes.
  if (!version.isDouble() || version.toDouble() != 1) {
    const QString shown = version.isDouble()   ? QString::number(version.toDouble())
                          : version.isString() ? u'"' + version.toString() + u'"'
                                               : u"not a number"_s;
    return fail(NqError::Rule::VersionUnknown, shown);
  }
  const QJsonValue urlsValue = root.value(u"urls");
  if (!urlsValue.isObject()) return fail(NqError::Rule::UrlsMissing);
  const QJsonObject urls = urlsValue.toObject();
  NqConfig c;
  QUrl first;
  for (const auto& [name, into] :
       {std::pair{u"large_download_url", &c.largeUrl}, std::pair{u"small_download_url", &c.smallUrl},
        std::pair{u"upload_url", &c.uploadUrl}}) {
    const QString field = QString::fromUtf16(name);
    if (!urls.contains(field)) return fail(NqError::Rule::UrlMissing, field);
    const QJsonValue v = urls.value(field);
    const QUrl url(v.toString(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A value that is not a string fails here, even though a URL was built from its empty text.
    if (!v.isString() || !url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty()) {
      return fail(NqError::Rule::UrlInvalid, field);
    }
    if (first.isEmpty()) {
      first = url;
    } else if (url.host().compare(first.host(), Qt::CaseInsensitive) != 0 ||
               url.port(scheme == u"https" ? 443 : 80) != first.port(first.scheme().toLower() == u"https" ? 443 : 80)) {
      return fail(NqError::Rule::HostsDiffer);
    }
    *into = v.toString();
  }
  if (root.contains(u"test_endpoint")) {
    const QJsonValue e = root.value(u"test_endpoint");
    const QString host = e.toString();
    if (!e.isString() || host.isEmpty() || QUrl::fromUserInput(host).host() != host.toLower()) {
      return fail(NqError::Rule::EndpointInvalid);
    }
    c.testEndpoint = host;
  }
  return {c, std::nullopt};
}

QString nqConfigUrl(const QString& given) {
  const QString text = given.trimmed();
  if (text.isEmpty()) return {};
  QUrl url(text.contains(u"://") ? text : u"https://"_s + text, QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") return {};
  // Only an empty path or "/" is replaced; any other path is kept.
  if (url.path().isEmpty() || url.path() == u"/") url.setPath(u"/.well-known/nq"_s);
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace qv
