#pragma once

// A lab database on a Firebird server, "HOST[/PORT]:PATH": who the program logs in as, and
// opening it with the lab role.
//
// The login, first that applies:
//   1. the credentials file named with --credentials FILE;
//   2. Firebird's own ISC_USER and ISC_PASSWORD;
//   3. the credentials file of the setting Credentials of the section [Program];
//   4. this user's ~/.config/arvex-ph/credentials ($XDG_CONFIG_HOME/arvex-ph/credentials).
// The program logs in with the role ARVEX_LAB, which the schema gives what the program needs;
// a user who holds neither the role nor the database itself is told so at once, not at the
// first refused write.

#include "app/Program.h"
#include "store/Backup.h"
#include "store/DatabaseLogin.h"

namespace arvex::store {
class MainStore;
}

namespace arvex::app {

using store::LabRole;

// This user's usual credentials file: $XDG_CONFIG_HOME/arvex-ph/credentials.
QString defaultCredentialsFile();

// The login for a server database (see above); throws SessionError, naming the server, when
// none is given or the one given cannot be used.
store::DatabaseLogin chooseLogin(const QString &credentialsOption, const ProgramSettings &settings,
                                 const DatabaseLocation &location);

// Opens the server database into the store with the login and the lab role, and checks that
// the user may work on it. Throws SessionError with a message that names the server and the
// user (never the password) and says what to do.
void openOnServer(store::MainStore &store, const DatabaseLocation &location, const store::DatabaseLogin &login);

// A database of the session as the engine's tools name it, with the session's login when it
// is on a server. Throws SessionError when that login cannot be had.
store::DatabaseTarget databaseTarget(const ProgramSession &session, const DatabaseLocation &location);

} // namespace arvex::app
