// A template's page text split into records and fields: the field count comes
// from the first byte, the text (any line ends, "¤" anywhere) from the rest.
#include "FuzzInput.h"
#include "core/capture/RecordText.h"
#include "core/grid/GridModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzInput in(data, size);
    const int columnCount = int8_t(in.takeByte());
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + (size ? 1 : 0)),
                                           qsizetype(size ? size - 1 : 0));

    const QStringList lines = RecordText::splitLines(text);
    for (const QString &line : lines) {
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'));
        const QStringList fields = GridModel::recordFields(line, columnCount);
        FUZZ_CHECK(fields.size() == std::max(columnCount, 1));
        FUZZ_CHECK(GridModel::recordFlatText(line, columnCount) == GridModel::flatText(fields));
    }
    // The record buffer gives back the same records.
    FUZZ_CHECK(RecordText::splitLines(RecordText::joinLines(lines)) == lines);

    GridModel grid;
    for (int c = 0; c < std::max(columnCount, 1); ++c)
        grid.appendColumn();
    for (const QString &line : lines) {
        const bool known = grid.containsFlatText(GridModel::recordFlatText(line, columnCount));
        FUZZ_CHECK((grid.appendRecordIfNew(line, columnCount) < 0) == known);
    }
    return 0;
}
