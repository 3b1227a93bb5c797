#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where a capture run may send a browser, whatever named the address (a
// template's start, next page or detail link, the journal): http and https
// always, the blank page, and local files only inside the folder of the
// local page the run started on. Every other scheme (javascript:, data:,
// blob:, filesystem:, other about: pages, custom ones) never.
class AddressRule
{
public:
    // Web pages only: the rule of a run that started on one.
    AddressRule() = default;

    // A run starting on `start`, a page the user chose: a local page lets the
    // run reach the files in its folder and below. Nothing for a scheme that is never allowed.
    static std::optional<AddressRule> userOpened(const QUrl &start);
    // A run starting on a template's own start page: a local one only inside
    // the template's folder (a shipped site beside it).
    static std::optional<AddressRule> templateStart(const QUrl &start, const QString &templateFolder);

    // The address the browser goes to when given `address`, read as its Navigate reads it.
    static QUrl interpret(const QString &address);

    bool allows(const QUrl &url) const;
    bool allows(const QString &address) const { return allows(interpret(address)); }

    // The canonical folder local pages may come from; empty when none may.
    QString fileFolder() const { return m_folder; }

    // An address as a refusal shows it: its scheme and "…", nothing that follows.
    static QString shown(const QString &address);
    // "page N: the address SCHEME:… is not allowed"
    static QString refusal(int page, const QString &address);

    // Whether the local file `url` names lies inside `canonicalFolder` (not the
    // folder itself), after what the browser and the file system make of
    // "..", percent-encoding and symbolic links.
    static bool insideFolder(const QUrl &url, const QString &canonicalFolder);

private:
    QString m_folder;
};

// The rule of the run under way for the browsers lent to its template, and
// the first address it kept them from: the run learns of it after the page.
class AddressGate
{
public:
    const AddressRule &rule() const { return m_rule; }
    void setRule(const AddressRule &rule) { m_rule = rule; }

    // Whether a lent browser may go to `address`; a refused one is kept.
    bool admit(const QString &address);
    // The first address refused since the last call; empty when none was.
    QString takeRefused();

private:
    AddressRule m_rule;
    QString m_refused;
};
