#pragma once

#include "meter/link/MeterProtocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace arvex::store {
class Connection;
class StoredProc;
class ResultsBatch;
} // namespace arvex::store

namespace arvex::meter {

// Sends command bytes and gives the reply; expected length 0 means unknown.
using ExchangeFn = std::function<QByteArray(const QByteArray &command, int expectedLength)>;
// Called with the 0-based object index and the number of objects.
using ProgressFn = std::function<void(int index, int count)>;

// A results reply the import may store: which object (its index in the list) and the reply.
struct ObjectReply {
    int index = 0;
    QByteArray reply;
};

// Where the import gets the objects' results replies. A source may hold a reply back until
// it knows the reply can be trusted (the download's source holds each one until the exchange
// after it has shown that nothing of it came late), so it gives replies when it can.
class ResultsSource {
public:
    virtual ~ResultsSource() = default;
    // Asks the meter for the results of the object at `index`; gives the replies that may be
    // stored now, of that object or of objects before it, in object order. `whileWaiting` is
    // run once while the meter sends the reply (the import stores earlier replies then).
    virtual QList<ObjectReply> results(int index, const ObjectRecord &object,
                                       const std::function<void()> &whileWaiting) = 0;
    // After the last object: the replies still held back.
    virtual QList<ObjectReply> finish() = 0;
    // False once the source can go no further (the meter would not give a reply twice, or the
    // download was stopped); what it gave before stays good.
    virtual bool going() const = 0;
};

struct ImportOutcome {
    bool completed = false; // false: import error
    int stored = 0;         // results stored
    // An import error on a reply that is not well-formed: the object's index and the reply.
    int failedIndex = -1;
    QByteArray failedReply;
};

// Stores what the meter sends through the two import procedures.
class MeterImport {
public:
    MeterImport(store::Connection &connection, store::StoredProc &addObject, store::StoredProc &addResult);
    ~MeterImport();

    // The identified meter whose objects are stored: its own device row, found by its serial
    // number (store/MeterDevices.h). Until this is called, the pH meter's row 17.
    // Database errors pass on.
    void UseMeter(const MeterIdentity &meter);
    int deviceKey() const { return deviceKey_; }

    // Runs inside each object's transaction once its results are stored, before the commit,
    // with the object's index (for tests that let another program meet the import there).
    void setBeforeCommit(std::function<void(int index)> hook) { beforeCommit_ = std::move(hook); }

    // One call of P_UPDATEOBIEKT_TEMP; gives the object's key. Database errors pass on.
    int StoreObject(const ObjectRecord &object);
    // Decodes one result record and stores it under the object. False when the record does
    // not decode or the database refuses its values; any other database error passes on.
    bool StoreResult(int objectKey, const QByteArray &record);
    // Stores every object in list order, each once its results are asked for, while the
    // meter sends them, and each object's results, together, once the source gives them
    // (while the meter sends a later reply). A results reply that is not well-formed ends the import (import error); so does
    // a source that stops going. What was given before is stored all the same. A database
    // error while storing an object passes on; one while storing its results rolls back all
    // of that object's results and passes on. The object's row is held while its results are
    // stored: another program's delete of it waits and is refused, and an object deleted
    // before ends the import with a database error naming it. A completed import records the
    // download in the device row.
    ImportOutcome ImportObjects(const QList<QByteArray> &objectRecords, ResultsSource &source,
                                const ProgressFn &progress = {});
    // The same, asking with an exchange function and taking every reply as it comes.
    ImportOutcome ImportObjects(const QList<QByteArray> &objectRecords, const ExchangeFn &exchange,
                                const ProgressFn &progress = {});

    // Told when an object was being stored by another program at the same moment (a
    // download of the same meter on another computer of a lab server): the import waited
    // for it, then stored the object again over what it stored, so that nothing is doubled.
    void setNoticeHandler(std::function<void(const QString &text)> notice) { notice_ = std::move(notice); }

private:
    // One object's results, in the caller's transaction, a batch of them per call; gives how
    // many were stored.
    int storeResults(int index, int objectNumber, int key, const QList<QByteArray> &records);

    store::Connection &connection_;
    store::StoredProc &addObject_;
    store::StoredProc &addResult_;
    std::unique_ptr<store::ResultsBatch> addResults_;
    int deviceKey_;
    std::function<void(int index)> beforeCommit_;
    std::function<void(const QString &)> notice_;
    int lastWaitedFor_ = -1;
    // The object of the last statement that may meet another program's row, and its time.
    int meeting_ = -1;
    QElapsedTimer statement_;

    void waitedFor(int objectNumber);
};

} // namespace arvex::meter
