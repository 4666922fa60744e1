#pragma once

#include "store/StoredProc.h"

#include <QString>
#include <QVariantList>

namespace arvex::store {

// Stores up to Size results of one object in one call of the procedure P_WYNIKI_BATCH, which
// calls P_WYNIKI_UI for each of them in the engine. On a server every statement is a round
// trip over the network; a batch of results costs one where a call per result costs one each,
// and the procedure, compiled once by the engine, costs the program only a short statement to
// prepare per transaction. P_WYNIKI_UI runs for every result as before, with its triggers and
// its counts for the change log; a call that fails stores none of its results and counts none.
class ResultsBatch {
public:
    static constexpr int Size = 64;
    // The values of a result as the procedure takes them: time, pH, temperature, the meter's
    // leading number, the flag (P_WYNIKI_UI's DATACZAS, DANE1 to DANE4).
    static constexpr int Columns = 5;

    explicit ResultsBatch(Connection &connection);

    // Stores `count` results (1 to Size) of `values`, from result `first`, under the object,
    // in the connection's transaction or in one of its own. Throws DatabaseError.
    void store(int objectKey, const QVariantList &values, int first, int count);

private:
    StoredProc call_;
};

// The procedure's definition, as db/schema.sql makes it (CREATE) and as an upgrade step
// makes it for an older database (CREATE OR ALTER).
QString resultsBatchProcedure(bool createOrAlter);

} // namespace arvex::store
