#include "tests/support/test_ca.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace qv::test {

QString makeTestCa(const QString& dir) {
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  if (openssl.isEmpty()) return QStringLiteral("openssl is not installed");
  QFile ext(dir + QStringLiteral("/server.ext"));
  if (!ext.open(QIODevice::WriteOnly) ||
      ext.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n") < 0)
    return QStringLiteral("cannot write server.ext");
  ext.close();
  // In order: a self-signed CA with a P-256 key valid for 2 days, then a server key and signing
  // request, then the request signed by the CA.
  const QList<QStringList> steps = {
      {u"req"_qs, u"-x509"_qs, u"-newkey"_qs, u"ec"_qs, u"-pkeyopt"_qs, u"ec_paramgen_curve:prime256v1"_qs,
       u"-nodes"_qs, u"-keyout"_qs, u"ca.key"_qs, u"-out"_qs, u"ca.pem"_qs, u"-days"_qs, u"2"_qs, u"-subj"_qs,
       u"/CN=Quorvel Test CA"_qs, u"-addext"_qs, u"basicConstraints=critical,CA:TRUE"_qs, u"-addext"_qs,
       u"keyUsage=critical,keyCertSign"_qs},
      {u"req"_qs, u"-newkey"_qs, u"ec"_qs, u"-pkeyopt"_qs, u"ec_paramgen_curve:prime256v1"_qs, u"-nodes"_qs,
       u"-keyout"_qs, u"server.key"_qs, u"-out"_qs, u"server.csr"_qs, u"-subj"_qs, u"/CN=127.0.0.1"_qs},
      {u"x509"_qs, u"-req"_qs, u"-in"_qs, u"server.csr"_qs, u"-CA"_qs, u"ca.pem"_qs, u"-CAkey"_qs, u"ca.key"_qs,
       u"-CAcreateserial"_qs, u"-out"_qs, u"server.pem"_qs, u"-days"_qs, u"2"_qs, u"-extfile"_qs, u"server.ext"_qs},
  };
  // Relative file names resolve in dir, and each step needs the files made by the steps before it.
  for (const QStringList& args : steps) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(openssl, args);
    // The step's output, with stderr merged in, becomes the error text; a step still running after
    // 30 s also counts as failed.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
      return QStringLiteral("openssl %1: %2").arg(args.first(), QString::fromLocal8Bit(p.readAll()));
  }
  return {};
}

}  // namespace qv::test
