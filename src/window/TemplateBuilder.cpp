/*
 * Lets the user make a template in a dock beside the browser. The draft, a JSON object in m_draft,
 * comes from a file or from detection and is changed by clicks in the page, typed selectors and
 * the column table. An edit normally runs through change, which stores the old draft for undo and
 * calls showDraft to refill the table and read the page again. Clicks in the page are collected by
 * polling: startPick puts a script into the page, pollPick fetches its answer and applyPick edits
 * the draft. A session opens with start and ends with clearSession, after a save or a close.
 */
#include "window/TemplateBuilder.h"

#include "engine/browser/QuillonBrowser.h"
#include "core/capture/AddressRule.h"
#include "core/capture/RecordText.h"
#include "core/detect/BuilderWords.h"
#include "core/detect/DetectedTemplate.h"
#include "engine/detect/PageDetection.h"
#include "core/detect/TemplateDraft.h"
#include "core/settings/Config.h"
#include "core/settings/Folders.h"
#include "core/settings/Lingo.h"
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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// How often a pick asks the page whether the user has clicked.
constexpr int kPickPollMs = 150;
// How many states undo goes back.
constexpr int kUndoDepth = 200;

QString L(const char *key, const char *english)
{
    return Lingo::text("Builder", key, english);
}

// Turns a text into a JavaScript string literal by writing it as a JSON array of one element and
// cutting off the brackets: a"b becomes ["a\"b"] and then "a\"b". The escaping matters because
// selectors may hold quotes and backslashes, which would otherwise end the literal in the middle
// of a script.
QString jsString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Helpers every pick script starts with: how the builder names an element,
// in the page's terms, and how it generalises examples to a selector.
const char *const kPickHelpers = R"JS(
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
  function nthOfType(n) {
    var i = 1;
    for (var s = n.previousElementSibling; s; s = s.previousElementSibling)
      if (s.tagName === n.tagName) ++i;
    return i;
  }
  function onlyOfType(n) {
    if (!n.parentElement) return true;
    for (var c = n.parentElement.firstElementChild; c; c = c.nextElementSibling)
      if (c !== n && c.tagName === n.tagName) return false;
    return true;
  }
  // The path from `top` (exclusive; the document when null) down to `e`.
  function chain(e, top) {
    var parts = [];
    for (var n = e; n && n !== top && n.nodeType === 1; n = n.parentElement) {
      if (!top && n.id) { parts.unshift('#' + esc(n.id)); break; }
      if (!top && n === document.body) { parts.unshift('body'); break; }
      parts.unshift(n.tagName.toLowerCase() + ':nth-of-type(' + nthOfType(n) + ')');
    }
    return parts.join(' > ');
  }
  function all(s) { try { return Array.prototype.slice.call(document.querySelectorAll(s)); } catch (x) { return null; } }
  function unique(s, e) { var a = all(s); return !!a && a.length === 1 && a[0] === e; }
  function sameSet(a, b) {
    if (!a || !b || a.length !== b.length) return false;
    for (var i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }
  function inside(e, rec) {
    if (e === rec) return '';
    var s = sig(e);
    if (rec.querySelector(s) === e) return s;
    return ':scope > ' + chain(e, rec);
  }
  function detailSelector(e) {
    if (e.id && unique('#' + esc(e.id), e)) return '#' + esc(e.id);
    if (unique(sig(e), e)) return sig(e);
    return chain(e, null);
  }
  // The elements from `e` up to the root, `e` first.
  function up(e) {
    var a = [];
    for (var n = e; n && n.nodeType === 1; n = n.parentElement) a.push(n);
    return a;
  }
  function selectorOf(e) {
    if (e === document.documentElement) return 'html';
    if (e === document.body) return 'body';
    if (e.id && unique('#' + esc(e.id), e)) return '#' + esc(e.id);
    if (unique(sig(e), e)) return sig(e);
    return chain(e, null);
  }
  // The records like `e`: its kind among its siblings, in its parent when
  // the page has more of that kind elsewhere.
  function recordSelectorOf(e) {
    var s = firstSig(e);
    if (!e.parentElement || e === document.body) return selectorOf(e);
    var siblings = 0;
    for (var c = e.parentElement.firstElementChild; c; c = c.nextElementSibling)
      if (c.matches(s)) ++siblings;
    var found = all(s);
    if (found && found.length === siblings) return s;
    return selectorOf(e.parentElement) + ' > ' + s;
  }
  // What a click on `e` takes: a picture's address, a link's address, or the
  // text; `kind` keeps the kind of an earlier take where the element allows it.
  function takeOf(e, kind) {
    if (e.tagName === 'IMG') return { take: 'attribute', attribute: 'src', kind: 'picture' };
    if (kind === 'link' && e.matches('a[href]')) return { take: 'attribute', attribute: 'href', kind: 'link' };
    return { take: 'text', kind: 'text' };
  }
  function sample(e, take) {
    if (take.take === 'attribute') return e.getAttribute(take.attribute) || '';
    return (e.innerText || e.textContent || '').replace(/\s+/g, ' ').trim().slice(0, 200);
  }
  // The records the clicked `examples` are parts of: the structure below
  // their common ancestor they share (tags, shared classes, the places where
  // they agree), at the depth that selects the most records.
  function generalise(examples) {
    var paths = examples.map(function (e) { return up(e).reverse(); });
    var depth = 0;
    while (paths.every(function (p) { return depth < p.length && p[depth] === paths[0][depth]; })) ++depth;
    if (depth === 0 || paths.some(function (p) { return p.length === depth; })) return null;
    var base = selectorOf(paths[0][depth - 1]);
    var parts = [];
    for (var d = depth; paths.every(function (p) { return d < p.length && p[d].tagName === paths[0][d].tagName; }); ++d) {
      var els = paths.map(function (p) { return p[d]; });
      var s = els[0].tagName.toLowerCase();
      for (var i = 0; i < els[0].classList.length; ++i) {
        var c = els[0].classList[i];
        if (els.every(function (x) { return x.classList.contains(c); })) s += '.' + esc(c);
      }
      var at = els.map(nthOfType);
      if (!els.every(onlyOfType) && at.every(function (v) { return v === at[0]; }))
        s += ':nth-of-type(' + at[0] + ')';
      parts.push(s);
    }
    var best = null;
    for (var k = 1; k <= parts.length; ++k) {
      var sel = base + ' > ' + parts.slice(0, k).join(' > ');
      var found = all(sel);
      if (found && (!best || found.length > best.found.length)) best = { record: sel, found: found, depth: depth + k - 1 };
    }
    if (!best) return null;
    var kept = parts.slice(0, best.depth - depth + 1);
    var shorter = [kept[kept.length - 1], kept.join(' > ')];
    for (var j = 0; j < shorter.length; ++j)
      if (sameSet(all(shorter[j]), best.found)) { best.record = shorter[j]; break; }
    return { record: best.record, element: paths[0][best.depth] };
  }
  function keep(path, level, top, mode, kind) {
    window.__glwPath = path; window.__glwLevel = level; window.__glwTop = top;
    window.__glwPathMode = mode; window.__glwKind = kind;
  }
)JS";

// The outline of the records; a style element of the page, taken out when
// the builder closes. Answers how many records the selector finds, -1 when
// the page refuses it.
const char *const kOutlineScript = R"JS((function (record) {
  var old = document.getElementById('glw-builder-outline');
  if (old) old.remove();
  if (!record) return 0;
  var count = 0;
  try { count = document.querySelectorAll(record).length; } catch (e) { return -1; }
  var style = document.createElement('style');
  style.id = 'glw-builder-outline';
  style.textContent = record + ' { outline: 2px dashed #e8710a !important; outline-offset: 2px !important; }';
  (document.head || document.documentElement).appendChild(style);
  return count;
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

// Leaves the page as it was before the builder worked in it: both outlines go, a pick that still
// listens is ended, and the path of the last pick is forgotten so that a step cannot start from
// it. Each part is tested first, so running it twice or on a page without any of them does no
// harm.
const char *const kRemoveOutlineScript = R"JS((function () {
  var old = document.getElementById('glw-builder-outline');
  if (old) old.remove();
  var list = document.getElementById('glw-builder-list-outline');
  if (list) list.remove();
  if (window.__glwPickOff) window.__glwPickOff();
  window.__glwPath = null;
  return true;
})())JS";

// One pick: the next click in the page is taken by the builder instead of the
// page (capture phase, its default action prevented) and answered in
// window.__glwPicked of this script world, which the builder reads. In the
// example mode every click until the pick ends is one more example.
// Refusals answer a code the builder words.
const char *const kPickScript = R"JS((function (mode, record) {
  if (window.__glwPickOff) window.__glwPickOff();
  window.__glwPicked = null;
  %HELPERS%
  function column(e) {
    var rec = null;
    try { rec = record ? e.closest(record) : null; } catch (x) {}
    if (!rec) return { error: 'notInRecord' };
    var link = e.closest('a[href]');
    if (link && !rec.contains(link)) link = null;
    var target = e.tagName === 'IMG' ? e : (link || e);
    var take = takeOf(target, link ? 'link' : 'text');
    var path = up(target);
    keep(path, 0, rec, 'column', take.kind);
    return { take: take.take, attribute: take.attribute, kind: take.kind, select: inside(target, rec),
             sample: sample(target, take) };
  }
  // A column of a detail page: its selector is the document's, as every
  // record's detail page is read alike.
  function detailColumn(e) {
    var link = e.closest('a[href]');
    var target = e.tagName === 'IMG' ? e : (link || e);
    var take = takeOf(target, link ? 'link' : 'text');
    keep(up(target), 0, document.body, 'detail', take.kind);
    return { take: take.take, attribute: take.attribute, kind: take.kind, select: detailSelector(target),
             sample: sample(target, take) };
  }
  function recordOf(e) {
    for (var n = e; n && n.parentElement && n !== document.body; n = n.parentElement) {
      var s = firstSig(n), same = 0;
      for (var c = n.parentElement.firstElementChild; c; c = c.nextElementSibling)
        if (c.matches(s)) ++same;
      if (same >= 2) {
        var path = up(e);
        keep(path, path.indexOf(n), null, 'record', '');
        return { record: recordSelectorOf(n) };
      }
    }
    return { error: 'noRepeat' };
  }
  // Values of one column clicked in different records: the selector inside
  // the record that takes each of them from its own record.
  var values = [];
  function columnExample(e) {
    var rec = null;
    try { rec = record ? e.closest(record) : null; } catch (x) {}
    if (!rec) return { error: 'notInRecord' };
    var first = column(e);
    if (values.length === 0 || first.error) {
      if (!first.error) values.push({ rec: rec, target: window.__glwPath[0] });
      first.examples = values.length;
      return first;
    }
    var target = window.__glwPath[0];
    values = values.filter(function (v) { return v.rec !== rec; });
    values.push({ rec: rec, target: target });
    // The same record clicked again: its value taken anew, still one example.
    if (values.length < 2) { first.examples = 1; first.again = true; return first; }
    var targets = values.map(function (v) { return v.target; });
    var tag = targets[0].tagName;
    if (!targets.every(function (t) { return t.tagName === tag; })) return { error: 'noCommonColumn' };
    var s = tag.toLowerCase();
    for (var i = 0; i < targets[0].classList.length; ++i) {
      var c = targets[0].classList[i];
      if (targets.every(function (t) { return t.classList.contains(c); })) s += '.' + esc(c);
    }
    function lastOfType(t) { for (var n = t.nextElementSibling; n; n = n.nextElementSibling) if (n.tagName === t.tagName) return false; return true; }
    function firstOfType(t) { return nthOfType(t) === 1; }
    var candidates = [s];
    if (targets.every(lastOfType)) candidates.push(s + ':last-of-type');
    if (targets.every(firstOfType)) candidates.push(s + ':first-of-type');
    var at = targets.map(nthOfType);
    if (at.every(function (v) { return v === at[0]; })) candidates.push(s + ':nth-of-type(' + at[0] + ')');
    var chosen = null;
    for (var k = 0; k < candidates.length && !chosen; ++k)
      if (values.every(function (v) { try { return v.rec.querySelector(candidates[k]) === v.target; } catch (x) { return false; } }))
        chosen = candidates[k];
    if (!chosen) return { error: 'noCommonColumn' };
    return { take: first.take, attribute: first.attribute, kind: first.kind, select: chosen,
             sample: first.sample, examples: values.length };
  }
  var examples = [];
  function example(e) {
    if (examples.indexOf(e) < 0) examples.push(e);
    var path = up(examples[0]);
    if (examples.length === 1) return recordOf(e);
    var found = generalise(examples);
    if (!found) return { error: 'noCommon' };
    keep(path, path.indexOf(found.element), null, 'record', '');
    return { record: found.record, examples: examples.length };
  }
  // A next link told by what does not move between pages: rel=next, its id,
  // its label, its text; a path of positions only when nothing else tells it.
  function nextOf(e) {
    var a = e.closest('a[href]');
    if (!a) return { error: 'notLink' };
    var rel = a.getAttribute('rel');
    var byRel = document.querySelector('link[rel~="next" i][href], a[rel~="next" i][href], area[rel~="next" i][href]');
    if (rel && /\bnext\b/i.test(rel) && byRel && byRel.href === a.href) return { next: { rel: true } };
    if (a.id && unique('#' + esc(a.id), a)) return { next: { link: '#' + esc(a.id) } };
    var label = a.getAttribute('aria-label');
    if (label) {
      var byLabel = a.tagName.toLowerCase() + '[aria-label=' + JSON.stringify(label) + ']';
      if (unique(byLabel, a)) return { next: { link: byLabel } };
    }
    var text = (a.innerText || a.textContent || '').replace(/\s+/g, ' ').trim();
    if (text && text.length <= 60) {
      var tag = a.tagName.toLowerCase();
      var first = (all(tag) || []).filter(function (x) {
        return (x.innerText || x.textContent || '').replace(/\s+/g, ' ').trim().toLowerCase() === text.toLowerCase();
      })[0];
      if (first === a) return { next: { link: tag, text: text } };
    }
    if (a.classList.length && unique(sig(a), a)) return { next: { link: sig(a) } };
    for (var n = a.parentElement; n && n !== document.body; n = n.parentElement) {
      var around = n.id ? '#' + esc(n.id) : (n.classList.length ? sig(n) : '');
      if (around && unique(around, n)) {
        var inner = around + ' ' + sig(a);
        if (unique(inner, a)) return { next: { link: inner } };
      }
    }
    return { next: { link: chain(a, null) } };
  }
  function onClick(ev) {
    var e = ev.target;
    if (e && e.nodeType !== 1) e = e.parentElement;
    if (!e) return;
    ev.preventDefault();
    ev.stopPropagation();
    ev.stopImmediatePropagation();
    var out = mode === 'column' ? column(e) : mode === 'detail' ? detailColumn(e)
            : mode === 'record' ? recordOf(e) : mode === 'example' ? example(e)
            : mode === 'columnExample' ? columnExample(e) : nextOf(e);
    out.mode = mode === 'example' ? 'record' : mode === 'columnExample' ? 'column' : mode;
    window.__glwPicked = out;
    if (mode !== 'example' && mode !== 'columnExample') off();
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

// A step along the path of the last pick: the element around the one taken
// (delta 1) or the one inside it (-1), never past the record for a column.
// Without a pick of that kind, a record steps from the first record's.
const char *const kStepScript = R"JS((function (mode, record, delta) {
  %HELPERS%
  var path = window.__glwPath, level = window.__glwLevel, top = window.__glwTop, kind = window.__glwKind;
  if (!path || window.__glwPathMode !== mode || !document.contains(path[0])) {
    if (mode !== 'record') return JSON.stringify({ error: 'nothingPicked' });
    var first = null;
    try { first = record ? document.querySelector(record) : null; } catch (x) {}
    if (!first) return JSON.stringify({ error: 'noRecord' });
    var leaf = first;
    while (leaf.firstElementChild) leaf = leaf.firstElementChild;
    path = up(leaf); level = path.indexOf(first); top = null; kind = '';
  }
  var limit = top ? path.indexOf(top) : path.indexOf(document.body) - 1;
  if (limit < 0) limit = path.length - 1;
  var next = level + delta;
  if (next < 0) return JSON.stringify({ error: 'noNarrower' });
  if (next > limit) return JSON.stringify({ error: 'noWider' });
  keep(path, next, top, mode, kind);
  var e = path[next];
  if (mode === 'record') return JSON.stringify({ mode: 'record', record: recordSelectorOf(e) });
  var take = takeOf(e, kind);
  return JSON.stringify({ mode: mode, take: take.take, attribute: take.attribute, kind: take.kind,
                          select: mode === 'detail' ? detailSelector(e) : inside(e, top), sample: sample(e, take) });
})(%1, %2, %3))JS";

// The script with the helpers in place.
QString withHelpers(const char *script)
{
    // Has to run before arg fills in the numbered places. Since arg then looks through the whole
    // text, the helpers must not contain a percent sign followed by a digit, or it would be taken
    // for a place to fill.
    return QString::fromUtf8(script).replace(QStringLiteral("%HELPERS%"), QString::fromUtf8(kPickHelpers));
}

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
    // The paths /a/../b#top and /b give the same key. The query is kept, so page 1 and page 2 of a
    // list stay different pages.
    return QUrl(address)
        .adjusted(QUrl::RemoveFragment | QUrl::NormalizePathSegments)
        .toString(QUrl::FullyEncoded);
}

// Reads the answer and clears it in the same call, so that one click is applied once however often
// the page is polled. An empty string means there was no click since the last look.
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
    // May be empty. The destructor of TemplateBuilder empties it on purpose, because the box can
    // still close its list while the window goes away.
    std::function<void()> popupClosed;

protected:
    // The base class goes first, so the list is already closed when the callback runs. Qt may call
    // this although no list is open, so the callback has to bear extra calls; outlineList does, as
    // it returns at once when nothing is outlined.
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

// Why a pick or a step took nothing, from the page's code.
QString refusal(const QString &code)
{
    // These codes are the error values that kPickScript and kStepScript answer with. A code added
    // to one of the scripts needs its wording here.
    if (code == QLatin1String("notInRecord"))
        return L("refused.notInRecord", "the element is not inside a record");
    if (code == QLatin1String("noRepeat"))
        return L("refused.noRepeat", "no repeated element around the click");
    if (code == QLatin1String("noCommon"))
        return L("refused.noCommon", "the examples share no list");
    if (code == QLatin1String("noCommonColumn"))
        return L("refused.noCommonColumn", "no one selector takes each value clicked from its own record");
    if (code == QLatin1String("noWider"))
        return L("refused.noWider", "there is no element around it to take");
    if (code == QLatin1String("noNarrower"))
        return L("refused.noNarrower", "there is no element inside it to take");
    if (code == QLatin1String("notLink"))
        return L("refused.notLink", "the click is not on a link");
    if (code == QLatin1String("noRecord"))
        return L("refused.noRecord", "no record in the page");
    if (code == QLatin1String("nothingPicked"))
        return L("refused.nothingPicked", "pick an element first");
    // A code without a wording is shown as it is, so the user still sees that something was
    // refused.
    return code;
}

// The name of a picked column after what its value is.
QString kindTitle(const QString &kind, const QString &sample)
{
    // Pictures and links are told by the kind the script gives; a text is judged by its sample.
    // The sample has to match a pattern from end to end, so "call 555" is a text and not a number.
    if (kind == QLatin1String("picture"))
        return L("title.picture", "Picture");
    if (kind == QLatin1String("link"))
        return L("title.link", "Link");
    static const QRegularExpression email(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    static const QRegularExpression price(QStringLiteral("^(?:[$€£¥]\\s?[\\d.,]+|[\\d.,]+\\s?(?:[$€£¥]|EUR|USD|GBP))$"));
    static const QRegularExpression date(
        QStringLiteral("^(?:\\d{4}-\\d{2}-\\d{2}|\\d{1,2}[./]\\d{1,2}[./]\\d{2,4})(?:[ T].*)?$"));
    static const QRegularExpression number(QStringLiteral("^[-+]?[\\d][\\d.,\\s]*$"));
    // The order decides where patterns overlap. The sample 12.05.2024 fits the date and the number
    // pattern, so the date is tried first; 12,50 € fits only the price, while 12,50 alone becomes
    // a number.
    if (email.match(sample).hasMatch())
        return L("title.email", "Email");
    if (price.match(sample).hasMatch())
        return L("title.price", "Price");
    if (date.match(sample).hasMatch())
        return L("title.date", "Date");
    if (number.match(sample).hasMatch())
        return L("title.number", "Number");
    return L("title.text", "Text");
}

// Tells columns apart by selector and attribute, joined with a line break. For a link's address
// that is its selector, a line break and href; for a text the second part is empty. The text and
// the address of the same link thus get different keys in m_detectedTitles.
QString columnKey(const QJsonObject &column)
{
    return column.value(QLatin1String("select")).toString() + u'\n' +
           column.value(QLatin1String("attribute")).toString();
}

} // namespace

TemplateBuilder::TemplateBuilder(TfrmGlean *window)
    : QDockWidget(L("caption", "Template builder"), window), m_window(window)
{
    setObjectName(QStringLiteral("dwBuilder"));
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    // The panel has to be there first, since the connections below and updateTools reach straight
    // for its widgets.
    buildPanel();

    m_pickTimer = new QTimer(this);
    // Fires once per start; pollPick starts it again after the page has answered. With a repeating
    // timer, polls could pile up behind a slow page.
    m_pickTimer->setSingleShot(true);
    m_pickTimer->setInterval(kPickPollMs);
    connect(m_pickTimer, &QTimer::timeout, this, &TemplateBuilder::pollPick);

    connectButtons();
    followBrowserPages();
    followColumnEdits();
    updateTools();
}

// Creates the widgets from top to bottom in the order they are seen and connects none of them;
// that is left to connectButtons and the follow methods. The object names are what the widgets can
// be found by from outside.
void TemplateBuilder::buildPanel()
{
    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    lbBuilderStatus = new QLabel(body);
    lbBuilderStatus->setObjectName(QStringLiteral("lbBuilderStatus"));
    lbBuilderStatus->setWordWrap(true);
    lbBuilderStatus->setTextFormat(Qt::PlainText);
    column->addWidget(lbBuilderStatus);

    lblDetectPages = new QLabel(body);
    lblDetectPages->setObjectName(QStringLiteral("lblDetectPages"));
    lblDetectPages->setWordWrap(true);
    // Addresses of the site's pages appear in it: never read as markup.
    lblDetectPages->setTextFormat(Qt::PlainText);
    lblDetectPages->hide();
    column->addWidget(lblDetectPages);

    auto *listRow = new QHBoxLayout;
    auto *lists = new ListChoiceBox(body);
    // The member is declared by the base type, but connectButtons and the destructor cast it back
    // to ListChoiceBox to reach popupClosed. Another kind of box put in here would make those
    // casts invalid.
    cbDetectList = lists;
    cbDetectList->setObjectName(QStringLiteral("cbDetectList"));
    cbDetectList->setToolTip(L("lists.hint", "The lists of records on the page: choose another to detect it instead"));
    cbDetectList->setAccessibleName(L("lists.name", "Lists of records on the page"));
    cbDetectList->hide();
    listRow->addWidget(cbDetectList, 1);
    btnBuilderOtherLists = button(body, "btnBuilderOtherLists", L("otherLists", "Other lists"),
                                  L("otherLists.hint", "Take the next of the lists found on the page, outlined in it"));
    listRow->addWidget(btnBuilderOtherLists);
    column->addLayout(listRow);

    auto *facts = new QHBoxLayout;
    lbBuilderCount = new QLabel(body);
    lbBuilderCount->setObjectName(QStringLiteral("lbBuilderCount"));
    lbBuilderNext = new QLabel(body);
    lbBuilderNext->setObjectName(QStringLiteral("lbBuilderNext"));
    lbBuilderNext->setTextFormat(Qt::PlainText);
    lbBuilderNext->setWordWrap(true);
    facts->addWidget(lbBuilderCount);
    facts->addWidget(lbBuilderNext, 1);
    column->addLayout(facts);

    btnBuilderDetectAgain = button(body, "btnBuilderDetectAgain", L("detectAgain", "Detect again"),
                                   L("detectAgain.hint", "Look for the records of this page afresh"));
    btnBuilderDetectAgain->hide();
    column->addWidget(btnBuilderDetectAgain);

    auto *recordRow = new QHBoxLayout;
    auto *recordLabel = new QLabel(L("recordSelector", "Records:"), body);
    leBuilderRecord = new QLineEdit(body);
    leBuilderRecord->setObjectName(QStringLiteral("leBuilderRecord"));
    leBuilderRecord->setToolTip(L("recordSelector.hint", "The CSS selector of the records; Enter applies it"));
    recordLabel->setBuddy(leBuilderRecord);
    recordRow->addWidget(recordLabel);
    recordRow->addWidget(leBuilderRecord, 1);
    column->addLayout(recordRow);

    // The column numbers are relied on elsewhere: 0 is the title, 1 the source, 2 the key mark and
    // 3 the page. fillColumns writes by these numbers, and followColumnEdits reacts to 0 and 2.
    twColumns = new QTableWidget(0, 4, body);
    twColumns->setObjectName(QStringLiteral("twBuilderColumns"));
    twColumns->setHorizontalHeaderLabels({L("column.title", "Column title"), L("column.source", "Taken from"),
                                          L("column.key", "Key"), L("column.page", "Page")});
    twColumns->setSelectionBehavior(QAbstractItemView::SelectRows);
    twColumns->setSelectionMode(QAbstractItemView::ExtendedSelection);
    twColumns->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    column->addWidget(twColumns, 1);

    auto *selectorRow = new QHBoxLayout;
    auto *selectorLabel = new QLabel(L("columnSelector", "Selector:"), body);
    leBuilderSelector = new QLineEdit(body);
    leBuilderSelector->setObjectName(QStringLiteral("leBuilderSelector"));
    leBuilderSelector->setToolTip(
        L("columnSelector.hint", "The CSS selector of the chosen column inside the record; Enter applies it"));
    selectorLabel->setBuddy(leBuilderSelector);
    selectorRow->addWidget(selectorLabel);
    selectorRow->addWidget(leBuilderSelector, 1);
    column->addLayout(selectorRow);

    auto *row = new QHBoxLayout;
    btnBuilderRemove = button(body, "btnBuilderRemove", L("remove", "Remove"),
                              L("remove.hint", "Remove the chosen columns (Delete)"));
    btnBuilderLeft = button(body, "btnBuilderLeft", L("left", "Move left"), L("left.hint", "Move the column left"));
    btnBuilderRight = button(body, "btnBuilderRight", L("right", "Move right"), L("right.hint", "Move the column right"));
    btnBuilderUndo = button(body, "btnBuilderUndo", L("undo", "Undo"), L("undo.hint", "Undo the last change (Ctrl+Z)"));
    btnBuilderRedo = button(body, "btnBuilderRedo", L("redo", "Redo"),
                            L("redo.hint", "Make the change undone again (Ctrl+Shift+Z)"));
    for (QPushButton *b : {btnBuilderRemove, btnBuilderLeft, btnBuilderRight, btnBuilderUndo, btnBuilderRedo})
        row->addWidget(b);
    column->addLayout(row);

    auto *picks = new QHBoxLayout;
    btnBuilderPick = button(body, "btnBuilderPick", L("pick", "Pick"),
                            L("pick.hint", "Click an element of a record in the page to add it as a column; "
                                           "on a record's detail page, to add it as a detail column"));
    btnBuilderPickRecord = button(body, "btnBuilderPickRecord", L("pickRecord", "Pick record"),
                                  L("pickRecord.hint", "Click one record in the page to choose the records"));
    btnBuilderExample = button(body, "btnBuilderExample", L("example", "By example"),
                               L("example.hint", "Click two or three records in the page: the records become all "
                                                 "those like them. Click the button again to end"));
    btnBuilderPickNext = button(body, "btnBuilderPickNext", L("pickNext", "Pick next link"),
                                L("pickNext.hint", "Click the link to the next page"));
    for (QPushButton *b : {btnBuilderPick, btnBuilderPickRecord, btnBuilderExample, btnBuilderPickNext}) {
        // Checkable, because the pressed state shows that a pick is under way and tells the next
        // click whether to begin or to end one.
        b->setCheckable(true);
        picks->addWidget(b);
    }
    column->addLayout(picks);

    auto *steps = new QHBoxLayout;
    btnBuilderColumnExample =
        button(body, "btnBuilderColumnExample", L("columnExample", "Column by example"),
               L("columnExample.hint", "Click one value in the page, then the same value in one or two other "
                                       "records: the column takes it from every record. Click the button again to end"));
    btnBuilderColumnExample->setCheckable(true);
    steps->addWidget(btnBuilderColumnExample);
    btnBuilderWider = button(body, "btnBuilderWider", L("wider", "Wider"),
                             L("wider.hint", "Take the element around the one last picked (the record when none was)"));
    btnBuilderNarrower = button(body, "btnBuilderNarrower", L("narrower", "Narrower"),
                                L("narrower.hint", "Take the element inside the one last picked, toward the click"));
    btnBuilderTestNext = button(body, "btnBuilderTestNext", L("testNext", "Test next page"),
                                L("testNext.hint", "Load page 2 out of sight and show the records it gives"));
    for (QPushButton *b : {btnBuilderWider, btnBuilderNarrower, btnBuilderTestNext})
        steps->addWidget(b);
    column->addLayout(steps);

    twPreview = new QTableWidget(0, 0, body);
    twPreview->setObjectName(QStringLiteral("twBuilderPreview"));
    twPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(twPreview, 2);

    lbNextPreview = new QLabel(body);
    lbNextPreview->setObjectName(QStringLiteral("lbNextPreview"));
    lbNextPreview->setTextFormat(Qt::PlainText);
    lbNextPreview->setWordWrap(true);
    lbNextPreview->hide();
    column->addWidget(lbNextPreview);
    twNextPreview = new QTableWidget(0, 0, body);
    twNextPreview->setObjectName(QStringLiteral("twBuilderNextPreview"));
    twNextPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    twNextPreview->hide();
    column->addWidget(twNextPreview, 1);

    auto *end = new QHBoxLayout;
    btnBuilderSave = button(body, "btnBuilderSave", L("save", "Save template..."),
                            L("save.hint", "Save the template and load it"));
    btnBuilderClose = button(body, "btnBuilderClose", L("close", "Close"), L("close.hint", "Close the builder"));
    end->addStretch();
    end->addWidget(btnBuilderSave);
    end->addWidget(btnBuilderClose);
    column->addLayout(end);
    setWidget(body);
}

void TemplateBuilder::connectButtons()
{
    connect(btnBuilderRemove, &QPushButton::clicked, this, &TemplateBuilder::removeSelectedColumns);
    connect(btnBuilderLeft, &QPushButton::clicked, this, [this] { moveSelectedColumn(-1); });
    connect(btnBuilderRight, &QPushButton::clicked, this, [this] { moveSelectedColumn(1); });
    connect(btnBuilderUndo, &QPushButton::clicked, this, &TemplateBuilder::undo);
    connect(btnBuilderRedo, &QPushButton::clicked, this, &TemplateBuilder::redo);
    // The flag is the button's state after the click: pressed starts a pick, released ends it. The
    // clicked signal is used rather than toggled because setChecked does not send it; startPick
    // and cancelPick can set the buttons without coming back here.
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
    pickButton(btnBuilderExample, PickMode::Example);
    pickButton(btnBuilderColumnExample, PickMode::ColumnExample);
    pickButton(btnBuilderPickNext, PickMode::NextLink);
    connect(btnBuilderWider, &QPushButton::clicked, this, [this] { stepPick(1); });
    connect(btnBuilderNarrower, &QPushButton::clicked, this, [this] { stepPick(-1); });
    connect(btnBuilderTestNext, &QPushButton::clicked, this, &TemplateBuilder::testNextPage);
    connect(btnBuilderOtherLists, &QPushButton::clicked, this, &TemplateBuilder::nextList);
    connect(btnBuilderDetectAgain, &QPushButton::clicked, this, &TemplateBuilder::detectAgain);
    connect(btnBuilderSave, &QPushButton::clicked, this, [this] { save(); });
    connect(btnBuilderClose, &QPushButton::clicked, this, &QWidget::close);
    connect(cbDetectList, &QComboBox::highlighted, this, &TemplateBuilder::outlineList);
    static_cast<ListChoiceBox *>(cbDetectList)->popupClosed = [this] { outlineList(-1); };
    // Only a choice by the user arrives here; offerLists can set the current entry without
    // starting a detection.
    connect(cbDetectList, &QComboBox::activated, this, [this](int index) {
        outlineList(-1);
        // Entries count from 0 and lists from 1, so entry 2 asks detect for list 3. While a
        // detection runs the choice is passed over, as a second one would overwrite the results of
        // the first.
        if (index >= 0 && !m_detecting)
            change([this, index] { detect(index + 1); });
    });
    connect(leBuilderSelector, &QLineEdit::returnPressed, this, &TemplateBuilder::applySelectorEdit);
    connect(leBuilderRecord, &QLineEdit::returnPressed, this, &TemplateBuilder::applyRecordEdit);
    connect(twColumns, &QTableWidget::currentCellChanged, this, [this] {
        if (!m_filling)
            showCurrentSelector();
    });
    connect(twColumns, &QTableWidget::itemSelectionChanged, this, &TemplateBuilder::updateTools);
}

void TemplateBuilder::followBrowserPages()
{
    // Another page in WB: its records are outlined and read again; a pick under way ended with the old page.
    connect(m_window->WB, &TQuillonBrowser::documentComplete, this, [this] {
        // Put off until control is back in the event loop. The work below asks the page questions
        // and waits for the answers, which is better not done from inside the browser's own
        // signal.
        QTimer::singleShot(0, this, [this] {
            if (!isVisible() || m_window->captureRunning())
                return;
            // The script that listened for the click went with the old page. Without this the
            // buttons would stay pressed and the timer would go on asking a page that has no
            // answer to give.
            if (m_pickMode != PickMode::None)
                cancelPick();
            refresh();
        });
    });
}

void TemplateBuilder::followColumnEdits()
{
    // The table's own items change: they are not made again, only the draft and the preview follow.
    connect(twColumns, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // fillColumns changes items too; without this guard each cell it writes would come back as
        // an edit by the user.
        if (m_filling)
            return;
        const ColumnRef ref = columnAt(item->row());
        // Keeps the same undo rules as change but cannot use it: change ends in showDraft, which
        // would replace the very item whose signal is being handled.
        const QJsonObject before = m_draft;
        if (item->column() == 0)
            TemplateDraft::renameColumn(m_draft, ref.index, item->text(), ref.page);
        else if (item->column() == 2)
            TemplateDraft::setKey(m_draft, ref.index, item->checkState() == Qt::Checked, ref.page);
        else
            return;
        // Typing the title that was there already leaves the draft equal, so it costs no undo step
        // and the redo steps survive.
        if (m_draft != before) {
            m_undo.append(before);
            if (m_undo.size() > kUndoDepth)
                m_undo.removeFirst();
            m_redo.clear();
        }
        refresh();
    });
}

TemplateBuilder::~TemplateBuilder()
{
    // A floating builder closes while the window goes away, its page first:
    // nothing may reach for the page then.
    static_cast<ListChoiceBox *>(cbDetectList)->popupClosed = nullptr;
    // A poll that fired during the teardown would look for a page that may be gone.
    m_pickTimer->stop();
}

QString TemplateBuilder::statusText() const
{
    return lbBuilderStatus->text();
}

void TemplateBuilder::setStatus(const QString &text)
{
    lbBuilderStatus->setText(text);
}

// Runs an edit of m_draft as one undo step. The drafts are compared by content, so an edit that
// changes nothing leaves both stacks alone, and several changes made inside one edit are undone
// together. A real change drops the redo steps, because they led on from a draft that is no longer
// the present one. The view is refreshed in either case, so on return the table and m_recordCount
// fit the draft.
void TemplateBuilder::change(const std::function<void()> &edit)
{
    const QJsonObject before = m_draft;
    edit();
    if (m_draft != before) {
        m_undo.append(before);
        // With 200 steps stored, the next change pushes the 201st and drops the oldest, so the
        // stack does not grow with the length of a session.
        if (m_undo.size() > kUndoDepth)
            m_undo.removeFirst();
        m_redo.clear();
    }
    showDraft();
}

// The table goes first: refresh ends in updateTools, which enables the column buttons by the
// number of rows in it.
void TemplateBuilder::showDraft()
{
    fillColumns();
    refresh();
}

// Swaps drafts between the two stacks instead of going through change, which would count the step
// back as a new edit and throw the redo steps away. A pick is ended first, since its answer was
// meant for the draft being left.
void TemplateBuilder::undo()
{
    if (m_undo.isEmpty())
        return;
    cancelPick();
    m_redo.append(m_draft);
    m_draft = m_undo.takeLast();
    showDraft();
    // Written after showDraft, because reading the page again can set a status of its own.
    setStatus(L("undone", "Undone."));
}

// The mirror image of undo: the present draft goes back to the undo stack and the last one undone
// becomes the draft. The undo stack cannot outgrow its limit here, as it only gets back what undo
// took from it.
void TemplateBuilder::redo()
{
    if (m_redo.isEmpty())
        return;
    cancelPick();
    m_undo.append(m_draft);
    m_draft = m_redo.takeLast();
    showDraft();
    setStatus(L("redone", "Done again."));
}

// Compares content, not steps: undoing everything back to the starting draft makes the session
// unchanged again. An empty draft, as left by clearSession, has nothing to save.
bool TemplateBuilder::isDirty() const
{
    return !m_draft.isEmpty() && m_draft != m_clean;
}

// Answers whether the session may end, asking the user when there are unsaved changes. A hidden
// builder is not asked about. Closing the question, an index out of range and Cancel all keep the
// session.
bool TemplateBuilder::mayEndSession()
{
    if (!isVisible() || !isDirty())
        return true;
    cancelPick();
    const QList<UserDialogs::Choice> choices{{QStringLiteral("save"), L("ask.save", "Save"), {}},
                                             {QStringLiteral("discard"), L("ask.discard", "Discard"), {}},
                                             {QStringLiteral("cancel"), L("ask.cancel", "Cancel"), {}}};
    int chosen = 0;
    if (!UserDialogs::current().askButtons(
            this, L("ask.unsaved", "The template has changes that are not saved. Save them?"), choices, &chosen) ||
        chosen < 0 || chosen >= choices.size())
        return false;
    const QString answer = choices.at(chosen).value;
    // Choosing Save is not enough: save returns an empty path when one of its own dialogs is
    // cancelled or the file cannot be written, and then the session goes on with the draft intact.
    if (answer == QLatin1String("save"))
        return !save().isEmpty();
    return answer == QLatin1String("discard");
}

// Empties the draft, its history, what was read from pages and the widgets that show it.
// m_sourceFile, m_detectedDetail and m_keepDetailPart are left as they are, because start sets
// them for the next session. It runs no script, so outlines in the page have to be removed
// separately.
void TemplateBuilder::clearSession()
{
    m_draft = QJsonObject();
    m_clean = QJsonObject();
    m_undo.clear();
    m_redo.clear();
    m_rows.clear();
    m_nextRows.clear();
    m_lastPick = LastPick();
    m_detectedTitles.clear();
    m_listRecords.clear();
    m_detailLinks.clear();
    m_onDetailPage = false;
    // Minus one means that no count is known, unlike 0, which is a count the page gave.
    m_recordCount = -1;
    // Taking the rows away moves the current cell; the guard keeps that from being answered with a
    // look at the draft just emptied.
    m_filling = true;
    twColumns->setRowCount(0);
    m_filling = false;
    twPreview->clear();
    twPreview->setRowCount(0);
    twPreview->setColumnCount(0);
    twNextPreview->hide();
    lbNextPreview->hide();
    btnBuilderDetectAgain->hide();
    leBuilderRecord->clear();
    leBuilderSelector->clear();
    updateTools();
}

// Opens a session either on the template given as JSON or, when that is empty, on what detection
// finds as list 1 of the page shown. sourceFile is empty for a new template; save goes by it when
// it proposes a name. Changes of a session still open are dropped without a question, so a caller
// that cares has to ask mayEndSession first.
void TemplateBuilder::start(const QByteArray &json, const QString &sourceFile)
{
    cancelPick();
    clearSession();
    m_sourceFile = sourceFile;
    show();
    raise();
    // The page the builder starts on is the list, whatever it was before.
    m_detectedDetail.clear();
    if (!json.isEmpty()) {
        // Text that is not a JSON object gives an empty draft, not an error.
        m_draft = QJsonDocument::fromJson(json).object();
        setStatus(L("editing", "Editing \"%1\"").arg(m_draft.value(QLatin1String("name")).toString()));
        lblDetectPages->hide();
        // No lists were looked for, so this empties and hides the box that an earlier detection
        // may have filled.
        offerLists({}, 0);
    } else {
        detect(1);
    }
    // Notes whether the draft came with a detail part. removeSelectedColumns leaves such a part
    // standing and takes away only one that was added during the session.
    m_keepDetailPart = m_draft.contains(QLatin1String("detail"));
    // What the session starts with counts as unchanged, a freshly detected draft included: closing
    // right away asks nothing.
    m_clean = m_draft;
    // Called directly and not through change, so there is no step back to the empty draft. It also
    // sets m_onDetailPage and m_recordCount, which the test below relies on.
    showDraft();
    // A template made for other pages: the user may rather start from what detection finds here.
    if (!json.isEmpty() && !m_onDetailPage && m_recordCount <= 0) {
        setStatus(L("editNothing", "The template finds no records on this page. \"Detect again\" looks for them afresh."));
        btnBuilderDetectAgain->show();
    }
}

// Replaces the template being edited by a new detection of list 1. Detection and the restored name
// are one change, so a single undo brings the whole earlier template back.
void TemplateBuilder::detectAgain()
{
    cancelPick();
    btnBuilderDetectAgain->hide();
    // Read beforehand, because detect puts a new object in the place of m_draft.
    const QString name = m_draft.value(QLatin1String("name")).toString();
    change([this, name] {
        detect(1);
        // The template keeps its name: saving replaces the one edited.
        if (!name.isEmpty())
            m_draft.insert(QStringLiteral("name"), name);
    });
}

// The draft made of list number `list` of the page shown, checked on the pages its next link leads to.
void TemplateBuilder::detect(int list)
{
    TQuillonBrowser *wb = m_window->WB;
    // Keeps cbDetectList and nextList from starting another detection while this one waits for
    // pages.
    m_detecting = true;
    m_detailLinks.clear();
    m_onDetailPage = false;
    m_detectedDetail.clear();
    lblDetectPages->hide();
    setStatus(L("detecting", "Looking for the records of the page..."));
    Detect::SiteOptions options;
    // The settings are in seconds and the options in milliseconds: 20 becomes 20000.
    options.detectMs = Config::ReadDetectSeconds(m_window->ProgramFolder) * 1000;
    options.pageWaitMs = Config::ReadPageWaitSeconds(m_window->ProgramFolder) * 1000;
    options.inputs.list = list;
    // The page asked about, whatever the user does while detection runs.
    const QUrl page(wb->LocationURL());
    // nextList, refresh and updateTools compare this with the address shown, because the numbers
    // of the lists mean something on this page only.
    m_detectedPage = shownAddress();
    const Detect::SiteResult site = Detect::detectSite(wb, options);
    const Detect::Result &result = site.result;
    // Replaces the draft as a whole. detect stores no undo step itself; the callers that need one
    // wrap it in change.
    m_draft = Detect::templateObject(result, page);
    m_detectedDetail = result.detail;
    m_detectedTitles.clear();
    for (int i = 0; i < TemplateDraft::columnCount(m_draft); ++i) {
        // Remembers the title of each detected column by its selector and attribute. When the user
        // removes a column and later picks the same value again, pickedTitle gives it this title
        // back instead of a general one such as Text.
        const QJsonObject c = TemplateDraft::column(m_draft, i);
        m_detectedTitles.insert(columnKey(c), c.value(QLatin1String("title")).toString());
    }
    if (!result.found) {
        // Nothing found: the user picks the record and the columns by hand.
        m_draft.insert(QStringLiteral("columns"), QJsonArray());
        setStatus(Detect::summary(result) + L("detectNothing", ". Use \"Pick record\", then \"Pick\"."));
    } else {
        setStatus(Detect::summary(site));
        // The text about the pages checked comes first; the other two are added only when they
        // have something to say.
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
}

// Fills cbDetectList with the lists found. chosen is a list number that counts from 1, so 3
// selects entry 2; 0 stands for none and is held at entry 0. With fewer than two lists there is no
// choice to offer: the box is hidden and m_listRecords stays empty, which nextList, refresh and
// updateTools take as a sign that there are no other lists.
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
        // Grows in step with the entries, so that one index stands for the same list in both;
        // outlineList depends on it.
        m_listRecords.append(choice.record);
        QString sample = choice.sample.simplified();
        // A sample of 61 characters becomes 59 and an ellipsis, 60 in all, while one of exactly 60
        // stays whole.
        if (sample.size() > 60)
            sample = sample.left(59) + QChar(0x2026);
        cbDetectList->addItem(L("listEntry", "%1 records: %2").arg(choice.count).arg(sample));
        cbDetectList->setItemData(cbDetectList->count() - 1, choice.record, Qt::ToolTipRole);
    }
    cbDetectList->setCurrentIndex(qBound(0, chosen - 1, int(lists.size()) - 1));
    cbDetectList->show();
}

// Does nothing while a detection runs or when another page is shown, where the same number would
// stand for a different list.
void TemplateBuilder::nextList()
{
    if (m_listRecords.size() < 2 || m_detecting || shownAddress() != m_detectedPage)
        return;
    cancelPick();
    // Goes round at the end: with three lists, entry 2 is followed by (2 + 1) % 3 = 0, the first
    // one again.
    const int index = (cbDetectList->currentIndex() + 1) % int(m_listRecords.size());
    // Drawn before the detection starts, so the user sees in the page which list is being looked
    // at meanwhile.
    outlineList(index);
    change([this, index] { detect(index + 1); });
    // The list taken stays outlined apart from the records' own outline until another is.
    outlineList(index);
    setStatus(L("listTaken", "List %1 of %2: %3").arg(index + 1).arg(m_listRecords.size()).arg(statusText()));
}

// Outlines the records of the list at `index` of cbDetectList; -1 takes the outline away.
void TemplateBuilder::outlineList(int index)
{
    // Minus one, like an index past the end, gives an empty selector, and the script then only
    // removes the old outline.
    const QString record = index >= 0 && index < m_listRecords.size() ? m_listRecords.at(index) : QString();
    // The popup also closes while the window goes away, its page with it:
    // only an outline that was drawn is taken away.
    if (record.isEmpty() && !m_listOutlined)
        return;
    // Follows what was asked of the page. Closing the list and choosing an entry both ask to take
    // the outline away, and the second request then ends above without another script.
    m_listOutlined = !record.isEmpty();
    evaluateInPage(m_window->WB->page(), QString::fromUtf8(kListOutlineScript).arg(jsString(record)), 5000);
}

// The label keeps its old text while hidden, so the text counts only when it is shown. isHidden
// looks at the label alone; isVisible would also be false whenever the builder itself is not on
// the screen.
QString TemplateBuilder::pagesText() const
{
    return lblDetectPages->isHidden() ? QString() : lblDetectPages->text();
}

// Ends the session without a question; save calls it once the file is written. The builder is
// hidden rather than closed, since closeEvent would ask about a draft that still differs from
// m_clean.
void TemplateBuilder::finish()
{
    cancelPick();
    removeOutline();
    hide();
    clearSession();
}

void TemplateBuilder::closeEvent(QCloseEvent *event)
{
    if (!mayEndSession()) {
        // An ignored close event leaves the dock open with its draft as it was.
        event->ignore();
        return;
    }
    // When the user chose Save in the question, finish has done all this already; done again on an
    // empty session it changes nothing.
    cancelPick();
    removeOutline();
    clearSession();
    QDockWidget::closeEvent(event);
}

namespace {

enum class KeyCommand { None, Undo, Redo, Delete };

// One place for the key rules, so that event claims exactly the keys keyPressEvent acts on.
KeyCommand keyCommand(const QKeyEvent *key)
{
    // The keypad flag is dropped so that Delete on the number pad counts too. The other modifiers
    // have to fit exactly: Ctrl+Alt+Z is no command.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Z && mods == Qt::ControlModifier)
        return KeyCommand::Undo;
    if ((key->key() == Qt::Key_Z && mods == (Qt::ControlModifier | Qt::ShiftModifier)) ||
        (key->key() == Qt::Key_Y && mods == Qt::ControlModifier))
        return KeyCommand::Redo;
    if (key->key() == Qt::Key_Delete && mods == Qt::NoModifier)
        return KeyCommand::Delete;
    return KeyCommand::None;
}

} // namespace

// The builder's keys win over the window's while the focus is in the builder,
// docked or floating; a field being edited keeps its own.
bool TemplateBuilder::event(QEvent *event)
{
    // Qt sends this event before it looks for a shortcut. Accepting it means the key is wanted as
    // an ordinary key press, so the window's shortcut stays quiet and keyPressEvent gets the key.
    // Delete is claimed only while the column table has the focus, so elsewhere the window can
    // have it.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const KeyCommand command = keyCommand(key);
        if (command == KeyCommand::Undo || command == KeyCommand::Redo ||
            (command == KeyCommand::Delete && twColumns->hasFocus())) {
            event->accept();
            return true;
        }
    }
    return QDockWidget::event(event);
}

// Gets the keys that the child with the focus did not use; a text field that undoes its own typing
// with Ctrl+Z keeps that key. Keys without a command, and Delete outside the column table, go on
// to the base class.
void TemplateBuilder::keyPressEvent(QKeyEvent *event)
{
    switch (keyCommand(event)) {
    case KeyCommand::Undo:
        undo();
        return;
    case KeyCommand::Redo:
        redo();
        return;
    case KeyCommand::Delete:
        if (twColumns->hasFocus()) {
            removeSelectedColumns();
            return;
        }
        break;
    case KeyCommand::None:
        break;
    }
    QDockWidget::keyPressEvent(event);
}

// Rebuilds the rows from the draft: the columns of the list first, then those of the detail page,
// which is the order columnAt reckons with.
void TemplateBuilder::fillColumns()
{
    m_filling = true;
    const int count = TemplateDraft::columnCount(m_draft) +
                      TemplateDraft::columnCount(m_draft, TemplateDraft::Page::Detail);
    // Read before the number of rows changes, which can move the current row.
    const int selected = twColumns->currentRow();
    twColumns->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const ColumnRef ref = columnAt(i);
        const QJsonObject c = TemplateDraft::column(m_draft, ref.index, ref.page);
        auto *title = new QTableWidgetItem(c.value(QLatin1String("title")).toString());
        // In words; the selector itself in the hint and in the field below the table.
        auto *source = new QTableWidgetItem(BuilderWords::source(c, ref.page == TemplateDraft::Page::Detail));
        // The hint shows the selector with the attribute after it, as in a.title [href]. For a
        // column without a selector, trimming leaves just [href].
        QString selector = c.value(QLatin1String("select")).toString();
        if (c.value(QLatin1String("take")).toString() == QLatin1String("attribute"))
            selector += QStringLiteral(" [%1]").arg(c.value(QLatin1String("attribute")).toString());
        source->setToolTip(selector.trimmed());
        source->setFlags(source->flags() & ~Qt::ItemIsEditable);
        auto *key = new QTableWidgetItem;
        key->setFlags((key->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        key->setCheckState(c.value(QLatin1String("key")).toBool() ? Qt::Checked : Qt::Unchecked);
        // The table takes ownership and deletes the items these replace. A pointer to an item must
        // therefore not be kept across an edit that leads here.
        twColumns->setItem(i, 0, title);
        twColumns->setItem(i, 1, source);
        twColumns->setItem(i, 2, key);
        auto *shownOn = new QTableWidgetItem(ref.page == TemplateDraft::Page::List ? L("page.list", "list")
                                                                                 : L("page.detail", "detail"));
        shownOn->setFlags(shownOn->flags() & ~Qt::ItemIsEditable);
        shownOn->setToolTip(
            ref.page == TemplateDraft::Page::List
                ? L("page.list.hint", "Taken from each record of the list")
                : L("page.detail.hint", "Taken from each record's detail page, while e-mails are asked for"));
        twColumns->setItem(i, 3, shownOn);
    }
    // Keeps the selection near its place: when the last of five rows is removed, 4 becomes 3, and
    // with no current row before, -1 becomes 0.
    if (count > 0)
        twColumns->setCurrentCell(qBound(0, selected, count - 1), 0);
    m_filling = false;
    // Called by hand, because the change of the current cell was not answered while m_filling was
    // set.
    showCurrentSelector();
}

// Turns a table row into a column of the draft. With three list columns, row 2 is list column 2
// and row 3 is detail column 0. The row is not checked, so callers pass one that exists in the
// table.
TemplateBuilder::ColumnRef TemplateBuilder::columnAt(int row) const
{
    const int list = TemplateDraft::columnCount(m_draft);
    if (row < list)
        return {TemplateDraft::Page::List, row};
    return {TemplateDraft::Page::Detail, row - list};
}

// In the same form as m_detectedPage, the keys of m_detailLinks and the address in m_lastPick, so
// that they can be compared directly.
QString TemplateBuilder::shownAddress() const
{
    return pageKey(m_window->WB->LocationURL());
}

void TemplateBuilder::showCurrentSelector()
{
    const int row = twColumns->currentRow();
    const bool valid = row >= 0 && row < twColumns->rowCount();
    // Without a current row there is no column to edit, so the field is emptied and locked.
    leBuilderSelector->setEnabled(valid);
    if (!valid) {
        leBuilderSelector->clear();
        return;
    }
    const ColumnRef ref = columnAt(row);
    leBuilderSelector->setText(
        TemplateDraft::column(m_draft, ref.index, ref.page).value(QLatin1String("select")).toString());
}

// Applies the text in the selector field to the current column. A selector that cannot be used is
// refused with its reason and leaves both the draft and the typed text alone.
void TemplateBuilder::applySelectorEdit()
{
    const int row = twColumns->currentRow();
    if (row < 0 || row >= twColumns->rowCount())
        return;
    const ColumnRef ref = columnAt(row);
    QJsonObject c = TemplateDraft::column(m_draft, ref.index, ref.page);
    const QString select = leBuilderSelector->text().trimmed();
    if (select == c.value(QLatin1String("select")).toString())
        return;
    // An empty field is allowed: a column without a selector is taken from the record itself, just
    // as the pick script answers an empty one when the record as a whole was clicked.
    const QString fault = select.isEmpty() ? QString() : Declarative::selectorFault(select);
    if (!fault.isEmpty()) {
        setStatus(L("selectorRefused", "The selector cannot be used: %1").arg(fault));
        return;
    }
    // The field is taken out of the object rather than stored as an empty text, which is also how
    // applyPick writes such a column.
    if (select.isEmpty())
        c.remove(QStringLiteral("select"));
    else
        c.insert(QStringLiteral("select"), select);
    change([&] { TemplateDraft::replaceColumn(m_draft, ref.index, c, ref.page); });
    twColumns->setCurrentCell(row, 0);
    setStatus(L("columnNow", "Column \"%1\": %2.")
                  .arg(c.value(QLatin1String("title")).toString(),
                       BuilderWords::source(c, ref.page == TemplateDraft::Page::Detail)));
}

// Applies the text in the record field. Unlike a column, the records cannot do without a selector,
// so an empty text is refused with a reason of its own.
void TemplateBuilder::applyRecordEdit()
{
    const QString record = leBuilderRecord->text().trimmed();
    if (record == m_draft.value(QLatin1String("record")).toString())
        return;
    const QString fault = record.isEmpty() ? L("recordEmpty", "the records need a selector")
                                           : Declarative::selectorFault(record);
    if (!fault.isEmpty()) {
        setStatus(L("selectorRefused", "The selector cannot be used: %1").arg(fault));
        return;
    }
    change([&] { TemplateDraft::setRecord(m_draft, record); });
    // Asked after change, which has counted the records of the new selector in the page.
    setStatus(countText());
}

// Words m_recordCount. Minus one covers a selector the page refused and a page that gave no
// answer; 0 has no wording of its own and reads as "0 records on this page". A detail page is
// tested first, since refreshDetail also sets the count to -1.
QString TemplateBuilder::countText() const
{
    if (m_onDetailPage)
        return L("count.detail", "A record's detail page");
    if (m_recordCount < 0)
        return L("count.invalid", "The page refuses the record selector");
    if (m_recordCount == 1)
        return L("count.one", "1 record on this page");
    return L("count.many", "%1 records on this page").arg(m_recordCount);
}

QString TemplateBuilder::nextRuleText() const
{
    return BuilderWords::nextRule(m_draft.value(QLatin1String("next")).toObject());
}

// Works out the state of the tools afresh from the draft, the table and the kind of page, so it
// can be called at any time after the panel is built. The buttons for picking a record and the
// next link are not set here but in refresh.
void TemplateBuilder::updateTools()
{
    const bool hasColumns = twColumns->rowCount() > 0;
    btnBuilderUndo->setEnabled(canUndo());
    btnBuilderRedo->setEnabled(canRedo());
    btnBuilderRemove->setEnabled(hasColumns);
    btnBuilderLeft->setEnabled(hasColumns);
    btnBuilderRight->setEnabled(hasColumns);
    const bool hasRecord = !m_draft.value(QLatin1String("record")).toString().isEmpty();
    btnBuilderWider->setEnabled(hasRecord || m_lastPick.mode != PickMode::None);
    btnBuilderNarrower->setEnabled(hasRecord || m_lastPick.mode != PickMode::None);
    // Page 2 can be tried only from the list, with records chosen and a rule for the next page
    // that is not empty.
    btnBuilderTestNext->setEnabled(!m_onDetailPage && hasRecord && m_draft.value(QLatin1String("next")).isObject() &&
                                   !m_draft.value(QLatin1String("next")).toObject().isEmpty());
    btnBuilderOtherLists->setEnabled(m_listRecords.size() >= 2 && !m_draft.isEmpty() &&
                                     shownAddress() == m_detectedPage);
    btnBuilderExample->setEnabled(!m_onDetailPage);
    btnBuilderColumnExample->setEnabled(!m_onDetailPage && hasRecord);
    lbBuilderCount->setText(m_draft.isEmpty() ? QString() : countText());
    lbBuilderNext->setText(m_draft.isEmpty() || m_onDetailPage ? QString() : nextRuleText());
    const QSignalBlocker quiet(leBuilderRecord);
    // The field is written from the draft each time. A selector typed there but not yet applied
    // with Enter is lost when anything calls this.
    leBuilderRecord->setText(m_draft.value(QLatin1String("record")).toString());
    leBuilderRecord->setEnabled(!m_onDetailPage && !m_draft.isEmpty());
}

// Brings the builder in line with the page now shown: it decides whether that is the list or a
// record's detail page, reads the preview for it and sets the tools. It runs after each change of
// the draft and each page load, and ends by sending refreshed.
void TemplateBuilder::refresh()
{
    // Kept so that the status is written only when the kind of page changes. Otherwise each edit
    // would cover the message of the action that caused it.
    const bool wasOnDetailPage = m_onDetailPage;
    // The links were collected on the list page by refreshList. refreshDetail leaves them alone,
    // so on a detail page they still tell which link led there.
    m_onDetailPage = m_detailLinks.contains(shownAddress());
    btnBuilderPickRecord->setEnabled(!m_onDetailPage);
    btnBuilderPickNext->setEnabled(!m_onDetailPage);
    // The lists offered are those of the page detected: on another page a choice would pick another's.
    cbDetectList->setVisible(m_listRecords.size() >= 2 && shownAddress() == m_detectedPage);
    if (m_onDetailPage && !wasOnDetailPage)
        setStatus(L("onDetail", "A record's detail page: \"Pick\" adds a detail column."));
    else if (!m_onDetailPage && wasOnDetailPage)
        setStatus(L("onList", "The list: \"Pick\" adds a column."));
    if (m_onDetailPage)
        refreshDetail();
    else
        refreshList();
    updateTools();
    Q_EMIT refreshed();
}

namespace {

// The draft as a template file a capture would load, without what only a run
// needs (where it starts, waiting, scrolling, detail pages): a start on a
// local page would not be allowed beside the file. Null with `error` set when
// it cannot be written or read.
std::unique_ptr<TPlugin> draftTemplate(const QJsonObject &draft, const QTemporaryDir &folder, QString *error)
{
    // A copy is cut down for the preview; the fields stay in the draft and are there when it is
    // saved.
    QJsonObject preview = draft;
    for (const char *field : {"start", "wait", "scroll", "detail"})
        preview.remove(QLatin1String(field));
    // The file goes away with the folder, which the caller owns and keeps while it works with the
    // template.
    const QString path = folder.filePath(QStringLiteral("preview.qnt"));
    QFile file(path);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(preview).toJson()) < 0) {
        *error = L("previewUnwritten", "The preview cannot be written: %1").arg(file.errorString());
        return nullptr;
    }
    // Closed before the template is loaded from the same path, so that the bytes are in the file
    // and not still in the buffer of QFile.
    file.close();
    try {
        return std::make_unique<TPlugin>(path);
    } catch (const ETemplateError &e) {
        *error = L("cannotRead", "The template cannot read the page: %1")
                     .arg(e.detail().isEmpty() ? e.message() : e.detail());
    }
    return nullptr;
}

// Runs the template on the page and splits its text into one line per record and one field per
// column. An ETemplateError from the extraction passes through; both callers catch it and word it
// for the user.
QList<QStringList> recordsOf(TPlugin &plugin, IHTMLDocument2 *doc)
{
    QList<QStringList> rows;
    for (const QString &line : RecordText::splitLines(plugin.ExtractData(doc)))
        rows.append(line.split(RecordText::kFieldSeparator));
    return rows;
}

void fillTable(QTableWidget *table, const QStringList &titles, const QList<QStringList> &rows)
{
    // Comes before the labels are set, because clear removes the header texts as well as the
    // cells.
    table->clear();
    table->setColumnCount(int(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    table->setRowCount(int(rows.size()));
    // Fields beyond the last title are left out, and a record with fewer fields leaves the rest of
    // its row empty.
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size() && c < titles.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows[r][c]));
}

} // namespace

// Reads the list page for the draft: it outlines and counts the records, shows the column titles,
// collects the links to detail pages and, where there is something to read, fills the preview.
void TemplateBuilder::refreshList()
{
    m_rows.clear();
    // The script that draws the outline also answers the count, so one call to the page serves
    // both.
    const auto count = evaluateInPage(
        m_window->WB->page(),
        QString::fromUtf8(kOutlineScript).arg(jsString(m_draft.value(QLatin1String("record")).toString())), 5000);
    // No answer within the time counts like a selector the page refuses; in both cases nothing is
    // known about the records.
    m_recordCount = count ? count->toInt() : -1;
    QStringList titles;
    for (int i = 0; i < TemplateDraft::columnCount(m_draft); ++i)
        titles.append(TemplateDraft::column(m_draft, i).value(QLatin1String("title")).toString());
    // Shows the titles over an empty table first, so that a return below does not leave the rows
    // of an earlier draft standing.
    fillTable(twPreview, titles, {});
    // Stands before the return below, so the detail pages are known even when the draft has no
    // columns to preview yet.
    readDetailLinks();
    if (titles.isEmpty() || m_draft.value(QLatin1String("record")).toString().isEmpty() || m_recordCount <= 0)
        return;
    // The preview reads the page through the same template a capture loads.
    const QTemporaryDir folder;
    QString error;
    const std::unique_ptr<TPlugin> plugin = draftTemplate(m_draft, folder, &error);
    try {
        if (plugin) {
            // The document is made from the live page, so the preview shows what the page holds
            // now, changes made by its scripts included.
            const DocumentRef doc = createHtmlDocument(m_window->WB->page());
            m_rows = recordsOf(*plugin, doc.get());
        }
    } catch (const ETemplateError &e) {
        error = L("cannotRead", "The template cannot read the page: %1")
                    .arg(e.detail().isEmpty() ? e.message() : e.detail());
    }
    if (!error.isEmpty())
        setStatus(error);
    fillTable(twPreview, titles, m_rows);
}

// The pages the records link to are detail pages while the builder is open:
// the draft's detail link when it has one, else the link detection chose and
// every link column, since any of them may lead to the records' pages.
void TemplateBuilder::readDetailLinks()
{
    // Emptied before the returns below: links found with an earlier draft must not make a page
    // count as a detail page.
    m_detailLinks.clear();
    QStringList links;
    const QString chosen = TemplateDraft::detailLink(m_draft);
    if (!chosen.isEmpty()) {
        links.append(chosen);
    } else {
        if (!m_detectedDetail.isEmpty())
            links.append(m_detectedDetail);
        // Takes the columns that give an href. Ones without a selector are left out, as the script
        // needs a selector to find the link inside the record, and a selector that is already
        // there is not added twice.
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
    // The script asks the selectors in the order given and keeps the first that leads to an
    // address. Where two selectors lead to the same page, the one higher in the list becomes its
    // link.
    const auto answer = evaluateInPage(
        m_window->WB->page(),
        QString::fromUtf8(kDetailLinksScript)
            .arg(jsString(record),
                 QString::fromUtf8(
                     QJsonDocument(QJsonArray::fromStringList(links)).toJson(QJsonDocument::Compact))),
        5000);
    if (!answer)
        return;
    // Both sides of the comparison below are in the form pageKey gives, so an address with another
    // fragment still counts as the list.
    const QString list = shownAddress();
    const QJsonObject found = QJsonDocument::fromJson(answer->toString().toUtf8()).object();
    for (auto it = found.begin(); it != found.end(); ++it) {
        const QString address = pageKey(it.key());
        // A record linking to its own list (an anchor, say) does not make the list a detail page.
        if (address != list && !m_detailLinks.contains(address))
            m_detailLinks.insert(address, it.value().toString());
    }
}

// The counterpart of refreshList on a record's detail page. There are no records to count or
// outline here, and the preview is one row with the detail columns. m_detailLinks has to stay as
// it is: refresh would not recognise the page without it.
void TemplateBuilder::refreshDetail()
{
    m_rows.clear();
    m_recordCount = -1;
    outline(QString());
    twPreview->clear();
    twPreview->setRowCount(0);
    twPreview->setColumnCount(0);
    if (!m_draft.value(QLatin1String("detail")).isObject())
        return;
    // Read as a capture reads each record's detail page, by the template's own script.
    try {
        // Works on a copy. The fields taken out concern how a run moves between pages; the detail
        // part stays in, since it is what is being read.
        QJsonObject spec = m_draft;
        for (const char *field : {"start", "wait", "scroll", "next"})
            spec.remove(QLatin1String(field));
        const Declarative::Spec parsed =
            Declarative::parse(QJsonDocument(spec).toJson(), QStringLiteral("preview.qnt"));
        // The titles hold the list columns first, so skipping that many leaves those of the detail
        // page: of five titles with three list columns, the last two remain.
        const QStringList titles = parsed.titles().mid(parsed.columns.size());
        const auto answer = evaluateInPage(m_window->WB->page(), Declarative::detailPageScript(parsed), 5000);
        // A page that does not answer is passed on as an empty text, so the preview is still built
        // by the same rules.
        const QStringList cells = Declarative::detailCells(parsed, answer ? answer->toString() : QString());
        m_rows.append(cells);
        fillTable(twPreview, titles, m_rows);
    } catch (const std::exception &error) {
        setStatus(L("cannotReadDetail", "The template cannot read the detail page: %1")
                      .arg(QString::fromUtf8(error.what())));
    }
}

// Draws or, with an empty selector, removes the outline; the count the script answers is not used
// here.
void TemplateBuilder::outline(const QString &record)
{
    evaluateInPage(m_window->WB->page(), QString::fromUtf8(kOutlineScript).arg(jsString(record)), 5000);
}

// Tests WB first because closing can happen while the window goes away and its browser with it.
void TemplateBuilder::removeOutline()
{
    if (m_window->WB)
        evaluateInPage(m_window->WB->page(), QString::fromUtf8(kRemoveOutlineScript), 5000);
}

// Removes the selected rows or, when none is selected, the current one. All of them go in a single
// change, so one undo brings them back together.
void TemplateBuilder::removeSelectedColumns()
{
    QList<int> rows;
    for (const QModelIndex &index : twColumns->selectionModel()->selectedRows())
        rows.append(index.row());
    if (rows.isEmpty() && twColumns->currentRow() >= 0)
        rows.append(twColumns->currentRow());
    if (rows.isEmpty())
        return;
    // From the last: the places of the ones before stay as they were.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // After sorting downwards the last entry is the topmost row: for 4, 3 and 1 it is 1. The
    // selection goes there afterwards.
    const int first = rows.last();
    change([&] {
        for (const int row : rows) {
            // Worked out against the draft as it shrinks, which is right only from the bottom up.
            // With three list columns, rows 4 and 1 are detail column 1 and list column 1; were
            // row 1 removed first, row 4 would be taken for detail column 2.
            const ColumnRef ref = columnAt(row);
            TemplateDraft::removeColumn(m_draft, ref.index, ref.page);
        }
        // A detail part made here goes with its last column: visiting every
        // record's page for nothing the user asked for would only slow the run.
        if (!m_keepDetailPart && m_draft.value(QLatin1String("detail")).isObject() &&
            TemplateDraft::columnCount(m_draft, TemplateDraft::Page::Detail) == 0)
            m_draft.remove(QStringLiteral("detail"));
    });
    // The first row removed now holds its successor; if it was at the end, the last row left is
    // chosen instead.
    if (twColumns->rowCount() > 0)
        twColumns->setCurrentCell(qBound(0, first, twColumns->rowCount() - 1), 0);
    setStatus(rows.size() == 1 ? L("removedOne", "1 column removed.")
                               : L("removedMany", "%1 columns removed.").arg(rows.size()));
}

void TemplateBuilder::moveSelectedColumn(int delta)
{
    const int row = twColumns->currentRow();
    if (row < 0)
        return;
    // Each column moves among those of its own page.
    const ColumnRef ref = columnAt(row);
    // With three list columns, row 2 cannot move right although row 3 exists, as that is the first
    // detail column; row 3 cannot move left for the same reason.
    if (ref.index + delta < 0 || ref.index + delta >= TemplateDraft::columnCount(m_draft, ref.page))
        return;
    change([&] { TemplateDraft::moveColumn(m_draft, ref.index, delta, ref.page); });
    // The selection follows the column, so repeated clicks on the button carry the same column on.
    twColumns->setCurrentCell(row + delta, 0);
}

// Puts the pick script for this mode into the page and starts polling for its answer. The mode is
// stored only after the page has taken the script, so a page that does not answer leaves no pick
// behind.
void TemplateBuilder::startPick(PickMode mode)
{
    // Ends an earlier pick and releases all five buttons, the one just clicked among them. The
    // returns below thus leave no button pressed without a pick.
    cancelPick();
    // A detail page has no records of its own: only its columns are picked there.
    if (m_onDetailPage && mode != PickMode::Column) {
        setStatus(L("detailPicksOnly", "On a detail page only its columns are picked; go back to the list for the rest."));
        return;
    }
    // These are the mode names the script compares with; a name it does not know would be treated
    // as a pick of the next link. On a detail page, Pick asks for a selector that holds in the
    // whole document instead of one inside a record.
    const char *name = mode == PickMode::Column    ? (m_onDetailPage ? "detail" : "column")
                       : mode == PickMode::Record  ? "record"
                       : mode == PickMode::Example ? "example"
                       : mode == PickMode::ColumnExample ? "columnExample"
                                                   : "next";
    // Both values go in with one call of arg. With two calls, a percent sign and digit inside the
    // first value could be taken for the next place to fill.
    const auto done = evaluateInPage(m_window->WB->page(),
                                     withHelpers(kPickScript)
                                         .arg(jsString(QLatin1String(name)),
                                              jsString(m_draft.value(QLatin1String("record")).toString())),
                                     5000);
    if (!done) {
        setStatus(L("pageSilent", "The page does not answer; pick again once it has loaded."));
        return;
    }
    m_pickMode = mode;
    // The clicked button is pressed again here, now that the pick really runs.
    btnBuilderPick->setChecked(mode == PickMode::Column);
    btnBuilderPickRecord->setChecked(mode == PickMode::Record);
    btnBuilderExample->setChecked(mode == PickMode::Example);
    btnBuilderColumnExample->setChecked(mode == PickMode::ColumnExample);
    btnBuilderPickNext->setChecked(mode == PickMode::NextLink);
    setStatus(mode == PickMode::Example
                  ? L("clickExamples", "Click two or three records in the page; click \"By example\" again to end.")
              : mode == PickMode::ColumnExample
                  ? L("clickValues", "Click one value, then the same value in other records; click \"Column by "
                                     "example\" again to end.")
                  : L("clickElement", "Click the element in the page."));
    m_pickTimer->start();
}

// Ends the pick under way and resets timer, mode and buttons. It may be called when there is none:
// the page is then not asked, and the rest is already in the state it sets. Most operations start
// with it, so that no late click is applied to a draft that has moved on.
void TemplateBuilder::cancelPick()
{
    // Stopped before the page is asked, so that no poll comes due while the answer is awaited.
    m_pickTimer->stop();
    if (m_pickMode != PickMode::None && m_window->WB)
        evaluateInPage(m_window->WB->page(),
                       QStringLiteral("(function(){if(window.__glwPickOff)window.__glwPickOff();return true;})()"),
                       5000);
    m_pickMode = PickMode::None;
    for (QPushButton *b : {btnBuilderPick, btnBuilderPickRecord, btnBuilderExample, btnBuilderColumnExample, btnBuilderPickNext})
        b->setChecked(false);
}

// One look for a click. No click, like a page that does not answer, means another look later; an
// answer goes to applyPick. Picks that take a single click end there, while those by example are
// polled on.
void TemplateBuilder::pollPick()
{
    if (m_pickMode == PickMode::None)
        return;
    const auto answer = evaluateInPage(m_window->WB->page(), QString::fromUtf8(kTakePickScript), 5000);
    const QString text = answer ? answer->toString() : QString();
    if (text.isEmpty()) {
        // Tested a second time because the pick can be ended while the page is being asked;
        // starting the timer then would revive it.
        if (m_pickMode != PickMode::None)
            m_pickTimer->start();
        return;
    }
    applyPick(QJsonDocument::fromJson(text.toUtf8()).object());
    // Examples go on until the user ends them.
    if (m_pickMode == PickMode::Example || m_pickMode == PickMode::ColumnExample)
        m_pickTimer->start();
}

// A picked column's title: the one detection gave the same value, else the kind of value.
QString TemplateBuilder::pickedTitle(const QJsonObject &answer) const
{
    // Built with the fields a column of the draft would have, so that columnKey gives the same key
    // that detect stored. The attribute is put in only for a value taken from one.
    QJsonObject key{{QStringLiteral("select"), answer.value(QLatin1String("select"))}};
    if (answer.value(QLatin1String("take")).toString() == QLatin1String("attribute"))
        key.insert(QStringLiteral("attribute"), answer.value(QLatin1String("attribute")));
    QString title = m_detectedTitles.value(columnKey(key));
    if (title.isEmpty())
        title = kindTitle(answer.value(QLatin1String("kind")).toString(),
                          answer.value(QLatin1String("sample")).toString().trimmed());
    // Titles of both pages are collected, because list and detail columns end up beside each other
    // in one table of results.
    QStringList taken;
    for (const TemplateDraft::Page page : {TemplateDraft::Page::List, TemplateDraft::Page::Detail})
        for (int i = 0; i < TemplateDraft::columnCount(m_draft, page); ++i)
            taken.append(TemplateDraft::column(m_draft, i, page).value(QLatin1String("title")).toString());
    QString unique = title;
    // The first title stays plain and counting starts at 2: when Price is there, the next becomes
    // Price 2, and then Price 3.
    for (int n = 2; taken.contains(unique); ++n)
        unique = QStringLiteral("%1 %2").arg(title).arg(n);
    return unique;
}

// Turns the script's answer into an edit of the draft. An answer carries either an error code or
// the mode it belongs to, and that mode decides what is edited. m_lastPick is then set to what was
// taken, so that stepPick and further examples can go on from it.
void TemplateBuilder::applyPick(const QJsonObject &answer)
{
    // The script has already stopped listening after a single click, so only the builder's own
    // state is left to reset. Picks by example go on, after a refused click too.
    if (m_pickMode != PickMode::Example && m_pickMode != PickMode::ColumnExample) {
        m_pickMode = PickMode::None;
        for (QPushButton *b : {btnBuilderPick, btnBuilderPickRecord, btnBuilderExample, btnBuilderColumnExample, btnBuilderPickNext})
            b->setChecked(false);
    }
    const QString error = answer.value(QLatin1String("error")).toString();
    const QString mode = answer.value(QLatin1String("mode")).toString();
    if (!error.isEmpty()) {
        setStatus(L("notTaken", "Not taken: %1.").arg(refusal(error)));
    } else if (mode == QLatin1String("column") || mode == QLatin1String("detail")) {
        const QString title = pickedTitle(answer);
        QJsonObject c{{QStringLiteral("title"), title}};
        const QString select = answer.value(QLatin1String("select")).toString();
        if (!select.isEmpty())
            c.insert(QStringLiteral("select"), select);
        if (answer.value(QLatin1String("take")).toString() == QLatin1String("attribute")) {
            c.insert(QStringLiteral("take"), QStringLiteral("attribute"));
            c.insert(QStringLiteral("attribute"), answer.value(QLatin1String("attribute")).toString());
        }
        // Tells a further value of the same column from a new one. The first value clicked answers
        // examples 1 and is added as a column; a click in another record answers 2 and replaces
        // it. A second click in the same record answers again. The last pick must still be a list
        // column that exists, else the answer is added as a new column.
        const bool refined = (answer.value(QLatin1String("examples")).toInt() > 1 ||
                              answer.value(QLatin1String("again")).toBool()) &&
                             m_lastPick.mode == PickMode::Column && m_lastPick.page == TemplateDraft::Page::List &&
                             m_lastPick.index >= 0 && m_lastPick.index < TemplateDraft::columnCount(m_draft);
        if (mode == QLatin1String("column") && refined) {
            // One more value of the column picked first: its place and title stay.
            QJsonObject old = TemplateDraft::column(m_draft, m_lastPick.index);
            c.insert(QStringLiteral("title"), old.value(QLatin1String("title")));
            const int index = m_lastPick.index;
            change([&] { TemplateDraft::replaceColumn(m_draft, index, c); });
            // Kept in step with the draft, since stepPick compares it with the column's selector.
            m_lastPick.select = select;
            const int examples = answer.value(QLatin1String("examples")).toInt();
            setStatus(examples > 1 ? L("columnLike", "Column \"%1\" from the %2 values clicked: %3.")
                                         .arg(c.value(QLatin1String("title")).toString())
                                         .arg(examples)
                                         .arg(BuilderWords::source(c))
                                   : L("columnNow", "Column \"%1\": %2.")
                                         .arg(c.value(QLatin1String("title")).toString(), BuilderWords::source(c)));
        } else if (mode == QLatin1String("column")) {
            change([&] { TemplateDraft::appendColumn(m_draft, c); });
            // The new column was put at the end, so its index is the count less one. The address
            // is noted because a step makes sense only on the page where the pick was made.
            m_lastPick = {PickMode::Column, TemplateDraft::Page::List, TemplateDraft::columnCount(m_draft) - 1, select,
                          shownAddress()};
            setStatus(L("columnAdded", "Column \"%1\" added: %2.").arg(title, BuilderWords::source(c)));
        } else if (m_onDetailPage) {
            // Passes on the link that leads to this page along with the column, because a run
            // needs it to find the detail page of each record. If the page shown is no longer a
            // detail page when the answer arrives, nothing is added.
            change([&] { TemplateDraft::appendDetailColumn(m_draft, m_detailLinks.value(shownAddress()), c); });
            m_lastPick = {PickMode::Column, TemplateDraft::Page::Detail,
                          TemplateDraft::columnCount(m_draft, TemplateDraft::Page::Detail) - 1, select, shownAddress()};
            setStatus(L("detailColumnAdded", "Detail column \"%1\" added: %2.").arg(title, BuilderWords::source(c, true)));
        }
    } else if (mode == QLatin1String("record")) {
        const QString record = answer.value(QLatin1String("record")).toString();
        change([&] { TemplateDraft::setRecord(m_draft, record); });
        // A record has no column index, so -1 is stored; stepPick does not take it for a column.
        m_lastPick = {PickMode::Record, TemplateDraft::Page::List, -1, record, shownAddress()};
        const int examples = answer.value(QLatin1String("examples")).toInt();
        setStatus(examples > 1 ? L("recordsLike", "Records like the %1 clicked: \"%2\"; %3.")
                                     .arg(examples)
                                     .arg(record, countText())
                               : L("recordsSet", "Records: \"%1\"; %2.").arg(record, countText()));
    } else if (mode == QLatin1String("next")) {
        const QJsonObject before = m_draft.value(QLatin1String("next")).toObject();
        const QJsonObject next = answer.value(QLatin1String("next")).toObject();
        // Worded before the change, as nextRuleText reads the rule from the draft.
        const QString was = nextRuleText();
        change([&] { m_draft.insert(QStringLiteral("next"), next); });
        // A rule that was there before is never replaced without saying so.
        if (!before.isEmpty() && before != next)
            setStatus(L("nextReplaced", "The next page rule changed. Before: %1. Now: %2.").arg(was, nextRuleText()));
        else
            setStatus(nextRuleText());
    }
    // Sent for refused clicks too, so a listener learns that the answer was dealt with, not that
    // something was added.
    Q_EMIT picked();
}

// Moves the last pick one element outwards (1) or inwards (-1) in the page. It changes the column
// last picked if that is still as it was picked, and the record selector otherwise. The path it
// moves along is kept in the page by the pick script.
void TemplateBuilder::stepPick(int delta)
{
    cancelPick();
    // The column last picked when it is still there as picked, else the record.
    bool column = false;
    // The pick has to be from the page shown, its index must still exist and the column there must
    // have the selector that was picked. After an undo or a typed selector the last test fails,
    // and the step applies to the records instead of changing a different column.
    if (m_lastPick.mode == PickMode::Column && m_lastPick.address == shownAddress() && m_lastPick.index >= 0 &&
        m_lastPick.index < TemplateDraft::columnCount(m_draft, m_lastPick.page))
        column = TemplateDraft::column(m_draft, m_lastPick.index, m_lastPick.page).value(QLatin1String("select")).toString() ==
                 m_lastPick.select;
    if (!column && m_onDetailPage) {
        setStatus(L("notTaken", "Not taken: %1.").arg(refusal(QStringLiteral("nothingPicked"))));
        return;
    }
    const bool detail = column && m_lastPick.page == TemplateDraft::Page::Detail;
    const QString mode = !column ? QStringLiteral("record") : detail ? QStringLiteral("detail") : QStringLiteral("column");
    const auto reply = evaluateInPage(m_window->WB->page(),
                                      withHelpers(kStepScript)
                                          .arg(jsString(mode), jsString(m_draft.value(QLatin1String("record")).toString()),
                                               QString::number(delta)),
                                      5000);
    const QJsonObject answer = QJsonDocument::fromJson((reply ? reply->toString() : QString()).toUtf8()).object();
    // An empty answer, as from a page that is silent, is reported as no record found, since it
    // would otherwise pass for a step without an error.
    const QString error = answer.isEmpty() ? QStringLiteral("noRecord") : answer.value(QLatin1String("error")).toString();
    if (!error.isEmpty()) {
        setStatus(L("notTaken", "Not taken: %1.").arg(refusal(error)));
        return;
    }
    if (!column) {
        const QString record = answer.value(QLatin1String("record")).toString();
        change([&] { TemplateDraft::setRecord(m_draft, record); });
        m_lastPick = {PickMode::Record, TemplateDraft::Page::List, -1, record, shownAddress()};
        setStatus(L("recordsSet", "Records: \"%1\"; %2.").arg(record, countText()));
        return;
    }
    // Starts from the column as it is in the draft, so its title and key mark survive the step and
    // only where the value comes from is replaced.
    QJsonObject c = TemplateDraft::column(m_draft, m_lastPick.index, m_lastPick.page);
    const QString select = answer.value(QLatin1String("select")).toString();
    if (select.isEmpty())
        c.remove(QStringLiteral("select"));
    else
        c.insert(QStringLiteral("select"), select);
    if (answer.value(QLatin1String("take")).toString() == QLatin1String("attribute")) {
        c.insert(QStringLiteral("take"), QStringLiteral("attribute"));
        c.insert(QStringLiteral("attribute"), answer.value(QLatin1String("attribute")).toString());
    } else {
        // A step from a link to the element around it changes the value from its address to a
        // text. The two fields left over from the link would make the template look for an
        // attribute there.
        c.remove(QStringLiteral("take"));
        c.remove(QStringLiteral("attribute"));
    }
    const LastPick pick = m_lastPick;
    change([&] { TemplateDraft::replaceColumn(m_draft, pick.index, c, pick.page); });
    // Without this the next step would find the column changed since the pick and would move the
    // records instead.
    m_lastPick.select = select;
    // The reverse of columnAt: with three list columns, detail column 1 is in row 4.
    const int row = pick.page == TemplateDraft::Page::List ? pick.index : TemplateDraft::columnCount(m_draft) + pick.index;
    twColumns->setCurrentCell(row, 0);
    setStatus(L("columnNow", "Column \"%1\": %2.")
                  .arg(c.value(QLatin1String("title")).toString(), BuilderWords::source(c, detail)));
}

// Follows the next page rule from the page shown, loads what it gives in a second browser and
// shows the records found there. The draft and the page the user works on stay as they are.
void TemplateBuilder::testNextPage()
{
    cancelPick();
    m_nextRows.clear();
    twNextPreview->hide();
    // The way out of each branch below, failures included, so nextPageTested is sent once for
    // every test and the label and the status say the same.
    const auto tell = [this](const QString &text) {
        lbNextPreview->setText(text);
        lbNextPreview->show();
        setStatus(text);
        Q_EMIT nextPageTested();
    };
    if (m_onDetailPage || m_draft.value(QLatin1String("record")).toString().isEmpty()) {
        tell(L("nextNoRecords", "Page 2 is read from the list's page, with records chosen."));
        return;
    }
    const QTemporaryDir folder;
    QString error;
    // The same loaded template reads both pages: first the one shown, to find the next address,
    // then page 2.
    std::unique_ptr<TPlugin> plugin = draftTemplate(m_draft, folder, &error);
    if (!plugin) {
        tell(error);
        return;
    }
    TQuillonBrowser *wb = m_window->WB;
    QString next;
    try {
        const DocumentRef doc = createHtmlDocument(wb->page());
        // A rule by the page's number reads the records first, as a run does.
        plugin->ExtractData(doc.get());
        plugin->GetNextPage(doc.get(), next);
    } catch (const ETemplateError &e) {
        tell(L("cannotRead", "The template cannot read the page: %1").arg(e.detail().isEmpty() ? e.message() : e.detail()));
        return;
    }
    if (next.isEmpty()) {
        tell(L("nextNone", "The next page rule finds no next page here."));
        return;
    }
    const QUrl start(wb->LocationURL());
    // The rule may give a relative address. On /list?page=1, the address ?page=2 becomes
    // /list?page=2; a complete address stays as it is.
    const QUrl address = start.resolved(QUrl(next));
    setStatus(L("nextLoading", "Loading page 2: %1").arg(address.toString()));
    // Never shown: the page the user works on stays. The same profile keeps its session.
    TQuillonBrowser ahead(nullptr, QStringLiteral("BuilderAheadBrowser"), wb->page()->profile());
    ahead.SetDownloadOptions(wb->DownloadOptions() + TDownloadControlOptions{DLCTL_SILENT});
    // Takes the size of the browser in use, as a page may lay itself out differently at another
    // width. A browser that has no size yet gets a usual one instead of zero.
    ahead.resize(wb->width() > 0 && wb->height() > 0 ? wb->size() : QSize(1024, 780));
    // Tells the page that it is visible although its widget is not, since pages may hold back
    // content while they are hidden.
    ahead.page()->setVisible(true);
    const AddressRule rule = AddressRule::userOpened(start).value_or(AddressRule());
    // An empty text means that the page was loaded; anything else is the reason it was not.
    const QString failure = Detect::loadPageAhead(
        ahead, address, Config::ReadPageWaitSeconds(m_window->ProgramFolder) * 1000, rule);
    if (!failure.isEmpty()) {
        tell(L("nextFailed", "Page 2 could not be read: %1").arg(failure));
        return;
    }
    try {
        const DocumentRef doc = createHtmlDocument(ahead.page());
        m_nextRows = recordsOf(*plugin, doc.get());
    } catch (const ETemplateError &e) {
        tell(L("cannotRead", "The template cannot read the page: %1").arg(e.detail().isEmpty() ? e.message() : e.detail()));
        return;
    }
    QStringList titles;
    for (int i = 0; i < TemplateDraft::columnCount(m_draft); ++i)
        titles.append(TemplateDraft::column(m_draft, i).value(QLatin1String("title")).toString());
    fillTable(twNextPreview, titles, m_nextRows);
    twNextPreview->show();
    tell(m_nextRows.size() == 1 ? L("nextOne", "Page 2 (%1): 1 record").arg(address.toString())
                                : L("nextMany", "Page 2 (%1): %2 records").arg(address.toString()).arg(m_nextRows.size()));
}

// Asks for name and country, writes the draft into the user's template folder, ends the session
// and loads the new template. It returns the path written, or an empty string when the user
// cancels, something is missing or the file cannot be written. In those cases the session stays
// open with its draft unchanged, which mayEndSession relies on.
QString TemplateBuilder::save()
{
    cancelPick();
    UserDialogs &dialogs = UserDialogs::current();
    if (TemplateDraft::columnCount(m_draft) == 0 || m_draft.value(QLatin1String("record")).toString().isEmpty()) {
        dialogs.message(this, Lingo::text("Builder", "saveNothing", "The template has no records or no columns yet."));
        return QString();
    }
    QString name;
    // A new template is named after its page; one opened from a file keeps its name.
    const QString draftName = m_draft.value(QLatin1String("name")).toString();
    const QString proposed = m_sourceFile.isEmpty()
                                 ? TemplateNaming::proposedName(m_window->WB->LocationName(), draftName)
                                 : draftName;
    // A name of blanks only counts as cancelled.
    if (!dialogs.prompt(this, Lingo::text("Builder", "saveName", "Name of the template:"), proposed, &name) ||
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
    // The country proposed is read from the start of a file name: that of the template being
    // edited or, for a new one, that of the template loaded in the window.
    QString current = m_sourceFile;
    if (current.isEmpty() && m_window->currentTemplate())
        current = m_window->currentTemplate()->fileName();
    int chosen = int(codes.indexOf(LibraryPage::countryPrefix(QFileInfo(current).fileName()).toLower()));
    if (chosen < 0)
        chosen = int(codes.indexOf(QLatin1String(LibraryPage::NoCountryCode)));
    // Passes the proposal in and the user's choice out through the same variable. The index is
    // checked before it is used on codes, which runs in step with choices.
    if (!dialogs.choose(this, Lingo::text("Builder", "saveCountry", "Country of the template:"), choices, &chosen) || chosen < 0 ||
        chosen >= codes.size())
        return QString();
    const QString fileName = TemplateDraft::fileName(codes[chosen], name);
    if (fileName.isEmpty()) {
        dialogs.message(this, Lingo::text("Builder", "saveNameLetters", "The name needs letters or digits."));
        return QString();
    }
    // Saved among the user's templates; the one the name stands for now (the
    // user's or the shipped one) decides whether it may be replaced.
    const QString path = m_window->UserTemplateFolder + fileName;
    const QString existing = TemplateFiles::templatePath(fileName, m_window->UserTemplateFolder, m_window->ProgramFolder);
    if (QFileInfo::exists(existing)) {
        // A template in another form than the declarative one cannot be replaced here, not even
        // with the user's consent, as it could not be made again from a draft.
        if (!Declarative::isDeclarativeFile(existing)) {
            dialogs.message(this, QStringLiteral("%1 is a compiled template; choose another name.").arg(fileName));
            return QString();
        }
        if (!dialogs.confirm(this, Lingo::text("Builder", "saveReplace", "Replace the template %1?").arg(fileName)))
            return QString();
    }
    // The name and a start fitted to the folder go into a copy, so a failed write leaves the draft
    // of the session as it was.
    QJsonObject out = m_draft;
    out.insert(QStringLiteral("name"), name.trimmed());
    Folders::makeFolder(m_window->UserTemplateFolder);
    // A local page outside the template folder is no start the template could be loaded with.
    Declarative::fitStartToFolder(out, m_window->UserTemplateFolder);
    QFile file(path);
    // write may only fill a buffer, so a full disk can show itself first at flush. Without that
    // test the session would be ended although the template is not completely on the disk.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(Detect::formatJson(out)) < 0 ||
        !file.flush()) {
        dialogs.message(this, Lingo::text("Builder", "saveCannotWrite", "Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return QString();
    }
    // Closed before loadtemplate reads the same file.
    file.close();
    // The session ends before the new template is loaded, so the outlines are gone and the builder
    // is hidden by then. From here on m_draft is empty; only the path is still needed. The list is
    // refreshed first, so that it holds the file when it is loaded.
    finish();
    m_window->refreshTemplateList();
    m_window->loadtemplate(path);
    return path;
}
