#pragma once
// quorvel-cli's own texts: CliText::tr() in the context the Japanese translation is kept under
// (translations/quorvel_ja.ts). Option names, formats and codes are data and stay as they are.
#include <QCoreApplication>

#include "platform/errors.h"
#include "platform/text.h"

namespace qv::cli {

struct CliText {
  Q_DECLARE_TR_FUNCTIONS(CliText)
};

// An error as the command line prints it: with the display's full stop, in the user's language.
inline QString errorText(const Text& text) { return userErrorText(text); }

}  // namespace qv::cli
