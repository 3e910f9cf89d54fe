#pragma once
// What `quorvel-cli serve` measures: the targets of a JSON file or of --target, checked before
// anything starts. A file like
//
//   {
//     "log": "/var/lib/quorvel/resultlog.txt",
//     "targets": [
//       {"name": "home", "url": "https://mirror.example/install.iso", "every": "1h",
//        "max_bytes": 100000000, "upload": "http://speed.example/up"},
//       {"name": "office", "url1": "http://speed.example/big.jpg", "url2": "http://speed.example/small.jpg",
//        "every": "30m", "rounds": 5, "pause": "2s", "timeout": "10m"}
//     ]
//   }
//
// needs name, every and either "url" (one file, measured as `measure URL` does) or "url1" and
// "url2" for each target; the rest have the defaults of TargetConfig. "upload", when given, is
// measured after the downloads of each run, within the same max_bytes.
#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include "linerun/credentials.h"
#include "measure/runstate.h"

namespace qv::cli {

struct TargetConfig {
  QString name;
  QString url1;
  QString url2;    // empty: one URL, url1
  QString upload;  // empty: no upload
  qint64 everyMs = 0;
  int rounds = kWindowRounds;
  qint64 pauseMs = kPauseMs;
  // The bytes a run may move (probe, downloads and upload); 0: defaultMaxBytes() of the interval.
  qint64 maxBytes = 0;
  // A run that has not ended by then is cut short and counted as "timeout": a stalling server
  // must not hold up the other targets for ever.
  qint64 timeoutMs = 10 * 60 * 1000;
};

struct ServeConfig {
  std::vector<TargetConfig> targets;
  QString log;  // the window's result log for every run that the window would log; empty: none
  // The servers' logins ("netrc": a file only the service may read); none: the URLs' own.
  std::shared_ptr<const Netrc> logins;
};

struct ConfigResult {
  std::optional<ServeConfig> config;
  // "FILE:LINE:COLUMN: reason" for the syntax, "FILE:LINE: targets[i].key: reason" for a value
  // (the line of the key, or of its target when it is missing).
  QString error;
};

// "10s", "30m", "1h", "250ms", and sums of them as "1h30m". nullopt for anything else, and for
// nothing ("0s") unless allowed.
std::optional<qint64> parseDuration(const QString& text, bool zeroAllowed = false);

// A pause as --pause takes it: a duration ("250ms", "2s") or a bare number of milliseconds; up to
// an hour.
std::optional<qint64> parsePause(const QString& text);

ConfigResult parseServeConfig(const QByteArray& json, const QString& fileName);
ConfigResult readServeConfig(const QString& fileName);

// "NAME=URL", "NAME=URL1,URL2" of --target, either with ",upload=UPURL" for an upload. The error names what
// is wrong; the caller prefixes the option.
std::optional<TargetConfig> parseTargetOption(const QString& text, QString* error);

// A target's fields whatever their source: every and timeout positive, rounds and pause in range.
QString checkTarget(const TargetConfig& t);

}  // namespace qv::cli
