#include "meter/link/MeterLine.h"

#include "meter/usb/FTDIchip.h"

#include <algorithm>

namespace arvex::meter {

void ChipLine::configure()
{
    chip_.resetDevice();
    chip_.setBaudRate(fBaud115200);
    chip_.setDataCharacteristics(fBits8, fStopBits1, fParityNone);
    chip_.setLatencyTimer(2);
    chip_.setUSBParameters(16, 16);
    chip_.setFlowControl(fFlowNone, 0, 0);
    chip_.setTimeouts(5, 5);
}

bool ChipLine::purge() { return chip_.purgeQueue(fReceiveQueue); }

bool ChipLine::write(const QByteArray &bytes)
{
    qint32 written = 0;
    return chip_.write(bytes.constData(), qint32(bytes.size()), written) && written == bytes.size();
}

std::optional<qint32> ChipLine::bytesWaiting()
{
    qint32 waiting = 0;
    if (!chip_.getReceiveQueueStatus(waiting))
        return std::nullopt;
    return std::max(waiting, 0);
}

QByteArray ChipLine::read(qint32 count)
{
    QByteArray bytes(std::max(count, 0), '\0');
    qint32 got = 0;
    if (!chip_.read(bytes.data(), count, got))
        got = 0;
    // A read that delivered fewer bytes leaves no stale tail behind.
    bytes.truncate(std::clamp(got, 0, count));
    return bytes;
}

} // namespace arvex::meter
