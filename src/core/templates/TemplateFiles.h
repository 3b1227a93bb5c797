#pragma once

#include <QString>
#include <QStringList>

// Addresses and names around a template file: where its update lives, what
// the update button shows, and which navigations open a template.
namespace TemplateFiles {

inline constexpr auto kUpdateCaption = "Update this plugin?";

// What follows the last "\", ":" or "/" of a path or address.
QString fileNamePart(const QString &text);

// updateServer + "filedate.php?plugin=" + name, the name percent-encoded so
// that "&", "#" or spaces in it stay part of the query value.
QString stampAddress(const QString &updateServer, const QString &name);

// updateServer + "templates/" + name, as given.
QString downloadAddress(const QString &updateServer, const QString &name);

// The file name's stem (after the last "/", before the first "."), its first
// 18 characters followed by "...".
QString blinkCaption(const QString &downloadAddress);

// The caption after the next blink tick: the stem caption while the button
// reads kUpdateCaption, kUpdateCaption otherwise.
QString nextBlinkCaption(const QString &currentCaption, const QString &downloadAddress);

enum class LinkKind
{
    NotTemplate, // an ordinary navigation
    Accepted,    // a template file directly in one of the template folders: load `path`
    Refused,     // looks like a template, but from anywhere else: cancel, show sNoValidTemplate
};

struct TemplateLink
{
    LinkKind kind = LinkKind::NotTemplate;
    QString path;
};

// A navigation address containing ".q" and no "http" targets a template. Only
// a local file directly in programFolder is accepted (a file: address, an
// absolute path or a bare file name); other folders, network shares and other
// schemes are refused, so a web page can never make the program load code.
TemplateLink classifyNavigation(const QString &address, const QString &programFolder);

// The same with several template folders, the first holding a bare file name
// naming it; a file directly in any of them is accepted.
TemplateLink classifyNavigation(const QString &address, const QStringList &templateFolders);

// Where a template file name lies: in the user's folder when it is there
// (empty: none), else in the shipped folder.
QString templatePath(const QString &name, const QString &userFolder, const QString &shippedFolder);

// The template file a name given on the command line stands for. A name with
// a "/" is that file. A bare name is looked for in the user's folder, then the
// shipped folder, then the working folder, each first as given, then with
// ".qnt" added ("us_list" finds "us_list.qnt"). Empty when there is no such file.
QString findTemplate(const QString &name, const QString &userFolder, const QString &shippedFolder);

// Whether a file may be a template at all: a declarative one (JSON) or a
// compiled module (an ELF shared object). Says nothing of whether it loads.
bool mayBeTemplate(const QString &path);

} // namespace TemplateFiles
