#pragma once
// Standard output and standard error of quorvel-cli, every write checked as coreutils do it:
// a failed write or close of stdout ends the program with "quorvel-cli: write error: <reason>"
// on stderr and exit status 1. A reader that went away (EPIPE) ends it with SIGPIPE, as the
// shell expects (141), unless the caller started us with SIGPIPE ignored.
#include <QByteArrayView>

#include <cstdio>

namespace qv::cli {

// Call first in main(), before any file or socket is opened. Notes how the caller left SIGPIPE
// (Qt ignores it for good on its first socket write), and puts a read-only /dev/null on a closed
// stdout or stderr: the descriptor stays taken, so no log file or socket opened later becomes
// "stdout", and every write there fails as on the closed one.
void prepareStandardStreams();

// Writes and flushes; false once the stream has failed (later writes to it are dropped).
bool writeStream(std::FILE* stream, QByteArrayView bytes);

// The end of a command: flushes and closes stdout, and returns 1 with the message on stderr when
// a write to stdout or stderr failed at any point; otherwise status as given.
int closeOutput(int status);

}  // namespace qv::cli
