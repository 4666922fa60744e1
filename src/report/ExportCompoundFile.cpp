#include "report/ExportCompoundFile.h"

#include <QVector>
#include <QtEndian>
#include <cstring>

namespace report {

namespace {

constexpr quint32 FreeSect = 0xFFFFFFFF;
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FatSect = 0xFFFFFFFD;
constexpr quint32 DifSect = 0xFFFFFFFC;
constexpr quint32 NoStream = 0xFFFFFFFF;
constexpr int SectorSize = 512;
constexpr int EntriesPerFatSector = SectorSize / 4;
constexpr int HeaderDifatEntries = 109;

void put16(char *p, quint16 v) { qToLittleEndian(v, p); }
void put32(char *p, quint32 v) { qToLittleEndian(v, p); }

void directoryEntry(char *e, const QString &name, quint8 type, quint32 child, quint32 start, quint32 size)
{
    std::memset(e, 0, 128);
    const int n = std::min<int>(name.size(), 31);
    for (int i = 0; i < n; ++i)
        put16(e + 2 * i, name.at(i).unicode());
    put16(e + 64, quint16(n ? (n + 1) * 2 : 0));
    e[66] = char(type);
    e[67] = 1; // black
    put32(e + 68, NoStream);
    put32(e + 72, NoStream);
    put32(e + 76, child);
    put32(e + 116, start);
    put32(e + 120, size);
}

} // namespace

namespace {

struct Layout {
    quint32 streamSize, streamSectors, fatSectors, difatSectors, dirStart, fatStart, difatStart, totalSectors;
};

Layout layoutFor(qint64 size)
{
    Layout l{};
    l.streamSize = quint32(std::max<qint64>(size, 4096));
    l.streamSectors = (l.streamSize + SectorSize - 1) / SectorSize;
    const quint32 dirSectors = 1; // root, the stream, two unused entries
    // FAT sectors must map every sector, themselves and the DIFAT sectors included.
    l.fatSectors = 1;
    for (;;) {
        l.difatSectors = l.fatSectors > HeaderDifatEntries
                             ? (l.fatSectors - HeaderDifatEntries + EntriesPerFatSector - 2) / (EntriesPerFatSector - 1)
                             : 0;
        const quint32 total = l.streamSectors + dirSectors + l.fatSectors + l.difatSectors;
        if (quint64(l.fatSectors) * EntriesPerFatSector >= total)
            break;
        ++l.fatSectors;
    }
    l.dirStart = l.streamSectors;
    l.fatStart = l.dirStart + dirSectors;
    l.difatStart = l.fatStart + l.fatSectors;
    l.totalSectors = l.difatStart + l.difatSectors;
    return l;
}

} // namespace

bool compoundFileFits(qint64 streamSize) { return streamSize < qint64(0x7FFF0000); }

QByteArray compoundFileHead(qint64 streamSize)
{
    const Layout l = layoutFor(streamSize);
    QByteArray head(SectorSize, '\0');
    char *h = head.data();
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, signature, 8);
    put16(h + 24, 0x003E); // minor version
    put16(h + 26, 0x0003); // major version 3
    put16(h + 28, 0xFFFE); // little-endian
    put16(h + 30, 9);      // 512-byte sectors
    put16(h + 32, 6);      // 64-byte mini sectors
    put32(h + 44, l.fatSectors);
    put32(h + 48, l.dirStart);
    put32(h + 56, 4096);   // mini stream cut-off
    put32(h + 60, EndOfChain);
    put32(h + 64, 0);
    put32(h + 68, l.difatSectors ? l.difatStart : EndOfChain);
    put32(h + 72, l.difatSectors);
    for (int i = 0; i < HeaderDifatEntries; ++i)
        put32(h + 76 + 4 * i, quint32(i) < l.fatSectors ? l.fatStart + quint32(i) : FreeSect);
    return head;
}

QByteArray compoundFileTail(const QString &streamName, qint64 streamSize)
{
    const Layout l = layoutFor(streamSize);
    // The stream's last sector filled up, then the directory, FAT and DIFAT sectors.
    const qint64 padding = qint64(l.streamSectors) * SectorSize - streamSize;
    QByteArray tail(padding + qint64(l.totalSectors - l.streamSectors) * SectorSize, '\0');
    auto sector = [&](quint32 s) { return tail.data() + padding + SectorSize * qsizetype(s - l.streamSectors); };

    char *dir = sector(l.dirStart);
    directoryEntry(dir, QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    directoryEntry(dir + 128, streamName, 2, NoStream, 0, l.streamSize);
    for (int i = 2; i < 4; ++i) {
        char *e = dir + 128 * i;
        std::memset(e, 0, 128);
        put32(e + 68, NoStream);
        put32(e + 72, NoStream);
        put32(e + 76, NoStream);
    }

    QVector<quint32> fat(qsizetype(l.fatSectors) * EntriesPerFatSector, FreeSect);
    for (quint32 s = 0; s < l.streamSectors; ++s)
        fat[s] = s + 1 < l.streamSectors ? s + 1 : EndOfChain;
    fat[l.dirStart] = EndOfChain;
    for (quint32 s = 0; s < l.fatSectors; ++s)
        fat[l.fatStart + s] = FatSect;
    for (quint32 s = 0; s < l.difatSectors; ++s)
        fat[l.difatStart + s] = DifSect;
    for (quint32 s = 0; s < l.fatSectors; ++s)
        for (int k = 0; k < EntriesPerFatSector; ++k)
            put32(sector(l.fatStart + s) + 4 * k, fat[qsizetype(s) * EntriesPerFatSector + k]);

    // FAT sectors beyond the header's 109, 127 to a DIFAT sector, chained by its last entry.
    quint32 next = HeaderDifatEntries;
    for (quint32 d = 0; d < l.difatSectors; ++d) {
        char *p = sector(l.difatStart + d);
        for (int k = 0; k < EntriesPerFatSector - 1; ++k, ++next)
            put32(p + 4 * k, next < l.fatSectors ? l.fatStart + next : FreeSect);
        put32(p + 4 * (EntriesPerFatSector - 1), d + 1 < l.difatSectors ? l.difatStart + d + 1 : EndOfChain);
    }
    return tail;
}

QByteArray compoundFileWithStream(const QString &streamName, QByteArray stream)
{
    const qint64 size = stream.size();
    return compoundFileHead(size) + stream + compoundFileTail(streamName, size);
}

} // namespace report
