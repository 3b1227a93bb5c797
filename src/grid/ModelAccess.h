#pragma once

// The grid's storage for the grid's own algorithms; not for use outside the grid.

#include "grid/GridModel.h"
#include "grid/RowStore.h"

namespace Grid {

struct ModelAccess
{
    static const RowStore &store(const GridModel &grid) { return *grid.m_store; }
    static GridRow row(const Row *row) { return GridRow(row); }
};

} // namespace Grid
