#include "store/StoredProcBatch.h"

#include <QSqlError>
#include <algorithm>

namespace arvex::store {

namespace {
// The engine's limits on a statement's text and on its parameters' message, with a margin.
constexpr int MaxStatementBytes = 60000;
constexpr int MaxMessageBytes = 60000;
// What one parameter of a fixed-size type (numbers, dates) takes in the message at most:
// its value, aligned, and its null flag.
constexpr int MaxParameterBytes = 16;
// Beyond a few hundred rows a larger block saves nothing measurable and costs compiling.
constexpr int MaxRows = 256;

QString rowParameter(int row, int column) { return QStringLiteral("R%1_%2").arg(row).arg(column); }
} // namespace

StoredProcBatch::StoredProcBatch(Connection &connection, const QString &procedure, const QStringList &sharedTypes,
                                 const QStringList &rowTypes, const QString &fixedArguments,
                                 const QStringList &counters)
    : connection_(connection), procedure_(procedure), sharedTypes_(sharedTypes), rowTypes_(rowTypes),
      fixedArguments_(fixedArguments), counters_(counters)
{
    // The text grows by the same amount for each row (the longest row numbers counted).
    const int head = int(blockText(0).toUtf8().size());
    const int perRow = int(blockText(MaxRows).toUtf8().size()) - head;
    const int byText = (MaxStatementBytes - head) * MaxRows / std::max(perRow, 1);
    const int byMessage = (MaxMessageBytes / MaxParameterBytes - int(sharedTypes_.size()))
                        / std::max(int(rowTypes_.size()), 1);
    rowsPerBatch_ = std::clamp(std::min(byText, byMessage), 1, MaxRows);
}

StoredProcBatch::~StoredProcBatch() = default;

QString StoredProcBatch::blockText(int rows) const
{
    QStringList parameters, arguments;
    for (int i = 0; i < sharedTypes_.size(); ++i) {
        parameters << QStringLiteral("S%1 %2 = ?").arg(i).arg(sharedTypes_.at(i));
        arguments << QStringLiteral("S%1").arg(i);
    }
    QString body;
    for (int r = 0; r < rows; ++r) {
        QStringList call = arguments;
        for (int c = 0; c < rowTypes_.size(); ++c) {
            parameters << QStringLiteral("%1 %2 = ?").arg(rowParameter(r, c), rowTypes_.at(c));
            call << rowParameter(r, c);
        }
        if (!fixedArguments_.isEmpty())
            call << fixedArguments_;
        body += QStringLiteral("EXECUTE PROCEDURE %1(%2);\n").arg(procedure_, call.join(QLatin1Char(',')));
    }
    // The counters as they were, put back when a call fails; then the failure passes on as it was.
    QString declare, keep, restore;
    for (int i = 0; i < counters_.size(); ++i) {
        declare += QStringLiteral("DECLARE K%1 VARCHAR(255);\n").arg(i);
        keep += QStringLiteral("K%1 = RDB$GET_CONTEXT('USER_TRANSACTION', '%2');\n").arg(i).arg(counters_.at(i));
        restore += QStringLiteral("X = RDB$SET_CONTEXT('USER_TRANSACTION', '%2', K%1);\n").arg(i).arg(counters_.at(i));
    }
    return QStringLiteral("EXECUTE BLOCK (%1)\nAS\n%2DECLARE X INTEGER;\nBEGIN\n%3%4"
                          "WHEN ANY DO\nBEGIN\n%5EXCEPTION;\nEND\nEND")
        .arg(parameters.join(QStringLiteral(",\n")), declare, keep, body, restore);
}

void StoredProcBatch::execute(const QVariantList &shared, const QVariantList &values, int first, int rows)
{
    const int width = int(rowTypes_.size());
    if (rows < 1 || rows > rowsPerBatch_ || shared.size() != sharedTypes_.size() || first < 0
        || (qsizetype(first) + rows) * width > values.size())
        throw DatabaseError(QStringLiteral("%1: a batch of %2 rows does not fit its values").arg(procedure_).arg(rows));
    BusyScope busy;
    Connection::Statement st(connection_);
    if (preparedIn_ != connection_.transactionSerial()) {
        prepared_.clear();
        preparedIn_ = connection_.transactionSerial();
    }
    try {
        std::unique_ptr<QSqlQuery> &q = prepared_[rows];
        if (!q) {
            auto query = std::make_unique<QSqlQuery>(connection_.db());
            if (!query->prepare(blockText(rows)))
                raise(query->lastError());
            q = std::move(query);
        }
        int position = 0;
        for (const QVariant &v : shared)
            q->bindValue(position++, wallClockValue(v));
        const qsizetype end = (qsizetype(first) + rows) * width;
        for (qsizetype i = qsizetype(first) * width; i < end; ++i)
            q->bindValue(position++, wallClockValue(values.at(i)));
        if (!q->exec())
            raise(q->lastError());
        q->finish();
    } catch (const DatabaseError &e) {
        throw explainLockConflict(e, writes_);
    }
    st.commit();
}

} // namespace arvex::store
