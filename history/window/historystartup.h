#pragma once
// Start-up of quorvel-history: arguments, fonts, the window, the message loop.

namespace qv {

// quorvel-history [FILE]: FILE defaults to the log the main window appends to when started from
// the working directory (findResultLog()). Returns the process exit code.
int runHistoryApplication();

// --help, --help-all and --version under a QCoreApplication, before the QApplication that needs a
// display: prints and exits when one is given, returns otherwise.
void answerHistoryInfoOptions();

}  // namespace qv
