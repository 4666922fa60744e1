#pragma once
// The export command's options of the tidy CSV: --separator and --decimal.

#include "report/ExportCsv.h"

#include <QString>
#include <QStringList>

namespace arvex::app {

struct CsvChoice {
    QChar separator = QLatin1Char(',');
    QChar decimalPoint = QLatin1Char('.');
    bool given = false; // either option was on the command line
};

// Takes "--separator X" / "--separator=X" ("tab" or "\t" for a TAB) and "--decimal X" /
// "--decimal=X" out of the arguments. False with the reason in *error for a value that is
// not one character, or a pair that cannot be used together. A decimal comma without a
// separator asked for makes the separator ";".
bool takeCsvChoice(QStringList &arguments, CsvChoice *choice, QString *error);
QString csvChoiceHelp();

} // namespace arvex::app
