#include "store/Connection.h"

#include "store/ChangeLog.h"

#include <QDir>
#include <algorithm>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <cstdarg>
#include <ibase.h>
#include <vector>

// Lock time-out for every transaction of the program.
//
// The Qt driver starts each transaction with an empty parameter buffer, which the engine
// reads as SNAPSHOT, READ WRITE, WAIT without a limit: a row held by a transaction that
// another program leaves open (isql, the window beside a scheduled download) blocks the
// statement for as long as that program keeps it, silently. The driver has no way to pass a
// buffer of our own, and no statement can set one on a transaction already started. So the
// program provides isc_start_transaction itself (its executables export the symbol, see
// src/CMakeLists.txt, and the dynamic linker gives the driver this definition first): a
// request with an empty buffer gets the same defaults plus a lock time-out; a request with
// a buffer of its own passes unchanged. The work is then done by the client library's
// isc_start_multiple. A Windows build would need another way (for instance its own driver
// build), since the loader there binds the driver to the client library directly.
namespace {
// The client library's transaction-existence block, as isc_start_multiple reads it.
struct TransactionExistenceBlock {
    isc_db_handle *database;
    int length;
    const char *buffer;
};

constexpr char DefaultTransactionWithLockTimeout[] = {
    isc_tpb_version3,
    isc_tpb_write,
    isc_tpb_concurrency,
    isc_tpb_wait,
    isc_tpb_lock_timeout, 4, char(arvex::store::Connection::LockTimeoutSeconds), 0, 0, 0,
};
static_assert(arvex::store::Connection::LockTimeoutSeconds > 0 && arvex::store::Connection::LockTimeoutSeconds < 128);
} // namespace

extern "C" ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS *status, isc_tr_handle *transaction,
                                                              short count, ...)
{
    std::vector<TransactionExistenceBlock> blocks(size_t(std::max<short>(count, 0)));
    va_list args;
    va_start(args, count);
    for (TransactionExistenceBlock &b : blocks) {
        b.database = va_arg(args, isc_db_handle *);
        b.length = va_arg(args, int);
        b.buffer = va_arg(args, const char *);
        if (b.length == 0) {
            b.length = int(sizeof DefaultTransactionWithLockTimeout);
            b.buffer = DefaultTransactionWithLockTimeout;
        }
    }
    va_end(args);
    return isc_start_multiple(status, transaction, count, blocks.data());
}

namespace arvex::store {

namespace {
Connection::BusyHandler &busyHandler()
{
    static Connection::BusyHandler handler;
    return handler;
}
int busyDepth = 0;
} // namespace

QDateTime wallClock(const QDateTime &dateTime)
{
    // date() and time() give the fields even of a local value that falls in a gap.
    if (dateTime.timeSpec() == Qt::UTC || (dateTime.date().isNull() && dateTime.time().isNull()))
        return dateTime;
    return QDateTime(dateTime.date(), dateTime.time(), Qt::UTC);
}

QVariant wallClockValue(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QDateTime)
        return value;
    return wallClock(value.toDateTime());
}

void useEmbeddedEngine(const QString &programPath)
{
    const QString dir = QDir(programPath).filePath(QStringLiteral("firebird"));
    if (QFileInfo::exists(dir + QStringLiteral("/firebird.conf")))
        qputenv("FIREBIRD", QDir::toNativeSeparators(dir).toLocal8Bit());
}

bool DatabaseError::refusedValues() const
{
    switch (sqlCode_) {
    case -803: // violation of a primary or unique key
    case -625: // validation error: a NOT NULL column or a domain's check
    case -297: // a CHECK constraint
    case -530: // a FOREIGN KEY
    case -836: // an exception raised by a trigger or procedure
    case -413: // conversion error
    case -303: // conversion error from string
    case -802: // arithmetic overflow or string truncation
        return true;
    default:
        return false;
    }
}

bool DatabaseError::lockConflict() const
{
    // -913: the engine reports a lock time-out on a row as a deadlock with an update
    // conflict, as it does for a row that another transaction changed and committed after
    // this one began. -901 covers lock conflicts among other run-time errors, so the
    // engine's text decides there.
    return sqlCode_ == -913
        || (sqlCode_ == -901 && (text_.contains(QLatin1String("lock conflict"), Qt::CaseInsensitive)
                                 || text_.contains(QLatin1String("lock time-out"), Qt::CaseInsensitive)));
}

bool DatabaseError::serverUnreachable() const
{
    // The remote interface's texts (the engine's messages are English whatever the locale):
    // a connection that broke, or one that could not be made.
    static const char *const texts[] = {
        "Error reading data from the connection",
        "Error writing data to the connection",
        "connection shutdown",
        "connection lost",
        "Unable to complete network request",
        "Connection refused",
        "Connection reset",
        "Broken pipe",
    };
    for (const char *t : texts)
        if (text_.contains(QLatin1String(t), Qt::CaseInsensitive))
            return true;
    return false;
}

bool DatabaseError::loginRefused() const
{
    return text_.contains(QLatin1String("user name and password are not defined"), Qt::CaseInsensitive);
}

DatabaseError explainLockConflict(const DatabaseError &error, const QString &tables)
{
    if (!error.lockConflict() || tables.isEmpty())
        return error;
    return DatabaseError(
        QStringLiteral("The table %1 could not be written: another program holds some of its rows in a transaction "
                       "it has not finished, or has just changed them (waited up to %2 s). Finish or close that "
                       "program's work on the database, then try again.\n%3")
            .arg(tables)
            .arg(Connection::LockTimeoutSeconds)
            .arg(error.text()),
        error.sqlCode());
}

void raise(const QSqlError &error, const QString &context)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    if (!context.isEmpty() && !text.contains(context))
        text = context + QStringLiteral(": ") + text;
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    throw DatabaseError(text, numeric ? code : DatabaseError::NoCode);
}

void Connection::setBusyHandler(BusyHandler handler) { busyHandler() = std::move(handler); }

BusyScope::BusyScope()
{
    if (busyDepth++ == 0 && busyHandler())
        busyHandler()(true);
}

BusyScope::~BusyScope()
{
    if (--busyDepth == 0 && busyHandler())
        busyHandler()(false);
}

Connection::Connection(const QString &name)
    : name_(name + QStringLiteral("-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Connection::~Connection()
{
    close();
    db_ = QSqlDatabase();
    if (QSqlDatabase::contains(name_))
        QSqlDatabase::removeDatabase(name_);
}

namespace {
// The driver turns every timestamp read into a local date and time first. With TZ unset, the C library
// looks at /etc/localtime again on every such conversion (a stat call each), which made that
// lookup the larger part of reading a view of many results. Naming the same zone file in TZ
// lets it reuse what it loaded; the zone in force does not change.
void keepTimeZoneLoaded()
{
#ifdef Q_OS_LINUX
    static const bool done = [] {
        if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
            return false;
        qputenv("TZ", ":/etc/localtime");
        return true;
    }();
    Q_UNUSED(done);
#endif
}
} // namespace

void Connection::open()
{
    keepTimeZoneLoaded();
    close();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw DatabaseError(QStringLiteral("The Firebird database driver (QIBASE) is not installed."));
    if (!QSqlDatabase::contains(name_))
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name_);
    else
        db_ = QSqlDatabase::database(name_, false);
    db_.setDatabaseName(database_);
    QString options = QStringLiteral("ISC_DPB_LC_CTYPE=UTF8");
    if (onServer()) {
        db_.setHostName(host_);
        db_.setPort(port_ > 0 ? port_ : -1);
        db_.setUserName(login_.user);
        db_.setPassword(login_.password);
        if (!login_.role.isEmpty())
            options += QStringLiteral(";ISC_DPB_SQL_ROLE_NAME=") + login_.role;
    } else {
        db_.setHostName(QString());
        db_.setPort(-1);
        db_.setUserName(QString::fromLatin1(UserName));
        db_.setPassword(QString::fromLatin1(Password));
    }
    db_.setConnectOptions(options);
    BusyScope busy;
    const bool opened = db_.open();
    db_.setPassword(QString()); // kept no longer than the login needs it
    if (!opened)
        raise(db_.lastError());
    // Who works here and where, for the database's change log (ChangeLog.h).
    try {
        identifyConnection(*this);
    } catch (...) {
        close();
        throw;
    }
}

bool Connection::reachable()
{
    if (!isOpen())
        return false;
    if (!onServer() || depth_ > 0)
        return true;
    try {
        select(QStringLiteral("select 1 from RDB$DATABASE"));
        return true;
    } catch (const DatabaseError &e) {
        return !e.serverUnreachable();
    }
}

void Connection::close()
{
    if (db_.isValid() && db_.isOpen()) {
        while (depth_ > 0) {
            depth_ = 0;
            db_.rollback();
        }
        db_.close();
    }
}

bool Connection::isOpen() const { return db_.isValid() && db_.isOpen(); }

void Connection::begin()
{
    if (!isOpen())
        throw DatabaseError(QStringLiteral("The database is not open."));
    if (!db_.transaction())
        raise(db_.lastError());
    ++serial_;
}

void Connection::commitNow()
{
    if (!db_.commit()) {
        const QSqlError e = db_.lastError();
        db_.rollback();
        raise(e);
    }
}

void Connection::rollbackNow() { db_.rollback(); }

Connection::Statement::Statement(Connection &c) : c_(c)
{
    if (c_.depth_ == 0) {
        c_.begin();
        own_ = true;
        c_.depth_ = 1;
    }
}

Connection::Statement::~Statement()
{
    if (own_ && !done_) {
        c_.depth_ = 0;
        c_.rollbackNow();
    }
}

void Connection::Statement::commit()
{
    if (own_ && !done_) {
        done_ = true;
        c_.depth_ = 0;
        c_.commitNow();
    }
}

Connection::Transaction::Transaction(Connection &c) : c_(c)
{
    if (c_.depth_ > 0)
        throw DatabaseError(QStringLiteral("A transaction is already open."));
    c_.begin();
    c_.depth_ = 1;
}

Connection::Transaction::~Transaction()
{
    if (!done_) {
        c_.depth_ = 0;
        c_.rollbackNow();
    }
}

void Connection::Transaction::commit()
{
    if (!done_) {
        done_ = true;
        c_.depth_ = 0;
        c_.commitNow();
    }
}

namespace {
void bindAll(QSqlQuery &q, const QVariantList &params)
{
    for (int i = 0; i < params.size(); ++i)
        q.bindValue(i, wallClockValue(params.at(i)));
}
} // namespace

int Connection::execute(const QString &sql, const QVariantList &params)
{
    BusyScope busy;
    Statement st(*this);
    int affected = 0;
    {
        QSqlQuery q(db_);
        if (!q.prepare(sql))
            raise(q.lastError());
        bindAll(q, params);
        if (!q.exec())
            raise(q.lastError());
        affected = q.numRowsAffected();
    }
    st.commit();
    return affected;
}

int Connection::executeForEach(const QString &sql, const QVariantList &values)
{
    // One prepared statement, executed once per value. Measured on 100,000 deletions by key
    // in one transaction: as fast as the engine's own loop, and three times faster than IN
    // lists of a few hundred keys, which the engine resolves far less cheaply.
    BusyScope busy;
    Statement st(*this);
    int affected = 0;
    {
        QSqlQuery q(db_);
        if (!q.prepare(sql))
            raise(q.lastError());
        for (const QVariant &v : values) {
            q.bindValue(0, wallClockValue(v));
            if (!q.exec())
                raise(q.lastError());
            affected += q.numRowsAffected();
        }
    }
    st.commit();
    return affected;
}

Connection::Rows Connection::select(const QString &sql, const QVariantList &params)
{
    Rows rows;
    int n = 0;
    selectEach(
        sql, params,
        [&](const QStringList &columns) {
            rows.columns = columns;
            n = int(columns.size());
        },
        [&](const ValueFn &value) {
            for (int i = 0; i < n; ++i)
                rows.values.push_back(value(i));
        });
    return rows;
}

void Connection::selectEach(const QString &sql, const QVariantList &params,
                            const std::function<void(const QStringList &columns)> &columns,
                            const std::function<void(const ValueFn &value)> &row)
{
    BusyScope busy;
    Statement st(*this);
    {
        QSqlQuery q(db_);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            raise(q.lastError());
        bindAll(q, params);
        if (!q.exec())
            raise(q.lastError());
        const QSqlRecord rec = q.record();
        QStringList names;
        for (int i = 0; i < rec.count(); ++i)
            names << rec.fieldName(i);
        columns(names);
        // The driver makes local date-times of the stored fields; they are taken back as
        // they are stored.
        const ValueFn value = [&q](int column) { return wallClockValue(q.value(column)); };
        while (q.next())
            row(value);
        if (q.lastError().isValid())
            raise(q.lastError());
    }
    st.commit();
}

} // namespace arvex::store
