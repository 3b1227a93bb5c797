#pragma once

#include <QString>

namespace TemplateNaming {

// The name a new template is offered under: the page's title, without what
// no file name can hold (accents lose their marks, other signs become gaps)
// and cut at a word to at most maxLength characters; `fallback` when the title
// leaves nothing.
QString proposedName(const QString &pageTitle, const QString &fallback, int maxLength = 48);

} // namespace TemplateNaming
