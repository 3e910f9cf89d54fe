// A registration travels from the dialog's texts through the launcher to a results server, with a
// plain socket as the browser: it sends the request target exactly as it was handed over, as a
// browser does (QNetworkAccessManager would re-normalise it through QUrl).
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

#include "platform/messages.h"
#include "platform/sjis.h"
#include "tests/web/sample_fields.h"
#include "web/browserlauncher.h"
#include "web/registration.h"

namespace {

// Answers one GET with the page the results database shows, and keeps the request line.
class ResultsServer {
 public:
  ResultsServer() {
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      QTcpSocket* s = server.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
        request += s->readAll();
        if (!request.contains("\r\n\r\n")) return;
        s->write("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=Shift_JIS\r\n\r\n" +
                 qv::sjis::encode(u"登録されました"));
        s->disconnectFromHost();
      });
      QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    });
  }
  bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
  QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + '/'; }
  QByteArray requestLine() const { return request.left(request.indexOf("\r\n")); }

  QTcpServer server;
  QByteArray request;
};

class SocketBrowser : public qv::BrowserSink {
 public:
  SocketBrowser() : previous_(qv::setBrowserSink(this)) {}
  ~SocketBrowser() override { qv::setBrowserSink(previous_); }

  void open(const QByteArray&, const QByteArray& browserUrl) override {
    const qsizetype hostStart = browserUrl.indexOf("://") + 3;
    const qsizetype targetStart = browserUrl.indexOf('/', hostStart);
    const QByteArray authority = browserUrl.mid(hostStart, targetStart - hostStart);
    const QByteArray target = browserUrl.mid(targetStart);
    const qsizetype colon = authority.lastIndexOf(':');
    QObject::connect(&socket, &QTcpSocket::connected, &socket, [this, authority, target] {
      socket.write("GET " + target + " HTTP/1.0\r\nHost: " + authority + "\r\n\r\n");
    });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { page += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { done = true; });
    socket.connectToHost(QString::fromLatin1(authority.left(colon)), authority.mid(colon + 1).toUShort());
  }

  QTcpSocket socket;
  QByteArray page;
  bool done = false;

 private:
  qv::BrowserSink* previous_;
};

// What a server's query parser makes of a value: "+" is a blank, "%XX" a byte.
QByteArray decodeValue(QByteArray v) { return QByteArray::fromPercentEncoding(v.replace('+', ' ')); }

TEST(RegistrationEndToEnd, ServerReceivesTheQueryBytesAsBuilt) {
  ResultsServer server;
  ASSERT_TRUE(server.listen());
  SocketBrowser browser;
  qv::MessageRecorder messages;

  qv::RegistrationFields f = sampleRegistrationFields();
  f.areaCode = QString();
  f.deleteKey = QStringLiteral("テ");

  qv::BrowserLauncher(qv::BuildRegistrationUrl(f, server.base(), QLocale::c()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return browser.done; }, 10000));
  EXPECT_TRUE(messages.entries.empty());

  // Escaped values arrive as the program escaped them; the launcher adds escapes only for the
  // blank and the double-byte bytes of the unescaped date-time text.
  EXPECT_EQ(server.requestLine(),
            QByteArray("GET /speed/dt/addt142.php"
                       "?HDL=%82%CB%82%B1+01&LIK=ADSL%2812Mbps%29&KOT=85235&LIS=1%2E0Mbps&ACP=Yahoo%21+BB"
                       "&LIP=NTT+%83t%83%8C%83b%83cADSL&HST=www.example.ne.jp"
                       "&DTS=2003/08/14(%96%D8)%2015:04:05&SDK=1234.5&SDM=1.206"
                       "&TLN=&DPS=%83e&FRC=%91%AC%82%A2%21 HTTP/1.0"));

  // Decoded, every value is the Shift-JIS text of its field.
  const QByteArray line = server.requestLine();
  const QByteArray query = line.mid(line.indexOf('?') + 1, line.lastIndexOf(' ') - line.indexOf('?') - 1);
  std::vector<std::pair<QByteArray, QByteArray>> pairs;
  for (const QByteArray& kv : query.split('&'))
    pairs.emplace_back(kv.left(kv.indexOf('=')), decodeValue(kv.mid(kv.indexOf('=') + 1)));
  const std::vector<std::pair<QByteArray, QByteArray>> expected{{"HDL", qv::sjis::encode(f.handle)},
                                                                {"LIK", qv::sjis::encode(f.lineType)},
                                                                {"KOT", "85235"},
                                                                {"LIS", qv::sjis::encode(f.nominalSpeed)},
                                                                {"ACP", qv::sjis::encode(f.provider)},
                                                                {"LIP", qv::sjis::encode(f.carrier)},
                                                                {"HST", qv::sjis::encode(f.host)},
                                                                {"DTS", QByteArray("2003/08/14(\x96\xD8) 15:04:05")},
                                                                {"SDK", qv::sjis::encode(f.kbps)},
                                                                {"SDM", qv::sjis::encode(f.mbps)},
                                                                {"TLN", ""},
                                                                {"DPS", QByteArray("\x83\x65")},
                                                                {"FRC", qv::sjis::encode(f.comment)}};
  EXPECT_EQ(pairs, expected);

  EXPECT_EQ(qv::sjis::decode(browser.page.mid(browser.page.indexOf("\r\n\r\n") + 4)), u"登録されました");
}

}  // namespace
