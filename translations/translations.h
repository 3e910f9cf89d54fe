#pragma once
// Languages. The main window is Japanese whatever the locale; quorvel-cli and quorvel-history
// speak Japanese under a ja locale and English under any other, never a mix of both.
#include <QString>

namespace qv {

// Whether the user's locale asks for Japanese (LANGUAGE, LC_ALL, LC_MESSAGES, LANG as Qt reads them):
// the first of its languages that is Japanese or English decides.
bool japaneseWanted();

// Qt's own Japanese (qt6-translations-l10n): file dialogs, context menus, standard buttons,
// QCommandLineParser's help. False when the files are missing; the program goes on in English then.
bool installQtJapanese();

// quorvel-cli and quorvel-history: their own Japanese and Qt's under a ja locale, nothing otherwise.
// Returns whether Japanese was chosen.
bool installProgramLanguage();
bool installProgramLanguage(bool japanese);

// Takes back every translation the functions above installed: a test switches languages with it.
void removeInstalledTranslations();

}  // namespace qv
