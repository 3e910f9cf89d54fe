#pragma once
// The file dialogs (exports, another log), replaceable so that tests never wait on a real dialog.
#include <QString>

#include <functional>

class QWidget;

namespace qv {

// Returns the chosen path, or an empty text when the user cancelled.
using SaveFileChooser =
    std::function<QString(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter)>;

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);

// Replaces the dialog; an empty function restores the real one. Returns the previous chooser.
SaveFileChooser setSaveFileChooser(SaveFileChooser chooser);

// The same for the dialog that opens a file; `suggested` is where it starts.
QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);
SaveFileChooser setOpenFileChooser(SaveFileChooser chooser);

}  // namespace qv
