#include "window/uGleanMain.h"

#include "engine/capture/CaptureRun.h"

// Capturing the page the visible browser shows into the grid, once.

TfrmGlean::CaptureResult TfrmGlean::WriteDataInColumns()
{
    CaptureRun capture(this, WB, wb2, {}, m_grid);
    capture.setAddressGate(m_addressGate);
    capture.setNextPageNumber(PageNumber);
    capture.setRecordBuffer(m_recordBuffer);
    showRunOf(&capture);
    const CaptureRun::PageResult result = capture.capturePage();
    PageNumber = capture.nextPageNumber();
    m_recordBuffer = capture.recordBuffer();
    switch (result) {
    case CaptureRun::PageResult::NoTemplate:
        PluginIsOK(); // says so
        return CaptureResult::NoTemplate;
    case CaptureRun::PageResult::Stopped:
        return CaptureResult::Stopped;
    case CaptureRun::PageResult::PageUnchanged:
        return CaptureResult::PageUnchanged;
    case CaptureRun::PageResult::PageNotReachable:
    case CaptureRun::PageResult::AddressRefused:
        return CaptureResult::PageNotReachable;
    case CaptureRun::PageResult::RecordsWritten:
    case CaptureRun::PageResult::NoRecords: // nothing to write; the run decides what it means
        break;
    }
    return CaptureResult::RecordsWritten;
}
