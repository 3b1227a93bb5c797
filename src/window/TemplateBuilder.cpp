#include "window/TemplateBuilder.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/capture/RecordText.h"
#include "core/detect/DetectedTemplate.h"
#include "engine/detect/PageDetection.h"
#include "core/detect/TemplateDraft.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "engine/dialogs/UserDialogs.h"
#include "window/uGleanMain.h"
#include "core/templates/DeclarativeTemplate.h"
#include "engine/templates/HostDocument.h"
#include "core/templates/IPlugins.h"
#include "core/templates/LibraryPage.h"
#include "core/templates/TemplateNaming.h"
#include "core/templates/TemplateFiles.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <functional>

namespace {

// How often a pick asks the page whether the user has clicked.
constexpr int kPickPollMs = 150;

QString jsString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The outline of the records; a style element of the page, taken out when the builder closes.
const char *const kOutlineScript = R"JS((function (record) {
  var old = document.getElementById('glw-builder-outline');
  if (old) old.remove();
  if (!record) return true;
  try { document.querySelector(record); } catch (e) { return false; }
  var style = document.createElement('style');
  style.id = 'glw-builder-outline';
  style.textContent = record + ' { outline: 2px dashed #e8710a !important; outline-offset: 2px !important; }';
  (document.head || document.documentElement).appendChild(style);
  return true;
})(%1))JS";

// The records of a list offered by cbDetectList, while its entry is under the
// mouse or chosen; drawn apart from the draft's own outline.
const char *const kListOutlineScript = R"JS((function (record) {
  var old = document.getElementById('glw-builder-list-outline');
  if (old) old.remove();
  if (!record) return true;
  try { document.querySelector(record); } catch (e) { return false; }
  var style = document.createElement('style');
  style.id = 'glw-builder-list-outline';
  style.textContent = record + ' { outline: 3px solid #1a73e8 !important; outline-offset: 1px !important; }';
  (document.head || document.documentElement).appendChild(style);
  return true;
})(%1))JS";

const char *const kRemoveOutlineScript = R"JS((function () {
  var old = document.getElementById('glw-builder-outline');
  if (old) old.remove();
  var list = document.getElementById('glw-builder-list-outline');
  if (list) list.remove();
  if (window.__glwPickOff) window.__glwPickOff();
  return true;
})())JS";

// One pick: the next click in the page is taken by the builder instead of the
// page (capture phase, its default action prevented) and answered in
// window.__glwPicked of this script world, which the builder reads.
const char *const kPickScript = R"JS((function (mode, record) {
  if (window.__glwPickOff) window.__glwPickOff();
  window.__glwPicked = null;
  function esc(s) { return CSS.escape(s); }
  function sig(e) {
    var s = e.tagName.toLowerCase();
    for (var i = 0; i < e.classList.length; ++i) s += '.' + esc(e.classList[i]);
    return s;
  }
  function firstSig(e) {
    var s = e.tagName.toLowerCase();
    return e.classList.length ? s + '.' + esc(e.classList[0]) : s;
  }
  // The path from `top` (exclusive; the document when null) down to `e`.
  function chain(e, top) {
    var parts = [];
    for (var n = e; n && n !== top && n.nodeType === 1; n = n.parentElement) {
      if (!top && n.id) { parts.unshift('#' + esc(n.id)); break; }
      if (!top && n === document.body) { parts.unshift('body'); break; }
      var i = 1;
      for (var s = n.previousElementSibling; s; s = s.previousElementSibling)
        if (s.tagName === n.tagName) ++i;
      parts.unshift(n.tagName.toLowerCase() + ':nth-of-type(' + i + ')');
    }
    return parts.join(' > ');
  }
  function inside(e, rec) {
    if (e === rec) return '';
    var s = sig(e);
    if (rec.querySelector(s) === e) return s;
    return ':scope > ' + chain(e, rec);
  }
  function unique(s, e) {
    try { var all = document.querySelectorAll(s); return all.length === 1 && all[0] === e; } catch (x) { return false; }
  }
  // What a click takes: a picture's address, the link around it (inside
  // `within` when given), or its text; and the element it is taken from.
  function fieldOf(e, within) {
    var out = { title: '' };
    var link = e.closest('a[href]');
    if (link && within && !within.contains(link)) link = null;
    var target = e;
    if (e.tagName === 'IMG') {
      out.take = 'attribute'; out.attribute = 'src'; out.title = 'Image';
    } else if (link) {
      target = link; out.take = 'attribute'; out.attribute = 'href'; out.title = 'Link';
    } else {
      out.take = 'text';
      out.title = target.classList.length ? target.classList[0] : target.tagName.toLowerCase();
    }
    return { out: out, target: target };
  }
  function column(e) {
    var rec = null;
    try { rec = record ? e.closest(record) : null; } catch (x) {}
    if (!rec) return { error: 'the element is not inside a record' };
    var field = fieldOf(e, rec);
    field.out.select = inside(field.target, rec);
    return field.out;
  }
  // A column of a detail page: its selector is the document's, as every
  // record's detail page is read alike.
  function detailColumn(e) {
    var field = fieldOf(e, null), out = field.out, target = field.target;
    if (target.id && unique('#' + esc(target.id), target)) out.select = '#' + esc(target.id);
    else if (unique(sig(target), target)) out.select = sig(target);
    else out.select = chain(target, null);
    return out;
  }
  function recordOf(e) {
    for (var n = e; n && n.parentElement && n !== document.body; n = n.parentElement) {
      var s = firstSig(n), same = 0;
      for (var c = n.parentElement.firstElementChild; c; c = c.nextElementSibling)
        if (c.matches(s)) ++same;
      if (same >= 2) {
        var all = document.querySelectorAll(s);
        if (all.length === same) return { record: s };
        return { record: chain(n.parentElement, null) + ' > ' + s };
      }
    }
    return { error: 'no repeated element around the click' };
  }
  function nextOf(e) {
    var a = e.closest('a') || e;
    if (a.id) return { link: '#' + esc(a.id) };
    var label = a.getAttribute('aria-label');
    if (label) {
      var byLabel = a.tagName.toLowerCase() + '[aria-label=' + JSON.stringify(label) + ']';
      if (unique(byLabel, a)) return { link: byLabel };
    }
    var rel = a.getAttribute('rel');
    if (rel && /\bnext\b/i.test(rel) && unique('a[rel~="next" i]', a)) return { link: 'a[rel~="next" i]' };
    if (a.classList.length && unique(sig(a), a)) return { link: sig(a) };
    return { link: chain(a, null) };
  }
  function onClick(ev) {
    var e = ev.target;
    if (e && e.nodeType !== 1) e = e.parentElement;
    if (!e) return;
    ev.preventDefault();
    ev.stopPropagation();
    ev.stopImmediatePropagation();
    var out = mode === 'column' ? column(e) : mode === 'detail' ? detailColumn(e)
            : mode === 'record' ? recordOf(e) : nextOf(e);
    out.mode = mode;
    window.__glwPicked = out;
    off();
  }
  function swallow(ev) { ev.preventDefault(); ev.stopPropagation(); ev.stopImmediatePropagation(); }
  function off() {
    document.removeEventListener('click', onClick, true);
    document.removeEventListener('mousedown', swallow, true);
    document.removeEventListener('mouseup', swallow, true);
    document.documentElement.style.cursor = '';
    window.__glwPickOff = null;
  }
  document.addEventListener('click', onClick, true);
  document.addEventListener('mousedown', swallow, true);
  document.addEventListener('mouseup', swallow, true);
  document.documentElement.style.cursor = 'crosshair';
  window.__glwPickOff = off;
  return true;
})(%1, %2))JS";

// Where the records' links lead: each address with the first selector (in
// the order given) whose link inside a record leads there.
const char *const kDetailLinksScript = R"JS((function (record, links) {
  var out = {};
  try {
    var records = document.querySelectorAll(record);
    links.forEach(function (l) {
      records.forEach(function (r) {
        var a = r.querySelector(l);
        var h = a ? a.href : null;
        if (typeof h === 'string' && h && !(h in out)) out[h] = l;
      });
    });
  } catch (e) {}
  return JSON.stringify(out);
})(%1, %2))JS";

// One address for a page however it is written; a fragment stays in the same page.
QString pageKey(const QString &address)
{
    return QUrl(address)
        .adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments)
        .toString(QUrl::FullyEncoded);
}

const char *const kTakePickScript = R"JS((function () {
  var p = window.__glwPicked;
  window.__glwPicked = null;
  return p ? JSON.stringify(p) : '';
})())JS";

// A combo box that says when its list closes, so that the outline of the
// entry under the mouse goes with it.
class ListChoiceBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> popupClosed;

protected:
    void hidePopup() override
    {
        QComboBox::hidePopup();
        if (popupClosed)
            popupClosed();
    }
};

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

} // namespace

TemplateBuilder::TemplateBuilder(TfrmGlean *window) : QDockWidget(QStringLiteral("Template builder"), window), m_window(window)
{
    setObjectName(QStringLiteral("dwBuilder"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    buildPanel();

    m_pickTimer = new QTimer(this);
    m_pickTimer->setSingleShot(true);
    m_pickTimer->setInterval(kPickPollMs);
    connect(m_pickTimer, &QTimer::timeout, this, &TemplateBuilder::pollPick);

    connectButtons();
    followBrowserPages();
    followColumnEdits();
}

void TemplateBuilder::buildPanel()
{
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    lbBuilderStatus = new QLabel(body);
    lbBuilderStatus->setObjectName(QStringLiteral("lbBuilderStatus"));
    lbBuilderStatus->setWordWrap(true);
    column->addWidget(lbBuilderStatus);

    lblDetectPages = new QLabel(body);
    lblDetectPages->setObjectName(QStringLiteral("lblDetectPages"));
    lblDetectPages->setWordWrap(true);
    // Addresses of the site's pages appear in it: never read as markup.
    lblDetectPages->setTextFormat(Qt::PlainText);
    lblDetectPages->hide();
    column->addWidget(lblDetectPages);

    auto *lists = new ListChoiceBox(body);
    cbDetectList = lists;
    cbDetectList->setObjectName(QStringLiteral("cbDetectList"));
    cbDetectList->setToolTip(QStringLiteral("The lists of records on the page: choose another to detect it instead"));
    cbDetectList->setAccessibleName(QStringLiteral("Lists of records on the page"));
    cbDetectList->hide();
    column->addWidget(cbDetectList);

    twColumns = new QTableWidget(0, 4, body);
    twColumns->setObjectName(QStringLiteral("twBuilderColumns"));
    twColumns->setHorizontalHeaderLabels({QStringLiteral("Column title"), QStringLiteral("Taken from"),
                                          QStringLiteral("Key"), QStringLiteral("Page")});
    twColumns->setSelectionBehavior(QAbstractItemView::SelectRows);
    twColumns->setSelectionMode(QAbstractItemView::SingleSelection);
    twColumns->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    column->addWidget(twColumns, 1);

    auto *row = new QHBoxLayout;
    btnBuilderRemove = button(body, "btnBuilderRemove", QStringLiteral("Remove"), QStringLiteral("Remove the column"));
    btnBuilderLeft = button(body, "btnBuilderLeft", QStringLiteral("Move left"), QStringLiteral("Move the column left"));
    btnBuilderRight =
        button(body, "btnBuilderRight", QStringLiteral("Move right"), QStringLiteral("Move the column right"));
    for (QPushButton *b : {btnBuilderRemove, btnBuilderLeft, btnBuilderRight})
        row->addWidget(b);
    column->addLayout(row);

    auto *picks = new QHBoxLayout;
    btnBuilderPick = button(body, "btnBuilderPick", QStringLiteral("Pick"),
                            QStringLiteral("Click an element of a record in the page to add it as a column; "
                                           "on a record's detail page, to add it as a detail column"));
    btnBuilderPickRecord = button(body, "btnBuilderPickRecord", QStringLiteral("Pick record"),
                                  QStringLiteral("Click one record in the page to choose the records"));
    btnBuilderPickNext = button(body, "btnBuilderPickNext", QStringLiteral("Pick next link"),
                                QStringLiteral("Click the link to the next page"));
    for (QPushButton *b : {btnBuilderPick, btnBuilderPickRecord, btnBuilderPickNext}) {
        b->setCheckable(true);
        picks->addWidget(b);
    }
    column->addLayout(picks);

    twPreview = new QTableWidget(0, 0, body);
    twPreview->setObjectName(QStringLiteral("twBuilderPreview"));
    twPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(twPreview, 2);

    auto *end = new QHBoxLayout;
    btnBuilderSave = button(body, "btnBuilderSave", QStringLiteral("Save template..."),
                            QStringLiteral("Save the template and load it"));
    btnBuilderClose = button(body, "btnBuilderClose", QStringLiteral("Close"), QStringLiteral("Close the builder"));
    end->addStretch();
    end->addWidget(btnBuilderSave);
    end->addWidget(btnBuilderClose);
    column->addLayout(end);
    setWidget(body);
}

void TemplateBuilder::connectButtons()
{
    connect(btnBuilderRemove, &QPushButton::clicked, this, &TemplateBuilder::removeSelectedColumn);
    connect(btnBuilderLeft, &QPushButton::clicked, this, [this] { moveSelectedColumn(-1); });
    connect(btnBuilderRight, &QPushButton::clicked, this, [this] { moveSelectedColumn(1); });
    const auto pickButton = [this](QPushButton *b, PickMode mode) {
        connect(b, &QPushButton::clicked, this, [this, mode](bool on) {
            if (on)
                startPick(mode);
            else
                cancelPick();
        });
    };
    pickButton(btnBuilderPick, PickMode::Column);
    pickButton(btnBuilderPickRecord, PickMode::Record);
    pickButton(btnBuilderPickNext, PickMode::NextLink);
    connect(btnBuilderSave, &QPushButton::clicked, this, [this] { save(); });
    connect(btnBuilderClose, &QPushButton::clicked, this, &TemplateBuilder::finish);
    connect(cbDetectList, &QComboBox::highlighted, this, &TemplateBuilder::outlineList);
    static_cast<ListChoiceBox *>(cbDetectList)->popupClosed = [this] { outlineList(-1); };
    connect(cbDetectList, &QComboBox::activated, this, [this](int index) {
        outlineList(-1);
        if (index >= 0 && !m_detecting)
            detect(index + 1);
    });
}

void TemplateBuilder::followBrowserPages()
{
    // Another page in WB: its records are outlined and read again; a pick under way ended with the old page.
    connect(m_window->WB, &TQuillonBrowser::documentComplete, this, [this] {
        QTimer::singleShot(0, this, [this] {
            if (!isVisible() || m_window->captureRunning())
                return;
            if (m_pickMode != PickMode::None)
                cancelPick();
            refresh();
        });
    });
}

void TemplateBuilder::followColumnEdits()
{
    connect(twColumns, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (m_filling)
            return;
        const ColumnRef ref = columnAt(item->row());
        if (item->column() == 0)
            TemplateDraft::renameColumn(m_draft, ref.index, item->text(), ref.page);
        else if (item->column() == 2)
            TemplateDraft::setKey(m_draft, ref.index, item->checkState() == Qt::Checked, ref.page);
        else
            return;
        refresh();
    });
}

TemplateBuilder::~TemplateBuilder() = default;

QString TemplateBuilder::statusText() const
{
    return lbBuilderStatus->text();
}

void TemplateBuilder::setStatus(const QString &text)
{
    lbBuilderStatus->setText(text);
}

void TemplateBuilder::start(const QByteArray &json, const QString &sourceFile)
{
    m_sourceFile = sourceFile;
    cancelPick();
    show();
    raise();
    // The page the builder starts on is the list, whatever it was before.
    m_detailLinks.clear();
    m_onDetailPage = false;
    m_detectedDetail.clear();
    if (!json.isEmpty()) {
        m_draft = QJsonDocument::fromJson(json).object();
        setStatus(QStringLiteral("Editing \"%1\"").arg(m_draft.value(QLatin1String("name")).toString()));
    } else {
        detect(1);
        return;
    }
    lblDetectPages->hide();
    offerLists({}, 0);
    m_keepDetailPart = m_draft.contains(QLatin1String("detail"));
    fillColumns();
    refresh();
}

// The draft made of list number `list` of the page shown, checked on the pages its next link leads to.
void TemplateBuilder::detect(int list)
{
    TQuillonBrowser *wb = m_window->WB;
    m_detecting = true;
    m_detailLinks.clear();
    m_onDetailPage = false;
    m_detectedDetail.clear();
    lblDetectPages->hide();
    setStatus(QStringLiteral("Looking for the records of the page..."));
    Detect::SiteOptions options;
    options.detectMs = Config::ReadDetectSeconds(m_window->ProgramFolder) * 1000;
    options.pageWaitMs = Config::ReadPageWaitSeconds(m_window->ProgramFolder) * 1000;
    options.inputs.list = list;
    // The page asked about, whatever the user does while detection runs.
    const QUrl page(wb->LocationURL());
    m_detectedPage = shownAddress();
    const Detect::SiteResult site = Detect::detectSite(wb, options);
    const Detect::Result &result = site.result;
    m_draft = Detect::templateObject(result, page);
    m_detectedDetail = result.detail;
    if (!result.found) {
        // Nothing found: the user picks the record and the columns by hand.
        m_draft.insert(QStringLiteral("columns"), QJsonArray());
        setStatus(Detect::summary(result) + QStringLiteral(". Use \"Pick record\", then \"Pick\"."));
    } else {
        setStatus(Detect::summary(site));
        QStringList lines{Detect::checkedText(site)};
        for (const QString &line : {Detect::failureText(site), Detect::holdsOnlyText(site)})
            if (!line.isEmpty())
                lines.append(line);
        for (QString &line : lines)
            line[0] = line[0].toUpper();
        lblDetectPages->setText(lines.join(u'\n'));
        lblDetectPages->show();
    }
    offerLists(site.lists, list);
    m_detecting = false;
    m_keepDetailPart = m_draft.contains(QLatin1String("detail"));
    fillColumns();
    refresh();
}

void TemplateBuilder::offerLists(const QList<Detect::ListChoice> &lists, int chosen)
{
    m_listRecords.clear();
    const QSignalBlocker quiet(cbDetectList);
    cbDetectList->clear();
    if (lists.size() < 2) {
        cbDetectList->hide();
        return;
    }
    for (const Detect::ListChoice &choice : lists) {
        m_listRecords.append(choice.record);
        QString sample = choice.sample.simplified();
        if (sample.size() > 60)
            sample = sample.left(59) + QChar(0x2026);
        cbDetectList->addItem(QStringLiteral("%1 records: %2").arg(choice.count).arg(sample));
        cbDetectList->setItemData(cbDetectList->count() - 1, choice.record, Qt::ToolTipRole);
    }
    cbDetectList->setCurrentIndex(qBound(0, chosen - 1, int(lists.size()) - 1));
    cbDetectList->show();
}

// Outlines the records of the list at `index` of cbDetectList; -1 takes the outline away.
void TemplateBuilder::outlineList(int index)
{
    const QString record = index >= 0 && index < m_listRecords.size() ? m_listRecords.at(index) : QString();
    // The popup also closes while the window goes away, its page with it:
    // only an outline that was drawn is taken away.
    if (record.isEmpty() && !m_listOutlined)
        return;
    m_listOutlined = !record.isEmpty();
    evaluateInPage(m_window->WB->page(), QString::fromUtf8(kListOutlineScript).arg(jsString(record)), 5000);
}

QString TemplateBuilder::pagesText() const
{
    return lblDetectPages->isHidden() ? QString() : lblDetectPages->text();
}

void TemplateBuilder::finish()
{
    cancelPick();
    removeOutline();
    hide();
}

void TemplateBuilder::closeEvent(QCloseEvent *event)
{
    cancelPick();
    removeOutline();
    QDockWidget::closeEvent(event);
}

void TemplateBuilder::fillColumns()
{
    m_filling = true;
    const int count = TemplateDraft::columnCount(m_draft) +
                      TemplateDraft::columnCount(m_draft, TemplateDraft::Page::Detail);
    const int selected = twColumns->currentRow();
    twColumns->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const ColumnRef ref = columnAt(i);
        const QJsonObject c = TemplateDraft::column(m_draft, ref.index, ref.page);
        auto *title = new QTableWidgetItem(c.value(QLatin1String("title")).toString());
        QString from = c.value(QLatin1String("select")).toString();
        if (from.isEmpty())
            from = ref.page == TemplateDraft::Page::List ? QStringLiteral("(the record)")
                                                         : QStringLiteral("(the page)");
        if (c.value(QLatin1String("take")).toString() == QLatin1String("attribute"))
            from += QStringLiteral(" [%1]").arg(c.value(QLatin1String("attribute")).toString());
        auto *source = new QTableWidgetItem(from);
        source->setFlags(source->flags() & ~Qt::ItemIsEditable);
        auto *key = new QTableWidgetItem;
        key->setFlags((key->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        key->setCheckState(c.value(QLatin1String("key")).toBool() ? Qt::Checked : Qt::Unchecked);
        twColumns->setItem(i, 0, title);
        twColumns->setItem(i, 1, source);
        twColumns->setItem(i, 2, key);
        auto *shownOn = new QTableWidgetItem(
            ref.page == TemplateDraft::Page::List ? QStringLiteral("list") : QStringLiteral("detail"));
        shownOn->setFlags(shownOn->flags() & ~Qt::ItemIsEditable);
        shownOn->setToolTip(
            ref.page == TemplateDraft::Page::List
                ? QStringLiteral("Taken from each record of the list")
                : QStringLiteral("Taken from each record's detail page, while e-mails are asked for"));
        twColumns->setItem(i, 3, shownOn);
    }
    if (count > 0)
        twColumns->setCurrentCell(qBound(0, selected, count - 1), 0);
    m_filling = false;
}

TemplateBuilder::ColumnRef TemplateBuilder::columnAt(int row) const
{
    const int list = TemplateDraft::columnCount(m_draft);
    if (row < list)
        return {TemplateDraft::Page::List, row};
    return {TemplateDraft::Page::Detail, row - list};
}

QString TemplateBuilder::shownAddress() const
{
    return pageKey(m_window->WB->LocationURL());
}

void TemplateBuilder::refresh()
{
    const bool wasOnDetailPage = m_onDetailPage;
    m_onDetailPage = m_detailLinks.contains(shownAddress());
    btnBuilderPickRecord->setEnabled(!m_onDetailPage);
    btnBuilderPickNext->setEnabled(!m_onDetailPage);
    // The lists offered are those of the page detected: on another page a choice would pick another's.
    cbDetectList->setVisible(m_listRecords.size() >= 2 && shownAddress() == m_detectedPage);
    if (m_onDetailPage && !wasOnDetailPage)
        setStatus(QStringLiteral("A record's detail page: \"Pick\" adds a detail column."));
    else if (!m_onDetailPage && wasOnDetailPage)
        setStatus(QStringLiteral("The list: \"Pick\" adds a column."));
    if (m_onDetailPage)
        refreshDetail();
    else
        refreshList();
    Q_EMIT refreshed();
}

void TemplateBuilder::refreshList()
{
    m_rows.clear();
    outline(m_draft.value(QLatin1String("record")).toString());
    QStringList titles;
    for (int i = 0; i < TemplateDraft::columnCount(m_draft); ++i)
        titles.append(TemplateDraft::column(m_draft, i).value(QLatin1String("title")).toString());
    twPreview->clear();
    twPreview->setColumnCount(int(titles.size()));
    twPreview->setHorizontalHeaderLabels(titles);
    twPreview->setRowCount(0);
    readDetailLinks();
    if (titles.isEmpty() || m_draft.value(QLatin1String("record")).toString().isEmpty())
        return;
    // The preview reads the page through the same template a capture loads:
    // the draft as a file, without what only a run needs (where it starts,
    // waiting, scrolling, detail pages). A start on a local page would not be
    // allowed beside the preview's file.
    QJsonObject preview = m_draft;
    for (const char *field : {"start", "wait", "scroll", "detail"})
        preview.remove(QLatin1String(field));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("preview.qnt"));
    QFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(preview).toJson()) < 0) {
        setStatus(QStringLiteral("The preview cannot be written: %1").arg(file.errorString()));
        return;
    }
    file.close();
    try {
        TPlugin plugin(path);
        const DocumentRef doc = createHtmlDocument(m_window->WB->page());
        const QStringList lines = RecordText::splitLines(plugin.ExtractData(doc.get()));
        for (const QString &line : lines)
            m_rows.append(line.split(RecordText::kFieldSeparator));
    } catch (const ETemplateError &error) {
        setStatus(QStringLiteral("The template cannot read the page: %1").arg(error.detail().isEmpty() ? error.message()
                                                                                                     : error.detail()));
    }
    twPreview->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r)
        for (int c = 0; c < m_rows[r].size() && c < titles.size(); ++c)
            twPreview->setItem(r, c, new QTableWidgetItem(m_rows[r][c]));
}

// The pages the records link to are detail pages while the builder is open:
// the draft's detail link when it has one, else the link detection chose and
// every link column, since any of them may lead to the records' pages.
void TemplateBuilder::readDetailLinks()
{
    m_detailLinks.clear();
    QStringList links;
    const QString chosen = TemplateDraft::detailLink(m_draft);
    if (!chosen.isEmpty()) {
        links.append(chosen);
    } else {
        if (!m_detectedDetail.isEmpty())
            links.append(m_detectedDetail);
        for (int i = 0; i < TemplateDraft::columnCount(m_draft); ++i) {
            const QJsonObject c = TemplateDraft::column(m_draft, i);
            const QString select = c.value(QLatin1String("select")).toString();
            if (c.value(QLatin1String("attribute")).toString() == QLatin1String("href") &&
                !select.isEmpty() && !links.contains(select))
                links.append(select);
        }
    }
    const QString record = m_draft.value(QLatin1String("record")).toString();
    if (links.isEmpty() || record.isEmpty())
        return;
    const auto answer = evaluateInPage(
        m_window->WB->page(),
        QString::fromUtf8(kDetailLinksScript)
            .arg(jsString(record),
                 QString::fromUtf8(
                     QJsonDocument(QJsonArray::fromStringList(links)).toJson(QJsonDocument::Compact))),
        5000);
    if (!answer)
        return;
    const QString list = shownAddress();
    const QJsonObject found = QJsonDocument::fromJson(answer->toString().toUtf8()).object();
    for (auto it = found.begin(); it != found.end(); ++it) {
        const QString address = pageKey(it.key());
        // A record linking to its own list (an anchor, say) does not make the list a detail page.
        if (address != list && !m_detailLinks.contains(address))
            m_detailLinks.insert(address, it.value().toString());
    }
}

void TemplateBuilder::refreshDetail()
{
    m_rows.clear();
    outline(QString());
    twPreview->clear();
    twPreview->setRowCount(0);
    twPreview->setColumnCount(0);
    if (!m_draft.value(QLatin1String("detail")).isObject())
        return;
    // Read as a capture reads each record's detail page, by the template's own script.
    try {
        QJsonObject spec = m_draft;
        for (const char *field : {"start", "wait", "scroll", "next"})
            spec.remove(QLatin1String(field));
        const Declarative::Spec parsed =
            Declarative::parse(QJsonDocument(spec).toJson(), QStringLiteral("preview.qnt"));
        const QStringList titles = parsed.titles().mid(parsed.columns.size());
        twPreview->setColumnCount(int(titles.size()));
        twPreview->setHorizontalHeaderLabels(titles);
        const auto answer = evaluateInPage(m_window->WB->page(), Declarative::detailPageScript(parsed), 5000);
        const QStringList cells = Declarative::detailCells(parsed, answer ? answer->toString() : QString());
        m_rows.append(cells);
        twPreview->setRowCount(1);
        for (int c = 0; c < cells.size() && c < titles.size(); ++c)
            twPreview->setItem(0, c, new QTableWidgetItem(cells[c]));
    } catch (const std::exception &error) {
        setStatus(QStringLiteral("The template cannot read the detail page: %1")
                      .arg(QString::fromUtf8(error.what())));
    }
}

void TemplateBuilder::outline(const QString &record)
{
    evaluateInPage(m_window->WB->page(), QString::fromUtf8(kOutlineScript).arg(jsString(record)), 5000);
}

void TemplateBuilder::removeOutline()
{
    if (m_window->WB)
        evaluateInPage(m_window->WB->page(), QString::fromUtf8(kRemoveOutlineScript), 5000);
}

void TemplateBuilder::removeSelectedColumn()
{
    const int row = twColumns->currentRow();
    if (row < 0)
        return;
    const ColumnRef ref = columnAt(row);
    TemplateDraft::removeColumn(m_draft, ref.index, ref.page);
    // A detail part made here goes with its last column: visiting every
    // record's page for nothing the user asked for would only slow the run.
    if (ref.page == TemplateDraft::Page::Detail && !m_keepDetailPart &&
        TemplateDraft::columnCount(m_draft, TemplateDraft::Page::Detail) == 0)
        m_draft.remove(QStringLiteral("detail"));
    fillColumns();
    refresh();
}

void TemplateBuilder::moveSelectedColumn(int delta)
{
    const int row = twColumns->currentRow();
    if (row < 0)
        return;
    // Each column moves among those of its own page.
    const ColumnRef ref = columnAt(row);
    if (ref.index + delta < 0 || ref.index + delta >= TemplateDraft::columnCount(m_draft, ref.page))
        return;
    TemplateDraft::moveColumn(m_draft, ref.index, delta, ref.page);
    fillColumns();
    twColumns->setCurrentCell(row + delta, 0);
    refresh();
}

void TemplateBuilder::startPick(PickMode mode)
{
    cancelPick();
    // A detail page has no records of its own: only its columns are picked there.
    if (m_onDetailPage && mode != PickMode::Column) {
        setStatus(QStringLiteral(
            "On a detail page only its columns are picked; go back to the list for the rest."));
        return;
    }
    const char *name = mode == PickMode::Column   ? (m_onDetailPage ? "detail" : "column")
                       : mode == PickMode::Record ? "record"
                                                  : "next";
    const auto done = evaluateInPage(m_window->WB->page(),
                                     QString::fromUtf8(kPickScript)
                                         .arg(jsString(QLatin1String(name)),
                                              jsString(m_draft.value(QLatin1String("record")).toString())),
                                     5000);
    if (!done) {
        setStatus(QStringLiteral("The page does not answer; pick again once it has loaded."));
        return;
    }
    m_pickMode = mode;
    btnBuilderPick->setChecked(mode == PickMode::Column);
    btnBuilderPickRecord->setChecked(mode == PickMode::Record);
    btnBuilderPickNext->setChecked(mode == PickMode::NextLink);
    setStatus(QStringLiteral("Click the element in the page."));
    m_pickTimer->start();
}

void TemplateBuilder::cancelPick()
{
    m_pickTimer->stop();
    if (m_pickMode != PickMode::None && m_window->WB)
        evaluateInPage(m_window->WB->page(),
                       QStringLiteral("(function(){if(window.__glwPickOff)window.__glwPickOff();return true;})()"),
                       5000);
    m_pickMode = PickMode::None;
    for (QPushButton *b : {btnBuilderPick, btnBuilderPickRecord, btnBuilderPickNext})
        b->setChecked(false);
}

void TemplateBuilder::pollPick()
{
    if (m_pickMode == PickMode::None)
        return;
    const auto answer = evaluateInPage(m_window->WB->page(), QString::fromUtf8(kTakePickScript), 5000);
    const QString text = answer ? answer->toString() : QString();
    if (text.isEmpty()) {
        if (m_pickMode != PickMode::None)
            m_pickTimer->start();
        return;
    }
    applyPick(QJsonDocument::fromJson(text.toUtf8()).object());
}

void TemplateBuilder::applyPick(const QJsonObject &answer)
{
    m_pickMode = PickMode::None;
    for (QPushButton *b : {btnBuilderPick, btnBuilderPickRecord, btnBuilderPickNext})
        b->setChecked(false);
    const QString error = answer.value(QLatin1String("error")).toString();
    const QString mode = answer.value(QLatin1String("mode")).toString();
    if (!error.isEmpty()) {
        setStatus(QStringLiteral("Not taken: %1.").arg(error));
    } else if (mode == QLatin1String("column") || mode == QLatin1String("detail")) {
        QJsonObject c{{QStringLiteral("title"), answer.value(QLatin1String("title")).toString()}};
        const QString select = answer.value(QLatin1String("select")).toString();
        if (!select.isEmpty())
            c.insert(QStringLiteral("select"), select);
        if (answer.value(QLatin1String("take")).toString() == QLatin1String("attribute")) {
            c.insert(QStringLiteral("take"), QStringLiteral("attribute"));
            c.insert(QStringLiteral("attribute"), answer.value(QLatin1String("attribute")).toString());
        }
        const QString title = c.value(QLatin1String("title")).toString();
        if (mode == QLatin1String("column")) {
            TemplateDraft::appendColumn(m_draft, c);
            setStatus(QStringLiteral("Column \"%1\" added.").arg(title));
        } else if (m_onDetailPage) {
            TemplateDraft::appendDetailColumn(m_draft, m_detailLinks.value(shownAddress()), c);
            setStatus(QStringLiteral("Detail column \"%1\" added.").arg(title));
        }
    } else if (mode == QLatin1String("record")) {
        TemplateDraft::setRecord(m_draft, answer.value(QLatin1String("record")).toString());
        setStatus(QStringLiteral("Records: \"%1\".").arg(m_draft.value(QLatin1String("record")).toString()));
    } else if (mode == QLatin1String("next")) {
        TemplateDraft::setNextLink(m_draft, answer.value(QLatin1String("link")).toString());
        setStatus(QStringLiteral("Next page by link \"%1\".").arg(answer.value(QLatin1String("link")).toString()));
    }
    fillColumns();
    refresh();
    Q_EMIT picked();
}

QString TemplateBuilder::save()
{
    cancelPick();
    UserDialogs &dialogs = UserDialogs::current();
    if (TemplateDraft::columnCount(m_draft) == 0 || m_draft.value(QLatin1String("record")).toString().isEmpty()) {
        dialogs.message(this, QStringLiteral("The template has no records or no columns yet."));
        return QString();
    }
    QString name;
    // A new template is named after its page; one opened from a file keeps its name.
    const QString draftName = m_draft.value(QLatin1String("name")).toString();
    const QString proposed = m_sourceFile.isEmpty()
                                 ? TemplateNaming::proposedName(m_window->WB->LocationName(), draftName)
                                 : draftName;
    if (!dialogs.prompt(this, QStringLiteral("Name of the template:"), proposed, &name) ||
        name.trimmed().isEmpty())
        return QString();
    // The countries the start page groups templates under, with its flags, by
    // name after "no country"; the template's own country first chosen, else none.
    const QStringList codes = LibraryPage::countryCodesByName();
    QList<UserDialogs::Choice> choices;
    for (const QString &code : codes) {
        QIcon flag;
        const QPixmap picture(LibraryPage::flagPath(m_window->ProgramFolder, code));
        if (!picture.isNull())
            flag = QIcon(picture);
        choices.append({code, code.toUpper() + QStringLiteral(" = ") + LibraryPage::countryName(code), flag});
    }
    QString current = m_sourceFile;
    if (current.isEmpty() && m_window->currentTemplate())
        current = m_window->currentTemplate()->fileName();
    int chosen = int(codes.indexOf(LibraryPage::countryPrefix(QFileInfo(current).fileName()).toLower()));
    if (chosen < 0)
        chosen = int(codes.indexOf(QLatin1String(LibraryPage::NoCountryCode)));
    if (!dialogs.choose(this, QStringLiteral("Country of the template:"), choices, &chosen) || chosen < 0 ||
        chosen >= codes.size())
        return QString();
    const QString fileName = TemplateDraft::fileName(codes[chosen], name);
    if (fileName.isEmpty()) {
        dialogs.message(this, QStringLiteral("The name needs letters or digits."));
        return QString();
    }
    // Saved among the user's templates; the one the name stands for now (the
    // user's or the shipped one) decides whether it may be replaced.
    const QString path = m_window->UserTemplateFolder + fileName;
    const QString existing = TemplateFiles::templatePath(fileName, m_window->UserTemplateFolder, m_window->ProgramFolder);
    if (QFileInfo::exists(existing)) {
        if (!Declarative::isDeclarativeFile(existing)) {
            dialogs.message(this, QStringLiteral("%1 is a compiled template; choose another name.").arg(fileName));
            return QString();
        }
        if (!dialogs.confirm(this, QStringLiteral("Replace the template %1?").arg(fileName)))
            return QString();
    }
    QJsonObject out = m_draft;
    out.insert(QStringLiteral("name"), name.trimmed());
    Folders::makeFolder(m_window->UserTemplateFolder);
    // A local page outside the template folder is no start the template could be loaded with.
    Declarative::fitStartToFolder(out, m_window->UserTemplateFolder);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Detect::formatJson(out)) < 0 ||
        !file.flush()) {
        dialogs.message(this, QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return QString();
    }
    file.close();
    finish();
    m_window->refreshTemplateList();
    m_window->loadtemplate(path);
    return path;
}
