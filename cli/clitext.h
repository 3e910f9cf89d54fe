#pragma once
// quorvel-cli's own texts: CliText::tr() in the context the Japanese translation is kept under
// (translations/quorvel_ja.ts). Option names, formats and codes are data and stay as they are.
#include <QCoreApplication>

namespace qv::cli {

struct CliText {
  Q_DECLARE_TR_FUNCTIONS(CliText)
};

}  // namespace qv::cli
