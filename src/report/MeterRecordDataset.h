#pragma once
// The report's record of where its data came from and of the report itself: the dataset
// "frxDBMeter", one record whose fields a template prints beside each object's data or in a
// header or footer:
//   SERIAL_NO, FIRMWARE          the meter whose objects the report shows
//   LAST_DOWNLOAD                the end of that meter's last completed download
//   LAST_DOWNLOAD_USER           who ran it (the operating-system user)
//   LAST_DOWNLOAD_COMPUTER       on which computer
//   REPORT_TIME, REPORT_USER     when and by whom the report is made

#include "report/ReportData.h"
#include "store/ChangeLog.h"

namespace report {

class MeterRecordDataset : public UserReportDataset {
public:
    static constexpr const char *UserName = "frxDBMeter";
    MeterRecordDataset();

    // Reads the record of the meter with this device key, and takes the time and the user
    // of the report being made now. Throws arvex::store::DatabaseError.
    void read(arvex::store::Connection &connection, int deviceKey);
    const arvex::store::MeterRecord &meter() const { return meter_; }

private:
    QVariant fieldValue(const QString &field) const;

    arvex::store::MeterRecord meter_;
    QDateTime reportTime_;
    QString reportUser_;
};

} // namespace report
