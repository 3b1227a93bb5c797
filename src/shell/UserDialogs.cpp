/*
 * Puts the program's questions to the user through Qt's dialogs, behind an interface whose
 * implementation can be swapped. Callers reach it through UserDialogs::current(), which gives the
 * installed object or else the desktop one. The file dialogs take their filters as one
 * bar-separated string, turned into Qt's form by qtFilters(), and answer with the chosen name and
 * a filter number counted from 1.
 */
#include "shell/UserDialogs.h"

#include "shell/MessageText.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QUrl>

#include <utility>

namespace {

// "Caption|pattern|Caption|pattern" to Qt's "Caption (pattern)" entries.
QStringList qtFilters(const QString &filters)
{
    // "CSV|*.csv|Excel|*.xls;*.xlsx" becomes "CSV (*.csv)" and "Excel (*.xls *.xlsx)". A last
    // caption without a pattern is dropped.
    const QStringList parts = filters.split(u'|');
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        out.append(QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(u';', u' ')));
    return out;
}

// Texts reach the windows fitted: a page's alert or a server's answer may be
// of any length, and a window taller than the screen hides its own buttons.
class DesktopDialogs final : public UserDialogs
{
public:
    void message(QWidget *parent, const QString &text) override
    {
        QMessageBox::information(parent, QCoreApplication::applicationName(), MessageText::fitted(text));
    }

    bool confirm(QWidget *parent, const QString &text) override
    {
        // Closing the box without an answer counts as no.
        return QMessageBox::question(parent, QCoreApplication::applicationName(), MessageText::fitted(text)) ==
               QMessageBox::Yes;
    }

    bool prompt(QWidget *parent, const QString &text, const QString &defaultValue, QString *result) override
    {
        // On cancel the text comes back null and still overwrites *result, so callers must go by
        // the return value.
        bool ok = false;
        *result = QInputDialog::getText(parent, QCoreApplication::applicationName(), MessageText::fitted(text),
                                        QLineEdit::Normal, defaultValue, &ok);
        return ok;
    }

    FileChoice openFile(QWidget *parent, const QString &filters) override
    {
        const QStringList list = qtFilters(filters);
        QString selected;
        const QString name = QFileDialog::getOpenFileName(parent, QString(), QString(), list.join(QStringLiteral(";;")),
                                                          &selected);
        // indexOf() gives -1 for a filter not in the list, so 0 means none and the first filter is
        // 1.
        return {name, int(list.indexOf(selected)) + 1};
    }

    FileChoice saveFile(QWidget *parent, const QString &initialName, const QString &filters, int filterIndex,
                        const QString &defaultSuffix) override
    {
        const QStringList list = qtFilters(filters);
        QFileDialog dialog(parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The filters must be in place before one of them can be selected. A filterIndex outside 1
        // to the list's size leaves Qt's own choice.
        dialog.setNameFilters(list);
        if (filterIndex >= 1 && filterIndex <= list.size())
            dialog.selectNameFilter(list[filterIndex - 1]);
        dialog.setDefaultSuffix(defaultSuffix);
        dialog.selectFile(initialName);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return {dialog.selectedFiles().first(), int(list.indexOf(dialog.selectedNameFilter())) + 1};
    }

    void openUrl(const QUrl &url) override { QDesktopServices::openUrl(url); }
};

UserDialogs *g_installed = nullptr;

} // namespace

UserDialogs &UserDialogs::current()
{
    static DesktopDialogs desktop;
    return g_installed ? *g_installed : desktop;
}

UserDialogs *UserDialogs::install(UserDialogs *dialogs)
{
    // The pointer is borrowed and not deleted here, so the object must outlive its installation.
    // The previous one is returned so that the caller can put it back; null brings back the
    // desktop dialogs.
    return std::exchange(g_installed, dialogs);
}
