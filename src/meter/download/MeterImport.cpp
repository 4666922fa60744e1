#include "meter/download/MeterImport.h"

#include "store/Connection.h"
#include "store/MainStore.h"
#include "store/MeterDevices.h"
#include "store/ResultsBatch.h"
#include "store/StoredProc.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace arvex::meter {

namespace {

// Every reply as the exchange gives it, at once.
class ExchangeSource final : public ResultsSource {
public:
    explicit ExchangeSource(const ExchangeFn &exchange) : exchange_(exchange) {}
    QList<ObjectReply> results(int index, const ObjectRecord &object, const std::function<void()> &whileWaiting) override
    {
        const QByteArray reply = exchange_(ResultsCommand(object.number), 0);
        whileWaiting(); // as though while the reply came
        return {{index, reply}};
    }
    QList<ObjectReply> finish() override { return {}; }
    bool going() const override { return true; }

private:
    const ExchangeFn &exchange_;
};

// Another program (a download of the same meter on another computer) took the object's row
// and committed while this transaction waited for it, or after it began: the engine refuses
// to change it from this transaction's view. A new transaction sees what that program stored,
// and updates it in place. The engine words a row held past the lock time-out the same way:
// a program that holds the row still (an unfinished transaction) is told by the time the
// statement waited, which the engine counts in whole seconds (seen: time-outs of 5 s ending
// after 4.3 s). A row made by the other program a moment before has its key taken already.
bool storedMeanwhile(const store::DatabaseError &e, qint64 waitedMs)
{
    constexpr qint64 HeldOnMs = (store::Connection::LockTimeoutSeconds - 1) * 1000 - 250;
    constexpr int UniqueKeyViolation = -803;
    return e.sqlCode() == UniqueKeyViolation
        || (e.lockConflict()
            && e.text().contains(QLatin1String("update conflicts with concurrent update"), Qt::CaseInsensitive)
            && waitedMs < HeldOnMs);
}
// A result the database refuses for its values is skipped alone; a failure of the database
// itself (disk full, I/O, lost connection, lock time-out) is not a fault of one result and
// must not pass for one: it ends the import. Nor does a result whose object is gone (a
// foreign key): every other result of the object would follow it.
bool refusedAlone(const store::DatabaseError &e)
{
    constexpr int ForeignKeyViolation = -530;
    return e.refusedValues() && e.sqlCode() != ForeignKeyViolation;
}

// How often one batch is stored again after another program stored its objects first; two
// downloads of one meter meet on an object once or twice.
constexpr int StoreAgainTries = 10;

} // namespace

MeterImport::MeterImport(store::Connection &connection, store::StoredProc &addObject, store::StoredProc &addResult)
    : connection_(connection), addObject_(addObject), addResult_(addResult),
      addResults_(std::make_unique<store::ResultsBatch>(connection)),
      deviceKey_(store::PhMeterDeviceKey)
{
}

MeterImport::~MeterImport() = default;

void MeterImport::UseMeter(const MeterIdentity &meter)
{
    deviceKey_ = store::meterDevice(connection_, meter.serial, meter.firmware);
}

int MeterImport::StoreObject(const ObjectRecord &object)
{
    addObject_.setParam(0, deviceKey_);
    addObject_.setParam(1, object.number);
    addObject_.setParam(2, object.name);
    addObject_.setParam(3, QString(QLatin1String("")));
    addObject_.setParam(4, QString(QLatin1String("")));
    addObject_.setParam(5, 0);
    meeting_ = object.number;
    statement_.start();
    addObject_.execute();
    return addObject_.output().toInt();
}

bool MeterImport::StoreResult(int objectKey, const QByteArray &record)
{
    const std::optional<ResultRecord> r = DecodeResult(record);
    if (!r)
        return false;
    addResult_.setParam(0, objectKey);
    addResult_.setParam(1, r->measured);
    addResult_.setParam(2, double(r->ph));
    addResult_.setParam(3, double(r->temperature));
    addResult_.setParam(4, int(r->leading));
    addResult_.setParam(5, r->flag);
    addResult_.setParam(6, 0);
    addResult_.setParam(7, QString(QLatin1String("")));
    try {
        addResult_.execute();
    } catch (const store::DatabaseError &e) {
        if (refusedAlone(e))
            return false;
        throw;
    }
    return true;
}

int MeterImport::storeResults(int index, int objectNumber, int key, const QList<QByteArray> &records)
{
    // A refused result is undone alone by the database, the others of the object stay in the
    // transaction. A failure of the database rolls the transaction back, so that none of the
    // object's results is kept half-stored, and passes on.
    int stored = 0;
    try {
        meeting_ = objectNumber;
        statement_.start();
        store::holdObject(connection_, key);
        // The results that decode, a call for each batch of them (a round trip each on a
        // server); a record that does not decode is skipped, as it is stored one at a time.
        QList<QByteArray> decoded;
        QVariantList values;
        values.reserve(records.size() * store::ResultsBatch::Columns);
        for (const QByteArray &rec : records) {
            const std::optional<ResultRecord> r = DecodeResult(rec);
            if (!r)
                continue;
            decoded << rec;
            values << r->measured << double(r->ph) << double(r->temperature) << int(r->leading) << r->flag;
        }
        for (int first = 0; first < decoded.size(); first += store::ResultsBatch::Size) {
            const int rows = std::min(store::ResultsBatch::Size, int(decoded.size()) - first);
            try {
                addResults_->store(key, values, first, rows);
                stored += rows;
            } catch (const store::DatabaseError &e) {
                if (!refusedAlone(e))
                    throw;
                // The batch stored none of its results: one at a time, the refused one is
                // skipped alone.
                for (int k = first; k < first + rows; ++k)
                    if (StoreResult(key, decoded.at(k)))
                        ++stored;
            }
        }
        if (beforeCommit_)
            beforeCommit_(index);
    } catch (const store::DatabaseError &e) {
        throw store::DatabaseError(QStringLiteral("The results of object %1 could not be stored; none of them was kept.\n%2")
                                       .arg(objectNumber)
                                       .arg(e.text()),
                                   e.sqlCode());
    }
    return stored;
}

ImportOutcome MeterImport::ImportObjects(const QList<QByteArray> &objectRecords, ResultsSource &source,
                                         const ProgressFn &progress)
{
    ImportOutcome outcome;
    const int count = int(objectRecords.size());
    QList<ObjectRecord> objects;
    QList<int> keys;
    // Replies the source vouched for, split into records, waiting to be stored. They are
    // stored while the meter sends a later reply (the converter keeps what comes meanwhile),
    // so that storing does not add to the line's time; and before the import ends, however
    // it ends.
    struct Waiting {
        int index;
        QList<QByteArray> records;
    };
    QList<Waiting> waiting;
    std::exception_ptr objectFailed;
    // One transaction, so one flush of the disk, for the row of the object at `row` (unless
    // -1) and the results of the first `n` objects waiting; each object keeps all of its
    // results or none. A row that cannot be stored leaves the results waiting.
    // Another download of the same meter storing one of the batch's objects at the same moment
    // holds its row until it is done; then the batch is stored again, over what it stored.
    const auto storeBatchOnce = [&](int row, qsizetype n) {
        store::Connection::Transaction batch(connection_);
        if (row >= 0) {
            try {
                keys[row] = StoreObject(objects.at(row));
            } catch (const store::DatabaseError &e) {
                if (storedMeanwhile(e, statement_.elapsed()))
                    throw;
                objectFailed = std::current_exception();
                return;
            }
        }
        int stored = 0;
        QStringList numbers;
        for (qsizetype k = 0; k < n; ++k) {
            const Waiting &w = waiting.at(k);
            stored += storeResults(w.index, objects.at(w.index).number, keys.at(w.index), w.records);
            numbers << QString::number(objects.at(w.index).number);
        }
        try {
            batch.commit();
        } catch (const store::DatabaseError &e) {
            if (numbers.isEmpty())
                throw;
            throw store::DatabaseError(QStringLiteral("The results of object %1 could not be stored; none of them was kept.\n%2")
                                           .arg(numbers.join(QStringLiteral(", ")), e.text()),
                                       e.sqlCode());
        }
        waiting.remove(0, n);
        outcome.stored += stored;
    };
    const auto storeBatch = [&](int row, qsizetype n) {
        for (int attempt = 1;; ++attempt) {
            try {
                storeBatchOnce(row, n);
                return;
            } catch (const store::DatabaseError &e) {
                if (attempt == StoreAgainTries || !storedMeanwhile(e, statement_.elapsed()))
                    throw;
                waitedFor(meeting_);
            }
        }
    };
    const auto storeWaiting = [&] {
        while (!waiting.isEmpty())
            storeBatch(-1, 1);
    };
    // False, with the outcome's failure set, at a reply that is not well-formed: the import
    // error comes at once, before any further object is stored or asked for.
    const auto take = [&](const QList<ObjectReply> &replies) {
        for (const ObjectReply &r : replies) {
            Waiting w{r.index, {}};
            if (!SplitRecords(r.reply, ResultRecordSize, &w.records)) {
                outcome.failedIndex = r.index;
                outcome.failedReply = r.reply;
                return false;
            }
            waiting.append(std::move(w));
        }
        return true;
    };
    const auto ended = [&](const QList<ObjectReply> &replies) {
        const bool ok = take(replies) && source.going();
        storeWaiting();
        return !ok;
    };

    for (int i = 0; i < count; ++i) {
        objects.append(DecodeObject(objectRecords.at(i)));
        keys.append(-1);
        // The object's row is stored once its results are asked for, while the meter sends
        // them, together with earlier objects' results.
        QList<ObjectReply> replies = source.results(i, objects.last(), [&] { storeBatch(i, waiting.size()); });
        if (objectFailed) {
            // The error ends the import; the replies the source vouches for by now are stored
            // first, but for this object, whose row is not there.
            replies.removeIf([i](const ObjectReply &r) { return r.index == i; });
            ended(replies);
            std::rethrow_exception(objectFailed);
        }
        if (progress)
            progress(i, count);
        if (!take(replies) || !source.going()) {
            storeWaiting();
            return outcome; // import error (or a stop); what came before stays
        }
    }
    if (ended(source.finish()))
        return outcome;
    store::recordDownload(connection_, deviceKey_);
    outcome.completed = true;
    return outcome;
}

void MeterImport::waitedFor(int objectNumber)
{
    if (std::exchange(lastWaitedFor_, objectNumber) == objectNumber)
        return; // said once for the object
    if (notice_)
        notice_(QStringLiteral("Waited for another program that was storing object %1 of this meter at the same "
                               "moment; its results are stored once.")
                    .arg(objectNumber));
}

ImportOutcome MeterImport::ImportObjects(const QList<QByteArray> &objectRecords, const ExchangeFn &exchange,
                                         const ProgressFn &progress)
{
    ExchangeSource source(exchange);
    return ImportObjects(objectRecords, source, progress);
}

} // namespace arvex::meter
