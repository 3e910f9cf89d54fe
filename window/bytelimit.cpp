#include "window/bytelimit.h"

#include <QComboBox>
#include <QLineEdit>

#include "platform/sjis.h"

namespace qv {

QString fitToByteLimit(QString text, int& pos, int maxBytes) {
  if (maxBytes <= 0) return text;
  pos = std::clamp(pos, 0, static_cast<int>(text.size()));
  while (sjis::byteLength(text) > maxBytes) {
    // Remove a whole code point, never half of a surrogate pair.
    int at = pos > 0 ? pos - 1 : static_cast<int>(text.size()) - 1;
    if (at > 0 && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate()) --at;
    const int n = (text[at].isHighSurrogate() && at + 1 < text.size()) ? 2 : 1;
    text.remove(at, n);
    if (pos > at) pos = std::max(at, pos - n);
  }
  return text;
}

ByteLimitValidator::ByteLimitValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State ByteLimitValidator::validate(QString& input, int& pos) const {
  // The edit takes the corrected text as the result of the insertion.
  input = fitToByteLimit(input, pos, maxBytes_);
  return Acceptable;
}

void setByteLimit(QLineEdit* edit, int maxBytes) {
  const QValidator* old = edit->validator();
  edit->setValidator(maxBytes > 0 ? new ByteLimitValidator(maxBytes, edit) : nullptr);
  // The edit does not own its validator; the old one was parented to it.
  if (old && old->parent() == edit) delete old;
}

void setByteLimit(QComboBox* combo, int maxBytes) {
  if (QLineEdit* edit = combo->lineEdit()) setByteLimit(edit, maxBytes);
}

}  // namespace qv
