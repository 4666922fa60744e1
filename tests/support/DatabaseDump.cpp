#include "support/DatabaseDump.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
// The names isql prints for a select of one text column, heading off.
QStringList names(const QString &printed)
{
    QStringList out;
    for (const QString &line : printed.split(QLatin1Char('\n'))) {
        const QString name = line.trimmed();
        if (!name.isEmpty())
            out << name;
    }
    return out;
}
} // namespace

QString dumpDatabase(const std::function<QString(const QString &sql)> &isql)
{
    const QStringList tables = names(isql(QStringLiteral(
        "set heading off; select trim(RDB$RELATION_NAME) from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0 "
        "and RDB$VIEW_BLR is null order by 1;")));
    // The rights too: a restored lab database keeps its role and grants.
    QString sql = QStringLiteral(
        "select trim(RDB$USER) || ' ' || trim(RDB$PRIVILEGE) || ' ' || trim(RDB$RELATION_NAME) || ' ' || "
        "coalesce(trim(RDB$FIELD_NAME), '') as RIGHTS from RDB$USER_PRIVILEGES where RDB$RELATION_NAME not "
        "starting with 'RDB$' and RDB$RELATION_NAME not starting with 'MON$' and RDB$RELATION_NAME not starting "
        "with 'SEC$' order by 1;\n");
    for (const QString &t : tables)
        sql += QStringLiteral("select '%1' as TABLE_NAME, t.* from %1 t order by 2;\n").arg(t);
    // Generators by the identity column they serve (a restore may give them other names),
    // then those of their own name.
    for (const QString &line : names(isql(QStringLiteral(
             "set heading off; select trim(RDB$RELATION_NAME) || '.' || trim(RDB$FIELD_NAME) || ' ' || "
             "trim(RDB$GENERATOR_NAME) from RDB$RELATION_FIELDS where RDB$GENERATOR_NAME is not null order by 1;")))) {
        const QStringList parts = line.split(QLatin1Char(' '));
        sql += QStringLiteral("select '%1' as IDENTITY, gen_id(\"%2\", 0) from RDB$DATABASE;\n").arg(parts.value(0), parts.value(1));
    }
    for (const QString &g : names(isql(QStringLiteral(
             "set heading off; select trim(RDB$GENERATOR_NAME) from RDB$GENERATORS where RDB$SYSTEM_FLAG = 0 "
             "order by 1;"))))
        sql += QStringLiteral("select '%1' as GENERATOR, gen_id(\"%1\", 0) from RDB$DATABASE;\n").arg(g);
    return QStringLiteral("tables: %1\n").arg(tables.join(QLatin1Char(' '))) + isql(sql);
}
