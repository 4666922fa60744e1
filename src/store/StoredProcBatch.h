#pragma once

#include "store/Connection.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <map>
#include <memory>

namespace arvex::store {

// Calls one stored procedure for many rows in a single statement: an EXECUTE BLOCK of one
// call per row, its values bound as parameters. On a server each statement is a round trip
// over the network, so a batch of rows costs one trip where calling the procedure per row
// costs one each; the engine runs the same procedure, with the same triggers, for every row.
//
// The arguments of each call: the values shared by every row of a batch, then the row's own
// values, then fixed SQL text (constants). The procedure's counters kept in the transaction's
// context variables (`counters`) are put back as they were when a batch fails, since the
// engine undoes a failed statement's rows but not its context variables: a batch stores every
// row or none, and counts so.
//
// A block's text and its parameters' message are each limited to 64 KB by the engine, so a
// batch holds at most rowsPerBatch() rows. A statement prepared for a number of rows is kept
// for the transaction it was prepared in (the driver binds it to that transaction).
class StoredProcBatch {
public:
    StoredProcBatch(Connection &connection, const QString &procedure, const QStringList &sharedTypes,
                    const QStringList &rowTypes, const QString &fixedArguments, const QStringList &counters);
    ~StoredProcBatch();
    StoredProcBatch(StoredProcBatch &&) = default;

    // The tables the procedure writes, named when another program's lock stops it.
    void setWrites(const QString &tables) { writes_ = tables; }
    int rowsPerBatch() const { return rowsPerBatch_; }

    // One statement for `rows` rows (1 to rowsPerBatch()): `shared` as sharedTypes, `values`
    // row after row as rowTypes, from row `first`. Runs in the connection's transaction, or
    // in one of its own. Throws DatabaseError; none of the rows is then stored.
    void execute(const QVariantList &shared, const QVariantList &values, int first, int rows);

private:
    QString blockText(int rows) const;

    Connection &connection_;
    QString procedure_;
    QStringList sharedTypes_;
    QStringList rowTypes_;
    QString fixedArguments_;
    QStringList counters_;
    QString writes_;
    int rowsPerBatch_ = 1;
    std::map<int, std::unique_ptr<QSqlQuery>> prepared_; // by number of rows
    quint64 preparedIn_ = 0;
};

} // namespace arvex::store
