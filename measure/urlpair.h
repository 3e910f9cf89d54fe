#pragma once
// The four rules a URL pair must pass before a run starts or a slot is saved.
#include <QString>

namespace qv {

struct UrlPairCheck {
  enum class Outcome { Accepted, Empty, NotHttp, HostsDiffer, NotJpeg };
  Outcome outcome = Outcome::Accepted;
  // Status-bar text of the failing rule; empty when accepted.
  QString status;
  // Set once rule 2 has passed, also when rule 3 or 4 then rejects the pair.
  bool hostsExtracted = false;
  QString host1;
  QString host2;

  bool accepted() const { return outcome == Outcome::Accepted; }
};

UrlPairCheck checkUrlPairRules(const QString& url1, const QString& url2);

// The text between "http://" and the first "/" after it; empty when no "/" follows.
QString hostOfUrl(const QString& url);

}  // namespace qv
