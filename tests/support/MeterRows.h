#pragma once

// A meter's objects and results in one text form, as the meter holds them and as a database
// holds them, so that a test can say that the database holds exactly what the meter holds,
// or nothing the meter does not hold.

#include <QStringList>

namespace arvex::meter {
struct MeterContent;
}
namespace arvex::store {
class Connection;
}

struct MeterRows {
    QStringList objects; // "number|name"
    QStringList results; // "number|date time|pH×100|°C×10|leading|flag", records that decode
    bool operator==(const MeterRows &o) const { return objects == o.objects && results == o.results; }
    // Every row of this is a row of `other`.
    bool within(const MeterRows &other) const;
    QString text() const;
};

MeterRows rowsOf(const arvex::meter::MeterContent &meter);
MeterRows storedRows(arvex::store::Connection &connection);
