#pragma once

#include <QJsonObject>
#include <QString>

// The template builder's rules told in words, for users who do not read CSS
// selectors: where a column's value comes from, and how the next page is found.
namespace BuilderWords {

// "text of the 2nd cell", "the link's address in the title", "text of .price";
// `detailPage`: an empty selector stands for the whole page, not the record.
QString source(const QJsonObject &column, bool detailPage = false);

// "Next page: the link with rel=next", "Next page: the link with text “Next”",
// "Next page: none"; `next` is the template's "next" object.
QString nextRule(const QJsonObject &next);

// "2nd", "23rd", "11th".
QString ordinal(int n);

} // namespace BuilderWords
