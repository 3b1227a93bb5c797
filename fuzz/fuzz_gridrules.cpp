// The grid's column rules over a template's answers: the counts come from the
// first bytes (negative and oversize included), then titles, widths and key
// flags as NUL-separated texts.
#include "FuzzInput.h"
#include "core/grid/GridModel.h"
#include "core/grid/GridRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int headerCount = in.takeInt32();
    const int widthCount = in.takeInt32();
    // The flag list is as long as the count says (a byte per column), so the
    // count stays within what a run can hold.
    const int dupeCount = in.takeInt16();
    const QString titles = in.takeText();
    const QString widths = in.takeText();
    const QString dupes = in.takeText();

    GridModel grid;
    Grid::WriteColumnHeaders(grid, headerCount, titles);
    const int columns = grid.columnCount();
    FUZZ_CHECK(columns <= Grid::MaxTemplateColumns);
    // Titles never add columns.
    Grid::WriteColumnHeaders(grid, headerCount, titles);
    FUZZ_CHECK(grid.columnCount() == columns);

    try {
        const Grid::TColWidths applied = Grid::GetColWidths(grid, widthCount, widths);
        FUZZ_CHECK(applied.size() == std::max(widthCount, 0));
        for (int c = 0; c < applied.size(); ++c)
            FUZZ_CHECK(grid.columnWidth(c) == applied[c]);
    } catch (const Grid::InvalidWidths &) {
    }

    const Grid::TDupeArray flags = Grid::GetDupes(dupeCount, dupes);
    FUZZ_CHECK(flags.size() == std::max(dupeCount, 0));
    FUZZ_CHECK(flags.isEmpty() || flags[0] == 1);
    for (quint8 f : flags)
        FUZZ_CHECK(f <= 9);
    return 0;
}
