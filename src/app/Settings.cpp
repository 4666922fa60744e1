#include "app/Settings.h"

#include "app/dialogs/FormStorage.h"

namespace arvex::app {

QString ProgramSettings::defaultFile() { return FormStorage::defaultFileName(); }

ProgramSettings ProgramSettings::load(const QString &file, QStringList *problems, QString *error)
{
    ProgramSettings s;
    IniFile ini;
    if (!ini.load(file, error))
        return s;
    QStringList bad;
    const QString window = QLatin1String(WindowSection), program = QLatin1String(ProgramSection);
    auto note = [&bad](const QString &section, const char *key) { bad << section + QLatin1Char('/') + QLatin1String(key); };
    auto integer = [&](const QString &section, const char *key, int min, int max) -> std::optional<int> {
        const std::optional<QString> v = ini.value(section, QLatin1String(key));
        if (!v)
            return std::nullopt;
        bool ok = false;
        const int n = v->trimmed().toInt(&ok);
        if (ok && n >= min && n <= max)
            return n;
        note(section, key);
        return std::nullopt;
    };
    auto date = [&](const char *key, QDate &target) {
        const std::optional<QString> v = ini.value(window, QLatin1String(key));
        if (!v)
            return;
        const std::optional<double> days = decodeExtended(*v);
        const QDate d = days ? dateOfDayNumber(*days) : QDate();
        if (d.isValid())
            target = d;
        else
            note(window, key);
    };

    if (const auto scale = integer(window, TemperatureScaleKey, 0, 1))
        s.temperatureScale = TemperatureScale(*scale);
    if (const auto verified = integer(window, VerifiedDownloadKey, 0, 1))
        s.verifiedDownload = *verified != 0;
    date(MarkFromKey, s.markFrom);
    date(MarkToKey, s.markTo);
    s.database = ini.value(program, QLatin1String(DatabaseKey)).value_or(QString()).trimmed();
    s.credentials = ini.value(program, QLatin1String(CredentialsKey)).value_or(QString()).trimmed();
    s.language = integer(program, LanguageKey, 0, 999);
    if (problems)
        *problems = bad;
    return s;
}

} // namespace arvex::app
