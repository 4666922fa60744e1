#include "store/ResultsBatch.h"

namespace arvex::store {

namespace {
// Each result's parameters: P_WYNIKI_UI's own names, numbered from 1.
const char *const ColumnNames[ResultsBatch::Columns] = {"DATACZAS", "DANE1", "DANE2", "DANE3", "DANE4"};
const char *const ColumnTypes[ResultsBatch::Columns] = {"TIMESTAMP", "FLOAT", "FLOAT", "INTEGER", "INTEGER"};
// P_WYNIKI_UI's counters for the change log, kept in the transaction's context, which the
// engine does not undo with a failed statement: put back as they were when a call fails.
const char *const Counters[] = {"NEW", "AGAIN", "LEFT_OUT"};

QString parameter(int column, int result)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(ColumnNames[column])).arg(result);
}
} // namespace

ResultsBatch::ResultsBatch(Connection &connection)
    : call_(connection, QStringLiteral("P_WYNIKI_BATCH"), 2 + Size * Columns, false)
{
    call_.setWrites(QStringLiteral("WYNIKI"));
}

void ResultsBatch::store(int objectKey, const QVariantList &values, int first, int count)
{
    if (count < 1 || count > Size || first < 0 || (qsizetype(first) + count) * Columns > values.size())
        throw DatabaseError(QStringLiteral("P_WYNIKI_BATCH: %1 results from %2 do not fit the values").arg(count).arg(first));
    call_.setParam(0, objectKey);
    call_.setParam(1, count);
    const qsizetype from = qsizetype(first) * Columns;
    for (int i = 0; i < Size * Columns; ++i)
        call_.setParam(2 + i, i < count * Columns ? values.at(from + i) : QVariant());
    call_.execute();
}

QString resultsBatchProcedure(bool createOrAlter)
{
    QString text = QLatin1String(createOrAlter ? "CREATE OR ALTER" : "CREATE")
                 + QStringLiteral(" PROCEDURE P_WYNIKI_BATCH (\n  IDOB INTEGER,\n  RESULTS INTEGER");
    for (int r = 1; r <= ResultsBatch::Size; ++r) {
        text += QStringLiteral(",\n ");
        for (int c = 0; c < ResultsBatch::Columns; ++c)
            text += QStringLiteral(" %1 %2%3").arg(parameter(c, r), QLatin1String(ColumnTypes[c]),
                                                   c + 1 < ResultsBatch::Columns ? QStringLiteral(",") : QString());
    }
    text += QStringLiteral(")\nAS\n");
    for (const char *counter : Counters)
        text += QStringLiteral("DECLARE VARIABLE KEPT_%1 VARCHAR(255);\n").arg(QLatin1String(counter));
    text += QStringLiteral("DECLARE VARIABLE COUNTED INTEGER;\nBEGIN\n");
    for (const char *counter : Counters)
        text += QStringLiteral("  KEPT_%1 = RDB$GET_CONTEXT('USER_TRANSACTION', 'ARVEX_%1');\n").arg(QLatin1String(counter));
    for (int r = 1; r <= ResultsBatch::Size; ++r) {
        QStringList arguments{QStringLiteral("IDOB")};
        for (int c = 0; c < ResultsBatch::Columns; ++c)
            arguments << parameter(c, r);
        text += QStringLiteral("  IF (RESULTS >= %1) THEN EXECUTE PROCEDURE P_WYNIKI_UI(%2, 0, '');\n")
                    .arg(r)
                    .arg(arguments.join(QStringLiteral(", ")));
    }
    text += QStringLiteral("  WHEN ANY DO\n  BEGIN\n");
    for (const char *counter : Counters)
        text += QStringLiteral("    COUNTED = RDB$SET_CONTEXT('USER_TRANSACTION', 'ARVEX_%1', KEPT_%1);\n")
                    .arg(QLatin1String(counter));
    text += QStringLiteral("    EXCEPTION;\n  END\nEND");
    return text;
}

} // namespace arvex::store
