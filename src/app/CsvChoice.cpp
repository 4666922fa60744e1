#include "app/CsvChoice.h"

namespace arvex::app {

namespace {

// The option's value at arguments[i] ("--name X" or "--name=X"), removed from the arguments.
bool takeValue(QStringList &arguments, int i, const QString &name, QString *value, QString *error)
{
    const QString &a = arguments.at(i);
    if (a == name) {
        if (i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value.").arg(name);
            return false;
        }
        *value = arguments.at(i + 1);
        arguments.remove(i, 2);
        return true;
    }
    *value = a.mid(name.size() + 1);
    arguments.removeAt(i);
    return true;
}

} // namespace

bool takeCsvChoice(QStringList &arguments, CsvChoice *choice, QString *error)
{
    bool separatorGiven = false;
    for (int i = 1; i < arguments.size();) {
        const QString &a = arguments.at(i);
        const bool separator = a == QLatin1String("--separator") || a.startsWith(QLatin1String("--separator="));
        const bool decimal = a == QLatin1String("--decimal") || a.startsWith(QLatin1String("--decimal="));
        if (!separator && !decimal) {
            ++i;
            continue;
        }
        const QString name = separator ? QStringLiteral("--separator") : QStringLiteral("--decimal");
        QString value;
        if (!takeValue(arguments, i, name, &value, error))
            return false;
        if (separator && (value == QLatin1String("tab") || value == QLatin1String("\\t")))
            value = QStringLiteral("\t");
        if (value.size() != 1) {
            *error = QStringLiteral("%1 takes one character, not \"%2\".").arg(name, value);
            return false;
        }
        (separator ? choice->separator : choice->decimalPoint) = value.front();
        separatorGiven = separatorGiven || separator;
        choice->given = true;
    }
    // A decimal comma alone: the fields are separated as the spreadsheets of such a language
    // expect them.
    if (!separatorGiven && choice->decimalPoint == QLatin1Char(','))
        choice->separator = QLatin1Char(';');
    if (const auto problem = report::csvOptionsProblem(choice->separator, choice->decimalPoint)) {
        *error = *problem;
        return false;
    }
    return true;
}

QString csvChoiceHelp()
{
    return QStringLiteral(
        "A .csv file holds one row per result: meter serial, object, meter name, own name, date\n"
        "and time (ISO 8601), pH and temperature (the unit in its header), in UTF-8, for programs:\n"
        "  --separator X   between the fields (default \",\"; \"tab\" for a TAB)\n"
        "  --decimal X     in numbers, \".\" (default) or \",\" (then \";\" between the fields\n"
        "                  unless --separator says otherwise)\n");
}

} // namespace arvex::app
