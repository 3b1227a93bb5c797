#pragma once

#include "core/detect/DetectedTemplate.h"
#include "core/detect/TemplateDraft.h"

#include <QDockWidget>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class TfrmGlean;

// The template builder: a panel beside the browser that writes a declarative
// template for the page WB shows. It outlines the records in the page, shows
// them as a capture would read them, lets the user change the columns and
// pick elements in the page, and saves the template beside the program.
// Following a record's link to its detail page turns picking to the columns
// of the detail page; going back to the list turns it back.
// Every change to the draft can be undone and redone; a session with changes
// not saved asks before it ends.
class TemplateBuilder : public QDockWidget
{
    Q_OBJECT

public:
    // Example: each click is one more record, and the records become those
    // like all the ones clicked so far, until the pick is ended. ColumnExample:
    // the first click adds a column, each one after it in another record makes
    // the column take that value from its record too.
    enum class PickMode { None, Column, Record, NextLink, Example, ColumnExample };

    explicit TemplateBuilder(TfrmGlean *window);
    ~TemplateBuilder() override;

    // Starts on WB's page: from `json` when given (a declarative template
    // opened again), else from what detection finds there.
    // `sourceFile` is the file it came from, for the country it is saved under again.
    void start(const QByteArray &json = {}, const QString &sourceFile = {});
    // Closes the panel and takes the outline out of the page, without asking;
    // the session's draft and its changes go with it.
    void finish();
    // Whether the draft has changes the last start or save did not have.
    bool isDirty() const;
    // Ends the session when the user agrees: changes not saved are saved,
    // dropped or kept open (Cancel, false) as answered. True when none are left.
    bool mayEndSession();

    QJsonObject draft() const { return m_draft; }
    // The records as a capture of the page would give them, one list per row;
    // on a detail page, the one row of its detail columns.
    QList<QStringList> previewRows() const { return m_rows; }
    // Whether WB shows the detail page of one of the list's records.
    bool onDetailPage() const { return m_onDetailPage; }
    QString statusText() const;
    // What detection checked beyond the page shown: "Checked on 3 pages: 20, 20, 12 records".
    QString pagesText() const;
    PickMode pickMode() const { return m_pickMode; }

    // The records the draft selects in the page shown; -1 on a detail page or
    // for a selector the page refuses.
    int recordCount() const { return m_recordCount; }
    QString countText() const;
    // "Next page: the link with rel=next".
    QString nextRuleText() const;
    // The records page 2 gave the last "Test next page".
    QList<QStringList> nextPageRows() const { return m_nextRows; }

    // The commands of the panel's buttons and keys.
    void removeSelectedColumns();
    void moveSelectedColumn(int delta);
    void startPick(PickMode mode);
    void cancelPick();
    void undo();
    void redo();
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    // The element around the last picked one (+1) or the one inside it (-1),
    // along the path of that pick; the record when nothing was picked.
    void stepPick(int delta);
    // Detects the next of the page's lists instead, outlining it.
    void nextList();
    // Loads the page the next page rule leads to in a page never shown and reads its records.
    void testNextPage();
    // Detection afresh on the page shown, as an undoable change.
    void detectAgain();
    // Asks for a name and a country, writes the file and loads it; the saved path, empty when not saved.
    QString save();

    QTableWidget *columnsTable() const { return twColumns; }
    QTableWidget *previewTable() const { return twPreview; }

Q_SIGNALS:
    // The preview was read again after a change.
    void refreshed();
    // A pick ended: the draft has its result, or the click was refused.
    // In the Example mode, each click.
    void picked();
    // "Test next page" has its answer.
    void nextPageTested();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // The constructor's steps: the panel's controls, then what its buttons, WB's page and
    // the column table's edits set going.
    void buildPanel();
    void connectButtons();
    void followBrowserPages();
    void followColumnEdits();

    struct ColumnRef
    {
        TemplateDraft::Page page;
        int index;
    };
    ColumnRef columnAt(int row) const;
    void detect(int list);
    void offerLists(const QList<Detect::ListChoice> &lists, int chosen);
    void outlineList(int index);
    bool m_listOutlined = false; // an outline of one of the page's lists is drawn
    void refresh();
    void refreshList();
    void refreshDetail();
    void readDetailLinks();
    QString shownAddress() const;
    void fillColumns();
    void outline(const QString &record);
    void removeOutline();
    void pollPick();
    void applyPick(const QJsonObject &answer);
    void setStatus(const QString &text);
    // Each change to the draft goes through here: the state before it is
    // kept for undo, and the panel shows the new one.
    void change(const std::function<void()> &edit);
    void showDraft();
    void showCurrentSelector();
    void applySelectorEdit();
    void applyRecordEdit();
    void updateTools();
    QString pickedTitle(const QJsonObject &answer) const;
    void clearSession();

    TfrmGlean *m_window;
    QJsonObject m_draft;
    QJsonObject m_clean; // the draft as started or saved
    QList<QJsonObject> m_undo, m_redo;
    // What the last pick took, for Wider and Narrower: the record, or a column by its place and selector.
    struct LastPick
    {
        PickMode mode = PickMode::None;
        TemplateDraft::Page page = TemplateDraft::Page::List;
        int index = -1;
        QString select;
        QString address;
    } m_lastPick;
    // The detection's own titles of its columns, by selector and attribute.
    QHash<QString, QString> m_detectedTitles;
    int m_recordCount = -1;
    QList<QStringList> m_nextRows;
    QString m_sourceFile;
    QList<QStringList> m_rows;
    // The detail pages the records of the last list page shown link to, each
    // with the selector of its link inside the record.
    QHash<QString, QString> m_detailLinks;
    bool m_onDetailPage = false;
    QString m_detectedDetail;
    // A detail part the draft came with stays when its last column is removed.
    bool m_keepDetailPart = false;
    PickMode m_pickMode = PickMode::None;
    QTimer *m_pickTimer;
    bool m_filling = false;

    QLabel *lbBuilderStatus;
    QLabel *lblDetectPages;
    QComboBox *cbDetectList;
    // The record selectors of the lists cbDetectList offers, in its order.
    QStringList m_listRecords;
    QString m_detectedPage; // the page they are lists of
    bool m_detecting = false;
    QTableWidget *twColumns;
    QTableWidget *twPreview;
    QTableWidget *twNextPreview;
    QLabel *lbBuilderCount, *lbBuilderNext, *lbNextPreview;
    QLineEdit *leBuilderRecord, *leBuilderSelector;
    QPushButton *btnBuilderRemove, *btnBuilderLeft, *btnBuilderRight, *btnBuilderPick, *btnBuilderPickRecord,
        *btnBuilderPickNext, *btnBuilderExample, *btnBuilderColumnExample, *btnBuilderWider, *btnBuilderNarrower, *btnBuilderUndo,
        *btnBuilderRedo, *btnBuilderOtherLists, *btnBuilderTestNext, *btnBuilderDetectAgain, *btnBuilderSave,
        *btnBuilderClose;
};
