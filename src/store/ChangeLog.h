#pragma once

// The records a lab keeps in the database (db/schema.sql: ARVEXLOG, ARVEXDELETED): the log
// of downloads, renames, deletions, restores and upgrades, which the database writes itself
// whatever program changes the data, and the results deleted, which no download brings back
// until they are restored.

#include "store/Connection.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

namespace arvex::store {

// Who works on a connection, and where: what the log's entries name. The operating-system
// user and the computer are this program's to tell; the database knows only its own user.
struct ConnectionIdentity {
    QString user;     // the operating-system user
    QString computer; // this computer's host name
    QString program;  // the program's name and version
};
// The identity of this process.
ConnectionIdentity thisProgramIdentity();
QString operatingSystemUser();

// Hands the identity to the database for the connection's life (the context variables
// ARVEX_USER, ARVEX_COMPUTER and ARVEX_PROGRAM of the session), so that the entries the
// connection causes name them. Connection::open does it for every connection.
void identifyConnection(Connection &connection, const ConnectionIdentity &who = thisProgramIdentity());

// The kinds of entries, as the log stores them.
namespace LogAction {
inline constexpr const char *Download = "DOWNLOAD";
inline constexpr const char *Rename = "RENAME";             // the user's own name of an object
inline constexpr const char *MeterRename = "METER_RENAME";  // the meter's name of an object
inline constexpr const char *DeleteResult = "DELETE_RESULT";
inline constexpr const char *DeleteObject = "DELETE_OBJECT";
inline constexpr const char *RestoreResult = "RESTORE_RESULT";
inline constexpr const char *Upgrade = "UPGRADE";
} // namespace LogAction

// One entry of the log; values the entry does not carry are null.
struct LogEntry {
    qint64 id = 0;
    QDateTime logged; // when (the database's clock)
    QString action;   // a LogAction
    QString user;     // the operating-system user, or the database user of a program that gave none
    QString computer;
    QString databaseUser;
    QString client;   // the program that made the change
    // The meter and the object, as they were at the time.
    QVariant deviceKey;
    QString serial;
    QString firmware;
    QVariant objectKey;
    QVariant objectNumber; // the object's number in the meter
    QString meterName;     // NAZWA_DEV
    QString ownName;       // NAZWA_LONG
    QString description;   // OPIS
    // A deleted or restored result.
    QVariant resultKey;
    QDateTime measured;
    QVariant ph;
    QVariant temperature; // °C
    // A rename's old and new name, an upgrade's old and new schema version.
    QString oldText;
    QString newText;
    // A download's counts.
    QVariant objects;
    QVariant results;
    QVariant newResults;
    QVariant leftOut;
    bool completed = false;
};

// Which entries to read: all when nothing is set.
struct LogFilter {
    QDateTime since;                    // logged at or after
    std::optional<int> deviceKey;       // the meter's device row
    QString serial;                     // the meter's serial number
    std::optional<int> objectNumber;    // the object's number in the meter
};

// The entries that pass the filter, oldest first, handed over one by one as they are read.
void forEachLogEntry(Connection &connection, const LogFilter &filter, const std::function<void(const LogEntry &)> &each);
std::vector<LogEntry> readLog(Connection &connection, const LogFilter &filter);

// How many deleted results of the object the database remembers (and a restore would bring back).
int deletedResultCount(Connection &connection, int objectKey);
// Brings back the object's deleted results as they were deleted, each logged as restored;
// gives how many came back. A result whose measurement time the object holds again stays
// deleted. Commits on its own.
int restoreDeletedResults(Connection &connection, int objectKey);

// What a report says of a meter: its serial number and firmware, and its last completed
// download (when, by whom, on which computer).
struct MeterRecord {
    QString serial;
    QString firmware;
    QDateTime lastDownload;
    QString lastDownloadUser;
    QString lastDownloadComputer;
};
MeterRecord meterRecord(Connection &connection, int deviceKey);

} // namespace arvex::store
