#pragma once

#include "core/capture/AddressRule.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class GridModel;
class TPlugin;
class TQuillonBrowser;
class WaitInterrupt;
enum class PageWaitEnd;

// What a run asks of whoever started it, each time it needs it: the window
// answers from its controls, the command line from its arguments.
class CaptureRunHost
{
public:
    virtual ~CaptureRunHost() = default;
    // The template loaded now, null when there is none; it may change during a run.
    virtual TPlugin *runTemplate() = 0;
    // Read at every page turn.
    virtual bool autoTurn() = 0;
    virtual int turnPauseMs() = 0;
    // Read at every wait for a page; negative: no limit.
    virtual int pageWaitMs() = 0;
    // The text a page's result is compared with, and where the result is shown
    // (records joined by CR LF, every field separator a TAB). Whatever else is
    // shown there in between makes the next page count as changed.
    virtual QString shownResult() = 0;
    virtual void showResult(const QString &text) = 0;
    // A stop that comes from the host's own state rather than through stop().
    virtual bool stopRequested() { return false; }
};

// One capture run: the page the browser shows is captured into the grid, then
// as long as the template names a next page and the host wants page turns,
// the browser is sent there, the run pauses, waits for the page and captures
// it, until one of the ends below. No widget of its own: it reports through
// its signals, and a stop comes through stop().
class CaptureRun : public QObject
{
    Q_OBJECT

public:
    enum class End {
        Completed,        // no next page, page turn off, or the page limit reached
        PageUnchanged,    // a turned page brought back the previous page's records: it goes no further
        PageNotReachable, // a page did not finish loading in time, or could not be loaded
        PageLost,         // the page's browser process ended
        Stopped,          // stop() was called
        NoTemplate,       // no template was loaded at a capture
        Failed,           // a failure left the template or the capture
        TemplateStopped,  // the template's process died or stopped answering; the template is gone
        AddressRefused,   // the run was to go where no run may (AddressRule); the address was not loaded
        NoRecords,        // a page loaded but gave no records, yet names a next page; or the first gave none
    };
    Q_ENUM(End)

    // What one page capture gave the run.
    // NoRecords: the page was read and gave no line with any text; nothing of it was written.
    enum class PageResult {
        NoTemplate,
        Stopped,
        PageUnchanged,
        RecordsWritten,
        PageNotReachable,
        AddressRefused,
        NoRecords
    };

    // `page` is the browser whose pages are captured; `embedded` is emptied after
    // each capture; the run first waits for the background browsers.
    CaptureRun(CaptureRunHost *host, TQuillonBrowser *page, TQuillonBrowser *embedded,
               const QList<TQuillonBrowser *> &background, GridModel *grid, QObject *parent = nullptr);
    ~CaptureRun() override;

    // At most this many pages, 0 for no limit.
    void setPageLimit(int pages) { m_pageLimit = pages; }
    // A page whose load fails ends the run as not reachable instead of being
    // captured. With `turnedOnly`, only a page the run turned to counts: the
    // page the user had shown when the run began is read as it stands (a load
    // of it that the page itself broke off is no failure of the run).
    void setEndOnLoadError(bool on, bool turnedOnly = false)
    {
        m_endOnLoadError = on;
        m_loadErrorsOfTurnsOnly = turnedOnly;
    }
    // Where the run may go. Unless set, the page shown when the run starts
    // counts as the user's choice (AddressRule::userOpened).
    void setAddressRule(const AddressRule &rule) { m_rule = rule; }
    // The gate of the browsers lent to the template: the run sets its rule
    // there while it lasts and ends when the template was kept from an address.
    void setAddressGate(std::shared_ptr<AddressGate> gate) { m_gate = std::move(gate); }
    // The number the next captured page gets (1 for a new run).
    void setNextPageNumber(int number) { m_pageNumber = number; }
    int nextPageNumber() const { return m_pageNumber; }

    // Runs to one of its ends while events keep being processed; returns it.
    End run();
    // Captures the page shown, once (the first half of every turn of run()).
    PageResult capturePage();

    // Ends every wait at once; the run ends at its next stop check and the
    // template is asked to end its work.
    void stop();
    bool isStopped() const;

    End end() const { return m_end; }
    QString endReason() const { return m_endReason; }
    // What the template said of the run at its end, one line each ("the
    // pattern of column Price gave up on 212 fields").
    QStringList notes() const { return m_notes; }
    // Whether the end came at the first page, before any page turn.
    bool endedOnFirstPage() const { return m_firstPage; }
    // Whether the run ended as not reachable because the page's load failed
    // (a network or HTTP error), rather than because its time ran out.
    bool endedOnLoadError() const { return m_end == End::PageNotReachable && m_pageNotLoaded; }
    QStringList recordBuffer() const { return m_recordBuffer; }
    void setRecordBuffer(const QStringList &lines) { m_recordBuffer = lines; }

    // Figures of the run so far.
    // The number of the page handed to the template last (0 before the first).
    int currentPage() const { return m_currentPage; }
    int pagesCaptured() const { return m_pagesCaptured; }
    int recordsAdded() const { return m_recordsAdded; }
    int duplicatesSkipped() const { return m_duplicatesSkipped; }
    qint64 elapsedMs() const { return m_clock.isValid() ? m_clock.elapsed() : 0; }

    static QString endName(End end);

Q_SIGNALS:
    // The template was told to begin; `slowProcess` is its answer to IsSlowProcess.
    void started(bool slowProcess);
    // A page is about to be handed to the template.
    void pageStarted(int number, const QString &address);
    // After each record line: whether it was new.
    void recordHandled(bool added);
    void pageCaptured(int number, int returned, int added, int duplicates);
    // The browser was sent to the next page; `status` says where.
    void turning(const QString &address, const QString &status);
    void paused(int ms);
    // The pause is over; the run now waits for the page.
    void awaitingPage(const QString &status);
    // The turned page is complete and is captured next.
    void pageArrived(int number);
    void ended(CaptureRun::End end, const QString &reason);

private:
    PageWaitEnd waitForPage(TQuillonBrowser *browser);
    void pause(int ms);
    End finish(End end, const QString &reason);
    // Where a page turn ended the run instead of bringing the next page.
    struct TurnEnd
    {
        End end;
        QString reason;
    };
    // `gaveNoRecords`: the page just captured gave none; `firstPage`: it was the run's first.
    std::optional<TurnEnd> turnPage(bool gaveNoRecords, bool firstPage);
    bool pageLimitReached() const { return m_pageLimit > 0 && m_pagesCaptured >= m_pageLimit; }
    QString noRecordsReason() const;
    QString pageAddress() const;
    QString lostReason() const;
    QString templateStoppedReason(const class ETemplateCrashError &error) const;
    QString notReachableReason() const;
    // The run's rule, on the gate of the lent browsers while the run (or a capture alone) lasts.
    void takeAddressGate();
    void releaseAddressGate();
    // The address the template's browser was kept from during the last page, empty when none.
    QString takeRefusedAddress();

    CaptureRunHost *m_host;
    QPointer<TQuillonBrowser> m_page;
    QPointer<TQuillonBrowser> m_embedded;
    QList<QPointer<TQuillonBrowser>> m_background;
    GridModel *m_grid;
    WaitInterrupt *m_stop;
    bool m_stopped = false;
    bool m_running = false;
    bool m_pageLost = false;
    bool m_loadFailed = false;
    bool m_endOnLoadError = false;
    bool m_loadErrorsOfTurnsOnly = false;
    bool m_pageNotLoaded = false; // the last capture found the page's load failed
    bool m_firstPage = true;
    int m_pageLimit = 0;
    int m_pageNumber = 1;
    int m_currentPage = 0;
    int m_pagesCaptured = 0;
    int m_recordsAdded = 0;
    int m_duplicatesSkipped = 0;
    QStringList m_recordBuffer;
    std::optional<AddressRule> m_rule;
    std::shared_ptr<AddressGate> m_gate;
    std::optional<AddressRule> m_gateRuleBefore;
    QString m_refusedPage; // a captured page shown at an address the run may not reach
    QString m_turnAddress; // where the last page turn sent the browser, empty when it stayed
    End m_end = End::Completed;
    QString m_endReason;
    QStringList m_notes;
    QElapsedTimer m_clock;
};
