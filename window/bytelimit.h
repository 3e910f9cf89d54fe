#pragma once
// Input limits that count Shift-JIS bytes, so a full-width character takes two. Typed or pasted
// text that does not fit is cut back to what fits, dropping the characters just inserted.
#include <QValidator>

class QComboBox;
class QLineEdit;

namespace qv {

// Drops characters just before pos (those the user has just inserted) until text takes at most
// maxBytes; pos follows. With pos at 0, characters are dropped from the end. maxBytes <= 0 is
// no limit.
QString fitToByteLimit(QString text, int& pos, int maxBytes);

class ByteLimitValidator : public QValidator {
  Q_OBJECT
 public:
  ByteLimitValidator(int maxBytes, QObject* parent);
  State validate(QString& input, int& pos) const override;
  int maxBytes() const { return maxBytes_; }

 private:
  int maxBytes_;
};

// Installs (or replaces) the limit of an edit, or of an editable combo box's edit field.
void setByteLimit(QLineEdit* edit, int maxBytes);
void setByteLimit(QComboBox* combo, int maxBytes);

}  // namespace qv
