// Brings a database of the oldest version holding a full meter (256 objects of 5,000
// results) and 1,000 results without their object up to date, as the first start of a new
// version does, and prints the time it takes and the peak memory. The window shows nothing
// until it is done.
#include "store/MainStore.h"
#include "store/SchemaUpgrade.h"
#include "support/BenchFigures.h"
#include "support/OldDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace arvex;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    constexpr int Objects = 256, Results = 5000, BlockObjects = 16;
    OldDatabase old;
    QElapsedTimer fill;
    fill.start();
    // Filled in blocks, each one isql run well inside its time limit.
    for (int first = 0; first < Objects; first += BlockObjects)
        old.isql(QStringLiteral("SET TERM ^ ;\n"
                                "EXECUTE BLOCK AS\n"
                                "DECLARE O INTEGER = %1; DECLARE K INTEGER; DECLARE ID INTEGER;\n"
                                "BEGIN\n"
                                "  WHILE (O < %2) DO BEGIN\n"
                                "    INSERT INTO OBIEKTY (IDDEV, IDO_INDEV, NAZWA_DEV, REZI2) VALUES (17, :O, 'Object ' || :O, 0)\n"
                                "      RETURNING IDOB INTO :ID;\n"
                                "    K = 0;\n"
                                "    WHILE (K < %3) DO BEGIN\n"
                                "      INSERT INTO WYNIKI (IDOB, DATACZAS, DANE1, DANE2, DANE3, DANE4, REZI1)\n"
                                "      VALUES (:ID, DATEADD(:K * 7 MINUTE TO TIMESTAMP '2022-01-01 06:00'), 7.0, 20.0, :K, 0, 0);\n"
                                "      K = K + 1;\n"
                                "    END\n"
                                "    O = O + 1;\n"
                                "  END\n"
                                "END^\n"
                                "SET TERM ; ^\n"
                                "COMMIT;")
                     .arg(first)
                     .arg(first + BlockObjects)
                     .arg(Results));
    old.isql("SET TERM ^ ;\nEXECUTE BLOCK AS DECLARE K INTEGER = 0; BEGIN WHILE (K < 1000) DO BEGIN "
             "INSERT INTO WYNIKI (IDOB, DATACZAS) VALUES (999999, DATEADD(:K MINUTE TO TIMESTAMP '2022-01-01 06:00')); "
             "K = K + 1; END END^\nSET TERM ; ^\nCOMMIT;");
    std::printf("old database filled in %.1f s\n", fill.nsecsElapsed() / 1e9);

    QElapsedTimer timer;
    timer.start();
    store::MainStore s;
    s.openDatabase(old.path());
    const double seconds = timer.nsecsElapsed() / 1e9;
    const long long results = old.value("select count(*) from WYNIKI");
    if (store::schemaVersion(s.FDConnection1) != store::programSchemaVersion() || results != Objects * Results) {
        std::fprintf(stderr, "upgrade failed: %lld results\n", results);
        return 1;
    }
    timer.restart();
    store::MainStore again;
    again.openDatabase(old.path());
    const double reopen = timer.nsecsElapsed() / 1e9;
    std::printf("upgrade_seconds %.2f\nopen_up_to_date_seconds %.3f\npeak_rss_mb %.0f\n", seconds, reopen,
                bench::peakRssMb());
    return 0;
}
