/*
 * Reads a template written as JSON and runs it behind the operation table of a compiled one.
 * parse() builds a tree of Nodes that remember their place, Checker turns it into a Spec or throws
 * an Error naming line and column, and checkAddresses() judges the addresses. create() wraps the
 * Spec in a Template, which runs scripts in the page and turns their JSON answers into records.
 * The Template keeps the browser, the stop flag and the last record count between calls, so a page
 * pattern goes on only after extractData() has found records.
 */
#include "templates/DeclarativeTemplate.h"

#include "capture/AddressRule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace Declarative {

namespace {

// Stands between the columns of a record. cleanField() replaces it inside values, so a value
// cannot shift the columns after it.
constexpr char16_t kFieldSeparator = u'\u00a4';
constexpr int kDetailPageLimitMs = 15000;
constexpr int kPollMs = 100;
// Scrolling ends when the page has not grown for this long, or after this many rounds.
constexpr int kScrollSettleMs = 1500;
// If the page grows just before the settle time runs out in every round, 50 rounds of 1500 ms
// bound the scrolling at about 75 seconds, plus the time the scripts take.
constexpr int kScrollRounds = 50;

// ---------------------------------------------------------------------------
// A JSON reader that keeps where every value starts, so that a fault in a
// value can name its line and column. QJsonDocument only gives an offset for
// syntax errors and nothing for a value that is well formed but wrong.

struct Node
{
    // Says which of the members below holds the value; the others keep their defaults.
    enum Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } type = Null;
    // Where the value starts, both counted from 1.
    int line = 1, column = 1;
    bool boolean = false;
    double number = 0;
    // True when the number was written without fraction or exponent, so 1.0 and 1e3 are not
    // integral although their value is whole.
    bool integral = false;
    QString string;
    QList<Node> items;                  // Array
    QList<QPair<QString, Node>> fields; // Object, in file order
    // Runs parallel to `fields`: entry i is the place of the key of field i, so both lists have to
    // be appended to together.
    QList<QPair<int, int>> keyPlaces;   // Object: where each key starts
};

// A recursive reader that moves once through the text and stops at the first fault by throwing an
// Error. It outlives the parsing in parse(), because Checker reports its own faults through
// failAt() to give them the same form.
class Reader
{
public:
    Reader(const QString &text, const QString &shownName) : m_text(text), m_name(shownName) {}

    Node document()
    {
        skipBlanks();
        if (atEnd())
            fail(QStringLiteral("not JSON: the file is empty"));
        Node root = value();
        skipBlanks();
        if (!atEnd())
            fail(QStringLiteral("not JSON: unexpected text after the end of the document"));
        return root;
    }

    [[noreturn]] void fail(const QString &what) const { failAt(m_line, m_column, what); }
    [[noreturn]] void failAt(int line, int column, const QString &what) const
    {
        throw Error(QStringLiteral("%1:%2:%3: %4").arg(m_name).arg(line).arg(column).arg(what));
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Gives the null character at the end of the text, which equals none of the characters the
    // reader looks for, so callers may compare without testing for the end first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    // Every step forward goes through here, or the line and column would drift from m_pos. The
    // second half of a surrogate pair does not count, so a character outside the basic plane is
    // one column. Must not be called at the end of the text.
    void advance()
    {
        if (m_text.at(m_pos) == u'\n') {
            ++m_line;
            m_column = 1;
        } else if (!m_text.at(m_pos).isLowSurrogate()) {
            ++m_column;
        }
        ++m_pos;
    }

    void skipBlanks()
    {
        while (!atEnd() && (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
            advance();
    }

    void expect(QChar c, const QString &what)
    {
        // Blanks are skipped first, so the fault is reported at the unexpected character and not
        // at the gap before it.
        skipBlanks();
        if (peek() != c)
            fail(QStringLiteral("not JSON: expected %1").arg(what));
        advance();
    }

    Node value()
    {
        skipBlanks();
        Node node;
        // Taken after the blanks and before anything is consumed, so a later complaint about this
        // value points at its first character.
        node.line = m_line;
        node.column = m_column;
        if (atEnd())
            fail(QStringLiteral("not JSON: the document ends too early"));
        const QChar c = peek();
        if (c == u'{') {
            node.type = Node::Object;
            advance();
            skipBlanks();
            if (peek() == u'}') {
                advance();
                return node;
            }
            for (;;) {
                skipBlanks();
                if (peek() != u'"')
                    fail(QStringLiteral("not JSON: expected a field name in double quotes"));
                // The key's own place is kept, because by the time a repeated or unknown key is
                // noticed the reader has moved past it.
                const QPair<int, int> place{m_line, m_column};
                const QString key = string();
                // A repeated key is refused here because Checker::find() returns the first match
                // and would silently ignore the second.
                for (const auto &field : std::as_const(node.fields))
                    if (field.first == key)
                        failAt(place.first, place.second,
                               QStringLiteral("field \"%1\" is given twice").arg(key));
                expect(u':', QStringLiteral("\":\" after a field name"));
                node.fields.append({key, value()});
                node.keyPlaces.append(place);
                skipBlanks();
                // After a comma the loop insists on another quoted name, so a trailing comma
                // before the closing brace is an error.
                if (peek() == u',') {
                    advance();
                    continue;
                }
                expect(u'}', QStringLiteral("\",\" or \"}\""));
                return node;
            }
        }
        if (c == u'[') {
            node.type = Node::Array;
            advance();
            skipBlanks();
            if (peek() == u']') {
                advance();
                return node;
            }
            for (;;) {
                // An item may be of any type, nested lists and objects included. After a trailing
                // comma, value() meets the closing bracket and fails.
                node.items.append(value());
                skipBlanks();
                if (peek() == u',') {
                    advance();
                    continue;
                }
                expect(u']', QStringLiteral("\",\" or \"]\""));
                return node;
            }
        }
        if (c == u'"') {
            node.type = Node::String;
            node.string = string();
            return node;
        }
        if (c == u'-' || (c >= u'0' && c <= u'9')) {
            static const QRegularExpression number(
                QStringLiteral("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?"));
            // Anchored at the offset, so the match has to begin at this character; otherwise a
            // lone minus sign could pick up a number further on in the text.
            const auto match = number.match(m_text, m_pos, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchorAtOffsetMatchOption);
            if (!match.hasMatch())
                fail(QStringLiteral("not JSON: malformed number"));
            const QString digits = match.captured(0);
            node.type = Node::Number;
            node.number = digits.toDouble();
            node.integral = match.captured(2).isEmpty() && match.captured(3).isEmpty();
            for (qsizetype i = 0; i < digits.size(); ++i)
                advance();
            return node;
        }
        // Only the beginning is compared: of "trueish" the word true is taken, and the rest fails
        // in the caller, which expects a comma, a closing bracket or the end.
        for (const auto &[word, type, truth] : {std::tuple{QStringLiteral("true"), Node::Bool, true},
                                                std::tuple{QStringLiteral("false"), Node::Bool, false},
                                                std::tuple{QStringLiteral("null"), Node::Null, false}}) {
            if (QStringView(m_text).mid(m_pos).startsWith(word)) {
                node.type = type;
                node.boolean = truth;
                for (qsizetype i = 0; i < word.size(); ++i)
                    advance();
                return node;
            }
        }
        fail(QStringLiteral("not JSON: unexpected character \"%1\"").arg(c));
    }

    QString string()
    {
        advance(); // the opening quote
        QString out;
        for (;;) {
            if (atEnd())
                fail(QStringLiteral("not JSON: a text is not closed"));
            const QChar c = peek();
            if (c == u'"') {
                advance();
                return out;
            }
            // A raw line break or tab inside a text is a fault; it has to be written as an escape.
            if (c.unicode() < 0x20)
                fail(QStringLiteral("not JSON: control character inside a text"));
            if (c != u'\\') {
                out += c;
                advance();
                continue;
            }
            advance();
            if (atEnd())
                fail(QStringLiteral("not JSON: a text is not closed"));
            const QChar e = peek();
            advance();
            switch (e.unicode()) {
            case u'"':
                out += u'"';
                break;
            case u'\\':
                out += u'\\';
                break;
            case u'/':
                out += u'/';
                break;
            case u'b':
                out += u'\b';
                break;
            case u'f':
                out += u'\f';
                break;
            case u'n':
                out += u'\n';
                break;
            case u'r':
                out += u'\r';
                break;
            case u't':
                out += u'\t';
                break;
            case u'u': {
                bool ok = false;
                // Near the end of the text the slice may be shorter than four characters and still
                // parse, as "41" would, so the length is tested as well. Each escape adds one
                // UTF-16 unit, which lets two escapes in a row form a surrogate pair.
                const uint code = QStringView(m_text).mid(m_pos, 4).toUInt(&ok, 16);
                if (!ok || m_pos + 4 > m_text.size())
                    fail(QStringLiteral("not JSON: \\u needs four hexadecimal digits"));
                for (int i = 0; i < 4; ++i)
                    advance();
                out += QChar(char16_t(code));
                break;
            }
            default:
                fail(QStringLiteral("not JSON: unknown escape \"\\%1\"").arg(e));
            }
        }
    }

    QString m_text;
    QString m_name;
    qsizetype m_pos = 0;
    int m_line = 1, m_column = 1;
};

// ---------------------------------------------------------------------------
// Checking the document against the format.

class Checker
{
public:
    // Keeps a reference, so the Reader has to outlive the Checker; in parse() both are locals,
    // declared in that order.
    Checker(const Reader &reader) : m_reader(reader) {}

    [[noreturn]] void fail(const Node &at, const QString &what) const
    {
        m_reader.failAt(at.line, at.column, what);
    }

    // The object's fields, after refusing any that is not in `known`.
    void onlyKnown(const Node &object, const QStringList &known) const
    {
        // A misspelt optional field would otherwise be ignored without a word and its default
        // used. The fault points at the key, not at its value.
        for (qsizetype i = 0; i < object.fields.size(); ++i)
            if (!known.contains(object.fields[i].first))
                m_reader.failAt(object.keyPlaces[i].first, object.keyPlaces[i].second,
                                QStringLiteral("unknown field \"%1\"").arg(object.fields[i].first));
    }

    // Null when the field is absent, which is how optional fields are told apart from wrong ones.
    // The pointer leads into the tree and is good as long as the tree lives.
    const Node *find(const Node &object, const QString &key) const
    {
        for (const auto &field : object.fields)
            if (field.first == key)
                return &field.second;
        return nullptr;
    }

    const Node &required(const Node &object, const QString &key) const
    {
        const Node *node = find(object, key);
        // A missing field has no place of its own, so the fault points at the start of the object
        // that should hold it.
        if (!node)
            fail(object, QStringLiteral("missing required field \"%1\"").arg(key));
        return *node;
    }

    void object(const Node &node, const QString &what) const
    {
        if (node.type != Node::Object)
            fail(node, QStringLiteral("%1 must be an object").arg(what));
    }

    QString string(const Node &node, const QString &key) const
    {
        if (node.type != Node::String)
            fail(node, QStringLiteral("\"%1\" must be a text").arg(key));
        return node.string;
    }

    QString optionalString(const Node &object, const QString &key) const
    {
        const Node *node = find(object, key);
        return node ? string(*node, key) : QString();
    }

    bool boolean(const Node &node, const QString &key) const
    {
        if (node.type != Node::Bool)
            fail(node, QStringLiteral("\"%1\" must be true or false").arg(key));
        return node.boolean;
    }

    // `rule` is the wording of the limit and has to agree with `least`. The upper bound of 1e9
    // keeps the conversion to int in range, and a value such as 5.0 is refused because it was not
    // written as a whole number.
    int wholeNumber(const Node &node, const QString &key, int least, const QString &rule) const
    {
        if (node.type != Node::Number || !node.integral || node.number < least || node.number > 1e9)
            fail(node, QStringLiteral("\"%1\" must be %2").arg(key, rule));
        return int(node.number);
    }

    QString selector(const Node &node, const QString &key, bool emptyAllowed) const
    {
        const QString text = string(node, key);
        // Where empty is allowed, an empty selector stands for the element searched itself: take()
        // in the scripts then uses its root.
        if (emptyAllowed && text.trimmed().isEmpty())
            return QString();
        const QString fault = selectorFault(text);
        if (!fault.isEmpty())
            fail(node, QStringLiteral("\"%1\" is not a valid CSS selector: %2").arg(key, fault));
        return text.trimmed();
    }

    Column column(const Node &node) const
    {
        object(node, QStringLiteral("a column"));
        onlyKnown(node, {"title", "select", "take", "attribute", "pattern", "group", "width", "key"});
        Column column;
        column.title = string(required(node, QStringLiteral("title")), QStringLiteral("title"));
        if (const Node *select = find(node, QStringLiteral("select")))
            column.select = selector(*select, QStringLiteral("select"), true);
        bool attribute = false;
        if (const Node *take = find(node, QStringLiteral("take"))) {
            // A "take" of another type becomes an empty text here and so gets the same message as
            // a wrong word.
            const QString how = take->type == Node::String ? take->string : QString();
            if (how != QLatin1String("text") && how != QLatin1String("attribute"))
                fail(*take, QStringLiteral("\"take\" must be \"text\" or \"attribute\""));
            attribute = how == QLatin1String("attribute");
        }
        // The two fields need each other: "attribute" without "take": "attribute" is refused, and
        // so is the reverse in the branch below. From here on a non-empty column.attribute alone
        // means that an attribute is read.
        if (const Node *name = find(node, QStringLiteral("attribute"))) {
            if (!attribute)
                fail(*name, QStringLiteral("\"attribute\" needs \"take\": \"attribute\""));
            column.attribute = string(*name, QStringLiteral("attribute")).trimmed();
            static const QRegularExpression attributeName(QStringLiteral("^[^\\s\"'>/=\\x00-\\x1f]+$"));
            if (!attributeName.match(column.attribute).hasMatch())
                fail(*name, QStringLiteral("\"attribute\" must be an attribute name"));
        } else if (attribute) {
            fail(node, QStringLiteral("missing required field \"attribute\""));
        }
        const Node *pattern = find(node, QStringLiteral("pattern"));
        if (pattern) {
            column.pattern.setPattern(string(*pattern, QStringLiteral("pattern")));
            if (!column.pattern.isValid())
                fail(*pattern,
                     QStringLiteral("\"pattern\" is not a valid regular expression: %1 at offset %2")
                         .arg(column.pattern.errorString())
                         .arg(column.pattern.patternErrorOffset()));
            // Without a "group", the first group is taken if the pattern has one, else the whole
            // match. On "Price: 42 EUR" the pattern "Price: ([0-9]+)" gives "42" through group 1,
            // and "[0-9]+" gives "42" through group 0.
            column.group = column.pattern.captureCount() > 0 ? 1 : 0;
        }
        if (const Node *group = find(node, QStringLiteral("group"))) {
            if (!pattern)
                fail(*group, QStringLiteral("\"group\" needs a \"pattern\""));
            column.group = wholeNumber(*group, QStringLiteral("group"), 0,
                                       QStringLiteral("a whole number of at least 0"));
            // Checked here against the compiled pattern, because a group that does not exist would
            // just yield empty cells while running. With one group in the pattern, 0 and 1 pass
            // and 2 fails.
            if (column.group > column.pattern.captureCount())
                fail(*group,
                     QStringLiteral("\"group\" must be at most %1, the number of groups in the pattern")
                         .arg(column.pattern.captureCount()));
        }
        if (const Node *width = find(node, QStringLiteral("width")))
            column.width = wholeNumber(*width, QStringLiteral("width"), 1,
                                       QStringLiteral("a whole number greater than 0"));
        if (const Node *key = find(node, QStringLiteral("key")))
            column.key = boolean(*key, QStringLiteral("key"));
        return column;
    }

    QList<Column> columns(const Node &node, const QString &key, bool emptyAllowed) const
    {
        if (node.type != Node::Array)
            fail(node, QStringLiteral("\"%1\" must be a list of columns").arg(key));
        if (node.items.isEmpty() && !emptyAllowed)
            fail(node, QStringLiteral("\"%1\" must hold at least one column").arg(key));
        QList<Column> out;
        for (const Node &item : node.items)
            out.append(column(item));
        return out;
    }

    // Checks and converts in one pass, in a fixed order, so a file with several faults reports the
    // first one this order meets. Fields left out keep the defaults of Spec.
    Spec spec(const Node &root) const
    {
        if (root.type != Node::Object)
            fail(root, QStringLiteral("a template must be a JSON object"));
        onlyKnown(root, {"gleanwell", "name", "author", "version", "start", "record", "columns", "next",
                         "detail", "wait", "scroll"});
        const Node &format = required(root, QStringLiteral("gleanwell"));
        // Compared by value, so 1.0 is accepted as well as 1.
        if (format.type != Node::Number || format.number != 1)
            fail(format, QStringLiteral("\"gleanwell\" must be 1, the only version of the format"));

        Spec spec;
        const Node &name = required(root, QStringLiteral("name"));
        spec.name = string(name, QStringLiteral("name"));
        if (spec.name.trimmed().isEmpty())
            fail(name, QStringLiteral("\"name\" must not be empty"));
        spec.author = optionalString(root, QStringLiteral("author"));
        spec.version = optionalString(root, QStringLiteral("version"));
        spec.start = optionalString(root, QStringLiteral("start")).trimmed();
        spec.record = selector(required(root, QStringLiteral("record")), QStringLiteral("record"), false);
        spec.columns = columns(required(root, QStringLiteral("columns")), QStringLiteral("columns"), false);

        if (const Node *next = find(root, QStringLiteral("next"))) {
            object(*next, QStringLiteral("\"next\""));
            onlyKnown(*next, {"link", "rel", "pattern", "first"});
            const Node *link = find(*next, QStringLiteral("link"));
            const Node *rel = find(*next, QStringLiteral("rel"));
            const Node *pattern = find(*next, QStringLiteral("pattern"));
            // Adds up the three presence tests. With 0 there is no way to the next page, with 2 or
            // 3 it would be unclear which one counts.
            if (int(link != nullptr) + int(rel != nullptr) + int(pattern != nullptr) != 1)
                fail(*next,
                     QStringLiteral("\"next\" must hold exactly one of \"link\", \"rel\" and \"pattern\""));
            const Node *first = find(*next, QStringLiteral("first"));
            if (first && !pattern)
                fail(*first, QStringLiteral("\"first\" needs a \"pattern\""));
            if (link) {
                spec.next = Spec::Next::Link;
                spec.nextLink = selector(*link, QStringLiteral("link"), false);
            } else if (rel) {
                // False would ask for a "next" that does nothing; leaving out "next" is the way to
                // say that.
                if (!boolean(*rel, QStringLiteral("rel")))
                    fail(*rel, QStringLiteral("\"rel\" must be true"));
                spec.next = Spec::Next::Rel;
            } else {
                spec.next = Spec::Next::Pattern;
                spec.nextPattern = string(*pattern, QStringLiteral("pattern"));
                if (!spec.nextPattern.contains(QLatin1String("{page}")))
                    fail(*pattern, QStringLiteral("\"pattern\" must contain {page}"));
                // The number given to a page whose address does not fit the pattern, usually the
                // start page. With "first": 0 the page after it is number 1, with "first": 1 it is
                // number 2.
                if (first)
                    spec.firstPage = wholeNumber(*first, QStringLiteral("first"), 0,
                                                 QStringLiteral("a whole number of at least 0"));
            }
        }

        if (const Node *detail = find(root, QStringLiteral("detail"))) {
            object(*detail, QStringLiteral("\"detail\""));
            onlyKnown(*detail, {"link", "columns", "emails"});
            spec.hasDetail = true;
            spec.detailLink =
                selector(required(*detail, QStringLiteral("link")), QStringLiteral("link"), false);
            if (const Node *columnsNode = find(*detail, QStringLiteral("columns")))
                spec.detailColumns = columns(*columnsNode, QStringLiteral("columns"), true);
            if (const Node *emails = find(*detail, QStringLiteral("emails")))
                spec.detailEmails = boolean(*emails, QStringLiteral("emails"));
        }

        if (const Node *wait = find(root, QStringLiteral("wait"))) {
            object(*wait, QStringLiteral("\"wait\""));
            onlyKnown(*wait, {"selector", "seconds"});
            spec.waitSelector =
                selector(required(*wait, QStringLiteral("selector")), QStringLiteral("selector"), false);
            if (const Node *seconds = find(*wait, QStringLiteral("seconds"))) {
                // Fractions are allowed here, unlike in wholeNumber(): 0.5 makes waitForSelector()
                // wait up to 500 ms.
                if (seconds->type != Node::Number || seconds->number <= 0 || seconds->number > 3600)
                    fail(*seconds,
                         QStringLiteral("\"seconds\" must be a number greater than 0 and at most 3600"));
                spec.waitSeconds = seconds->number;
            }
        }
        if (const Node *scroll = find(root, QStringLiteral("scroll")))
            spec.scroll = boolean(*scroll, QStringLiteral("scroll"));
        return spec;
    }

private:
    const Reader &m_reader;
};

// A page a template names itself (its start, its next pages by pattern) must
// be one a run may go to: a web page, or a local one inside the template's
// folder. A relative start is a path in that folder; a relative pattern
// follows the page shown, which the run judges as it goes.
void checkAddresses(const Checker &checker, const Node &root, const QString &folder)
{
    const auto refuse = [&checker](const Node &at, const QString &key, const QString &address) {
        checker.fail(
            at, QStringLiteral("\"%1\" must be an http or https address, or a page inside the template's "
                               "folder: the address %2 is not allowed")
                    .arg(key, AddressRule::shown(address)));
    };
    // Resolved once, with links followed, for the comparisons in insideFolder(). It is empty for a
    // draft without a folder.
    const QString canonicalFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    // An address without a scheme is relative. A relative start is resolved against the folder and
    // has to lie inside it; a relative pattern, or a relative start without a folder, passes here.
    // Other addresses have to satisfy the default AddressRule or be a file inside the folder.
    const auto judge = [&](const Node &at, const QString &key, const QString &address, bool relativeIsLocal) {
        const QUrl url(address);
        if (url.scheme().isEmpty()) {
            if (relativeIsLocal && !folder.isEmpty()) {
                const QUrl file = QUrl::fromLocalFile(QDir(folder).absoluteFilePath(address));
                if (!AddressRule::insideFolder(file, canonicalFolder))
                    refuse(at, key, file.toString());
            }
            return;
        }
        if (AddressRule().allows(url))
            return;
        // Without a folder (a draft not saved yet) a local page is judged when it is opened.
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 &&
            (folder.isEmpty() || AddressRule::insideFolder(url, canonicalFolder)))
            return;
        refuse(at, key, address);
    };
    // Reads the string members without testing the types, which holds because Checker::spec() has
    // already refused a start or a pattern that is not a text.
    if (const Node *start = checker.find(root, QStringLiteral("start"))) {
        const QString address = start->string.trimmed();
        if (!address.isEmpty())
            judge(*start, QStringLiteral("start"), address, true);
    }
    // The placeholder is replaced by 1 to get an address that can be judged: one ending in
    // "p={page}" is judged as one ending in "p=1".
    if (const Node *next = checker.find(root, QStringLiteral("next")))
        if (const Node *pattern = checker.find(*next, QStringLiteral("pattern")))
            judge(*pattern, QStringLiteral("pattern"),
                  QString(pattern->string).replace(QLatin1String("{page}"), QLatin1String("1")), false);
}

} // namespace

// The order has to be that of the cells in a row: record columns, detail columns, then the e-mail
// column. The Template constructor lines up widths and keys the same way, and detailCells() puts
// the e-mails last.
QStringList Spec::titles() const
{
    QStringList out;
    for (const Column &c : columns)
        out.append(c.title);
    for (const Column &c : detailColumns)
        out.append(c.title);
    if (hasDetail && detailEmails)
        out.append(QStringLiteral("Email"));
    return out;
}

// Looks just at the first character that is neither a byte order mark nor a blank, so a true
// answer does not mean that the file will parse.
bool isDeclarative(const QByteArray &head)
{
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    return i < head.size() && head[i] == '{';
}

bool isDeclarativeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The first 4096 bytes are enough unless the file begins with more blanks than that. A file
    // that cannot be opened counts as not declarative.
    return isDeclarative(file.read(4096));
}

// Throws an Error at the first fault; a Spec that is returned has passed all checks. The tree is
// needed twice, since checkAddresses() wants the places of the fields again, which the Spec no
// longer has.
Spec parse(const QByteArray &json, const QString &shownName, const QString &folder)
{
    QByteArray bytes = json;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    Reader reader(text, shownName);
    // Asked after decoding, because the decoder replaces bad bytes and carries on. The place is
    // given as 1:1, as the decoder does not say where the bad byte was.
    if (decoder.hasError())
        reader.failAt(1, 1, QStringLiteral("not JSON: the file is not UTF-8 text"));
    const Node root = reader.document();
    const Checker checker(reader);
    Spec spec = checker.spec(root);
    checkAddresses(checker, root, folder);
    return spec;
}

Spec parseFile(const QString &path)
{
    QFile file(path);
    // Messages show the bare file name, while the folder passed on below is the full path, which
    // relative start pages are resolved against.
    const QString shown = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: cannot be read: %2").arg(shown, file.errorString()));
    return parse(file.readAll(), shown, QFileInfo(path).absolutePath());
}

// Scans the text for common mistakes without knowing the whole grammar of CSS, so a browser may
// still refuse a selector that passes. Such a fault shows up later as the error of the extraction
// script. An empty result means that no fault was found.
QString selectorFault(const QString &selector)
{
    const QString s = selector.trimmed();
    if (s.isEmpty())
        return QStringLiteral("it is empty");
    // The brackets and parentheses still open, innermost last. In "a[(b])" the "]" meets an open
    // "(" and is reported as unbalanced.
    QList<QChar> open;
    QChar quote;
    QChar last; // the last character outside quotes that is not a blank
    // Tells whether the current item of a comma-separated list has any content yet; a comma
    // outside brackets resets it.
    bool itemStarted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Comes before the quote test, so an escaped quote does not close a quoted text. The
        // escaped character counts as an ordinary one, and the letter a recorded as the last
        // character keeps an escaped comma or ">" from being taken for a separator at the end.
        if (c == u'\\') {
            if (i + 1 >= s.size())
                return QStringLiteral("it ends with a backslash");
            ++i;
            last = u'a';
            itemStarted = true;
            continue;
        }
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        // Blanks leave `last` alone, so "a > > b" is seen as two combinators in a row.
        if (c.isSpace())
            continue;
        const bool inBrackets = open.contains(u'[');
        switch (c.unicode()) {
        case u'"':
        case u'\'':
            quote = c;
            break;
        case u'[':
        case u'(':
            open.append(c);
            break;
        case u']':
        case u')':
            if (open.isEmpty() || open.last() != (c == u']' ? u'[' : u'('))
                return c == u']' ? QStringLiteral("unbalanced brackets")
                                 : QStringLiteral("unbalanced parentheses");
            open.removeLast();
            break;
        case u'{':
        case u'}':
        case u';':
        case u'!':
        case u'@':
        case u'?':
        case u'<':
        case u'`':
            return QStringLiteral("\"%1\" cannot appear in a selector").arg(c);
        case u'=':
        case u'^':
        case u'$':
            if (!inBrackets)
                return QStringLiteral("\"%1\" can appear only inside [ ]").arg(c);
            break;
        case u'>':
        case u'+':
        case u'~':
        case u',':
            // Judged at the top level only, where "> a" and "a,,b" are faults. Inside parentheses
            // or brackets the same characters may have other meanings, as "~" has in
            // [rel~="next"].
            if (open.isEmpty() && !inBrackets) {
                if (!itemStarted || last == u',' || last == u'>' || last == u'+' || last == u'~')
                    return c == u',' ? QStringLiteral("an empty item in the selector list")
                                     : QStringLiteral("a combinator with nothing before it");
                if (c == u',')
                    itemStarted = false;
            }
            break;
        default:
            itemStarted = true;
            break;
        }
        last = c;
        // The closing quote never gets this far, so the item is marked as started when the quote
        // opens.
        if (c == u'"' || c == u'\'')
            itemStarted = true;
    }
    if (!quote.isNull())
        return QStringLiteral("a quote is not closed");
    if (!open.isEmpty())
        return open.last() == u'[' ? QStringLiteral("unbalanced brackets")
                                   : QStringLiteral("unbalanced parentheses");
    // Faults that show only once the text is over, after quotes and brackets are known to be
    // closed. Because blanks were skipped, trailing ones cannot hide a comma or combinator.
    if (last == u',')
        return QStringLiteral("it ends with a comma");
    if (last == u'>' || last == u'+' || last == u'~')
        return QStringLiteral("it ends with a combinator");
    return QString();
}

// simplified() also turns line breaks into blanks, so a value cannot break the record lines that
// extract() joins with CR LF.
QString cleanField(const QString &value)
{
    QString out = value;
    out.replace(kFieldSeparator, u' ');
    return out.simplified();
}

// A column without a pattern passes the value on unchanged; a pattern that does not match gives an
// empty cell, not the raw value.
QString applyPattern(const Column &column, const QString &value)
{
    if (column.pattern.pattern().isEmpty())
        return value;
    const QRegularExpressionMatch match = column.pattern.match(value);
    return match.hasMatch() ? match.captured(column.group) : QString();
}

namespace {

// ---------------------------------------------------------------------------
// The template object.

QString jsString(const QString &text)
{
    // QJsonDocument takes no bare text, so the text is wrapped in a list and the brackets are cut
    // off again. Quotes and backslashes come out escaped, so a selector cannot end its literal
    // early: a[title="x"] becomes "a[title=\"x\"]".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[...]" around the one literal
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Builds the list that take() works on: a column for "h2" and one for the href of "a" give
// [{s:"h2",a:""},{s:"a",a:"href"}]. An empty `a` means the visible text.
QString columnList(const QList<Column> &columns)
{
    QStringList items;
    for (const Column &c : columns)
        items.append(QStringLiteral("{s:%1,a:%2}").arg(jsString(c.select), jsString(c.attribute)));
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// What every script shares: the value of a column below `root`.
constexpr auto kTake = R"JS(
  function take(root, c) {
    var n = c.s ? root.querySelector(c.s) : root;
    if (!n) return '';
    if (!c.a) { var t = n.innerText; return typeof t === 'string' ? t : (n.textContent || ''); }
    if ((c.a === 'href' || c.a === 'src') && n.hasAttribute(c.a) && typeof n[c.a] === 'string') return n[c.a];
    var v = n.getAttribute(c.a);
    return v === null ? '' : v;
  })JS";

// The script answers {"records": [{"v": [...], "d": "..."}]}, with one value per column in `v` and
// the address of the detail page in `d`, or {"error": "..."}. The four texts go into one arg()
// call, which replaces all places in a single pass; with chained calls, a "%2" inside a selector
// would be replaced too.
QString extractionScript(const Spec &spec)
{
    return QStringLiteral(R"JS((function () {%1
  var record = %2, cols = %3, link = %4;
  try {
    var out = [];
    document.querySelectorAll(record).forEach(function (r) {
      var d = '';
      if (link) { var l = r.querySelector(link); if (l) d = l.href || l.getAttribute('href') || ''; }
      out.push({v: cols.map(function (c) { return take(r, c); }), d: d});
    });
    return JSON.stringify({records: out});
  } catch (e) { return JSON.stringify({error: String((e && e.message) || e)}); }
})())JS")
        .arg(QLatin1String(kTake), jsString(spec.record), columnList(spec.columns),
             spec.hasDetail ? jsString(spec.detailLink) : QStringLiteral("''"));
}

// The exception passes through extract() and out of the ExtractData operation, so whoever calls
// through the table has to catch it.
[[noreturn]] void scriptError(const QString &what)
{
    throw std::runtime_error(QStringLiteral("template script error: %1").arg(what).toStdString());
}

QStringList fields(const QList<Column> &columns, const QJsonArray &values)
{
    QStringList out;
    // Goes by the columns, not by the values: a value missing from the answer becomes an empty
    // cell, so the row keeps its width.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const Column &c = columns[i];
        QString value = values.at(i).toString();
        // Visible text gets its blanks collapsed before the pattern sees it, so a pattern need not
        // allow for line breaks in the page. An attribute reaches the pattern as it is and is
        // tidied afterwards.
        if (c.attribute.isEmpty())
            value = value.simplified();
        out.append(cleanField(applyPattern(c, value)));
    }
    return out;
}

} // namespace

// Columns without a selector are taken from the body of the page. For e-mails, mailto links come
// first: everything from the question mark on is cut, the rest decoded and split at commas, and an
// address that does not decode is kept as written. The visible text is searched only if no link
// gave an address. Repeated addresses are dropped.
QString detailPageScript(const Spec &spec)
{
    return QStringLiteral(R"JS((function () {%1
  var cols = %2, emails = %3;
  try {
    var values = cols.map(function (c) { return c.s ? take(document, c) : take(document.body || document.documentElement, c); });
    var found = [];
    function add(x) { x = x.trim(); if (x && found.indexOf(x) < 0) found.push(x); }
    if (emails) {
      document.querySelectorAll('a[href]').forEach(function (a) {
        var h = a.getAttribute('href');
        if (!/^\s*mailto:/i.test(h)) return;
        h = h.replace(/^\s*mailto:/i, '').split('?')[0];
        try { h = decodeURIComponent(h); } catch (e) {}
        h.split(',').forEach(add);
      });
      if (!found.length && document.body)
        (document.body.innerText.match(/[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g) || []).forEach(add);
    }
    return JSON.stringify({values: values, emails: found});
  } catch (e) { return JSON.stringify({error: String((e && e.message) || e)}); }
})())JS")
        .arg(QLatin1String(kTake), columnList(spec.detailColumns),
             spec.detailEmails ? QStringLiteral("true") : QStringLiteral("false"));
}

// An empty answer parses to an empty object and so gives empty cells in the right number; visit()
// relies on this when a page could not be loaded.
QStringList detailCells(const Spec &spec, const QString &answer)
{
    const QJsonObject result = QJsonDocument::fromJson(answer.toUtf8()).object();
    if (result.contains(QLatin1String("error")))
        scriptError(result.value(QLatin1String("error")).toString());
    QStringList out = fields(spec.detailColumns, result.value(QLatin1String("values")).toArray());
    // All addresses share one cell, and the cell is added even when there are none, so the row
    // still matches the titles.
    if (spec.detailEmails) {
        QStringList emails;
        for (const QJsonValue &e : result.value(QLatin1String("emails")).toArray())
            emails.append(cleanField(e.toString()));
        out.append(emails.join(QStringLiteral("; ")));
    }
    return out;
}

namespace {

// A run of the event loop for `ms`, woken by a timer: other calls keep arriving.
void pause(int ms)
{
    // Because the loop handles other events meanwhile, setStop() can run during the pause. Callers
    // have to look at m_stop again afterwards.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One template behind the C-style interface, alive until its reference count reaches 0. Texts it
// returns point into its own buffers, so a caller may use one until the same operation is called
// again or the template is released.
class Template
{
public:
    Template(const Spec &spec, const QString &folder) : m_spec(spec)
    {
        m_iface.lpVtbl = &kTable;
        m_iface.owner = this;
        m_start = spec.start;
        // A start without a scheme is a path in the template's folder and becomes a file address,
        // the same reading that checkAddresses() used.
        if (!m_start.isEmpty() && QUrl(m_start).scheme().isEmpty())
            m_start = QUrl::fromLocalFile(QDir(folder).absoluteFilePath(m_start)).toString();
        m_titles = spec.titles().join(QLatin1Char('|'));
        QList<int> widths;
        QList<bool> keys;
        // Record columns first, then detail columns, then the e-mail column, as in Spec::titles().
        // `widths` and `keys` have to stay the same length, since the column count is taken from
        // `keys`.
        for (const Column &c : spec.columns + spec.detailColumns) {
            widths.append(c.width);
            keys.append(c.key);
        }
        if (spec.hasDetail && spec.detailEmails) {
            widths.append(240);
            keys.append(false);
        }
        // Each width is followed by a bar, the last one too: 100, 80 and 60 give "100|80|60|".
        for (int w : widths)
            m_widths += QString::number(w) + QLatin1Char('|');
        QStringList flags;
        // The flags begin with the second column and have no bar at the end: keys of yes, no, yes
        // give "0|1".
        for (qsizetype i = 1; i < keys.size(); ++i)
            flags.append(keys[i] ? QStringLiteral("1") : QStringLiteral("0"));
        m_dupes = flags.join(QLatin1Char('|'));
        m_columnCount = int(keys.size());
        m_extraction = extractionScript(spec);
        if (spec.hasDetail)
            m_detailScript = detailPageScript(spec);
    }

    ~Template() { setBrowser(nullptr); }

    IPlugin *iface() { return reinterpret_cast<IPlugin *>(&m_iface); }

private:
    // The part callers see as an IPlugin. The table pointer has to stay the first member, because
    // iface() and self() cast between the two types; `owner` behind it leads back to the Template.
    struct Object
    {
        const IPluginVtbl *lpVtbl;
        Template *owner;
    };
    static Template *self(IPlugin *p) { return reinterpret_cast<Object *>(p)->owner; }
    // Copies the value into a member first, because a pointer into a temporary such as the result
    // of extract() would dangle once the operation returns.
    static GLW_Text text(QString &buffer, const QString &value)
    {
        buffer = value;
        return reinterpret_cast<GLW_Text>(buffer.utf16());
    }

    void setBrowser(IWebBrowser2 *browser)
    {
        // The new browser gains its reference before the old one loses its own, so setting the
        // same browser again cannot drop it to zero in between. Null just lets go of the old one.
        if (browser)
            browser->lpVtbl->AddRef(browser);
        if (m_browser)
            m_browser->lpVtbl->Release(m_browser);
        m_browser = browser;
    }

    // The script's answer; null when it gave none.
    static QString run(IHTMLDocument2 *doc, const QString &script)
    {
        if (!doc)
            return QString();
        // The answer is copied at once, because the document may reuse its buffer: the proxy in
        // main.cpp overwrites its text with the next one.
        const GLW_Text answer = doc->lpVtbl->RunScript(doc, reinterpret_cast<GLW_Text>(script.utf16()));
        return answer ? QString::fromUtf16(answer) : QString();
    }

    void waitForSelector(IHTMLDocument2 *doc)
    {
        const QString probe =
            QStringLiteral(
                "(function(){try{return document.querySelector(%1)!==null;}catch(e){return false;}})()")
                .arg(jsString(m_spec.waitSelector));
        QElapsedTimer clock;
        clock.start();
        // Probes before the first pause, so a page that is ready costs no waiting. Running out of
        // time is no error: extract() goes on with what the page holds. A selector the browser
        // refuses counts as not found and uses up the whole time.
        while (!m_stop && run(doc, probe) != QLatin1String("true") &&
               clock.elapsed() < m_spec.waitSeconds * 1000)
            pause(kPollMs);
    }

    void scrollToEnd(IHTMLDocument2 *doc)
    {
        const QString scroll = QStringLiteral(
            "(function(){var e=document.scrollingElement||document.documentElement;"
            "window.scrollTo(0,e.scrollHeight);"
            // A page not painted (hidden, or run without a window) gets no scroll events of its own.
            "window.dispatchEvent(new Event('scroll'));return e.scrollHeight;})()");
        const QString height =
            QStringLiteral("(function(){var e=document.scrollingElement||document.documentElement;return "
                           "e.scrollHeight;})()");
        // Each round scrolls down, notes the height and watches for growth. From 4000 pixels, a
        // height of 6500 after 300 ms starts the next round at once; if it stays at 4000 for 1500
        // ms, scrolling ends. A document that gives no answer reads as 0 and ends after one round.
        for (int round = 0; round < kScrollRounds && !m_stop; ++round) {
            const double before = run(doc, scroll).toDouble();
            bool grew = false;
            QElapsedTimer clock;
            clock.start();
            while (!m_stop && clock.elapsed() < kScrollSettleMs) {
                pause(kPollMs);
                if (run(doc, height).toDouble() > before) {
                    grew = true;
                    break;
                }
            }
            if (!grew)
                break;
        }
    }

    // Detail columns and e-mail addresses of one record's detail page.
    QStringList visit(const QString &address)
    {
        IWebBrowser2 *b = m_browser;
        // With no browser, no address, a refused navigation or a page that is not complete in
        // time, the record keeps its place and gets empty detail cells. Only the low byte of a
        // GLW_Bool is looked at, here as in the setters below.
        if (!b || address.isEmpty() ||
            !(b->lpVtbl->Navigate(b, reinterpret_cast<GLW_Text>(address.utf16())) & 0xFF) ||
            !(b->lpVtbl->WaitForComplete(b, kDetailPageLimitMs) & 0xFF))
            return detailCells(m_spec, QString());
        IHTMLDocument2 *doc = b->lpVtbl->GetDocument(b);
        const QString answer = run(doc, m_detailScript);
        // GetDocument handed over a reference, which has to be given back once the script has
        // answered.
        if (doc)
            doc->lpVtbl->Release(doc);
        return detailCells(m_spec, answer);
    }

    // Waiting comes first and scrolling second, so that the extraction sees the records that
    // either of them brings in. An empty result means no records or no answer from the script.
    QString extract(IHTMLDocument2 *doc)
    {
        if (!m_spec.waitSelector.isEmpty())
            waitForSelector(doc);
        if (m_spec.scroll)
            scrollToEnd(doc);
        // Cleared before the script runs, so a page that fails or gives no answer also ends a page
        // pattern in nextPage().
        m_lastRecords = 0;
        const QString answer = run(doc, m_extraction);
        if (answer.isEmpty())
            return QString();
        const QJsonObject result = QJsonDocument::fromJson(answer.toUtf8()).object();
        if (result.contains(QLatin1String("error")))
            scriptError(result.value(QLatin1String("error")).toString());
        // The number of empty cells to add when detail pages are not visited, so that each row
        // fits the column count either way.
        const int detailCells =
            int(m_spec.detailColumns.size()) + (m_spec.hasDetail && m_spec.detailEmails ? 1 : 0);
        QStringList lines;
        for (const QJsonValue &item : result.value(QLatin1String("records")).toArray()) {
            const QJsonObject record = item.toObject();
            QStringList row = fields(m_spec.columns, record.value(QLatin1String("v")).toArray());
            // The detail pages are visited only when e-mails are wanted, and that goes for the
            // detail columns too. The row being filled when a stop arrives is dropped, since its
            // detail cells may be incomplete.
            if (m_spec.hasDetail && m_wantsEmail) {
                // A stop arriving while a detail page loads keeps the records so far.
                if (m_stop)
                    break;
                row += visit(record.value(QLatin1String("d")).toString());
                if (m_stop)
                    break;
            } else {
                for (int i = 0; i < detailCells; ++i)
                    row.append(QString());
            }
            // A row with no value is no record: heading and separator rows of
            // a table match the record selector too.
            if (std::all_of(row.cbegin(), row.cend(), [](const QString &v) { return v.isEmpty(); }))
                continue;
            lines.append(row.join(kFieldSeparator));
        }
        // Counts the rows kept, not the elements matched: a page with nothing but empty rows
        // counts as 0 and ends a page pattern.
        m_lastRecords = int(lines.size());
        return lines.join(QStringLiteral("\r\n"));
    }

    // An empty result means that there is no next page.
    QString nextPage(IHTMLDocument2 *doc)
    {
        switch (m_spec.next) {
        case Spec::Next::None:
            return QString();
        case Spec::Next::Link:
            return run(doc, QStringLiteral(
                                "(function(){try{var a=document.querySelector(%1);"
                                "return a?(a.href||a.getAttribute('href')||''):'';}catch(e){return '';}})()")
                                .arg(jsString(m_spec.nextLink)));
        case Spec::Next::Rel:
            return run(
                doc,
                QStringLiteral(
                    "(function(){var a=document.querySelector("
                    "'link[rel~=\"next\" i][href], a[rel~=\"next\" i][href], area[rel~=\"next\" i][href]');"
                    "return a?a.href:'';})()"));
        case Spec::Next::Pattern: {
            // A pattern never runs out by itself: a page without records ends it.
            if (m_lastRecords == 0 || !doc)
                return QString();
            const GLW_Text shownText = doc->lpVtbl->GetURL(doc);
            const QString shown = shownText ? QString::fromUtf16(shownText) : QString();
            // Turns the pattern into an expression that reads the page number out of the address
            // shown. The fixed parts are escaped, so a "?" stands for itself, and the whole
            // address has to match. If the pattern ends in "p={page}" and the address shown ends
            // in "p=3", 3 is captured and the next address ends in "p=4". If {page} occurs twice,
            // the first number counts.
            QStringList parts = m_spec.nextPattern.split(QStringLiteral("{page}"));
            for (QString &part : parts)
                part = QRegularExpression::escape(part);
            const QRegularExpression current(
                QRegularExpression::anchoredPattern(parts.join(QStringLiteral("(\\d+)"))));
            const QRegularExpressionMatch match = current.match(shown);
            // The start page may be an address the pattern does not give: it is the first page.
            const qlonglong number = match.hasMatch() ? match.captured(1).toLongLong() : m_spec.firstPage;
            QString next = m_spec.nextPattern;
            return next.replace(QStringLiteral("{page}"), QString::number(number + 1));
        }
        }
        return QString();
    }

    // The operation table.
    static GLW_Result GLW_CALL queryInterface(IPlugin *, const GLW_Guid *, void **object)
    {
        if (object)
            *object = nullptr;
        return GLW_E_NOINTERFACE;
    }
    static uint32_t GLW_CALL addRef(IPlugin *p) { return ++self(p)->m_references; }
    static uint32_t GLW_CALL release(IPlugin *p)
    {
        Template *t = self(p);
        // The count is copied out, because after the delete the member can no longer be read.
        const uint32_t left = --t->m_references;
        if (left == 0)
            delete t;
        return left;
    }
    static GLW_Text GLW_CALL getName(IPlugin *p) { return text(self(p)->m_nameBuffer, self(p)->m_spec.name); }
    static GLW_Text GLW_CALL getStartURL(IPlugin *p)
    {
        return text(self(p)->m_startBuffer, self(p)->m_start);
    }
    static GLW_Text GLW_CALL getAuthor(IPlugin *p)
    {
        return text(self(p)->m_authorBuffer, self(p)->m_spec.author);
    }
    static GLW_Text GLW_CALL getVersion(IPlugin *p)
    {
        return text(self(p)->m_versionBuffer, self(p)->m_spec.version);
    }
    static GLW_Text GLW_CALL getColumnTitles(IPlugin *p)
    {
        return text(self(p)->m_titlesBuffer, self(p)->m_titles);
    }
    static GLW_Text GLW_CALL getColumnWidths(IPlugin *p)
    {
        return text(self(p)->m_widthsBuffer, self(p)->m_widths);
    }
    static GLW_Int GLW_CALL getColumnCount(IPlugin *p) { return self(p)->m_columnCount; }
    static GLW_Text GLW_CALL getDupeColumns(IPlugin *p)
    {
        return text(self(p)->m_dupesBuffer, self(p)->m_dupes);
    }
    static GLW_Bool GLW_CALL needsAssistBrowser(IPlugin *p) { return self(p)->m_spec.hasDetail; }
    static void GLW_CALL setWantsEmail(IPlugin *p, GLW_Bool on) { self(p)->m_wantsEmail = (on & 0xFF) != 0; }
    static GLW_Bool GLW_CALL isSlowProcess(IPlugin *p) { return self(p)->m_spec.hasDetail; }
    // May be called while extract() is in one of its pauses; the loops there see the flag on their
    // next test. It stays set until it is called again with false.
    static void GLW_CALL setStop(IPlugin *p, GLW_Bool stop) { self(p)->m_stop = (stop & 0xFF) != 0; }
    static GLW_Text GLW_CALL extractData(IPlugin *p, IHTMLDocument2 *doc)
    {
        Template *t = self(p);
        return text(t->m_recordsBuffer, t->extract(doc));
    }
    // `nextURL` must not be null. It is written only when there is a next page, so the caller
    // should set it to null beforehand, as main.cpp does.
    static GLW_Bool GLW_CALL getNextPage(IPlugin *p, IHTMLDocument2 *doc, GLW_Text *nextURL)
    {
        Template *t = self(p);
        t->m_nextBuffer = t->nextPage(doc);
        if (t->m_nextBuffer.isEmpty())
            return GLW_FALSE;
        *nextURL = reinterpret_cast<GLW_Text>(t->m_nextBuffer.utf16());
        return GLW_TRUE;
    }
    static void GLW_CALL setEmbeddedBrowser(IPlugin *p, IWebBrowser2 *browser)
    {
        self(p)->setBrowser(browser);
    }

    // The position in this table is the operation's number, the one main.cpp keeps in kCalled:
    // getName is 5, extractData 24, getNextPage 30. Moving an entry would make callers run a
    // different function. The operations in kCalled are all filled; the null slots are not
    // offered. Slots 32 and 34 share one setter, so the browser set last is the one used for
    // detail pages.
    static constexpr IPluginVtbl kTable = {
        queryInterface,
        addRef,
        release,
        nullptr,
        nullptr,
        getName,
        getStartURL,
        nullptr,
        getAuthor,
        getVersion,
        nullptr,
        nullptr,
        nullptr,
        getColumnTitles,
        getColumnWidths,
        getColumnCount,
        getDupeColumns,
        needsAssistBrowser,
        setWantsEmail,
        isSlowProcess,
        nullptr,
        setStop,
        nullptr,
        nullptr,
        extractData,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        getNextPage,
        nullptr,
        setEmbeddedBrowser,
        nullptr,
        setEmbeddedBrowser,
    };

    Object m_iface;
    // The first reference belongs to whoever called create().
    uint32_t m_references = 1;
    Spec m_spec;
    QString m_start, m_titles, m_widths, m_dupes, m_extraction, m_detailScript;
    int m_columnCount = 0;
    bool m_wantsEmail = false;
    bool m_stop = false;
    int m_lastRecords = 0;
    IWebBrowser2 *m_browser = nullptr;
    // One buffer for each operation that returns a text, so asking for the widths leaves the
    // titles returned earlier intact.
    QString m_nameBuffer, m_startBuffer, m_authorBuffer, m_versionBuffer, m_titlesBuffer, m_widthsBuffer,
        m_dupesBuffer, m_recordsBuffer, m_nextBuffer;
};

} // namespace

// The caller owns the one reference and has to call Release, which deletes the object. `folder`
// matters just for a relative start page; the Spec is copied, so the caller's may go.
IPlugin *create(const Spec &spec, const QString &folder)
{
    return (new Template(spec, folder))->iface();
}

} // namespace Declarative
