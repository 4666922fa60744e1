#pragma once

#include "store/Connection.h"

#include <QString>
#include <functional>
#include <vector>

namespace arvex::store {

// The database records the version of its schema in ARVEXSCHEMA, one row per version
// reached (a database made before versions were recorded has no such table: version 0).
// db/schema.sql makes a database of the newest version; every database opened by the
// program is first brought up to that version by the steps below, so that a fresh database
// and an upgraded old one hold the same schema.
//
// To change the schema: change db/schema.sql (new columns go last in their table, as ALTER
// TABLE puts them), record the new version at its end, and append a step here that makes
// the same change on a database of the version before. The schema test compares the
// metadata of both.

// What a step uses to change the schema. Every call runs and commits in a transaction of
// its own: the engine makes a table, column or procedure usable only once the statement
// that made it has committed. Every call also skips what is already done, so a step cut
// short anywhere (a crash, a full disk, a second program upgrading at the same moment) runs
// again from its start at the next open and ends the same.
class SchemaChange {
public:
    explicit SchemaChange(Connection &connection) : c_(connection) {}
    Connection &connection() { return c_; }

    bool hasTable(const QString &table);
    bool hasColumn(const QString &table, const QString &column);
    bool hasIndex(const QString &index);
    bool hasConstraint(const QString &constraint);

    // Runs the statement unless `done` already holds; when it fails but `done` holds
    // afterwards (another program did the same at the same moment), that is success.
    void ensure(const std::function<bool()> &done, const QString &ddl);
    void createTable(const QString &table, const QString &ddl);
    void addColumn(const QString &table, const QString &column, const QString &type);
    void addIndex(const QString &index, const QString &ddl);
    void addConstraint(const QString &constraint, const QString &ddl);
    // A statement that may run twice with the same end: CREATE OR ALTER PROCEDURE, or a
    // change of rows that finds nothing left to do the second time.
    void run(const QString &sql);

private:
    bool exists(const QString &sql, const QVariantList &params);
    Connection &c_;
};

struct SchemaStep {
    int version;             // the database's version once the step is done
    QString purpose;         // what it brings, named when it fails
    std::function<void(SchemaChange &)> apply;
};

// The program's steps, from version 0 on, in order.
const std::vector<SchemaStep> &schemaSteps();
// The newest version: the last step's.
int programSchemaVersion();

// The version the database records; 0 when it records none.
int schemaVersion(Connection &connection);

// Runs, in order, every step above the database's version and records each one's version
// once it is done. Programs opening the same old database at once take turns (a lock file
// "<database>.upgrading" beside it), the later ones going on from where the first got. Throws DatabaseError when a step fails (naming it; the database keeps
// the version of the last step done and stays usable by this program's next start), and
// when the database records a version newer than the steps know: a newer program made it,
// and this one could store into it what that one would refuse.
void upgradeSchema(Connection &connection, const std::vector<SchemaStep> &steps = schemaSteps());

} // namespace arvex::store
