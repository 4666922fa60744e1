#include "store/MeterDevices.h"

#include "store/Dataset.h"
#include "store/StoredProc.h"

#include <QSysInfo>

namespace arvex::store {

int meterDevice(Connection &connection, const QString &serialNumber, const QString &firmware)
{
    StoredProc claim(connection, QStringLiteral("P_METER_DEVICE"), 2, true);
    claim.setWrites(QStringLiteral("ARVEXDEVICES"));
    claim.setParam(0, cutToCharacters(serialNumber, 20));
    claim.setParam(1, cutToCharacters(firmware, 20));
    // Two programs meeting a new meter at once (two computers on a lab server) both try to
    // claim a row: one waits for the other and finds its row on the next try.
    constexpr int Tries = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            claim.execute();
            break;
        } catch (const DatabaseError &e) {
            const bool raced = e.lockConflict() || e.sqlCode() == -803;
            if (!raced || attempt == Tries)
                throw;
        }
    }
    const int key = claim.output().toInt();
    if (key <= 0)
        throw DatabaseError(QStringLiteral("P_METER_DEVICE gave no device row for the meter %1.").arg(serialNumber));
    return key;
}

QString computerName() { return cutToCharacters(QSysInfo::machineHostName(), 30); }

void recordDownload(Connection &connection, int deviceKey)
{
    try {
        connection.execute(
            QStringLiteral("update ARVEXDEVICES set DATA_LASTSYNCHRO = CURRENT_TIMESTAMP, NAZWAPC = ? where IDDEV = ?"),
            {computerName(), deviceKey});
    } catch (const DatabaseError &e) {
        throw explainLockConflict(e, QStringLiteral("ARVEXDEVICES"));
    }
}

void holdObject(Connection &connection, int objectKey)
{
    Connection::Rows rows;
    try {
        rows = connection.select(QStringLiteral("select IDOB from OBIEKTY where IDOB = ? with lock"), {objectKey});
    } catch (const DatabaseError &e) {
        throw explainLockConflict(e, QStringLiteral("OBIEKTY"));
    }
    if (rows.rowCount() == 0)
        throw DatabaseError(QStringLiteral("Another program deleted the object while its results were being downloaded."));
}

} // namespace arvex::store
