/*
 * Fetches a server's measurement configuration over HTTP or HTTPS and turns it into either an
 * NqConfig or one printable error message. fetchNqConfig builds the request, runs a local event
 * loop until the reply finishes, and caps the body while it streams in. It then checks the outcome
 * in a fixed order: oversize first, then HTTP status, then transport error. Last it parses the
 * body with parseNqConfig. A broken rule in the body becomes text through nqErrorText, which names
 * the redacted URL.
 */
#include "cli/nqsource.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

#include <memory>

#include "linerun/clitext.h"
#include "platform/url.h"

using namespace Qt::StringLiterals;

namespace qv::cli {
namespace {

// A configuration is a few hundred bytes; anything past this is not one.
constexpr qint64 kMostBytes = 64 * 1024;

}  // namespace

QString nqErrorText(const QString& where, const NqError& e) {
  using Rule = NqError::Rule;
  switch (e.rule) {
    case Rule::NotJson: return CliText::tr("%1 is not JSON: %2").arg(where, e.detail);
    case Rule::NotObject: return CliText::tr("%1 is not a JSON object").arg(where);
    case Rule::FieldTwice: return CliText::tr("%1: the field \"%2\" is given twice").arg(where, e.detail);
    case Rule::VersionMissing: return CliText::tr("%1: no \"version\"").arg(where);
    case Rule::VersionUnknown:
      return CliText::tr("%1: version %2 is not known; only version 1 is").arg(where, e.detail);
    case Rule::UrlsMissing: return CliText::tr("%1: no \"urls\" object").arg(where);
    case Rule::UrlMissing: return CliText::tr("%1: no \"%2\" in \"urls\"").arg(where, e.detail);
    case Rule::UrlInvalid: return CliText::tr("%1: \"%2\" is not an absolute http or https URL").arg(where, e.detail);
    case Rule::HostsDiffer:
      return CliText::tr("%1: the large, small and upload URLs must be on one host and port").arg(where);
    case Rule::EndpointInvalid: return CliText::tr("%1: \"test_endpoint\" is not a host name").arg(where);
  }
  // Reached only when e.rule holds a value outside the listed enumerators; the message is then
  // just the location.
  return where;
}

std::variant<NqConfig, QString> fetchNqConfig(const QString& given, const QList<QSslCertificate>& extraCas,
                                              int timeoutMs) {
  const QString where = nqConfigUrl(given);
  // An input that nqConfigUrl cannot turn into a URL is rejected before any network work, and it
  // is echoed through redactUrl.
  if (where.isEmpty()) return CliText::tr("--nq takes a host or an http or https URL: %1").arg(redactUrl(given));
  QNetworkAccessManager manager;
  manager.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkRequest request{QUrl(where)};
  // Zero or a negative value leaves Qt's default transfer timeout in place.
  if (timeoutMs > 0) request.setTransferTimeout(timeoutMs);
  if (!extraCas.isEmpty()) {
    // The extra authorities are added to the system defaults rather than replacing them.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(extraCas);
    request.setSslConfiguration(tls);
  }
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  QByteArray body;
  bool tooLarge = false;
  QEventLoop loop;
  // Each chunk is appended as it arrives. Once the total passes kMostBytes the reply is aborted,
  // which also emits finished and ends the loop.
  QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&] {
    body += reply->readAll();
    if (body.size() > kMostBytes) {
      tooLarge = true;
      reply->abort();
    }
  });
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // If the reply has already finished, finished has already fired, and exec would wait forever.
  if (!reply->isFinished()) loop.exec();
  // Picks up any bytes still buffered after the last readyRead.
  body += reply->readAll();
  const QString shown = redactUrl(where);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // Checked first because the abort leaves the reply in an error state, which would otherwise be
  // reported as a network failure.
  if (tooLarge) return CliText::tr("%1 is larger than a configuration (%2 bytes at most)").arg(shown).arg(kMostBytes);
  // A status of 0 means no HTTP response came back at all, so the transport error below explains
  // it instead.
  if (status != 0 && (status < 200 || status > 299)) {
    return CliText::tr("No server configuration at %1: HTTP %2").arg(shown).arg(status);
  }
  if (reply->error() != QNetworkReply::NoError) {
    return CliText::tr("No server configuration at %1: %2").arg(shown, reply->errorString());
  }
  const NqParse parsed = parseNqConfig(body);
  if (parsed.error) return nqErrorText(shown, *parsed.error);
  return *parsed.config;
}

}  // namespace qv::cli
