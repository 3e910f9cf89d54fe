/*
 * Installs Qt's and the program's own Japanese translators when the system locale's language list
 * asks for Japanese, and removes them again on request. Each translator that both loads and
 * installs is remembered in one function-local list of guarded pointers, which
 * removeInstalledTranslations empties. The QT_TRANSLATE_NOOP tables are never read at run time;
 * they only mark source texts for Qt's translation tools.
 */
#include "translations/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include <vector>

using namespace Qt::StringLiterals;

namespace qv {
namespace {

// Built on first use and shared by every install and removal.
std::vector<QPointer<QTranslator>>& installed() {
  static std::vector<QPointer<QTranslator>> all;
  return all;
}

// Parented to the application object; one that fails to load or to install is deleted at once, so
// only installed translators are ever recorded.
bool installTranslator(const QString& name, const QString& folder) {
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (translator->load(name, folder) && QCoreApplication::installTranslator(translator)) {
    installed().emplace_back(translator);
    return true;
  }
  delete translator;
  return false;
}

// Qt texts that Qt 6.4's own Japanese lacks: the help of --help and --help-all, and the type column
// of the file dialog.
[[maybe_unused]] const char* const kQtTexts[] = {
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help on commandline options."),
    QT_TRANSLATE_NOOP("QCommandLineParser", "Displays help including Qt specific options."),
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Drive"),
    QT_TRANSLATE_NOOP("QAbstractFileIconProvider", "Unknown"),
};
struct QtTextWithComment {
  const char* source;
  const char* comment;
};
[[maybe_unused]] const QtTextWithComment kQtTextsWithComment[] = {
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Folder", "All other platforms"),
    QT_TRANSLATE_NOOP3("QAbstractFileIconProvider", "Shortcut", "All other platforms"),
};

}  // namespace

// Languages are read in the locale's order, and the first Japanese, English or C entry decides:
// ["fr", "ja"] gives true, ["en-US", "ja"] gives false, and a list with none of them gives false.
bool japaneseWanted() {
  for (const QString& language : QLocale::system().uiLanguages()) {
    const QLocale::Language l = QLocale(language).language();
    if (l == QLocale::Japanese) return true;
    if (l == QLocale::English || l == QLocale::C) return false;
  }
  return false;
}

bool installQtJapanese() {
  // Qt's file is tried first, from Qt's own translations folder.
  const bool qt = installTranslator(u"qtbase_ja"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // Ours after Qt's: what Qt's lacks is found first. Our programs' own contexts are no other's.
  return installTranslator(u"quorvel_ja"_s, u":/qv/i18n"_s) && qt;
}

bool installProgramLanguage() { return installProgramLanguage(japaneseWanted()); }

// The result reports the choice, not whether the files loaded: a missing translation still returns
// true.
bool installProgramLanguage(bool japanese) {
  if (!japanese) return false;
  installQtJapanese();
  return true;
}

// A translator already destroyed reads as null through its QPointer, and deleting null does
// nothing.
void removeInstalledTranslations() {
  for (const QPointer<QTranslator>& t : installed()) delete t.data();
  installed().clear();
}

}  // namespace qv
