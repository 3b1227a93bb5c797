#pragma once

#include "engine/browser/QuillonBrowser.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPoint>
#include <QTest>
#include <QVariant>

#include <memory>

// Scripts run in a browser's page for a test to look, and the real mouse of
// the user to act: a click goes to the view's input widget as the desktop
// would deliver it, never through the page's own scripts.
namespace PageInput {

// The result of `script` in the page; invalid when none came within the limit.
inline QVariant evaluate(TQuillonBrowser *browser, const QString &script, int limitMs = 10000)
{
    auto result = std::make_shared<std::pair<bool, QVariant>>();
    browser->page()->runJavaScript(script, [result](const QVariant &v) { *result = {true, v}; });
    if (!QTest::qWaitFor([&] { return result->first; }, limitMs))
        return QVariant();
    return result->second;
}

// A point on the first line of the `index`-th element that `selector` matches,
// scrolled into view; (-1, -1) when there is no such element.
inline QPoint elementPoint(TQuillonBrowser *browser, const QString &selector, int index = 0)
{
    const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{selector}).toJson(QJsonDocument::Compact));
    const QVariantList xy =
        evaluate(browser, QStringLiteral("(function(){ var e = document.querySelectorAll(%1[0])[%2];"
                                         " if (!e) return null; e.scrollIntoView({block: 'center'});"
                                         " var r = e.getClientRects()[0];"
                                         " return [Math.round(r.left + Math.min(r.width / 2, 8)),"
                                         " Math.round(r.top + r.height / 2)]; })()")
                              .arg(quoted)
                              .arg(index))
            .toList();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint(-1, -1);
}

// The user clicks the element with the left mouse button.
inline bool clickElement(TQuillonBrowser *browser, const QString &selector, int index = 0)
{
    const QPoint at = elementPoint(browser, selector, index);
    if (at.x() < 0 || !browser->focusProxy())
        return false;
    QTest::mouseClick(browser->focusProxy(), Qt::LeftButton, {}, at);
    return true;
}

} // namespace PageInput
