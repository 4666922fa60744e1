#pragma once

// "arvex-ph-cli backup FILE" and "arvex-ph-cli restore FILE [--replace]": the program's
// database (or the one named with --database, a file or a server's) written to a backup in
// the engine's format, and restored from one (store/Backup.h).

#include <QString>
#include <QStringList>

class QTextStream;

namespace arvex::app {

// Exit codes beside those of the download (HeadlessDownload.h): 0 done, 1 wrong usage or a
// backup file that cannot be used, 3 a database error, 5 a restore refused because the
// database holds measurements and --replace was not given.
enum HeadlessBackupExit { BackupDone = 0, BackupUsage = 1, BackupDatabaseError = 3, BackupRefused = 5 };

// True when the command line asks for "backup" or "restore".
bool isHeadlessBackupCommand(const QStringList &arguments);
// Runs "arvex-ph-cli backup|restore ..." (program name first) with the program folder given.
int runHeadlessBackup(const QStringList &arguments, const QString &programFolder, QTextStream &out, QTextStream &err);

QString headlessBackupHelp();

} // namespace arvex::app
