#pragma once

#include "core/detect/DetectedTemplate.h"
#include "core/detect/TemplateDraft.h"

#include <QDockWidget>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>

class QComboBox;
class QLabel;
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
class TemplateBuilder : public QDockWidget
{
    Q_OBJECT

public:
    enum class PickMode { None, Column, Record, NextLink };

    explicit TemplateBuilder(TfrmGlean *window);
    ~TemplateBuilder() override;

    // Starts on WB's page: from `json` when given (a declarative template
    // opened again), else from what detection finds there.
    // `sourceFile` is the file it came from, for the country it is saved under again.
    void start(const QByteArray &json = {}, const QString &sourceFile = {});
    // Closes the panel and takes the outline out of the page.
    void finish();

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

    // The commands of the panel's buttons.
    void removeSelectedColumn();
    void moveSelectedColumn(int delta);
    void startPick(PickMode mode);
    void cancelPick();
    // Asks for a name and a country, writes the file and loads it; the saved path, empty when not saved.
    QString save();

    QTableWidget *columnsTable() const { return twColumns; }
    QTableWidget *previewTable() const { return twPreview; }

Q_SIGNALS:
    // The preview was read again after a change.
    void refreshed();
    // A pick ended: the draft has its result, or the click was refused.
    void picked();

protected:
    void closeEvent(QCloseEvent *event) override;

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

    TfrmGlean *m_window;
    QJsonObject m_draft;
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
    QPushButton *btnBuilderRemove, *btnBuilderLeft, *btnBuilderRight, *btnBuilderPick, *btnBuilderPickRecord,
        *btnBuilderPickNext, *btnBuilderSave, *btnBuilderClose;
};
