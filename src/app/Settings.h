#pragma once

// The user's settings in the settings file Arvex.cfp that the program itself reads, typed and
// with their design values where the file has none or one that cannot be used. The window's
// placement and its controls' keys are kept by FormStorage (dialogs/FormStorage.h) in the same
// file; this is the one place that knows their key names for readers without a window.

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

namespace arvex::app {

struct ProgramSettings {
    // The window's section and the keys of its stored controls.
    static constexpr const char *WindowSection = "MainDivIVForm";
    static constexpr const char *MarkFromKey = "dtpDataOd_Date";
    static constexpr const char *MarkToKey = "dtpDataDo_Date";
    static constexpr const char *ObjectsWidthKey = "Panel8_Width";
    static constexpr const char *TemperatureScaleKey = "RGjednostkaT_ItemIndex";
    static constexpr const char *VerifiedDownloadKey = "actVerifiedDownload_Checked";
    // The program's own section and keys.
    static constexpr const char *ProgramSection = "Program";
    static constexpr const char *DatabaseKey = "Database";
    static constexpr const char *LanguageKey = "Language";
    static constexpr const char *CredentialsKey = "Credentials";

    enum class TemperatureScale { Celsius = 0, Fahrenheit = 1 };

    TemperatureScale temperatureScale = TemperatureScale::Celsius;
    // Downloads ask for the object list and every object's results twice (START's menu).
    bool verifiedDownload = false;
    // The dates of "Mark results by date".
    QDate markFrom{2023, 6, 1};
    QDate markTo{2023, 6, 1};
    // The database to use when none is given on the command line: empty for the usual one.
    QString database;
    // The credentials file for a database on a server (see LabServer.h): empty for the usual one.
    QString credentials;
    // The interface language's position in the language list, kept per user for a database
    // that several users share (a database of one user keeps it in the database).
    std::optional<int> language;

    // "Arvex.cfp" in the user's configuration folder.
    static QString defaultFile();
    // Reads the file; a missing file or key gives the design value, a value that cannot be
    // used too, named in problems ("<section>/<key>"). Nothing but the defaults, with the
    // reason in error, when the file exists but cannot be read.
    static ProgramSettings load(const QString &file, QStringList *problems = nullptr, QString *error = nullptr);
};

} // namespace arvex::app
