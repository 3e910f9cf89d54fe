#include "linerun/output.h"

#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace qv::cli {
namespace {

bool g_sigpipeDefault = true;
// The first error of each stream (0: none yet).
int g_outError = 0;
int g_errError = 0;

int& errorOf(std::FILE* stream) { return stream == stderr ? g_errError : g_outError; }

[[noreturn]] void dieOfSigpipe() {
  ::signal(SIGPIPE, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(SIGPIPE);
  std::_Exit(128 + SIGPIPE);
}

void failed(std::FILE* stream, int error) {
  // What a write to a pipe without a reader would have done had Qt not ignored the signal.
  if (error == EPIPE && g_sigpipeDefault) dieOfSigpipe();
  int& first = errorOf(stream);
  if (first == 0) first = error != 0 ? error : EIO;
}

void writeErrorMessage(int error) {
  if (g_errError != 0) return;
  const QByteArray text = QByteArray("quorvel-cli: write error: ") + std::strerror(error) + '\n';
  writeStream(stderr, text);
}

}  // namespace

void prepareStandardStreams() {
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0) g_sigpipeDefault = current.sa_handler == SIG_DFL;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int taken = ::open("/dev/null", O_RDONLY);
    if (taken >= 0 && taken != fd) ::close(taken);
  }
}

bool writeStream(std::FILE* stream, QByteArrayView bytes) {
  if (errorOf(stream) != 0) return false;
  errno = 0;
  const std::size_t size = static_cast<std::size_t>(bytes.size());
  if ((size > 0 && std::fwrite(bytes.data(), 1, size, stream) != size) || std::fflush(stream) != 0) {
    failed(stream, errno);
    clearerr(stream);
    return false;
  }
  return true;
}

int closeOutput(int status) {
  if (g_outError == 0) {
    errno = 0;
    const bool pending = std::fflush(stdout) != 0;
    if (pending) {
      failed(stdout, errno);
    } else if (std::fclose(stdout) != 0 && errno != EBADF) {
      // Nothing was pending, so a closed stdout (EBADF) lost nothing; any other close error
      // (a delayed write on NFS, say) did lose output.
      failed(stdout, errno);
    }
  }
  if (g_outError != 0) {
    writeErrorMessage(g_outError);
    return 1;
  }
  if (g_errError != 0) return 1;
  return status;
}

}  // namespace qv::cli
