// The meter whose data the main window shows, and the choice of another one when the
// database holds several meters. The views, the report, the exports and the select-all
// take the devices table's current row; this file only moves that row.

#include "app/MainDivIV.h"

#include "app/ErrorDisplay.h"
#include "lang/LangMan.h"
#include "store/ObjectResultViews.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>

namespace {

// A meter by its serial number; a device row without one (a row made again for objects
// whose row was missing) by its name and key.
QString meterText(const arvex::store::Dataset &devices, int row)
{
    const QString serial = devices.value(row, QStringLiteral("SERIAL_NO")).toString().trimmed();
    if (!serial.isEmpty())
        return serial;
    QString name = devices.value(row, QStringLiteral("REZIC")).toString().trimmed();
    if (name.isEmpty())
        name = QStringLiteral("pH meter");
    return QStringLiteral("%1 (%2)").arg(name).arg(devices.value(row, QStringLiteral("IDDEV")).toInt());
}

} // namespace

void TMainDivIVForm::setUpMeterSwitch()
{
    MeterPanel = new QWidget(PageControl1);
    MeterPanel->setObjectName(QStringLiteral("MeterPanel"));
    auto *row = new QHBoxLayout(MeterPanel);
    row->setContentsMargins(8, 2, 4, 2);
    LabMeter = new QLabel(QStringLiteral("Meter:"), MeterPanel);
    LabMeter->setObjectName(QStringLiteral("LabMeter"));
    cbMeter = new QComboBox(MeterPanel);
    cbMeter->setObjectName(QStringLiteral("cbMeter"));
    cbMeter->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    LabMeter->setBuddy(cbMeter);
    row->addWidget(LabMeter);
    row->addWidget(cbMeter);
    MeterPanel->hide(); // in the page's corner beside the database's name (setUpDatabase)
    LangManClient1->add(LabMeter);

    connect(cbMeter, &QComboBox::activated, this, [this](int index) {
        const int key = cbMeter->itemData(index).toInt();
        if (key == store.currentDeviceKey() || refusedDuringDownload()) {
            fillMeterBox();
            return;
        }
        arvex::app::showErrorsOf(this, [&] { showMeter(key); });
    });
    // Each re-read of the objects reads the devices again, so that a meter downloaded by
    // another program (a scheduled download) can be chosen.
    connect(views, &arvex::store::ObjectResultViews::objectsRefreshed, this, [this] {
        try {
            store.reloadDevices();
        } catch (const arvex::store::DatabaseError &) {
            // The box keeps the meters it knew; the views' own reads report the database.
        }
        fillMeterBox();
    });
}

void TMainDivIVForm::showMeter(int deviceKey)
{
    store.reloadDevices();
    store.locateDevice(deviceKey);
    RefreshObjects();
}

void TMainDivIVForm::fillMeterBox()
{
    const arvex::store::Dataset &devices = store.FDTableDevices;
    const QSignalBlocker quiet(cbMeter);
    cbMeter->clear();
    if (devices.isActive())
        for (int row = 0; row < devices.rowCount(); ++row)
            cbMeter->addItem(meterText(devices, row), devices.value(row, QStringLiteral("IDDEV")));
    cbMeter->setCurrentIndex(cbMeter->findData(store.currentDeviceKey()));
    const bool several = cbMeter->count() > 1;
    if (several == MeterPanel->isHidden()) {
        MeterPanel->setVisible(several);
        relayoutPageCorner();
    }
}
