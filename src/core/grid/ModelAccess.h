#pragma once

// The grid's storage for the grid's own algorithms; not for use outside the grid.

#include "core/grid/GridModel.h"
#include "core/grid/RowStore.h"

namespace Grid {

struct ModelAccess
{
    static const RowStore &store(const GridModel &grid) { return *grid.m_store; }
    static GridRow row(const Row *row) { return GridRow(row); }
    // Before a walk that reads every text: rows that went in mostly out of
    // order are copied into grid order (views from earlier walks end here).
    static void layOutInOrder(const GridModel &grid)
    {
        if (grid.m_store->scattered()) {
            Q_EMIT grid.rowMemoryMoving();
            grid.m_store->relayout(*grid.m_flatIndex);
        }
    }
};

} // namespace Grid
