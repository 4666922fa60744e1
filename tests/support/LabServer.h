#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private Firebird server run by scripts/lab-server.sh: the one the server tests share
// (started by CTest around them, its folder in ARVEX_LAB_SERVER_DIR), or one of a test's own.
class LabServer {
public:
    // The shared server. When there is none, unavailable() says why (the test then skips).
    static LabServer shared();
    // Starts a server of the test's own in a temporary folder on a free port; stopped and
    // removed by the destructor. Null, with the reason, when it cannot be started.
    static std::unique_ptr<LabServer> startOwn(QString *error);
    ~LabServer();
    LabServer(LabServer &&) = default;

    QString unavailable() const { return unavailable_; }
    QString folder() const { return dir_; }
    int port() const { return port_; }
    // "127.0.0.1/PORT:PATH" of a database file in the server's folder.
    QString address(const QString &path) const;
    // The lab user's and the administrator's credentials files (mode 0600).
    QString labCredentials() const { return dir_ + QStringLiteral("/credentials"); }
    QString adminCredentials() const { return dir_ + QStringLiteral("/admin-credentials"); }
    // The password in a credentials file.
    static QString password(const QString &credentialsFile);

    // A new lab database on the server, made from the build's empty database, whose role the
    // lab user holds. Gives its address.
    QString newDatabase();
    // isql on a server database, as the administrator or as the lab user with the lab role:
    // what it printed. Throws std::runtime_error when a statement fails.
    QString isql(const QString &address, const QString &sql, bool asAdministrator = true) const;
    long long isqlNumber(const QString &address, const QString &sql, bool asAdministrator = true) const;

    // Stops and starts the server again (own servers; the port stays).
    void stop();
    bool start(QString *error = nullptr);

private:
    LabServer() = default;
    std::unique_ptr<QTemporaryDir> own_;
    QString dir_;
    int port_ = 0;
    QString unavailable_;
};

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
int freeLocalPort();
