/*
 * Runs a handler and shows a PlatformError's window message, or any other std::exception's what()
 * text, so that neither propagates out.
 */
#include "platform/guard.h"

#include "platform/errors.h"
#include "platform/messages.h"

namespace qv {

void runGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const PlatformError& e) {
    showError(e.message());
  } catch (const std::exception& e) {
    showError(QString::fromUtf8(e.what()));
  }
}

}  // namespace qv
