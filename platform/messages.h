#pragma once
// Every message box of the program goes through here, so tests can swap in a recorder that
// never blocks and lets the code go on as if OK had been pressed.
#include <QString>

#include <functional>
#include <vector>

namespace qv {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // The plain box: no icon, one OK button.
  virtual void message(const QString& text) = 0;
  // The application's standard error box: stop icon, text as given (the "." is already added).
  virtual void error(const QString& text) = 0;
};

void showMessage(const QString& text);
// Adds the full stop the platform's error display puts after an error text.
void showError(const QString& errorText);

// Replaces the sink; returns the previous one. nullptr restores the real boxes.
MessageSink* setMessageSink(MessageSink* sink);

class MessageRecorder : public MessageSink {
 public:
  enum class Kind { Message, Error };
  struct Entry {
    Kind kind;
    QString text;
    bool operator==(const Entry&) const = default;
  };

  MessageRecorder();
  ~MessageRecorder() override;
  void message(const QString& text) override;
  void error(const QString& text) override;

  std::vector<Entry> entries;
  // Runs while the "box" is up, like code nested in a modal box's event loop.
  std::function<void(const Entry&)> onShow;

 private:
  MessageSink* previous_;
};

}  // namespace qv
