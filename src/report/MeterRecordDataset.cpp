#include "report/MeterRecordDataset.h"

namespace report {

MeterRecordDataset::MeterRecordDataset()
    : UserReportDataset(QString::fromLatin1(UserName),
                        {QStringLiteral("SERIAL_NO"), QStringLiteral("FIRMWARE"), QStringLiteral("LAST_DOWNLOAD"),
                         QStringLiteral("LAST_DOWNLOAD_USER"), QStringLiteral("LAST_DOWNLOAD_COMPUTER"),
                         QStringLiteral("REPORT_TIME"), QStringLiteral("REPORT_USER")})
{
    onGetValue = [this](const QString &field, QVariant &value) { value = fieldValue(field); };
}

void MeterRecordDataset::read(arvex::store::Connection &connection, int deviceKey)
{
    meter_ = arvex::store::meterRecord(connection, deviceKey);
    // Times are shown as the wall clock reads them, like the stored ones.
    reportTime_ = arvex::store::wallClock(QDateTime::currentDateTime());
    reportUser_ = arvex::store::operatingSystemUser();
}

QVariant MeterRecordDataset::fieldValue(const QString &field) const
{
    auto text = [](const QString &t) { return t.isEmpty() ? QVariant() : QVariant(t); };
    if (field == QLatin1String("SERIAL_NO"))
        return text(meter_.serial);
    if (field == QLatin1String("FIRMWARE"))
        return text(meter_.firmware);
    if (field == QLatin1String("LAST_DOWNLOAD"))
        return meter_.lastDownload.isValid() ? QVariant(meter_.lastDownload) : QVariant();
    if (field == QLatin1String("LAST_DOWNLOAD_USER"))
        return text(meter_.lastDownloadUser);
    if (field == QLatin1String("LAST_DOWNLOAD_COMPUTER"))
        return text(meter_.lastDownloadComputer);
    if (field == QLatin1String("REPORT_TIME"))
        return reportTime_;
    if (field == QLatin1String("REPORT_USER"))
        return text(reportUser_);
    return QVariant();
}

} // namespace report
