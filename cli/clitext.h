#pragma once
// quorvel-cli's own texts: CliText::tr() in the context the Japanese translation is kept under
// (translations/quorvel_ja.ts). Option names, formats and codes are data and stay as they are.
#include <QCoreApplication>

#include "platform/errors.h"
#include "translations/translations.h"

namespace qv::cli {

struct CliText {
  Q_DECLARE_TR_FUNCTIONS(CliText)
};

// A platform error as the command line prints it: the window's display form, in the user's language.
inline QString errorText(const QString& platformMessage) { return localText(errorDisplayText(platformMessage)); }

}  // namespace qv::cli
