#pragma once
// The TLS configuration of every client that takes extra CAs (--cacert).
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <optional>

namespace qv {

// The system's CA store and `extraCas`; nullopt without extra CAs, where Qt's default loads the
// system store on demand. Adding to the default set would stop that on-demand load.
inline std::optional<QSslConfiguration> tlsTrusting(const QList<QSslCertificate>& extraCas) {
  if (extraCas.isEmpty()) return std::nullopt;
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  conf.setCaCertificates(QSslConfiguration::systemCaCertificates() + extraCas);
  return conf;
}

}  // namespace qv
