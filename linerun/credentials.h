#pragma once
// Credentials for the servers measured, from places other users cannot read: a netrc file
// (--netrc, --netrc-file, the exporter's "netrc" key) or, for the units, QUORVEL_USER and
// QUORVEL_PASSWORD in the environment. A password in a URL on the command line still works, but
// every local user sees it in ps and /proc/PID/cmdline.
//
// Credentials found are put into the URL in memory, so they go (and are redacted) exactly as a
// URL's own: Basic authentication to that host and port only, never shown.
#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qv::cli {

struct Login {
  QString user;
  QString password;
};

// A netrc file as curl reads it: "machine NAME", "default", "login NAME", "password SECRET",
// separated by any blanks and lines; "account" and "macdef" (to the next blank line) are skipped,
// "#" where a keyword is due comments out the rest of its line, and a token in double quotes may
// hold blanks and \" \\ \n \r \t escapes.
class Netrc {
 public:
  static Netrc parse(const QByteArray& text);
  // nullopt with *error (without the program's prefix) when the file cannot be read or is open to other
  // users (group or others may read or change it): its passwords are not used then.
  static std::optional<Netrc> read(const QString& path, QString* error);

  // The first entry for host (with login `user` when the URL names a user), else "default".
  std::optional<Login> find(const QString& host, const QString& user) const;

 private:
  struct Entry {
    QString machine;
    bool isDefault = false;
    std::optional<QString> login, password;
  };
  std::vector<Entry> entries_;
};

// Where --netrc reads: the service's own credential ($CREDENTIALS_DIRECTORY/netrc, as the units'
// LoadCredential= hands it over) when there is one, else ~/.netrc.
QString defaultNetrcPath();

struct Credentials {
  std::shared_ptr<const Netrc> netrc;  // none: no --netrc
  std::optional<Login> environment;    // QUORVEL_USER / QUORVEL_PASSWORD, when either is set
};

// QUORVEL_USER and QUORVEL_PASSWORD, when either is set and not empty.
std::optional<Login> loginFromEnvironment();

// The URL as it is to be sent: with its own password; else with the netrc's login for its host;
// else with the environment's (the URL's user kept when only a password is given there).
QString withCredentials(const QString& url, const Credentials& credentials);

// The URL carries a password of its own.
bool hasPassword(const QString& url);

// The warning for a password given on the command line, once.
QString passwordOnCommandLineWarning();

}  // namespace qv::cli
