#pragma once

// The few operations the exchange with a meter needs from its serial line. The exchange, the
// import and the download sequence see the line only through this interface; ChipLine gives
// it over an open FTDI converter.

#include <QByteArray>
#include <optional>

class tftdichip;

namespace arvex::meter {

class MeterLine {
public:
    virtual ~MeterLine() = default;
    // Sets the line up as the meter needs it: 115200 bits per second, 8 data bits, one stop
    // bit, no parity, latency 2 ms, USB transfers of 16 bytes, no flow control, read and write
    // timeouts of 5 ms. The converter's answers to the settings are not examined: a line that
    // took none of them gives no identity reply.
    virtual void configure() = 0;
    // Empties the receive queue.
    virtual bool purge() = 0;
    virtual bool write(const QByteArray &bytes) = 0;
    // Bytes waiting in the receive queue; nullopt when the line cannot be asked.
    virtual std::optional<qint32> bytesWaiting() = 0;
    // One read of at most `count` bytes: what it delivered (nothing when it failed).
    virtual QByteArray read(qint32 count) = 0;
};

// The line of an open converter.
class ChipLine final : public MeterLine {
public:
    explicit ChipLine(tftdichip &chip) : chip_(chip) {}

    void configure() override;
    bool purge() override;
    bool write(const QByteArray &bytes) override;
    std::optional<qint32> bytesWaiting() override;
    QByteArray read(qint32 count) override;

private:
    tftdichip &chip_;
};

} // namespace arvex::meter
