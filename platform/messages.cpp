/*
 * Every message and error goes through a replaceable global sink, whose default shows a modal
 * QMessageBox parented to the active window. showError() passes the text through
 * errorDisplayText() first. A MessageRecorder installs itself when constructed and puts back the
 * previous sink when destroyed, so recorders nest. Each one keeps entries in order and calls
 * onShow with the new entry.
 */
#include "platform/messages.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/errors.h"

namespace qv {
namespace {

class BoxSink : public MessageSink {
 public:
  void message(const QString& text) override { show(QMessageBox::NoIcon, text); }
  void error(const QString& text) override { show(QMessageBox::Critical, text); }

 private:
  static void show(QMessageBox::Icon icon, const QString& text) {
    // No title is set anywhere, so the box carries the executable's base name.
    QMessageBox box(icon, QCoreApplication::applicationName(), text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
  }
};

BoxSink g_boxes;
MessageSink* g_sink = &g_boxes;

}  // namespace

void showMessage(const QString& text) { g_sink->message(text); }

void showError(const QString& errorText) { g_sink->error(errorDisplayText(errorText)); }

MessageSink* setMessageSink(MessageSink* sink) {
  MessageSink* old = g_sink;
  // A null sink falls back to the message boxes, so g_sink is never null.
  g_sink = sink ? sink : &g_boxes;
  return old;
}

MessageRecorder::MessageRecorder() : previous_(setMessageSink(this)) {}
MessageRecorder::~MessageRecorder() { setMessageSink(previous_); }

void MessageRecorder::message(const QString& text) {
  entries.push_back({Kind::Message, text});
  if (onShow) onShow(entries.back());
}

void MessageRecorder::error(const QString& text) {
  entries.push_back({Kind::Error, text});
  if (onShow) onShow(entries.back());
}

}  // namespace qv
