#pragma once
// What the commands of quorvel-cli share: their standard output and error, the usage error, the
// help text, the --format option and the parsing of a command's options.
#include <QByteArray>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>

#include "linerun/report.h"

namespace qv::cli {

// A failed write is reported once, at the end (closeOutput() in main).
bool writeOut(const QByteArray& bytes);
void writeErr(const QString& text);
// "quorvel-cli: TEXT" and how to get help on `command` ("measure ", or empty for the program).
int usageError(const QString& text, const QString& command);
// The usage line names the program as it is installed, not by the path it was started with.
QByteArray helpText(const QCommandLineParser& p, const QStringList& args, const QString& usage);
QCommandLineOption formatOption();
// CSV as the output wants it: without the header row when appending to data.
QByteArray csvForOutput(QByteArray csv);
// Standard output and standard error are one terminal.
bool outputsShareTerminal();
// Parses a command's arguments and handles --help and --format. Returns the exit status when
// the command ends here (help shown, or a usage error).
std::optional<int> parseCommand(QCommandLineParser& p, const QStringList& args, const QString& name,
                                const QCommandLineOption& help, const QCommandLineOption& format, Format& fmt);
// Integer option within [min, max], or nullopt.
std::optional<int> intOption(const QCommandLineParser& p, const QCommandLineOption& o, int min, int max);
// Seconds (decimals allowed) within [min, 86400] as milliseconds, or nullopt.
std::optional<int> secondsOption(const QCommandLineParser& p, const QCommandLineOption& o, double min);

}  // namespace qv::cli
