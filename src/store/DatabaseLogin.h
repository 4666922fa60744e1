#pragma once

// Who the program is on a database server: a user name and password from Firebird's own
// environment variables ISC_USER and ISC_PASSWORD, or from a credentials file that only its
// owner may read. Passwords are never taken from a command line (every user of the computer
// sees those) and never written anywhere by the program.
//
// A credentials file holds lines KEY=VALUE, with the keys ISC_USER and ISC_PASSWORD; blank
// lines and lines beginning with '#' are skipped, and a value may stand in quotes (so that the
// server's own /etc/firebird/3.0/SYSDBA.password serves as one). It must be a regular file that belongs to
// the user running the program and that no other user may read or write (mode 0600 or
// stricter), as ssh asks of its keys.

#include <QString>
#include <optional>
#include <stdexcept>

namespace arvex::store {

// The SQL role that the lab database's schema gives the program's rights to: a user of a
// server database who does not own it works through it.
constexpr const char *LabRole = "ARVEX_LAB";

struct DatabaseLogin {
    QString user;
    QString password;
    // Where they came from, for messages: "ISC_USER and ISC_PASSWORD", "the credentials file
    // \"/home/lab/.config/arvex-ph/credentials\"". Never the password.
    QString source;
};

// A credentials file or the environment that cannot be used, with a message that names it
// and says why (never showing a password).
class LoginError : public std::runtime_error {
public:
    explicit LoginError(const QString &text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// ISC_USER and ISC_PASSWORD when ISC_USER is set; throws LoginError when ISC_PASSWORD is not.
std::optional<DatabaseLogin> loginFromEnvironment();
// Reads a credentials file; throws LoginError when it is missing, unsafe or malformed.
DatabaseLogin readCredentialsFile(const QString &file);
// True when the file may hold credentials safely: a regular file of this user that no other
// user may read or write. Gives the reason when it may not.
bool credentialsFileSafe(const QString &file, QString *why);

} // namespace arvex::store
