#pragma once

#include "engine/browser/QuillonBrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <QUrl>

// Helpers of the tests that drive a template over real pages.
namespace TemplatePages {

// Where the program and what ships beside it were built.
inline QString binDir()
{
    const QString dir = qEnvironmentVariable("GLW_BIN_DIR");
    return dir.isEmpty() ? QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../bin") : dir;
}

// Shows `address` and waits for it; false when the browser ended elsewhere.
inline bool showPage(TQuillonBrowser &browser, const QUrl &address)
{
    browser.Navigate(address.toString());
    WaitForPageComplete(&browser);
    return browser.page()->url() == address;
}

// A template's result as records of fields.
inline QList<QStringList> records(const QString &text)
{
    QList<QStringList> out;
    for (const QString &line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        out.append(line.split(u'\u00a4'));
    return out;
}

} // namespace TemplatePages
