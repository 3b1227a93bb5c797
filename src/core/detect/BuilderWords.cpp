/*
 * Turns the builder's JSON rules into short phrases by reading the text of their CSS selectors; no
 * selector is run against a page. For a column, source cuts the selector into compounds, parses
 * the last one and, where that is a bare link or picture, names the one before it as its
 * surroundings. nextRule picks one sentence from the fields that are set. The wording goes through
 * Lingo under "Builder", with the English text given beside each key.
 */
#include "core/detect/BuilderWords.h"

#include "core/settings/Lingo.h"

#include <QRegularExpression>
#include <QStringList>

namespace BuilderWords {

namespace {

QString tr(const char *key, const char *english)
{
    return Lingo::text("Builder", key, english);
}

// The compound selectors of `selector` in order, split at its combinators
// (blanks, ">", "+", "~") outside brackets, parentheses and quotes.
QStringList compounds(const QString &selector)
{
    // For example "ul > li.item a:nth-child(2)" gives "ul", "li.item" and "a:nth-child(2)".
    QStringList parts;
    QString current;
    // Combinator characters count only at depth 0: the "~" in a[rel~=next] and the "+" in
    // :nth-child(2n+1) belong to their compound.
    int depth = 0;
    QChar quote;
    for (const QChar c : selector) {
        // Inside quotes everything is copied up to the same quote character, so a bracket or blank
        // in an attribute value neither changes the depth nor splits.
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            current += c;
        } else if (c == u'[' || c == u'(') {
            ++depth;
            current += c;
        } else if (c == u']' || c == u')') {
            --depth;
            current += c;
        } else if (depth == 0 && (c.isSpace() || c == u'>' || c == u'+' || c == u'~')) {
            // Several separators in a row, as in " > ", end one compound only; the empty ones
            // between them are dropped.
            if (!current.isEmpty())
                parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        parts.append(current);
    // :scope is the record itself and tells the reader nothing: ":scope > td" leaves "td", and
    // ":scope" alone leaves an empty list, which source words like an empty selector.
    parts.removeAll(QStringLiteral(":scope"));
    return parts;
}

// The parts of one compound selector that the wording uses. An empty string means the selector
// does not give that part.
struct Compound
{
    QString tag;
    QString firstClass;
    QString id;
    int position = 0; // 1-based among its kind; 0: not said
    bool plain = false; // a tag alone
};

// Picks the parts out by pattern, each search independent of the others, so
// "td.price:nth-child(2)" gives tag "td", class "price" and position 2. Parts it does not look
// for, such as attribute tests, are ignored, but they keep the compound from being plain.
Compound parse(const QString &text)
{
    Compound c;
    static const QRegularExpression tag(QStringLiteral("^([a-zA-Z][a-zA-Z0-9-]*)"));
    static const QRegularExpression cls(QStringLiteral("\\.((?:\\\\.|[-\\w])+)"));
    static const QRegularExpression id(QStringLiteral("#((?:\\\\.|[-\\w])+)"));
    // Only a plain number is a position; :nth-child(odd) or :nth-child(2n+1) does not match and
    // leaves 0.
    static const QRegularExpression nth(QStringLiteral(":nth-(?:of-type|child)\\((\\d+)\\)"));
    static const QRegularExpression first(QStringLiteral(":first-(?:of-type|child)\\b"));
    if (const auto m = tag.match(text); m.hasMatch())
        c.tag = m.captured(1).toLower();
    if (const auto m = cls.match(text); m.hasMatch())
        c.firstClass = m.captured(1);
    if (const auto m = id.match(text); m.hasMatch())
        c.id = m.captured(1);
    if (const auto m = nth.match(text); m.hasMatch())
        c.position = m.captured(1).toInt();
    else if (first.match(text).hasMatch())
        c.position = 1;
    // The tag must be the entire text: "A" is plain, while "a.title" and "a:first-child" are not.
    c.plain = !c.tag.isEmpty() && text.compare(c.tag, Qt::CaseInsensitive) == 0;
    return c;
}

// What an element is called: its class or id as written, else the kind of
// element, with its place among its kind when the selector gives one.
QString words(const QString &text)
{
    const Compound c = parse(text);
    // A class wins over an id, and either wins over the tag, whose position is then not told:
    // "td.price:nth-child(2)" becomes ".price".
    if (!c.firstClass.isEmpty())
        return u'.' + c.firstClass;
    if (!c.id.isEmpty())
        return u'#' + c.id;
    struct Noun
    {
        // The wording with a position has its own key, so it can be phrased apart from the one
        // without.
        const char *tag, *key, *one, *nthKey, *nth;
    };
    // Tags are compared in lower case, as parse delivers them. One without a row here falls
    // through to the general "element" wording below.
    static const Noun nouns[] = {
        {"td", "noun.cell", "the cell", "noun.cell.nth", "the %1 cell"},
        {"th", "noun.headerCell", "the header cell", "noun.headerCell.nth", "the %1 header cell"},
        {"a", "noun.link", "the link", "noun.link.nth", "the %1 link"},
        {"img", "noun.picture", "the picture", "noun.picture.nth", "the %1 picture"},
        {"li", "noun.item", "the item", "noun.item.nth", "the %1 item"},
        {"p", "noun.paragraph", "the paragraph", "noun.paragraph.nth", "the %1 paragraph"},
        {"dt", "noun.term", "the term", "noun.term.nth", "the %1 term"},
        {"dd", "noun.description", "the description", "noun.description.nth", "the %1 description"},
        {"span", "noun.span", "the span", "noun.span.nth", "the %1 span"},
        {"div", "noun.block", "the block", "noun.block.nth", "the %1 block"},
        {"time", "noun.date", "the date", "noun.date.nth", "the %1 date"},
        {"code", "noun.code", "the code", "noun.code.nth", "the %1 code"},
    };
    QString tag = c.tag;
    static const QRegularExpression heading(QStringLiteral("^h[1-6]$"));
    // The six heading levels share one noun, so "h2:nth-of-type(3)" reads "the 3rd title".
    if (heading.match(tag).hasMatch()) {
        return c.position > 0 ? tr("noun.title.nth", "the %1 title").arg(ordinal(c.position))
                              : tr("noun.title", "the title");
    }
    for (const Noun &noun : nouns)
        if (tag == QLatin1String(noun.tag))
            return c.position > 0 ? tr(noun.nthKey, noun.nth).arg(ordinal(c.position)) : tr(noun.key, noun.one);
    // With no tag, class or id, as in "[data-price]", the selector itself is the only name left.
    if (tag.isEmpty())
        return text;
    return c.position > 0 ? tr("noun.element.nth", "the %1 %2 element").arg(ordinal(c.position), tag)
                          : tr("noun.element", "the %1 element").arg(tag);
}

} // namespace

QString ordinal(int n)
{
    // 11, 12 and 13 take "th" in every hundred, so the last two digits are checked first: 111
    // gives "111th", but 121 gives "121st".
    const int lastTwo = n % 100, last = n % 10;
    if (lastTwo < 11 || lastTwo > 13) {
        if (last == 1)
            return tr("ordinal.1", "%1st").arg(n);
        if (last == 2)
            return tr("ordinal.2", "%1nd").arg(n);
        if (last == 3)
            return tr("ordinal.3", "%1rd").arg(n);
    }
    return tr("ordinal.n", "%1th").arg(n);
}

QString source(const QJsonObject &column, bool detailPage)
{
    const QString select = column.value(QLatin1String("select")).toString();
    // The attribute name counts only when "take" is "attribute"; otherwise it is ignored and the
    // column is told as text.
    const QString attribute = column.value(QLatin1String("take")).toString() == QLatin1String("attribute")
                                  ? column.value(QLatin1String("attribute")).toString()
                                  : QString();
    const QStringList parts = compounds(select);
    QString said;
    // Nothing left to select means that the value comes from the record, or the page, itself.
    if (parts.isEmpty()) {
        if (attribute.isEmpty())
            said = detailPage ? tr("source.pageText", "text of the page") : tr("source.recordText", "text of the record");
        else if (attribute == QLatin1String("href"))
            said = tr("source.recordLink", "the record's link address");
        else if (attribute == QLatin1String("src"))
            said = tr("source.recordPicture", "the record's picture address");
        else
            said = tr("source.recordAttribute", "the %1 attribute of the record").arg(attribute);
    } else {
        const QString last = parts.last();
        const Compound c = parse(last);
        // Only the nearest enclosing compound is named: in "table td:nth-child(2) a" it is "the
        // 2nd cell", and the table goes unsaid.
        const QString around = parts.size() >= 2 ? words(parts.at(parts.size() - 2)) : QString();
        // A plain link or picture is told by what it is in; any other element by itself.
        const bool plainIn = c.plain && !around.isEmpty();
        // The order matters, as the plain cases must come before the general ones for the same
        // attribute. With href, "h2 a" reads "the link's address in the title", while "h2 a.more"
        // is not plain and reads "the link's address in .more".
        if (attribute == QLatin1String("href") && c.plain && c.tag == QLatin1String("a"))
            said = around.isEmpty() ? tr("source.link", "the link's address")
                                    : tr("source.linkIn", "the link's address in %1").arg(around);
        else if (attribute == QLatin1String("href"))
            said = tr("source.linkIn", "the link's address in %1").arg(words(last));
        else if (attribute == QLatin1String("src") && c.plain && c.tag == QLatin1String("img"))
            said = around.isEmpty() ? tr("source.picture", "the picture's address")
                                    : tr("source.pictureIn", "the picture's address in %1").arg(around);
        else if (attribute == QLatin1String("src"))
            said = tr("source.pictureIn", "the picture's address in %1").arg(words(last));
        else if (!attribute.isEmpty())
            said = tr("source.attribute", "the %1 attribute of %2").arg(attribute, words(last));
        else if (plainIn && c.tag == QLatin1String("a"))
            said = tr("source.linkTextIn", "text of the link in %1").arg(around);
        else
            said = tr("source.text", "text of %1").arg(words(last));
    }
    // The pattern narrows whichever source was named above, so it is added to the finished phrase.
    const QString pattern = column.value(QLatin1String("pattern")).toString();
    if (!pattern.isEmpty())
        said += tr("source.pattern", ", the part matching %1").arg(pattern);
    return said;
}

QString nextRule(const QJsonObject &next)
{
    const QString link = next.value(QLatin1String("link")).toString();
    const QString text = next.value(QLatin1String("text")).toString();
    const QString pattern = next.value(QLatin1String("pattern")).toString();
    // A rel=next selector is recognised by its text too, but only without a link text; with one,
    // the sentence about the text says more. A true "rel" wins over everything else.
    if (next.value(QLatin1String("rel")).toBool() ||
        (text.isEmpty() && link.contains(QLatin1String("rel~=")) && link.contains(QLatin1String("next"))))
        return tr("next.rel", "Next page: the link with rel=next");
    // A text without a link selector is not enough: such a rule goes on to the pattern, or to
    // "none".
    if (!link.isEmpty() && !text.isEmpty())
        return tr("next.text", "Next page: the link with text \u201c%1\u201d").arg(text);
    if (!link.isEmpty())
        return tr("next.link", "Next page: the link %1").arg(link);
    // Reached only when no link is given. A "first" that is absent or not a whole number counts as
    // page 1.
    if (!pattern.isEmpty())
        return tr("next.pattern", "Next page: the address %1, from page %2")
            .arg(pattern)
            .arg(next.value(QLatin1String("first")).toInt(1));
    return tr("next.none", "Next page: none");
}

} // namespace BuilderWords
