// The windows as a user drives them: keys sent to whatever widget has the focus, menus opened
// from the keyboard and hovered with the mouse, the window closed while a run is under way.
// These tests also run on X11 (ctest's "keys_x11"), where a line edit takes Ctrl+E for itself.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "persist/componentfile.h"
#include "persist/designstate.h"
#include "platform/messages.h"
#include "tests/support/scripted_server.h"
#include "tests/support/workdir.h"
#include "window/aboutdialog.h"
#include "window/howtodialog.h"
#include "window/mainwindow.h"
#include "window/registrationdialog.h"

namespace {

using qv::MessageRecorder;
using qv::test::ScriptedServer;

const QString kStartEmptyText =
    QStringLiteral("URL1とURL2を入力してください。\n「簡易測定」メニューから選択すると簡単です。");
const QString kNotHttp = QStringLiteral("エラー：http://から始まるURLを入れてください");

QWidget* focused() { return QApplication::focusWidget(); }

// A key as the user types it: to the widget that has the focus.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QWidget* w = focused();
  ASSERT_NE(w, nullptr) << "nothing has the keyboard focus";
  QTest::keyClick(w, static_cast<Qt::Key>(key), modifiers);
}

// qWaitForWindowActive() can report a dialog active while the application still sends keys to
// its parent: wait until the keys go to the window.
bool becomesActive(QWidget* window) {
  return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; });
}

void activate(QWidget* window) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(becomesActive(window));
}

// URL 1, Tab, URL 2, typed from where a fresh window has its focus.
void typeUrlPair(const QString& url1, const QString& url2) {
  QTest::keyClicks(focused(), url1);
  press(Qt::Key_Tab);
  QTest::keyClicks(focused(), url2);
}

// Where n presses of Tab (or Shift+Tab) take the focus, one entry per press.
std::vector<QWidget*> tabWalk(int n, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  std::vector<QWidget*> seen;
  for (int i = 0; i < n; ++i) {
    press(Qt::Key_Tab, modifiers);
    seen.push_back(focused());
  }
  return seen;
}

class WindowKeys : public ::testing::Test {
 protected:
  WindowKeys() { form.setDialogs(&form2, &form3, &form4); }

  qvtest::WorkDir dir;
  MessageRecorder boxes;
  TForm1 form;
  TForm2 form2{&form};
  TForm3 form3{&form};
  TForm4 form4{&form};
};

TEST_F(WindowKeys, FreshWindowStartsInUrl1AndTabCyclesTheFiveInputsBothWays) {
  activate(&form);
  EXPECT_EQ(focused(), form.Edit1);
  EXPECT_EQ(tabWalk(5), (std::vector<QWidget*>{form.Edit2, form.Button1, form.Button2, form.Button3, form.Edit1}));
  EXPECT_EQ(tabWalk(5, Qt::ShiftModifier),
            (std::vector<QWidget*>{form.Button3, form.Button2, form.Button1, form.Edit2, form.Edit1}));
}

TEST_F(WindowKeys, TabTabTabSpaceOpensTheRegistrationDialogWithTheFocusInTheHandleName) {
  activate(&form);
  tabWalk(3);
  ASSERT_EQ(focused(), form.Button2);
  press(Qt::Key_Space);
  ASSERT_TRUE(form2.isVisible());
  // What a window manager does for a new window (the X server of the tests runs none).
  activate(&form2);
  EXPECT_EQ(focused(), form2.Edit1) << (focused() ? focused()->metaObject()->className() : "none");

  // An editable combo box hands the focus to its line edit.
  auto owner = [](QWidget* w) -> QWidget* {
    if (w && qobject_cast<QComboBox*>(w->parentWidget())) return w->parentWidget();
    return w;
  };
  std::vector<QWidget*> forward;
  for (QWidget* w : tabWalk(10)) forward.push_back(owner(w));
  EXPECT_EQ(forward,
            (std::vector<QWidget*>{form2.ComboBox1, form2.ComboBox2, form2.Edit2, form2.ComboBox3, form2.Button1,
                                   form2.Button2, form2.Edit3, form2.Edit4, form2.Edit5, form2.Edit1}));
  std::vector<QWidget*> backward;
  for (QWidget* w : tabWalk(3, Qt::ShiftModifier)) backward.push_back(owner(w));
  EXPECT_EQ(backward, (std::vector<QWidget*>{form2.Edit5, form2.Edit4, form2.Edit3}));
}

// The Help menu's dialogs are modal: what happens inside runs while the menu's handler waits.
TEST_F(WindowKeys, HelpDialogsOpenWithTheFocusOnTheirFirstTabStopAndCloseWithEnterThere) {
  struct Visit {
    QDialog* dialog;
    Qt::Key item;  // its mnemonic in ヘルプ(&H)
    QWidget* first;
    std::vector<QWidget*> tabCycle;
  };
  const Visit visits[] = {{&form3, Qt::Key_V, form3.Button1, {form3.Button1}},
                          {&form4, Qt::Key_H, form4.Memo1, {form4.Button1, form4.Memo1, form4.Button1}}};
  for (const Visit& v : visits) {
    SCOPED_TRACE(v.dialog->metaObject()->className());
    // As a window manager would after a dialog, the main window is active again.
    activate(&form);
    press(Qt::Key_H, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Help1->isVisible(); }));
    QWidget* startFocus = nullptr;
    std::vector<QWidget*> cycle;
    bool closedByEnter = false;
    QTimer::singleShot(0, &form, [&] {
      if (!QTest::qWaitFor([&] { return v.dialog->isVisible(); })) return;
      activate(v.dialog);
      startFocus = focused();
      cycle = tabWalk(static_cast<int>(v.tabCycle.size()));
      press(Qt::Key_Return);
      closedByEnter = !v.dialog->isVisible();
      if (!closedByEnter) v.dialog->reject();
    });
    QTest::keyClick(form.Help1, v.item);
    EXPECT_TRUE(closedByEnter);
    EXPECT_EQ(startFocus, v.first);
    EXPECT_EQ(cycle, v.tabCycle);
    EXPECT_EQ(v.dialog->result(), QDialog::Accepted);
  }
}

TEST_F(WindowKeys, CtrlEStartsFromEveryWidgetThatCanHaveTheFocus) {
  activate(&form);
  // The five Tab stops, and a result field clicked into.
  std::vector<QWidget*> targets{form.Edit1, form.Edit2, form.Button1, form.Button2, form.Button3, form.Edit3};
  for (QWidget* w : targets) {
    SCOPED_TRACE(w->metaObject()->className());
    if (w == form.Edit3) {
      QTest::mouseClick(w, Qt::LeftButton);
    } else {
      w->setFocus(Qt::TabFocusReason);
    }
    ASSERT_EQ(focused(), w);
    boxes.entries.clear();
    Q_EMIT form.File1->aboutToShow();  // a leftover mark
    int markSeenByStart = -1;
    boxes.onShow = [&](const MessageRecorder::Entry&) { markSeenByStart = form.engine().runState().DisturbanceMark; };
    press(Qt::Key_E, Qt::ControlModifier);
    boxes.onShow = nullptr;
    // The empty pair's box shows that the start ran, after the menu's mark: by then the start had
    // reset it.
    ASSERT_EQ(boxes.entries.size(), 1u);
    EXPECT_EQ(boxes.entries[0].text, kStartEmptyText);
    EXPECT_EQ(markSeenByStart, qv::kMarkNone);
    EXPECT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkNone);
    EXPECT_EQ(form.statusText(), QStringLiteral("エラー：URLを入れてください"));
  }
  // During a run only the mark is set.
  form.Edit1->setFocus(Qt::TabFocusReason);
  form.E1->setEnabled(false);
  form.Edit1->setText(QStringLiteral("http://host/a.jpg"));
  boxes.entries.clear();
  // The last start of the loop cleared the mark.
  ASSERT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkNone);
  press(Qt::Key_E, Qt::ControlModifier);
  EXPECT_EQ(form.engine().runState().DisturbanceMark, qv::kMarkOperated);
  EXPECT_TRUE(boxes.entries.empty());
  EXPECT_EQ(form.Edit1->text(), QStringLiteral("http://host/a.jpg"));
}

TEST_F(WindowKeys, EnterPressesTheStartButtonUnlessAnotherButtonHasFocus) {
  activate(&form);
  ASSERT_EQ(focused(), form.Edit1);
  press(Qt::Key_Return);
  ASSERT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(boxes.entries[0].text, kStartEmptyText);

  // Button3 clears the fastest result; Enter there presses it, not the start.
  form.Edit41->setText(QStringLiteral("host"));
  form.Edit43->setText(QStringLiteral("12.5"));
  tabWalk(4);
  ASSERT_EQ(focused(), form.Button3);
  press(Qt::Key_Return);
  EXPECT_EQ(boxes.entries.size(), 1u);
  EXPECT_EQ(form.Edit43->text(), QStringLiteral("0"));
}

TEST_F(WindowKeys, CtrlQClosesFromEveryTabStopAndSaves) {
  for (QWidget* w :
       {static_cast<QWidget*>(form.Edit1), static_cast<QWidget*>(form.Edit2), static_cast<QWidget*>(form.Button1),
        static_cast<QWidget*>(form.Button2), static_cast<QWidget*>(form.Button3)}) {
    SCOPED_TRACE(w->metaObject()->className());
    QFile::remove(dir.file(QStringLiteral("qvstat.dat")));
    activate(&form);
    w->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focused(), w);
    QSignalSpy closed(&form, &TForm1::closed);
    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("qvstat.dat"))));
  }
  EXPECT_TRUE(boxes.entries.empty());
}

// The program's own status text is the only thing that changes the status bar.
TEST_F(WindowKeys, MenusOpenedAndHoveredLeaveTheStatusText) {
  activate(&form);
  typeUrlPair(QStringLiteral("ftp://host/a.jpg"), QStringLiteral("http://host/b.jpg"));
  press(Qt::Key_Return);
  ASSERT_EQ(form.statusText(), kNotHttp);

  // The keyboard: Alt+W opens the Web menu, Down highlights its items, Escape closes it.
  press(Qt::Key_W, Qt::AltModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.WebW1->isVisible(); }));
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(form.WebW1, Qt::Key_Down);
    ASSERT_NE(form.WebW1->activeAction(), nullptr);
    EXPECT_EQ(form.statusText(), kNotHttp) << form.WebW1->activeAction()->text().toStdString();
  }
  // The mouse: moving over an item and off it again.
  QTest::mouseMove(form.WebW1, form.WebW1->actionGeometry(form.B1).center());
  QTest::qWait(20);
  EXPECT_EQ(form.statusText(), kNotHttp);
  QTest::mouseMove(form.WebW1, form.WebW1->actionGeometry(form.K1).center());
  QTest::qWait(20);
  EXPECT_EQ(form.statusText(), kNotHttp);
  QTest::keyClick(form.WebW1, Qt::Key_Escape);
  QTest::keyClick(focused(), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.WebW1->isVisible(); }));
  EXPECT_EQ(form.statusText(), kNotHttp);

  // A menu opened by a click on its title and hovered item by item.
  QMenuBar* bar = form.menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(form.File1->menuAction()).center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.File1->isVisible(); }));
  for (QAction* a : {form.E1, form.D1, form.C2, form.Exit1}) {
    QTest::mouseMove(form.File1, form.File1->actionGeometry(a).center());
    QTest::qWait(20);
    EXPECT_EQ(form.statusText(), kNotHttp) << a->text().toStdString();
  }
  form.File1->close();
  EXPECT_EQ(form.statusText(), kNotHttp);
  EXPECT_TRUE(boxes.entries.empty());
}

TEST_F(WindowKeys, SlotSavedThroughTheMenuStoresItsLabelsOneLineHigh) {
  activate(&form);
  typeUrlPair(QStringLiteral("http://host.test/dir/big.jpg"), QStringLiteral("http://host.test/dir/small.jpg"));
  // 簡易測定(&S) → URL保存(&U) → 保存2(&T) → 現在のURLの保存(&G)
  press(Qt::Key_S, Qt::AltModifier);
  for (Qt::Key key : {Qt::Key_U, Qt::Key_T, Qt::Key_G}) {
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), key);
  }
  ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
  ASSERT_EQ(form.N2T1->title(), QStringLiteral("host.test(&T)"));
  ASSERT_TRUE(form.close());

  std::vector<qv::ComponentState> states = qv::mainWindowFirstState();
  ASSERT_TRUE(qv::loadComponentsFile(dir.file(QStringLiteral("qvstat.dat")), states));
  // Label63, Label64 and Label72: wide as their new texts, one 12-pixel line high.
  for (std::size_t i : {8u, 9u, 13u}) {
    SCOPED_TRACE(states[i].name.toStdString());
    EXPECT_EQ(states[i].height, 12);
    EXPECT_GT(states[i].width, 0);
  }
  EXPECT_EQ(states[13].caption, QStringLiteral("host.test(&T)"));
  EXPECT_EQ(states[9].caption, QStringLiteral("http://host.test/dir/small.jpg"));
  EXPECT_GT(states[9].width, states[13].width);
}

// ---- closing while a run is under way ----

// A server that sends the head and a little of the body, then nothing more.
ScriptedServer::Reply stallingReply() {
  ScriptedServer::Reply r = ScriptedServer::ok(QByteArray(100000, 'x'));
  r.cutAfter = r.head.size() + 1000;
  r.end = ScriptedServer::End::Stall;
  return r;
}

class CloseDuringRun : public WindowKeys {
 protected:
  void SetUp() override {
    activate(&form);
    typeUrlPair(server.url(QStringLiteral("/large.jpg")), server.url(QStringLiteral("/small.jpg")));
  }

  ScriptedServer server;
  QSignalSpy closed{&form, &TForm1::closed};
};

TEST_F(CloseDuringRun, CtrlQWhileADownloadWaitsAbandonsItQuietlyAndSaves) {
  server.setReply(stallingReply());
  server.onStall = [&] { QTimer::singleShot(0, &form, [] { press(Qt::Key_Q, Qt::ControlModifier); }); };
  // Should the download go on after the close, this ends it, and its error box fails the test.
  QTimer::singleShot(5000, &form, [&] { form.D1->trigger(); });

  press(Qt::Key_Return);  // returns once the download has ended

  EXPECT_TRUE(boxes.entries.empty()) << boxes.entries.front().text.toStdString();
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_FALSE(form.Timer2->isActive());
  QFile state(dir.file(QStringLiteral("qvstat.dat")));
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  EXPECT_TRUE(state.readAll().contains("/small.jpg"));
  QTest::qWait(50);
  EXPECT_TRUE(boxes.entries.empty());
}

TEST_F(CloseDuringRun, CloseBoxWithATimerArmedStartsNoFurtherDownload) {
  // The first download takes long enough for the tick counter to see it.
  ScriptedServer::Reply slowStart = ScriptedServer::ok(QByteArray(100000, 'x'));
  slowStart.delayMs = 30;
  server.setReply(slowStart);
  form.Timer1->setInterval(10);
  form.Timer2->setInterval(10);

  press(Qt::Key_Return);
  ASSERT_TRUE(form.Timer2->isActive()) << (boxes.entries.empty() ? "" : boxes.entries[0].text.toStdString());
  // The close box: the window system asks the window to close.
  QWindow* handle = form.windowHandle();
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(handle->close());

  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_FALSE(form.Timer2->isActive());
  QTest::qWait(100);
  EXPECT_EQ(server.requestCount(), 1);
  EXPECT_TRUE(boxes.entries.empty());
  EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("qvstat.dat"))));
}

// The program itself on an X display, driven by synthetic keyboard input (xdotool): from a fresh
// start, URL 1, Tab, URL 2, Ctrl+E, and Ctrl+Q while the first download waits on a server that
// has stopped sending. The program must end by itself, with 0, having saved its state.
TEST(Program, ClosedDuringADownloadEndsWithZeroAndSaves) {
  const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
  if (qgetenv("QT_QPA_PLATFORM") != "xcb" || qEnvironmentVariableIsEmpty("DISPLAY") || xdotool.isEmpty())
    GTEST_SKIP() << "runs on an X display, with xdotool";
  auto run = [&](const QStringList& args) {
    QProcess p;
    p.start(xdotool, args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
  };

  qvtest::WorkDir dir;
  ScriptedServer server(stallingReply());
  bool stalled = false;
  server.onStall = [&] { stalled = true; };

  QProcess app;
  app.setWorkingDirectory(dir.path());
  app.start(QStringLiteral(QV_BINARY_DIR "/app/quorvel"), {});
  ASSERT_TRUE(app.waitForStarted());
  const QString window =
      run({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
           QString::number(app.processId()), QStringLiteral("--name"), QStringLiteral("Quorvel")})
          .section(u'\n', 0, 0);
  ASSERT_FALSE(window.isEmpty());
  run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
  // Keys go wherever the X focus is: only ever to the program's own window.
  ASSERT_EQ(run({QStringLiteral("getwindowfocus")}), window);

  run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), server.url(QStringLiteral("/a.jpg"))});
  run({QStringLiteral("key"), QStringLiteral("Tab")});
  run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), server.url(QStringLiteral("/b.jpg"))});
  run({QStringLiteral("key"), QStringLiteral("ctrl+e")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return stalled; }, 10000));
  run({QStringLiteral("key"), QStringLiteral("ctrl+q")});

  const bool ended = QTest::qWaitFor([&] { return app.state() == QProcess::NotRunning; }, 10000);
  if (!ended) app.kill();
  ASSERT_TRUE(ended);
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);
  EXPECT_EQ(server.requestCount(), 1);
  QFile state(dir.file(QStringLiteral("qvstat.dat")));
  ASSERT_TRUE(state.open(QIODevice::ReadOnly));
  const QByteArray bytes = state.readAll();
  EXPECT_TRUE(bytes.contains("/a.jpg") && bytes.contains("/b.jpg"));
}

}  // namespace
