#pragma once
// Start-up of quorvel-history: arguments, fonts, the window, the message loop.

namespace qv {

// quorvel-history [FILE]: FILE defaults to resultlog.txt in the working directory, the file the
// main window appends to. Returns the process exit code.
int runHistoryApplication();

}  // namespace qv
