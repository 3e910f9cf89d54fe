#include "platform/httpclient.h"

#include "platform/errors.h"

namespace qv {

struct HttpClient::Impl {};

HttpClient::HttpClient(QObject* parent) : QObject(parent), d(new Impl) {}
HttpClient::~HttpClient() { delete d; }
void HttpClient::Get(const QString&) { throw PlatformError(QStringLiteral("Connection Failed")); }
void HttpClient::Cancel() {}
std::int32_t HttpClient::bytesTotal() const { return 0; }

}  // namespace qv
