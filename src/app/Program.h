#pragma once

// The program's session, shared by the window and the command: which database, which engine,
// the database opened with its tables, and the stored interface language.
//
// Where the database is, first that applies:
//   1. --database PATH, given to the window or the command;
//   2. the setting Database of the section [Program] of the settings file;
//   3. ARVEXBASE.fb of a portable program folder: one that holds it and that this user may write
//      (a build folder, a copied folder);
//   4. the user's own $XDG_DATA_HOME/arvex-ph/ARVEXBASE.fb (~/.local/share/arvex-ph/), made from
//      the program folder's empty database (ARVEXBASE-empty.fb) the first time it is needed.
//      An installed program folder (/usr/lib/arvex-ph/) holds no ARVEXBASE.fb, so every user,
//      root included, gets their own.
// A database named by the user must exist: it is never made, so that a mistyped name in a
// scheduled download does not start a new, empty database.
//
// The embedded engine keeps its lock files in a folder of this user's own ($FIREBIRD_LOCK when
// set, else ~/.cache/arvex-ph/firebird/), never in one folder shared by the computer's users.
// Two engines that use different lock folders on one database file do not see each other and
// would damage it; so the folder depends on nothing that differs between a desktop session and
// a scheduled job, and the program opens no database file that belongs to another user.

#include "app/Settings.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <stdexcept>

namespace arvex::store {
class MainStore;
}
namespace arvex::lang {
class TLangManEngine;
class TDesignedLexicon;
} // namespace arvex::lang

namespace arvex::app {

// The program's version, as --version prints it ("arvex-ph 1.07").
QString programVersion();

// What the program sets up before its windows exist: the meter's converters (or the
// emulator, --emulate-meter[=FILE]) and the busy cursor of database commands. False, with
// the message, when the arguments cannot be used.
bool prepareProgram(const QStringList &arguments, QString *error);

// The options both programs take wherever they stand among the arguments.
struct CommonOptions {
    QString database; // --database PATH or --database=PATH; empty when not given
    QString credentials; // --credentials FILE: the login for a server database (LabServer.h)
    bool verbose = false; // --verbose: the command names its database before it runs
};
// Takes those options out of the arguments (program name first). False, with the message,
// when one is given without its value.
bool takeCommonOptions(QStringList &arguments, CommonOptions *options, QString *error);
// What --help says of those options, and of --version and --help.
QString commonOptionsHelp();
// Answers --version and --help (or -h) of either program before anything else starts: the
// window program opens no window for them. Nothing when neither is given.
// The help text is followed by the line naming the database that would be used.
std::optional<int> answerVersionOrHelp(int argc, char *argv[], const QString &help);

// A database as the user names it: a file opened in-process by the embedded engine, or a
// database on a Firebird server, "HOST[/PORT]:PATH".
struct DatabaseLocation {
    QString host; // empty for a file
    int port = 0; // 0: the server's usual port
    QString path; // a file's absolute path, or the path (or alias) on the server

    bool onServer() const { return !host.isEmpty(); }
    // As messages show it: the file's path, or HOST[/PORT]:PATH.
    QString text() const;
    // A file path is taken relative to baseFolder (with a leading "~/" for the home folder).
    static std::optional<DatabaseLocation> parse(const QString &text, const QString &baseFolder, QString *error);
};

// Why the database is the one used.
enum class DatabaseOrigin { Option, Setting, ProgramFolder, UserData };

struct DatabaseChoice {
    DatabaseLocation location;
    DatabaseOrigin origin = DatabaseOrigin::UserData;
    // "the user's own database", "given with --database", ...
    QString reason() const;
};

// A failure of the session, with a message for the user that names the file and says why.
class SessionError : public std::runtime_error {
public:
    explicit SessionError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

class ProgramSession {
public:
    static constexpr const char *DatabaseFileName = "ARVEXBASE.fb";
    static constexpr const char *EmptyDatabaseFileName = "ARVEXBASE-empty.fb";

    // The program folder, the user's settings and the --database value (empty when not given).
    ProgramSession(const QString &programFolder, ProgramSettings settings, const QString &databaseOption = {});
    ~ProgramSession();

    // The credentials file given with --credentials (empty: the usual login, LabServer.h).
    void setCredentialsOption(const QString &file) { credentialsOption_ = file; }
    QString credentialsOption() const { return credentialsOption_; }

    // The program folder with a trailing separator.
    QString programFolder() const { return programFolder_; }
    const ProgramSettings &settings() const { return settings_; }

    // Which database, decided from the option, the settings and the program folder alone:
    // no file is made or opened. Throws SessionError when the name given cannot be used.
    DatabaseChoice chooseDatabase() const;
    // One line naming the database and why it is that one; the reason when none can be chosen.
    QString describeDatabase() const;

    // Chooses the engine and the database (making the user's own on first use), checks that
    // this user may use it, opens it into the store with its tables, positioned on the pH
    // meter's device row. Throws SessionError naming the database and why it cannot be used.
    void open(store::MainStore &store);
    // The database that open() chose.
    const DatabaseChoice &database() const { return choice_; }

    // The interface language stored with the database (its position in the language list);
    // loads the program folder's languages into the engine when it has none, and switches
    // it to that language.
    int applyStoredLanguage(store::MainStore &store, lang::TLangManEngine &engine) const;
    // The numbered program messages in the engine's language.
    static std::unique_ptr<lang::TDesignedLexicon> makeLexicon(lang::TLangManEngine &engine);

private:
    QString programFolder_;
    ProgramSettings settings_;
    QString databaseOption_;
    QString credentialsOption_;
    DatabaseChoice choice_;
};

// The embedded engine's configuration file of a program folder: "<folder>/firebird/firebird.conf".
QString engineConfiguration(const QString &programFolder);
// The folder where the engine keeps its lock files: $FIREBIRD_LOCK, else this user's
// "~/.cache/arvex-ph/firebird/".
QString engineLockFolder();
// Chooses the embedded engine of the program folder for the database client, with this
// user's lock folder (made when missing); must run before the client first opens a database.
// Gives a message for the user when the engine cannot be used (its configuration missing,
// its lock folder not usable), else nothing.
QString chooseEngine(const QString &programFolder);
// A database error's text, with a word on the lock folder when the engine names it.
QString explainEngineError(const QString &text);

} // namespace arvex::app
