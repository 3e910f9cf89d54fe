#include "window/startup.h"

#include <QApplication>

#include "gui/designer.h"
#include "platform/guard.h"
#include "window/aboutdialog.h"
#include "window/howtodialog.h"
#include "window/mainwindow.h"
#include "window/registrationdialog.h"

namespace qv {

int runApplication() {
  registerFontSubstitutions();
  QApplication::setFont(designFont());
  // The forms live until the application ends; an error while creating them is shown and the
  // program ends, still with exit code 0.
  std::unique_ptr<TForm1> form1;
  std::unique_ptr<TForm2> form2;
  std::unique_ptr<TForm3> form3;
  std::unique_ptr<TForm4> form4;
  bool created = false;
  runGuarded([&] {
    form1 = std::make_unique<TForm1>();
    form2 = std::make_unique<TForm2>(form1.get());
    form3 = std::make_unique<TForm3>(form1.get());
    form4 = std::make_unique<TForm4>(form1.get());
    form1->setDialogs(form2.get(), form3.get(), form4.get());
    created = true;
  });
  if (!created) return 0;
  // The loop ends when the main window has closed, whatever dialogs are still up.
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(form1.get(), &TForm1::closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
  form1->show();
  QApplication::exec();
  return 0;
}

}  // namespace qv
