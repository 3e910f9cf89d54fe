#pragma once
// A CA and a server certificate for 127.0.0.1 signed by it, made with openssl for TLS tests.
#include <QString>

namespace qv::test {

// Writes ca.pem, server.pem and server.key into `dir`; returns an empty string, or why it could
// not ("openssl is not installed", or the failing step's output).
QString makeTestCa(const QString& dir);

}  // namespace qv::test
