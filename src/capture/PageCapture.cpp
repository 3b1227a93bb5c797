#include "shell/uGleanMain.h"

#include "browser/PageEvents.h"
#include "browser/QuillonBrowser.h"
#include "capture/RecordText.h"
#include "grid/GridModel.h"
#include "shell/UpperCaseMemo.h"
#include "templates/HostDocument.h"
#include "templates/IPlugins.h"

#include <QCoreApplication>

#include <malloc.h>

// Capturing the page the visible browser shows into the grid.

bool TfrmGlean::FlatLineIsAlreadyInGrid(const QString &ThisLine)
{
    // The record as it would be written, its fields cut or padded to the grid's
    // columns: a line of another length would otherwise be written again at
    // every capture.
    return m_grid->containsFlatText(GridModel::recordFlatText(ThisLine, m_grid->columnCount()));
}

TfrmGlean::CaptureResult TfrmGlean::WriteDataInColumns()
{
    const PageWaitEnd waited = waitForRunPage(WB);
    if (!PluginIsOK())
        return CaptureResult::NoTemplate;
    if (!captureActive() || waited == PageWaitEnd::Interrupted)
        return CaptureResult::Stopped;
    if (waited == PageWaitEnd::TimedOut)
        return CaptureResult::PageNotReachable;
    ++PageNumber;
    setWindowTitle(CaptionPrefix + QLatin1String(PageEvents::kExtractionNotice));

    try {
        const QString text = m_template->ExtractData(createHtmlDocument(WB->page()).get());
        m_recordBuffer = RecordText::splitLines(text);
    } catch (...) {
        // The buffer keeps the previous page, so a turned page counts as unchanged.
        wb2->Navigate(QStringLiteral("about:blank"));
    }

    // Compared as given, not as the memo shows it: letter case is data.
    const QString before = mmIndic->givenText();
    mmIndic->setText(RecordText::memoText(RecordText::joinLines(m_recordBuffer)));
    wb2->Navigate(QStringLiteral("about:blank"));
    if (mmIndic->givenText() == before)
        return CaptureResult::PageUnchanged;

    const int columns = m_grid->columnCount();
    for (const QString &line : std::as_const(m_recordBuffer)) {
        if (!FlatLineIsAlreadyInGrid(line))
            m_grid->appendRow(GridModel::recordFields(line, columns));
        updatecount();
    }

    wb2->Navigate(QStringLiteral("about:blank"));
    malloc_trim(0);
    QCoreApplication::processEvents();
    return CaptureResult::RecordsWritten;
}
