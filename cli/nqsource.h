#pragma once
// `measure --nq HOST`: the URLs a server names in its /.well-known/nq, fetched and read before
// anything is measured.
#include <QList>
#include <QSslCertificate>
#include <QString>

#include <variant>

#include "measure/nqconfig.h"

namespace qv::cli {

// The configuration, or the error to print (naming the rule broken); `timeoutMs` bounds the fetch.
std::variant<NqConfig, QString> fetchNqConfig(const QString& given, const QList<QSslCertificate>& extraCas,
                                              int timeoutMs);

// The text of a broken rule, for the configuration at `where`.
QString nqErrorText(const QString& where, const NqError& error);

}  // namespace qv::cli
