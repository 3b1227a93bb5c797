#pragma once

#include "core/browser/DownloadOptions.h"

#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>

#include <functional>

class QWebEngineProfile;
class DownloadControlInterceptor;

// The program's browser control: a WebEngine view whose download options decide
// what its pages may load and run, with the ready state and the page events
// that the rest of the program was built around.
class TQuillonBrowser : public QWebEngineView
{
    Q_OBJECT

public:
    // Ready states of a document: 0 uninitialised, 1 loading, 3 interactive
    // (the DOM is ready), 4 complete. A load that fails or is stopped ends at 4.
    enum ReadyStates { READYSTATE_UNINITIALIZED = 0, READYSTATE_LOADING = 1, READYSTATE_INTERACTIVE = 3,
                       READYSTATE_COMPLETE = 4 };

    // `profile`: where its pages keep cookies, cache and storage (the default profile when null).
    TQuillonBrowser(QWidget *owner, const QString &name, QWebEngineProfile *profile = nullptr);
    ~TQuillonBrowser() override;

    TDownloadControlOptions DownloadOptions() const { return FDownloadControlOptions; }
    // Stores the set, recomputes the flag value and makes the engine apply it
    // to the loads that follow; the page shown is not reloaded.
    void SetDownloadOptions(TDownloadControlOptions value);
    // The flag value answered at every request; writing it does not re-apply settings.
    qint32 DownloadOptionValue() const { return FDownloadOptionValue; }
    void setDownloadOptionValue(qint32 value) { FDownloadOptionValue = value; }

    void TurnPixOff();
    void TurnPixOn();

    int ReadyState() const { return m_readyState; }

    // Start a navigation; the ready state drops to loading at once, so a wait
    // that follows never sees the previous page's completion. An empty address,
    // and back and forward without history, do nothing.
    void Navigate(const QString &url);
    void GoBack();
    void GoForward();
    void Refresh();
    void Stop();

    // A browser the window keeps out of sight until something uses it: its page
    // gets its engine process at its first navigation, script or document read,
    // not at start. Until then a navigation to about:blank completes on its own,
    // as the engine would complete it on a fresh page.
    void deferUntilUsed();
    bool isDeferred() const { return m_deferred; }
    // Its first use: shown (still where the window placed it), so its page starts.
    void bringToLife();

    // Address and title of the document shown now.
    QString LocationURL() const;
    // The page's address as a URL (about:blank for the blank a deferred browser shows).
    QUrl currentUrl() const;
    QString LocationName() const;
    // The text of the document shown now, waited for while events keep running.
    QString DocumentText(int limitMs = 5000) const;
    // The same, handed over once the page has answered.
    void documentText(const std::function<void(const QString &)> &done) const;

    // Local pages the program writes itself: shown without access to any other
    // local file, so that nothing in them can read the user's files.
    void setProgramPages(const QStringList &localPaths);

    // Dialogs of the page that silent mode suppressed (alerts, confirms, prompts).
    int suppressedDialogCount() const { return m_suppressedDialogs; }

    // True when the user acted on the page (a mouse button released, or Enter
    // or Space pressed, on the view: nothing a page's script can produce) within
    // the last `withinMs` and that act has not been used yet; uses it, so one
    // act starts at most one thing.
    bool takeUserGesture(int withinMs);
    // While beforeNavigate2 is raised: how the navigation came about.
    QWebEnginePage::NavigationType navigationType() const { return m_navigationType; }
    // The address the current main-frame navigation started from (redirects keep it).
    QUrl navigationOrigin() const { return m_navigationOrigin; }

Q_SIGNALS:
    // Before a navigation of the main frame; setting *cancel keeps the page.
    void beforeNavigate2(TQuillonBrowser *sender, const QString &url, bool *cancel);
    void documentComplete(TQuillonBrowser *sender, const QString &url);
    void downloadComplete(TQuillonBrowser *sender);
    void progressChange(TQuillonBrowser *sender, int progress, int progressMax);
    // The ready-state change notification.
    void readyStateChanged(TQuillonBrowser *sender, int readyState);
    // The page ran the tasks queued before a LetPageSettle() asked (see there).
    void pageSettled(TQuillonBrowser *sender, quint64 serial);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Page;
    friend class Page;
    friend class DownloadControlInterceptor;

    void setReadyState(int state);
    void completeBlank(int serial);
    void applyDownloadOptions();
    bool acceptNavigation(const QUrl &url, QWebEnginePage::NavigationType type);
    bool endsAnEarlierLoad(const QUrl &ended) const;

    qint32 FDownloadOptionValue = 0;
    TDownloadControlOptions FDownloadControlOptions;
    int m_readyState = READYSTATE_UNINITIALIZED;
    int m_suppressedDialogs = 0;
    bool m_navigationCancelled = false;
    QString m_requestedAddress;
    qint64 m_userInputTick = -1;
    bool m_userInputTaken = false;
    QWebEnginePage::NavigationType m_navigationType = QWebEnginePage::NavigationTypeOther;
    QUrl m_navigationOrigin;
    QStringList m_programPages;
    bool m_deferred = false;
    // A deferred browser's about:blank: shown without its page having started.
    bool m_blank = false;
    int m_blankSerial = 0;
    // The engine may report the end of a load after it has taken up the next
    // one the program asked for, and then no end for that one at all. What the
    // program asked for is kept until it ends, so that it can be asked again.
    struct ProgramLoad
    {
        QUrl asked;
        QUrl landing; // where redirects took it
        bool accepted = false;
        bool askedAgain = false;
    };
    std::optional<ProgramLoad> m_programLoad;
    QUrl m_engineLoadUrl; // the address the engine last said it started loading
    Page *m_page = nullptr;
    DownloadControlInterceptor *m_interceptor = nullptr;
};

// Waits that keep the window working: a nested event loop woken by the browser's
// ready-state change or a timer, never a spin.
qint64 tickCount();
void WaitForPageComplete(TQuillonBrowser *browser);
void WaitForPageCompleteUntil(TQuillonBrowser *browser, qint64 startTick, int limitMs = 5000);

// A stop that ends every wait watching it, the waits under way and those that
// start later, until it is cleared: a capture run's stop wakes whatever wait
// the run is in.
class WaitInterrupt : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool isSet() const { return m_set; }
    void set();
    void clear() { m_set = false; }

Q_SIGNALS:
    void interrupted();

private:
    bool m_set = false;
};

enum class PageWaitEnd { Complete, TimedOut, Interrupted };

// The ready-state wait that the two above are made of: a limit of its own
// (milliseconds from now; negative: none) and a stop that can end it early. A
// load still under way at the limit keeps going; the caller decides what
// becomes of it.
PageWaitEnd WaitForPageCompleteWithin(TQuillonBrowser *browser, int limitMs, const WaitInterrupt *interrupt = nullptr);

// Lets a loaded page run the tasks its scripts queued as it loaded: libraries
// run their "ready" handlers on timers after the load event, so that a page
// read at once lacks what they add (classes, rows). Waits for the page's own
// event loop to come round twice, at most `limitMs`, in a nested event loop.
void LetPageSettle(TQuillonBrowser *browser, int limitMs = 1000, const WaitInterrupt *interrupt = nullptr);
