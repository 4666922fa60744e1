#pragma once

// "arvex-ph-cli log": the database's change log (store/ChangeLog.h) printed as text in the
// interface language, or as CSV for other programs.

#include <QString>
#include <QStringList>

class QTextStream;

namespace arvex::app {

enum HeadlessLogExit { LogPrinted = 0, LogUsage = 1, LogDatabaseError = 3 };

// True when the command line asks for the log.
bool isHeadlessLogCommand(const QStringList &commandLine);
bool isHeadlessLogCommand(int argc, char *argv[]);
// Runs the command of the program's arguments (without a window).
int headlessLogMain(int argc, char *argv[]);
// Runs "arvex-ph-cli <arguments>" (program name first) with the program folder given.
int runHeadlessLog(const QStringList &commandLine, const QString &programFolder, QTextStream &out, QTextStream &err);

QString headlessLogHelp();

} // namespace arvex::app
