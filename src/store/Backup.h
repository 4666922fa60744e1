#pragma once

// Backup and restore of the measurement database, a file of the embedded engine or a
// database on a server alike, in the engine's own backup format (gbak).
//
// The engine's backup tool does the work: it reads the database in one snapshot transaction,
// so a backup taken while other programs write holds the database as it was at one moment.
// Backups stream through the tool's standard output and input, so the backup file is always
// on this computer, also for a database on a server (the server's service manager reads and
// writes the database there). A backup file is written beside its name and renamed when
// whole; a restore never leaves a database half-replaced:
//   - the backup is first restored into a scratch database on this computer, which checks
//     every record, index and constraint in it, and shows that it holds this program's tables;
//   - a database that holds objects or results is replaced only when asked to;
//   - a database file is then replaced by renaming the checked copy over it, once the engine
//     has shut it down for everyone (refused while another program has it open);
//   - a database on a server is replaced by the server's restore, after a backup of it as it
//     was has been kept on this computer; the members of its lab role keep the role.
//
// The tool runs as a separate process (found on PATH or in the engine's folders); it takes
// the server login from the environment it is given, never from its command line.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QIODevice;

namespace arvex::store {

// A database as the engine's tools name it, and who opens it.
struct DatabaseTarget {
    QString host; // empty: a file opened by the embedded engine
    int port = 0; // 0: the server's usual port
    QString path; // the file, or the path or alias on the server
    QString user; // login for a server; the embedded engine ignores it
    QString password;
    bool onServer() const { return !host.isEmpty(); }
    // "HOST[/PORT]:PATH" or the file's path.
    QString text() const;
};

class BackupError : public std::runtime_error {
public:
    explicit BackupError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// What a database or a backup holds.
struct DatabaseContent {
    qint64 meters = 0;  // device rows
    qint64 objects = 0;
    qint64 results = 0;
    bool holdsData() const { return objects > 0 || results > 0; }
    // "3 objects and 1,234 results"
    QString text() const;
};

// A restore refused because the database holds measurements and replacing was not asked for.
class RestoreRefused : public BackupError {
public:
    RestoreRefused(const QString &text, const DatabaseContent &content) : BackupError(text), content_(content) {}
    DatabaseContent content() const { return content_; }

private:
    DatabaseContent content_;
};

class DatabaseBackup {
public:
    // Asked while the tool works (a few times a second); false stops it: a backup then writes
    // no file and a restore changes nothing.
    using KeepGoing = std::function<bool()>;

    DatabaseBackup();
    void setKeepGoing(KeepGoing keepGoing) { keepGoing_ = std::move(keepGoing); }
    // The engine's backup tool, and whether it was found.
    QString tool() const { return gbak_; }

    // Writes a backup of the database into file. Throws BackupError.
    void backup(const DatabaseTarget &database, const QString &file);

    // Restores the backup into a scratch database on this computer and gives what it holds.
    // Throws BackupError when it is no whole backup of this program's database.
    DatabaseContent check(const QString &file);

    struct RestoreResult {
        DatabaseContent restored; // what the database holds now
        DatabaseContent replaced; // what it held before (nothing for a new database)
        QString keptCopy; // a server database's backup as it was, when it held data
    };
    // Replaces the database with the backup (or makes it when it does not exist). A database
    // holding objects or results is replaced only with replace set. Throws BackupError with
    // the database unchanged, except where the message says otherwise.
    RestoreResult restore(const QString &file, const DatabaseTarget &database, bool replace);

    // What a database holds; throws BackupError when it cannot be read as this program's.
    static DatabaseContent contentOf(const DatabaseTarget &database);

private:
    // Runs the tool with arguments; its standard output goes to `out` when given, its
    // standard input comes from `in` when given. Gives its standard error on failure.
    void runTool(const QStringList &arguments, const DatabaseTarget &database, QIODevice *in, QIODevice *out,
                 const QString &what);
    QStringList serviceArguments(const DatabaseTarget &database) const;
    void replaceFile(const QString &scratch, const DatabaseTarget &database);
    RestoreResult restoreOnServer(const QString &file, const DatabaseTarget &database, const DatabaseContent &before,
                                  bool existed);

    QString gbak_;
    QString gfix_;
    KeepGoing keepGoing_;
};

} // namespace arvex::store
