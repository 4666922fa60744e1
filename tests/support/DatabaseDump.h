#pragma once

#include <QString>
#include <functional>

// Every user table of a database, each row in key order, the value of every generator and the
// rights granted on tables and procedures, as isql prints them: two databases hold the same
// data when their dumps are equal. isql runs the SQL it is given on the database and gives
// what it printed.
QString dumpDatabase(const std::function<QString(const QString &sql)> &isql);
