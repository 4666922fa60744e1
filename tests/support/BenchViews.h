#pragma once
// The window's two grids over a store's objects and results, shown as the window shows them,
// for the benchmarks that time a re-read of the views with its painting.

#include "store/DatasetModel.h"
#include "store/MainStore.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>

namespace arvex::bench {

struct ShownViews {
    explicit ShownViews(store::MainStore &s)
        : objectsModel(s.FDQObiekty, {{QStringLiteral("REZI2"), QStringLiteral("√"), 28},
                                      {QStringLiteral("NAZWA_DEV"), QStringLiteral("PH name"), 173},
                                      {QStringLiteral("NAZWA_LONG"), QStringLiteral("My name"), 322}}),
          resultsModel(s.FDQWyniki, {{QStringLiteral("REZI1"), QStringLiteral("√"), 23},
                                     {QStringLiteral("DATACZAS"), QStringLiteral("Measurement date"), 199},
                                     {QStringLiteral("DANE1"), QStringLiteral("pH"), -1},
                                     {QStringLiteral("DANE2"), QStringLiteral("Temperature"), 152}})
    {
        objectsGrid.setModel(&objectsModel);
        resultsGrid.setModel(&resultsModel);
        for (QTableView *g : {&objectsGrid, &resultsGrid}) {
            g->verticalHeader()->setDefaultSectionSize(23);
            g->resize(700, 500);
            g->show();
        }
    }

    // What a re-read leaves to be shown, painted.
    void paint()
    {
        QCoreApplication::processEvents();
        objectsGrid.viewport()->repaint();
        resultsGrid.viewport()->repaint();
    }

    store::DatasetModel objectsModel, resultsModel;
    QTableView objectsGrid, resultsGrid;
};

} // namespace arvex::bench
