#pragma once
// The four rules a URL pair must pass before a run starts or a slot is saved.
#include <QString>

#include "platform/text.h"

namespace qv {

struct UrlPairCheck {
  enum class Outcome { Accepted, Empty, NotHttp, HostsDiffer, NotJpeg };
  Outcome outcome = Outcome::Accepted;
  // Status-bar text of the failing rule; empty when accepted.
  Text status;
  // Set once rule 2 has passed, also when rule 3 or 4 then rejects the pair.
  bool hostsExtracted = false;
  QString host1;
  QString host2;

  bool accepted() const { return outcome == Outcome::Accepted; }
};

// The window measures JPEG files over http only. The command line also takes https and any
// file: the other rules (both given, one host) are the same.
enum class UrlRules { Window, CommandLine };

UrlPairCheck checkUrlPairRules(const QString& url1, const QString& url2, UrlRules rules = UrlRules::Window);

// What the pair is checked for: an empty field is told in a box whose text differs.
enum class PairUse { Start, SaveSlot };

// The box a refused pair brings up besides its status text; empty for none (only an empty field
// gets one).
Text refusedPairBox(const UrlPairCheck& check, PairUse use);

// The text between the scheme ("http://", or "https://" when https is allowed) and the first "/"
// after it; empty when no "/" follows.
QString hostOfUrl(const QString& url, UrlRules rules = UrlRules::Window);

}  // namespace qv
