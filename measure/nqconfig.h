#pragma once
// The server configuration of the IETF IPPM "Responsiveness under Working Conditions" draft: a
// JSON object at https://HOST/.well-known/nq naming the URLs a client measures with:
//
//   {"version": 1,
//    "urls": {"large_download_url": "https://HOST/large", "small_download_url": "https://HOST/small",
//             "upload_url": "https://HOST/upload"},
//    "test_endpoint": "host123.example.jp"}
//
// Read strictly: a configuration that breaks a rule measures nothing, and the rule is named.
#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

struct NqConfig {
  QString largeUrl;
  QString smallUrl;
  QString uploadUrl;
  QString testEndpoint;  // empty when not given
};

struct NqError {
  enum class Rule {
    NotJson,     // detail: the parser's reason
    NotObject,   // the document is not one object
    FieldTwice,  // detail: the field's name
    VersionMissing,
    VersionUnknown,  // detail: the version given
    UrlsMissing,     // no "urls" object
    UrlMissing,      // detail: which of the three
    UrlInvalid,      // detail: which; not an absolute http or https URL
    HostsDiffer,     // the three URLs are not on one host (and port)
    EndpointInvalid,
  };
  Rule rule;
  QString detail;
};

struct NqParse {
  std::optional<NqConfig> config;
  std::optional<NqError> error;
};

NqParse parseNqConfig(const QByteArray& json);

// Where the configuration of `given` is: "HOST", "HOST:PORT", "https://HOST" or "http://HOST/"
// give SCHEME://HOST[:PORT]/.well-known/nq (https unless told); a URL with a path of its own is
// taken as it is. Empty for text that names no host.
QString nqConfigUrl(const QString& given);

}  // namespace qv
