#pragma once

#include "store/Connection.h"

#include <QString>

namespace arvex::store {

// Each meter is a row of ARVEXDEVICES, found by its serial number, so that two meters'
// objects with the same numbers never share a row of OBIEKTY.

// The key of the meter's device row, made when the meter is new (the first meter takes the
// pH meter's row 17 while that row has no serial number); the row keeps the meter's firmware
// version. Commits on its own. Another program claiming a row at the same moment makes
// this try again, not fail. Called when a download of the meter begins: the database opens
// the download's entry in its change log, which counts what the connection stores from then
// on and is closed as completed by recordDownload (ChangeLog.h).
int meterDevice(Connection &connection, const QString &serialNumber, const QString &firmware);

// Records a completed download of the device: the time, and the name of this computer; the
// download's log entry is closed as completed.
void recordDownload(Connection &connection, int deviceKey);
// This computer's name as ARVEXDEVICES.NAZWAPC keeps it (cut to the column's 30 characters).
QString computerName();

// Inside an open transaction: holds the object's row until that transaction ends, so that
// another program's delete of the object waits and is then refused, and no result stored
// in the transaction can lose its object. Throws DatabaseError when the object is gone
// (another program deleted it) or another program holds it beyond the lock time-out.
void holdObject(Connection &connection, int objectKey);

} // namespace arvex::store
