/*
 * Turns a JSON template into an IPlugin object that reads records from pages. Reader makes a tree
 * of Nodes with positions, Checker turns the tree into a Spec, and the first fault in the content
 * ends this with an Error naming its place. create wraps the Spec in a Template, which the host
 * drives through a function table: extractData comes before getNextPage, because a page pattern
 * relies on the record count the extraction left. Scripts built here run in the page and answer in
 * JSON; the columns' patterns then run on a pool thread while the calling thread keeps handling
 * events.
 */
#include "core/templates/DeclarativeTemplate.h"

#include "core/capture/AddressRule.h"
#include "core/settings/Config.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace Declarative {

namespace {

// Stands between the cells of a row that extract hands out. cleanField takes it out of the values,
// since a cell holding it would shift the columns after it.
constexpr char16_t kFieldSeparator = u'\u00a4';
// Granted to each detail page anew. A page not complete by then costs the record its detail cells,
// not the record itself.
constexpr int kDetailPageLimitMs = 15000;
// Interval between two looks at the page. It also bounds how late a stop is noticed during such a
// wait, since pause() is not woken by setStop.
constexpr int kPollMs = 100;
// Scrolling ends when the page has not grown for this long, or after this many rounds.
constexpr int kScrollSettleMs = 1500;
constexpr int kScrollRounds = 50;

// ---------------------------------------------------------------------------
// A JSON reader that keeps where every value starts, so that a fault in a
// value can name its line and column. QJsonDocument only gives an offset for
// syntax errors and nothing for a value that is well formed but wrong.

struct Node
{
    enum Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } type = Null;
    // Place of the value's first character, counted from 1, for the messages of Checker.
    int line = 1, column = 1;
    bool boolean = false;
    double number = 0;
    // True when the number is written without fraction and exponent: 1 qualifies, 1.0 and 1e0 do
    // not. wholeNumber relies on it.
    bool integral = false;
    QString string;
    QList<Node> items;                  // Array
    QList<QPair<QString, Node>> fields; // Object, in file order
    // Runs parallel to fields, index for index, so that an unknown field can be reported at its
    // key instead of at its value.
    QList<QPair<int, int>> keyPlaces;   // Object: where each key starts
};

// Recursive-descent reader over the decoded text. It has one cursor, made of m_pos, m_line and
// m_column, which only advance() moves forward, so a fault's place matches the character being
// looked at. checkNesting() makes a first pass with this cursor and puts it back, so it has to run
// before document(). Faults leave as exceptions; no method returns a partly read value.
class Reader
{
public:
    Reader(const QString &text, const QString &shownName) : m_text(text), m_name(shownName) {}

    // Refuses nesting deeper than kMaxNesting at the bracket that goes too
    // deep. It runs before the document is read: reading recurses, one level
    // per bracket, and a file of many thousand brackets would end the program
    // with its stack.
    void checkNesting()
    {
        int depth = 0;
        bool inText = false;
        // Only brackets outside texts count, so quotes are followed here too. Other malformed
        // input is passed over and left for document() to report.
        while (!atEnd()) {
            const QChar c = peek();
            if (inText) {
                // Steps over the escaped character as well, so that an escaped quote does not end
                // the text and expose the brackets after it.
                if (c == u'\\') {
                    advance();
                    if (atEnd())
                        break;
                } else if (c == u'"') {
                    inText = false;
                }
            } else if (c == u'"') {
                inText = true;
            } else if (c == u'[' || c == u'{') {
                // The cursor still stands on this bracket, so the message names its place.
                if (++depth > kMaxNesting)
                    fail(tooDeep());
            } else if ((c == u']' || c == u'}') && depth > 0) {
                // Reached only while a bracket is open. A surplus closing bracket must not push
                // the count below zero, or the nesting after it would be counted too low.
                --depth;
            }
            advance();
        }
        // Back to the start, because document() reads the same text with the same cursor.
        m_pos = 0;
        m_line = m_column = 1;
    }

    static QString tooDeep()
    {
        return QStringLiteral("nested too deeply: a template holds at most %1 levels of objects and lists")
            .arg(kMaxNesting);
    }

    // Reads exactly one value with blanks around it. Text left over after the root, such as a
    // second object, is refused rather than ignored.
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
    // Gives messages the form name:line:column: text. Because it throws, the code after a failed
    // check can rely on the checked condition.
    [[noreturn]] void failAt(int line, int column, const QString &what) const
    {
        throw Error(QStringLiteral("%1:%2:%3: %4").arg(m_name).arg(line).arg(column).arg(what));
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this is a null QChar, which equals no bracket, quote or comma, so callers may
    // compare without testing for the end first.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    // Keeps line and column in step with the index. The second half of a surrogate pair leaves the
    // column alone, so one letter and one pair move m_pos by 3 but the column by 2. Must not be
    // called at the end, as at() needs a valid index.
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

    // Exactly the four blanks JSON permits; QChar::isSpace would let more through, such as a
    // no-break space.
    void skipBlanks()
    {
        while (!atEnd() && (peek() == u' ' || peek() == u'\t' || peek() == u'\n' || peek() == u'\r'))
            advance();
    }

    // Skips blanks, then consumes c or fails. The text in `what` goes into the message as it is,
    // so callers put in the quotes themselves.
    void expect(QChar c, const QString &what)
    {
        skipBlanks();
        if (peek() != c)
            fail(QStringLiteral("not JSON: expected %1").arg(what));
        advance();
    }

    // Reads the value at the cursor and leaves the cursor right behind it. The first character
    // decides the kind; objects and lists call this method again for each member.
    Node value()
    {
        skipBlanks();
        // checkNesting() has refused deeper files; this only keeps the promise.
        if (m_depth >= kMaxNesting && (peek() == u'[' || peek() == u'{'))
            fail(tooDeep());
        // Raises m_depth for the length of this call and lowers it on each way out, exceptions
        // included. Plain values raise it too, which is why the test above also asks for an
        // opening bracket: at the limit a number is still read, a further list is not.
        struct Level
        {
            int &depth;
            explicit Level(int &d) : depth(d) { ++depth; }
            ~Level() { --depth; }
        } level(m_depth);
        Node node;
        // Taken after the blanks, so that a message points at the value and not at the space
        // before it.
        node.line = m_line;
        node.column = m_column;
        if (atEnd())
            fail(QStringLiteral("not JSON: the document ends too early"));
        const QChar c = peek();
        if (c == u'{') {
            node.type = Node::Object;
            advance();
            skipBlanks();
            // The empty object is settled here, since the loop below insists on a key. That also
            // makes a comma right before the closing brace a fault.
            if (peek() == u'}') {
                advance();
                return node;
            }
            for (;;) {
                skipBlanks();
                if (peek() != u'"')
                    fail(QStringLiteral("not JSON: expected a field name in double quotes"));
                // Remembered before string() moves the cursor past the key, for the message about
                // a double and for keyPlaces.
                const QPair<int, int> place{m_line, m_column};
                const QString key = string();
                // Keys are compared after their escapes are resolved, so two spellings of one name
                // clash. The message points at the second of them.
                for (const auto &field : std::as_const(node.fields))
                    if (field.first == key)
                        failAt(place.first, place.second,
                               QStringLiteral("field \"%1\" is given twice").arg(key));
                expect(u':', QStringLiteral("\":\" after a field name"));
                node.fields.append({key, value()});
                node.keyPlaces.append(place);
                skipBlanks();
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
            // A comma has to be followed by another value: in [1,] the closing bracket reaches the
            // end of value() and is refused there as an unexpected character.
            for (;;) {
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
            // JSON's number grammar, tried only at the cursor. From 012 it takes just the 0; the 1
            // left over is then refused by the caller, which looks for a comma, a closing bracket
            // or the end.
            static const QRegularExpression number(
                QStringLiteral("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?"));
            const auto match = number.match(m_text, m_pos, QRegularExpression::NormalMatch,
                                            QRegularExpression::AnchorAtOffsetMatchOption);
            if (!match.hasMatch())
                fail(QStringLiteral("not JSON: malformed number"));
            const QString digits = match.captured(0);
            node.type = Node::Number;
            node.number = digits.toDouble();
            // Group 2 is the fraction and group 3 the exponent. 2.50 fills the first and 1e3 the
            // second, so neither counts as integral.
            node.integral = match.captured(2).isEmpty() && match.captured(3).isEmpty();
            for (qsizetype i = 0; i < digits.size(); ++i)
                advance();
            return node;
        }
        // A matching beginning is enough here: of "truex" the word is taken, and the caller then
        // refuses the x.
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

    // Reads a text whose opening quote is under the cursor and returns it with the escapes
    // resolved, leaving the cursor behind the closing quote. Keys and values both come through
    // here.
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
            // A raw line break falls under this, so a quote left open is reported at the end of
            // its own line unless another quote follows on that line.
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
                // mid() returns less near the end of the text, so the length is tested along with
                // the conversion. A character outside the basic plane comes as two such escapes;
                // each adds one UTF-16 half, and the two halves side by side form the pair.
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
    // Index of the next character to read, in UTF-16 units, so it can run ahead of the column on a
    // line with surrogate pairs.
    qsizetype m_pos = 0;
    int m_line = 1, m_column = 1;
    // Calls of value() now in progress, kept by Level.
    int m_depth = 0;
};

// A text shown in a caption, cut to kMaxCaptionLength without splitting a character.
QString captionText(const QString &text)
{
    if (text.size() <= kMaxCaptionLength)
        return text;
    // If the last unit to be kept is the first half of a surrogate pair, one unit less is kept.
    // The index is valid, as the text is longer than the limit here.
    const qsizetype cut = text.at(kMaxCaptionLength - 1).isHighSurrogate() ? kMaxCaptionLength - 1
                                                                           : kMaxCaptionLength;
    return text.left(cut);
}

// ---------------------------------------------------------------------------
// Checking the document against the format.

class Checker
{
public:
    // The reader is held by reference, for its failAt() and the name it prints, so it has to
    // outlive the checker. Its text is not read again.
    Checker(const Reader &reader) : m_reader(reader) {}

    // Points at the first character of the node. For a missing field that is the opening brace of
    // the object that lacks it.
    [[noreturn]] void fail(const Node &at, const QString &what) const
    {
        m_reader.failAt(at.line, at.column, what);
    }

    // The object's fields, after refusing any that is not in `known`.
    void onlyKnown(const Node &object, const QStringList &known) const
    {
        // Without this refusal a misspelt optional field would be passed over, and the template
        // would run with the default instead of what its author wrote.
        for (qsizetype i = 0; i < object.fields.size(); ++i)
            if (!known.contains(object.fields[i].first))
                m_reader.failAt(object.keyPlaces[i].first, object.keyPlaces[i].second,
                                QStringLiteral("unknown field \"%1\"").arg(object.fields[i].first));
    }

    // Null means the key is absent. A field written as null is found, and then fails the type
    // check of whatever reads it. The pointer leads into the tree, so it lives no longer than the
    // root.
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

    // An absent field and an empty text come out alike for isEmpty(); only a value of another type
    // is a fault.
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

    // The upper bound of 1e9 keeps the cast to int in range. `rule` words the whole condition for
    // the message. 5.0 is refused although its value is whole, because integral goes by the
    // spelling.
    int wholeNumber(const Node &node, const QString &key, int least, const QString &rule) const
    {
        if (node.type != Node::Number || !node.integral || node.number < least || node.number > 1e9)
            fail(node, QStringLiteral("\"%1\" must be %2").arg(key, rule));
        return int(node.number);
    }

    // Returns the selector trimmed. With emptyAllowed a blank one becomes an empty string, which
    // the scripts take to mean the record itself, or on a detail page its body.
    QString selector(const Node &node, const QString &key, bool emptyAllowed) const
    {
        const QString text = string(node, key);
        if (emptyAllowed && text.trimmed().isEmpty())
            return QString();
        const QString fault = selectorFault(text);
        if (!fault.isEmpty())
            fail(node, QStringLiteral("\"%1\" is not a valid CSS selector: %2").arg(key, fault));
        return text.trimmed();
    }

    // Several fields depend on others, so the order counts: "take" is settled before "attribute"
    // is judged, and the pattern is compiled before "group" is compared with its number of groups.
    Column column(const Node &node) const
    {
        object(node, QStringLiteral("a column"));
        onlyKnown(node, {"title", "select", "take", "attribute", "pattern", "group", "width", "key"});
        Column column;
        column.title = captionText(string(required(node, QStringLiteral("title")), QStringLiteral("title")));
        if (const Node *select = find(node, QStringLiteral("select")))
            column.select = selector(*select, QStringLiteral("select"), true);
        bool attribute = false;
        if (const Node *take = find(node, QStringLiteral("take"))) {
            // A "take" that is no text becomes an empty string here and so meets the same refusal
            // as an unknown word.
            const QString how = take->type == Node::String ? take->string : QString();
            if (how != QLatin1String("text") && how != QLatin1String("attribute"))
                fail(*take, QStringLiteral("\"take\" must be \"text\" or \"attribute\""));
            attribute = how == QLatin1String("attribute");
        }
        // "take" and "attribute" have to agree in both directions: a name without the matching
        // "take" is refused, and so is that "take" without a name. With neither, column.attribute
        // stays empty, which the scripts and fields() read as a request for the text.
        if (const Node *name = find(node, QStringLiteral("attribute"))) {
            if (!attribute)
                fail(*name, QStringLiteral("\"attribute\" needs \"take\": \"attribute\""));
            column.attribute = string(*name, QStringLiteral("attribute")).trimmed();
            // Blanks, quotes, =, /, > and control characters cannot be in the name. An empty name
            // fails too, as at least one character has to match.
            static const QRegularExpression attributeName(QStringLiteral("^[^\\s\"'>/=\\x00-\\x1f]+$"));
            if (!attributeName.match(column.attribute).hasMatch())
                fail(*name, QStringLiteral("\"attribute\" must be an attribute name"));
        } else if (attribute) {
            fail(node, QStringLiteral("missing required field \"attribute\""));
        }
        const Node *pattern = find(node, QStringLiteral("pattern"));
        if (pattern) {
            // An empty pattern passes as valid; applyPattern then hands the value on unchanged.
            column.pattern = Pattern(string(*pattern, QStringLiteral("pattern")));
            if (!column.pattern.isValid())
                fail(*pattern,
                     QStringLiteral("\"pattern\" is not a valid regular expression: %1 at offset %2")
                         .arg(column.pattern.errorString())
                         .arg(column.pattern.errorOffset()));
            // By default a pattern with groups yields its first group and one without yields the
            // whole match: for "No\. (\d+)" the group is 1, for "\d+" it is 0.
            column.group = column.pattern.captureCount() > 0 ? 1 : 0;
        }
        // Overrides the default above; 0 asks for the whole match even where groups exist. A
        // number beyond the last group is refused here, because match() would answer it with an
        // empty cell on each row.
        if (const Node *group = find(node, QStringLiteral("group"))) {
            if (!pattern)
                fail(*group, QStringLiteral("\"group\" needs a \"pattern\""));
            column.group = wholeNumber(*group, QStringLiteral("group"), 0,
                                       QStringLiteral("a whole number of at least 0"));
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

    // An empty list is accepted only for the detail section, which may be there for its e-mail
    // addresses alone.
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

    // Fills the Spec section by section and stops at the first fault. Unknown fields are refused
    // before missing ones are looked for, so a misspelt required field is reported under the name
    // the file uses.
    Spec spec(const Node &root) const
    {
        if (root.type != Node::Object)
            fail(root, QStringLiteral("a template must be a JSON object"));
        onlyKnown(root, {"gleanwell", "name", "author", "version", "start", "record", "with", "withText", "columns", "next",
                         "detail", "wait", "scroll"});
        const Node &format = required(root, QStringLiteral("gleanwell"));
        // Compares the value and not the spelling, so 1.0 is accepted as well.
        if (format.type != Node::Number || format.number != 1)
            fail(format, QStringLiteral("\"gleanwell\" must be 1, the only version of the format"));

        Spec spec;
        const Node &name = required(root, QStringLiteral("name"));
        spec.name = captionText(string(name, QStringLiteral("name")));
        if (spec.name.trimmed().isEmpty())
            fail(name, QStringLiteral("\"name\" must not be empty"));
        spec.author = captionText(optionalString(root, QStringLiteral("author")));
        spec.version = captionText(optionalString(root, QStringLiteral("version")));
        spec.start = optionalString(root, QStringLiteral("start")).trimmed();
        spec.record = selector(required(root, QStringLiteral("record")), QStringLiteral("record"), false);
        if (const Node *with = find(root, QStringLiteral("with")))
            spec.with = selector(*with, QStringLiteral("with"), false);
        if (const Node *withText = find(root, QStringLiteral("withText")))
            spec.withText = boolean(*withText, QStringLiteral("withText"));
        spec.columns = columns(required(root, QStringLiteral("columns")), QStringLiteral("columns"), false);

        if (const Node *next = find(root, QStringLiteral("next"))) {
            object(*next, QStringLiteral("\"next\""));
            onlyKnown(*next, {"link", "rel", "pattern", "first", "text"});
            const Node *link = find(*next, QStringLiteral("link"));
            const Node *rel = find(*next, QStringLiteral("rel"));
            const Node *pattern = find(*next, QStringLiteral("pattern"));
            // Exactly one way to the next page may be given. The branches below build on that: the
            // last one uses `pattern` without testing it.
            if (int(link != nullptr) + int(rel != nullptr) + int(pattern != nullptr) != 1)
                fail(*next,
                     QStringLiteral("\"next\" must hold exactly one of \"link\", \"rel\" and \"pattern\""));
            const Node *first = find(*next, QStringLiteral("first"));
            if (first && !pattern)
                fail(*first, QStringLiteral("\"first\" needs a \"pattern\""));
            const Node *text = find(*next, QStringLiteral("text"));
            if (text && !link)
                fail(*text, QStringLiteral("\"text\" needs a \"link\""));
            if (link) {
                spec.next = Spec::Next::Link;
                spec.nextLink = selector(*link, QStringLiteral("link"), false);
                if (text) {
                    // A blank text would pick the first link showing none, which no one means.
                    spec.nextText = string(*text, QStringLiteral("text")).simplified();
                    if (spec.nextText.isEmpty())
                        fail(*text, QStringLiteral("\"text\" must not be empty"));
                }
            } else if (rel) {
                // A switch with one position: with false, "next" would name no way to a next page.
                if (!boolean(*rel, QStringLiteral("rel")))
                    fail(*rel, QStringLiteral("\"rel\" must be true"));
                spec.next = Spec::Next::Rel;
            } else {
                spec.next = Spec::Next::Pattern;
                spec.nextPattern = string(*pattern, QStringLiteral("pattern"));
                // nextPage() puts the page number in this place and reads the current number from
                // it; without it each next page would be the same address.
                if (!spec.nextPattern.contains(QLatin1String("{page}")))
                    fail(*pattern, QStringLiteral("\"pattern\" must contain {page}"));
                if (first)
                    spec.firstPage = wholeNumber(*first, QStringLiteral("first"), 0,
                                                 QStringLiteral("a whole number of at least 0"));
            }
        }

        if (const Node *detail = find(root, QStringLiteral("detail"))) {
            object(*detail, QStringLiteral("\"detail\""));
            onlyKnown(*detail, {"link", "columns", "emails"});
            // Follows from the section being there, even if it asks for neither columns nor
            // addresses. The object then reports that it needs an assisting browser.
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
                // Not read through wholeNumber(), because fractions are allowed here: 0.5 waits
                // for up to 500 ms.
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
    // canonicalFilePath() resolves symbolic links and dots, and returns an empty string for a
    // folder that does not exist.
    const QString canonicalFolder = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    // Returns quietly for an acceptable address and throws through refuse otherwise. For the
    // folder /t the start "pages/a.html" is judged as the file /t/pages/a.html, while a pattern
    // such as "?p={page}" has no scheme and, with relativeIsLocal false, passes unjudged.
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
        // Without a folder (a draft not saved yet) a local page is judged when it is opened; so is
        // a local next page, which the run allows only beside the local page it started on.
        if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0 &&
            (folder.isEmpty() || !relativeIsLocal || AddressRule::insideFolder(url, canonicalFolder)))
            return;
        refuse(at, key, address);
    };
    // Relies on Checker::spec() having run: "start" is then known to be a text and "next" an
    // object. Before that, a value of another type would look like an empty text here.
    if (const Node *start = checker.find(root, QStringLiteral("start"))) {
        const QString address = start->string.trimmed();
        if (!address.isEmpty())
            judge(*start, QStringLiteral("start"), address, true);
    }
    // The address is judged with {page} replaced by 1, so that it is a complete one:
    // list-{page}.html is looked at as list-1.html.
    if (const Node *next = checker.find(root, QStringLiteral("next")))
        if (const Node *pattern = checker.find(*next, QStringLiteral("pattern")))
            judge(*pattern, QStringLiteral("pattern"),
                  QString(pattern->string).replace(QLatin1String("{page}"), QLatin1String("1")), false);
}

} // namespace

// The order is a contract: list columns, detail columns, then "Email". Template builds widths, key
// flags and cells in the same order, and takeNotes() looks titles up by the index of a column.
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

// Judges by the first character after an optional byte-order mark and blanks, and looks at nothing
// else, so true does not mean that parse() will accept the document. Empty input and input of
// blanks alone give false.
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
    // Only the first 4096 bytes are looked at, so the opening brace has to come within them. A
    // file that cannot be opened counts as not declarative.
    return isDeclarative(file.read(4096));
}

namespace {

// Uses place 1:1, so that this message has the same form as those of Reader, although no single
// character is at fault.
[[noreturn]] void tooLarge(const QString &shownName)
{
    throw Error(QStringLiteral("%1:1:1: the file is larger than 1 MB: a template holds at most %2 bytes")
                    .arg(shownName)
                    .arg(kMaxFileBytes));
}

} // namespace

// Each step builds on the ones before it: size, byte-order mark, UTF-8, nesting, syntax, contents,
// addresses. The first fault throws. `folder` may be empty for a document that has no file yet;
// its local addresses are then judged less strictly.
Spec parse(const QByteArray &json, const QString &shownName, const QString &folder)
{
    if (json.size() > kMaxFileBytes)
        tooLarge(shownName);
    QByteArray bytes = json;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    Reader reader(text, shownName);
    // Whether the bytes were sound is known only once they are decoded, and by then the bad ones
    // have been replaced. No exact place is left to name, so the message says 1:1.
    if (decoder.hasError())
        reader.failAt(1, 1, QStringLiteral("not JSON: the file is not UTF-8 text"));
    reader.checkNesting();
    const Node root = reader.document();
    const Checker checker(reader);
    Spec spec = checker.spec(root);
    checkAddresses(checker, root, folder);
    return spec;
}

Spec parseFile(const QString &path)
{
    QFile file(path);
    const QString shown = QFileInfo(path).fileName();
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: cannot be read: %2").arg(shown, file.errorString()));
    // A file that is too large is refused unread; one that is no regular file reads as far as the limit.
    if (file.size() > kMaxFileBytes)
        tooLarge(shown);
    // One byte more than allowed is asked for, so that parse() sees a longer stream as too large
    // instead of reading a cut one as if it were whole.
    return parse(file.read(kMaxFileBytes + 1), shown, QFileInfo(path).absolutePath());
}

// Adapts a local start page to a template kept in `folder`. Inside it the address becomes a
// relative path, which Template later resolves against the folder again: for /t the page
// /t/a/b.html becomes a/b.html. Outside it the field is removed, as checkAddresses() would refuse
// it. Web addresses and starts that are already relative stay as they are.
void fitStartToFolder(QJsonObject &json, const QString &folder)
{
    const QUrl url(json.value(QLatin1String("start")).toString());
    if (!url.isLocalFile())
        return;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (AddressRule::insideFolder(url, canonicalFolder))
        json.insert(QStringLiteral("start"),
                    QDir(canonicalFolder).relativeFilePath(QFileInfo(url.toLocalFile()).canonicalFilePath()));
    else
        json.remove(QStringLiteral("start"));
}

// Goes through the selector once with a stack of open brackets, the current quote and the last
// character that was not a blank. Returns the first fault as the end of a sentence, or an empty
// string when it finds none. It knows the shape and not the whole grammar, so a selector that
// passes can still be refused by the page.
QString selectorFault(const QString &selector)
{
    const QString s = selector.trimmed();
    if (s.isEmpty())
        return QStringLiteral("it is empty");
    QList<QChar> open;
    // The quote that opened the current string; null outside of strings.
    QChar quote;
    QChar last; // the last character outside quotes that is not a blank
    bool itemStarted = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        // Handled before quotes and brackets, since an escaped character is plain text wherever it
        // stands. It is noted as a letter, so that an escaped > at the end does not pass for a
        // combinator.
        if (c == u'\\') {
            if (i + 1 >= s.size())
                return QStringLiteral("it ends with a backslash");
            ++i;
            last = u'a';
            itemStarted = true;
            continue;
        }
        // Inside a string only the matching quote has a meaning; brackets and commas there are
        // text.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        // Blanks are not noted in `last`, so in "a > , b" the comma still finds the > before it
        // and is refused.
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
        // None of these has a place outside quotes, so a whole rule pasted in, such as "a { color:
        // red }", stops at its brace.
        case u'{':
        case u'}':
        case u';':
        case u'!':
        case u'@':
        case u'?':
        case u'<':
        case u'`':
            return QStringLiteral("\"%1\" cannot appear in a selector").arg(c);
        // Parts of attribute tests such as [href^="/item"]. The brackets may be anywhere on the
        // stack, not just on top.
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
            // Only the top level is checked. Inside brackets the same characters mean something
            // else or may come first, as in [rel~=next] and :has(> a).
            if (open.isEmpty() && !inBrackets) {
                // itemStarted turns false at each comma, so "a,,b" is refused at its second comma,
                // and "a, > b" at the combinator, just as "> b" is.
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
        if (c == u'"' || c == u'\'')
            itemStarted = true;
    }
    // Tested before the brackets, because an open quote hides the closing brackets after it: in
    // a[b="c] the quote is the slip to name.
    if (!quote.isNull())
        return QStringLiteral("a quote is not closed");
    if (!open.isEmpty())
        return open.last() == u'[' ? QStringLiteral("unbalanced brackets")
                                   : QStringLiteral("unbalanced parentheses");
    if (last == u',')
        return QStringLiteral("it ends with a comma");
    if (last == u'>' || last == u'+' || last == u'~')
        return QStringLiteral("it ends with a combinator");
    return QString();
}

// The separator is replaced before the blanks are collapsed, so it leaves no double space.
// simplified() also turns line breaks into blanks, which keeps a value from breaking up the lines
// that extract() joins.
QString cleanField(const QString &value)
{
    QString out = value;
    out.replace(kFieldSeparator, u' ');
    return out.simplified();
}

// ---------------------------------------------------------------------------
// Patterns.

namespace {

// The work one match may do: a fixed part and a part for each character of the
// field, counted in PCRE2's match limit (steps of its matcher, for the
// interpreter per start position). Patterns whose work grows with the field's
// length stay far below it; nested quantifiers that backtrack exponentially,
// such as (a+)+$, reach it within a fraction of a millisecond on a short field.
constexpr qint64 kMatchWork = 20000;
// A field of 500 characters may take 20000 + 200 * 500 = 120000 steps. The cap on the next line is
// reached at 49900 characters.
constexpr qint64 kMatchWorkPerCharacter = 200;
// The cap also keeps the sum within the 32 bits that match() passes to PCRE2.
constexpr qint64 kMatchWorkMost = 10000000; // PCRE2's own default
// The memory the interpreter may take for the backtracking of one match.
constexpr uint32_t kMatchHeapKiB = 64 * 1024;

// Deleter for a unique_ptr, so that each way out of match() frees what it created.
struct MatchContextFree
{
    void operator()(pcre2_match_context *c) const { pcre2_match_context_free(c); }
};
struct MatchDataFree
{
    void operator()(pcre2_match_data *d) const { pcre2_match_data_free(d); }
};

} // namespace

// Owns the compiled code. Copies of a Pattern share it through a shared pointer, so the Spec
// copied for a worker needs no new compilation. Threads may match with the same code at once
// because each call of match() makes its own match data.
struct Pattern::Compiled
{
    pcre2_code *code = nullptr;
    int captures = 0;
    ~Compiled() { pcre2_code_free(code); }
};

// Compiles once and leaves one of three states: nothing compiled for an empty pattern, which
// counts as valid; compiled code; or an error text with its offset, counted in UTF-16 units of the
// pattern.
Pattern::Pattern(const QString &pattern) : m_pattern(pattern)
{
    if (pattern.isEmpty())
        return;
    int error = 0;
    PCRE2_SIZE offset = 0;
    // As QRegularExpression compiled it before: UTF-16, Perl syntax, no other option.
    pcre2_code *code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                                     PCRE2_UTF, &error, &offset, nullptr);
    if (!code) {
        PCRE2_UCHAR buffer[256];
        // A length of 0 or less means that PCRE2 could not supply a text; the bare error number is
        // shown instead.
        const int length = pcre2_get_error_message(error, buffer, sizeof buffer / sizeof *buffer);
        m_error = length > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t *>(buffer), length)
                             : QStringLiteral("error %1").arg(error);
        m_errorOffset = qsizetype(offset);
        return;
    }
    auto compiled = std::make_shared<Compiled>();
    // From here the Compiled object owns the code and frees it; the calls below only use it.
    compiled->code = code;
    // Without the JIT (not built for every processor) the interpreter matches, under the same limits.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    uint32_t captures = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
    compiled->captures = int(captures);
    m_compiled = std::move(compiled);
}

// An empty pattern is valid though nothing is compiled, so whoever wants "leave the value alone"
// has to ask isEmpty() first, as applyPattern does.
bool Pattern::isValid() const
{
    return m_pattern.isEmpty() || m_compiled;
}

int Pattern::captureCount() const
{
    return m_compiled ? m_compiled->captures : 0;
}

// Searches for the first match and copies the given group of it. `captured` is emptied at the
// start, so NoMatch and GaveUp never leave an old value in it. Matched can leave it empty as well,
// when the group took no part in the match. An empty pattern gives NoMatch.
Pattern::Outcome Pattern::match(const QString &subject, int group, QString *captured) const
{
    if (captured)
        captured->clear();
    if (!m_compiled)
        return Outcome::NoMatch;
    const std::unique_ptr<pcre2_match_context, MatchContextFree> context(pcre2_match_context_create(nullptr));
    const std::unique_ptr<pcre2_match_data, MatchDataFree> data(
        pcre2_match_data_create_from_pattern(m_compiled->code, nullptr));
    if (!context || !data)
        return Outcome::GaveUp;
    // The sum is formed and capped in 64 bits before the cast, so a very long field cannot wrap
    // around to a small allowance.
    const auto work = uint32_t(std::min(kMatchWorkMost, kMatchWork + kMatchWorkPerCharacter * subject.size()));
    // The matching limit applies with and without the JIT; the depth and heap limits matter to the
    // interpreter alone.
    pcre2_set_match_limit(context.get(), work);
    pcre2_set_depth_limit(context.get(), work);
    pcre2_set_heap_limit(context.get(), kMatchHeapKiB);
    const auto text = reinterpret_cast<PCRE2_SPTR>(subject.utf16());
    const auto length = PCRE2_SIZE(subject.size());
    int result = pcre2_match(m_compiled->code, text, length, 0, 0, data.get(), context.get());
    // The JIT's stack is small and fixed; the interpreter keeps its backtracking on the heap, within its limit.
    if (result == PCRE2_ERROR_JIT_STACKLIMIT)
        result = pcre2_match(m_compiled->code, text, length, 0, PCRE2_NO_JIT, data.get(), context.get());
    // These results mean that the work was broken off, which says nothing about whether the field
    // matches. They are kept apart from NoMatch so that takeNotes() can tell the user which
    // columns were affected.
    switch (result) {
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    case PCRE2_ERROR_HEAPLIMIT:
    case PCRE2_ERROR_JIT_STACKLIMIT:
    case PCRE2_ERROR_NOMEMORY:
        return Outcome::GaveUp;
    default:
        break;
    }
    // No match, or a subject that is no valid UTF-16 (a lone surrogate from the page).
    if (result < 0)
        return Outcome::NoMatch;
    // Each group has its start at 2 * group and its end right after it. For x(\d+) on "ax12" group
    // 1 gives 2 and 4, so two characters from index 2 are copied. In (a)|(b) on "b" the first
    // group is PCRE2_UNSET and the result stays empty.
    const PCRE2_SIZE *ovector = pcre2_get_ovector_pointer(data.get());
    if (captured && group >= 0 && uint32_t(group) < pcre2_get_ovector_count(data.get()) &&
        ovector[2 * group] != PCRE2_UNSET)
        *captured = subject.mid(qsizetype(ovector[2 * group]), qsizetype(ovector[2 * group + 1] - ovector[2 * group]));
    return Outcome::Matched;
}

// Without a pattern the value passes through unchanged. Otherwise the result is the captured
// group, which is empty both for no match and for a match broken off; only *gaveUp tells the two
// apart.
QString applyPattern(const Column &column, const QString &value, bool *gaveUp)
{
    if (gaveUp)
        *gaveUp = false;
    if (column.pattern.isEmpty())
        return value;
    QString captured;
    const Pattern::Outcome outcome = column.pattern.match(value, column.group, &captured);
    if (gaveUp)
        *gaveUp = outcome == Pattern::Outcome::GaveUp;
    return captured;
}

namespace {

// ---------------------------------------------------------------------------
// The template object.

QString jsString(const QString &text)
{
    // Writing a list of one text leaves quoting and escaping to QJsonDocument. Texts of the
    // template enter the scripts through this function, because a quote in a selector such as
    // a[title="x"] would otherwise end the literal early.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[...]" around the one literal
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The keys s and a are the ones take() reads in the page. Two columns may become
// [{s:"h2",a:""},{s:"a",a:"href"}], where an empty a asks for the text.
QString columnList(const QList<Column> &columns)
{
    QStringList items;
    for (const Column &c : columns)
        items.append(QStringLiteral("{s:%1,a:%2}").arg(jsString(c.select), jsString(c.attribute)));
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// What every script shares: the value of a column below `root`.
constexpr auto kTake = R"JS(
  // Sections a page leaves unrendered until scrolled to (content-visibility)
  // give no text: rendered while the records are read.
  function rendered() {
    var s = document.createElement('style');
    s.textContent = '* { content-visibility: visible !important; }';
    (document.head || document.documentElement).appendChild(s);
    return s;
  }
  function take(root, c) {
    var n = c.s ? root.querySelector(c.s) : root;
    if (!n) return '';
    if (!c.a) { var t = n.innerText; return typeof t === 'string' ? t : (n.textContent || ''); }
    if ((c.a === 'href' || c.a === 'src') && n.hasAttribute(c.a) && typeof n[c.a] === 'string') return n[c.a];
    var v = n.getAttribute(c.a);
    return v === null ? '' : v;
  })JS";

// A record of several siblings: the record element and the siblings "with"
// takes after it. A selector is looked up in the group: the first element
// that matches it itself, else the first match inside one, in order; no
// selector reads the whole group, its texts joined.
constexpr auto kGroupScript = R"JS((function () {%1
  var record = %2, follow = %3, cols = %4, link = %5, withText = %6;
  function find(group, s) {
    for (var i = 0; i < group.length; ++i) if (group[i].matches(s)) return group[i];
    for (var j = 0; j < group.length; ++j) { var n = group[j].querySelector(s); if (n) return n; }
    return null;
  }
  function text(n) {
    if (n.nodeType === Node.TEXT_NODE) return n.nodeValue;
    var t = n.innerText;
    return typeof t === 'string' ? t : (n.textContent || '');
  }
  function takeGroup(group, c) {
    if (!c.s) return c.a ? take(group[0], c) : group.map(text).join(' ');
    var n = find(group, c.s);
    return n ? take(n, {s: '', a: c.a}) : '';
  }
  // The record element and what follows it: siblings "with" matches, and
  // with withText the text between them, up to the next record element or
  // the first element matching neither.
  function groupOf(r) {
    var group = [r], all = [r];
    for (var s = withText ? r.nextSibling : r.nextElementSibling; s; s = withText ? s.nextSibling : s.nextElementSibling) {
      if (s.nodeType === Node.TEXT_NODE) { if (s.nodeValue.trim()) all.push(s); continue; }
      if (s.nodeType !== Node.ELEMENT_NODE) continue;
      if (s.matches(record) || !follow || !s.matches(follow)) break;
      group.push(s);
      all.push(s);
    }
    return { elements: group, all: all };
  }
  var shown = rendered();
  try {
    var out = [];
    document.querySelectorAll(record).forEach(function (r) {
      var g = groupOf(r), group = g.elements;
      var d = '';
      if (link) { var l = find(group, link); if (l) d = l.href || l.getAttribute('href') || ''; }
      out.push({v: cols.map(function (c) { return c.s || c.a ? takeGroup(group, c) : takeGroup(g.all, c); }), d: d});
    });
    return JSON.stringify({records: out});
  } catch (e) { return JSON.stringify({error: String((e && e.message) || e)}); } finally { shown.remove(); }
})())JS";

// Builds the function that reads the records in the page. Its answer is JSON: for each record the
// values v in column order and the detail link d, or a single error message. As soon as "with" or
// "withText" is set, the group form is used; the plain form looks for columns only inside the
// record element.
QString extractionScript(const Spec &spec)
{
    // An empty literal counts as false in the script, so no link is looked up and d stays empty.
    const QString link = spec.hasDetail ? jsString(spec.detailLink) : QStringLiteral("''");
    // The form of arg() with several arguments fills all markers in one pass. Chained calls would
    // also replace a %2 that happens to stand in a selector already put in.
    if (!spec.with.isEmpty() || spec.withText)
        return QString::fromUtf8(kGroupScript)
            .arg(QLatin1String(kTake), jsString(spec.record), jsString(spec.with), columnList(spec.columns), link,
                 spec.withText ? QStringLiteral("true") : QStringLiteral("false"));
    return QStringLiteral(R"JS((function () {%1
  var record = %2, cols = %3, link = %4;
  var shown = rendered();
  try {
    var out = [];
    document.querySelectorAll(record).forEach(function (r) {
      var d = '';
      if (link) { var l = r.querySelector(link); if (l) d = l.href || l.getAttribute('href') || ''; }
      out.push({v: cols.map(function (c) { return take(r, c); }), d: d});
    });
    return JSON.stringify({records: out});
  } catch (e) { return JSON.stringify({error: String((e && e.message) || e)}); } finally { shown.remove(); }
})())JS")
        .arg(QLatin1String(kTake), jsString(spec.record), columnList(spec.columns), link);
}

// Thrown on a worker, this reaches the calling thread through Job::error.
[[noreturn]] void scriptError(const QString &what)
{
    throw std::runtime_error(QStringLiteral("template script error: %1").arg(what).toStdString());
}

// The cells of one record; `gaveUp`, when given, holds a count for each
// column, raised where the column's pattern gave up on the field.
QStringList fields(const QList<Column> &columns, const QJsonArray &values, std::atomic<int> *gaveUp = nullptr)
{
    QStringList out;
    // Goes by the columns and not by the values: a value missing from the answer is undefined and
    // reads as an empty text, so a row keeps its width whatever the page sends.
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const Column &c = columns[i];
        QString value = values.at(i).toString();
        // Text has its blanks collapsed before the pattern runs, so a pattern sees "12 EUR" even
        // when the page breaks the line between the two. Attribute values reach the pattern as
        // they are.
        if (c.attribute.isEmpty())
            value = value.simplified();
        bool stuck = false;
        out.append(cleanField(applyPattern(c, value, &stuck)));
        if (stuck && gaveUp)
            ++gaveUp[i];
    }
    return out;
}

// Turns the answer of a detail page into cells, with one more for the addresses when they are
// wanted. An empty answer parses to an empty object and gives the full number of empty cells;
// visit() counts on this for pages it could not load.
QStringList countedDetailCells(const Spec &spec, const QString &answer, std::atomic<int> *gaveUp)
{
    const QJsonObject result = QJsonDocument::fromJson(answer.toUtf8()).object();
    if (result.contains(QLatin1String("error")))
        scriptError(result.value(QLatin1String("error")).toString());
    QStringList out = fields(spec.detailColumns, result.value(QLatin1String("values")).toArray(), gaveUp);
    if (spec.detailEmails) {
        QStringList emails;
        for (const QJsonValue &e : result.value(QLatin1String("emails")).toArray())
            emails.append(cleanField(e.toString()));
        out.append(emails.join(QStringLiteral("; ")));
    }
    return out;
}

} // namespace

// Builds the function that reads a detail page. Addresses are taken from mailto links first, cut
// at the question mark and split at commas; only if these give none is the visible text searched.
// Doubles are dropped and the order of finding is kept. A column without a selector reads the
// whole body.
QString detailPageScript(const Spec &spec)
{
    return QStringLiteral(R"JS((function () {%1
  var cols = %2, emails = %3;
  var shown = rendered();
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
  } catch (e) { return JSON.stringify({error: String((e && e.message) || e)}); } finally { shown.remove(); }
})())JS")
        .arg(QLatin1String(kTake), columnList(spec.detailColumns),
             spec.detailEmails ? QStringLiteral("true") : QStringLiteral("false"));
}

// The same conversion for callers with no use for the counts of patterns that gave up.
QStringList detailCells(const Spec &spec, const QString &answer)
{
    return countedDetailCells(spec, answer, nullptr);
}

namespace {

// A run of the event loop for `ms`, woken by a timer: other calls keep arriving.
void pause(int ms)
{
    // While this loop runs, calls such as setStop can reach the Template, so its callers have to
    // look at m_stop again after each pause.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The work of an extraction done off the calling thread. The worker reads
// only what it was handed and writes here; the caller reads the results once
// the work has finished, and the counts at any time.
struct Job
{
    // The number of counters is settled here, as a vector of atomics cannot be resized; they start
    // at zero.
    explicit Job(qsizetype columns) : gaveUp(size_t(columns)) {}
    // Set by the waiting thread and read by the worker between two records.
    std::atomic<bool> cancel{false};
    std::vector<std::atomic<int>> gaveUp; // for each column of the grid but "Email"
    // What the work threw, if anything. To be read only after the future has finished, like the
    // results below.
    std::exception_ptr error;
    QList<QPair<QStringList, QString>> records; // a list page's: the cells, the detail link
    QStringList cells;                          // a detail page's
};

// The plugin object behind create(). The host holds a pointer to m_iface, whose static functions
// find the Template through `owner`, and its reference count decides the lifetime. Texts handed
// out point into the buffer members, one for each function, and stay valid until the same function
// is called again or the object goes. Calls are expected on one thread, as m_stop and m_waits have
// no lock, but they may arrive while another call waits in an event loop.
class Template
{
public:
    Template(const Spec &spec, const QString &folder) : m_spec(spec)
    {
        m_iface.lpVtbl = &kTable;
        m_iface.owner = this;
        m_start = spec.start;
        // A start without a scheme is a path in the template's folder and becomes a full file
        // address, since the host is given nothing to resolve it against.
        if (!m_start.isEmpty() && QUrl(m_start).scheme().isEmpty())
            m_start = QUrl::fromLocalFile(QDir(folder).absoluteFilePath(m_start)).toString();
        m_titles = spec.titles().join(QLatin1Char('|'));
        QList<int> widths;
        QList<bool> keys;
        // Same order as Spec::titles(), so that position i means the same column in titles, widths
        // and flags.
        for (const Column &c : spec.columns + spec.detailColumns) {
            widths.append(c.width);
            keys.append(c.key);
        }
        if (spec.hasDetail && spec.detailEmails) {
            // "Email" has no Column behind it, so its width and flag are supplied here. It has to
            // stay last, as in titles().
            widths.append(240);
            keys.append(false);
        }
        // Each width is followed by a bar, the last one too, unlike the titles: 120 and 80 give
        // "120|80|".
        for (int w : widths)
            m_widths += QString::number(w) + QLatin1Char('|');
        QStringList flags;
        // The flags begin with the second column: of three columns with the third marked as key
        // the result is "0|1".
        for (qsizetype i = 1; i < keys.size(); ++i)
            flags.append(keys[i] ? QStringLiteral("1") : QStringLiteral("0"));
        m_dupes = flags.join(QLatin1Char('|'));
        m_columnCount = int(keys.size());
        m_gaveUp.fill(0, spec.columns.size() + spec.detailColumns.size());
        m_extraction = extractionScript(spec);
        if (spec.hasDetail)
            m_detailScript = detailPageScript(spec);
    }

    ~Template() { setBrowser(nullptr); }

    IPlugin *iface() { return reinterpret_cast<IPlugin *>(&m_iface); }
    // Only for pointers that came from create(). The cast cannot tell another plugin's pointer,
    // which has no owner behind its table.
    static Template *of(IPlugin *p) { return self(p); }

    // Limits the work of offThread() for one page in total. Waiting for a selector, scrolling and
    // loading detail pages do not count towards it.
    void setAnswerLimitMs(int ms) { m_answerLimitMs = std::max(1, ms); }

    // Words one note for each column whose pattern gave up, then clears the counts, so that a
    // later call reports only what has come since.
    QStringList takeNotes()
    {
        const QStringList titles = m_spec.titles();
        QStringList notes;
        for (qsizetype i = 0; i < m_gaveUp.size(); ++i) {
            const int count = m_gaveUp[i];
            if (count == 0)
                continue;
            // A column without a title goes by its number, counted from 1.
            const QString column = titles.value(i).isEmpty() ? QString::number(i + 1) : titles.value(i);
            notes.append(count == 1 ? QStringLiteral("the pattern of column %1 gave up on 1 field").arg(column)
                                    : QStringLiteral("the pattern of column %1 gave up on %2 fields")
                                          .arg(column)
                                          .arg(count));
        }
        m_gaveUp.fill(0);
        return notes;
    }

private:
    struct Object
    {
        // Has to stay the first member: the host gets the address of this struct as an IPlugin and
        // finds the function table there.
        const IPluginVtbl *lpVtbl;
        Template *owner;
    };
    static Template *self(IPlugin *p) { return reinterpret_cast<Object *>(p)->owner; }
    // Keeps the value in a member before returning a pointer to it. The values are often
    // temporaries, and a pointer into one would be dead when the host reads it.
    static GLW_Text text(QString &buffer, const QString &value)
    {
        buffer = value;
        return reinterpret_cast<GLW_Text>(buffer.utf16());
    }

    // Takes the new reference before giving up the old one, so handing in the browser already held
    // cannot drop its last reference in between. Null just lets go of the current one, as the
    // destructor does.
    void setBrowser(IWebBrowser2 *browser)
    {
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
        const GLW_Text answer = doc->lpVtbl->RunScript(doc, reinterpret_cast<GLW_Text>(script.utf16()));
        return answer ? QString::fromUtf16(answer) : QString();
    }

    // Returns when the selector matches, when the time is up or on a stop. Running out of time is
    // no failure: the extraction then reads the page as it is. A selector the page refuses makes
    // the probe answer false, so it uses up the whole wait.
    void waitForSelector(IHTMLDocument2 *doc)
    {
        const QString probe =
            QStringLiteral(
                "(function(){try{return document.querySelector(%1)!==null;}catch(e){return false;}})()")
                .arg(jsString(m_spec.waitSelector));
        QElapsedTimer clock;
        clock.start();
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
        for (int round = 0; round < kScrollRounds && !m_stop; ++round) {
            // The height right after scrolling is the mark the page has to exceed. No answer
            // counts as 0.
            const double before = run(doc, scroll).toDouble();
            bool grew = false;
            QElapsedTimer clock;
            clock.start();
            // Growth ends the round at once, and the next one scrolls to the new end; a round
            // without growth ends the scrolling. With 50 rounds of at most about 1.5 s each, a
            // page that grows without end holds this up for some 75 s.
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
        // Only the low byte of the browser's answers counts, as with the flags the host passes in.
        // Without a browser or an address, or when loading fails, the detail cells are empty and
        // the run goes on.
        IWebBrowser2 *b = m_browser;
        if (!b || address.isEmpty() ||
            !(b->lpVtbl->Navigate(b, reinterpret_cast<GLW_Text>(address.utf16())) & 0xFF) ||
            !(b->lpVtbl->WaitForComplete(b, kDetailPageLimitMs) & 0xFF))
            return detailCells(m_spec, QString());
        IHTMLDocument2 *doc = b->lpVtbl->GetDocument(b);
        const QString answer = run(doc, m_detailScript);
        // The document was fetched here, so it is released here. The one extract() works on comes
        // from its caller and is left alone.
        if (doc)
            doc->lpVtbl->Release(doc);
        const auto job = std::make_shared<Job>(m_gaveUp.size());
        // The answer and the Spec are copied into the work, which can outlast this call when the
        // limit runs out. The offset skips the counters of the list columns: with three of those,
        // the first detail column counts in gaveUp[3].
        offThread(job, [answer, spec = m_spec, offset = m_spec.columns.size()](Job &j) {
            j.cells = countedDetailCells(spec, answer, j.gaveUp.data() + offset);
        });
        return job->cells;
    }

    // Runs `work` on a pool thread while this thread's events go on, within
    // what is left of the page's answer limit. A stop ends it at its next
    // record, keeping what it has done; the limit running out throws NoAnswer,
    // and the work, told to end, is left to finish on its own.
    void offThread(const std::shared_ptr<Job> &job, std::function<void(Job &)> work)
    {
        auto promise = std::make_shared<QPromise<void>>();
        const QFuture<void> future = promise->future();
        promise->start();
        QEventLoop loop;
        QFutureWatcher<void> watcher;
        // The watcher lives on this thread, so the worker's finish arrives here as an event and
        // ends the loop.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        // The pool's function holds the promise and the job by shared pointer and nothing of the
        // Template, so it can run on after this method has thrown and even after the object is
        // gone.
        QThreadPool::globalInstance()->start([promise, job, work = std::move(work)] {
            try {
                work(*job);
            } catch (...) {
                // Carried over in the job, since the pool has no means of passing an exception to
                // the waiting thread.
                job->error = std::current_exception();
            }
            // Comes after the last write to the job, so a finished future means that the results
            // may be read.
            promise->finish();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        // Earlier work for the same page is deducted: of a limit of 10000 ms with 4000 spent, 6000
        // are left. With nothing left the timer fires on the next turn of the loop.
        deadline.start(int(std::max<qint64>(0, m_answerLimitMs - m_spentMs)));
        QElapsedTimer clock;
        clock.start();
        // Puts the loop within reach of setStop(), which may be called while it runs.
        m_waits.append(&loop);
        // Work finishing between this test and exec() is not missed: the watcher's event stays
        // queued until the loop runs.
        if (!future.isFinished())
            loop.exec();
        // The loop ends for one of three reasons: the work is done, the deadline has fired, which
        // leaves a single-shot timer inactive, or setStop() has quit it. Work that finished just
        // in time is not counted as late.
        const bool timedOut = !future.isFinished() && !deadline.isActive();
        if (!timedOut && !future.isFinished()) {
            // A stop: the work ends at its next record, and what it has done is kept.
            job->cancel = true;
            // From here there is no deadline. The loop may be woken again by a further stop, so it
            // is entered until the work has really finished.
            deadline.stop();
            while (!future.isFinished())
                loop.exec();
        }
        m_waits.removeOne(&loop);
        m_spentMs += clock.elapsed();
        // Done before the throw below, so that patterns that gave up are still noted for a page
        // that ran out of time.
        absorbCounts(*job);
        if (timedOut) {
            job->cancel = true;
            // Whole seconds, cut and at least 1: a limit of 2500 ms reads as 2 s, one of 300 ms as
            // 1 s.
            throw NoAnswer(QStringLiteral("did not answer within %1 s")
                               .arg(std::max(1, m_answerLimitMs / 1000))
                               .toStdString());
        }
        // Reached only with the work finished. After a timeout job->error is left alone, as the
        // worker may still be writing it.
        if (job->error)
            std::rethrow_exception(job->error);
    }

    // exchange(0) reads and clears a counter in one step, so a worker still counting cannot have
    // the same field added twice.
    void absorbCounts(Job &job)
    {
        for (qsizetype i = 0; i < m_gaveUp.size(); ++i)
            m_gaveUp[i] += job.gaveUp[size_t(i)].exchange(0);
    }

    // Turns the page into rows: wait, scroll, run the script, convert the answer on a pool thread,
    // then visit the detail pages from this thread one by one. Rows are joined by CR LF and their
    // cells by kFieldSeparator. Without an answer or without rows the result is empty; an error
    // from the script or an overrun limit throws.
    QString extract(IHTMLDocument2 *doc)
    {
        if (!m_spec.waitSelector.isEmpty())
            waitForSelector(doc);
        if (m_spec.scroll)
            scrollToEnd(doc);
        // Cleared before the script runs, so an extraction that fails or throws leaves 0 behind,
        // and nextPage() does not continue a pattern from an older count.
        m_lastRecords = 0;
        m_spentMs = 0;
        const QString answer = run(doc, m_extraction);
        if (answer.isEmpty())
            return QString();
        // Reading the answer and the columns' patterns is the template's own
        // work: off this thread, so that the window answers meanwhile.
        const auto job = std::make_shared<Job>(m_gaveUp.size());
        // Works on copies of the answer and the columns, for the same reason as in visit(): the
        // work may outlast this call.
        offThread(job, [answer, columns = m_spec.columns](Job &j) {
            const QJsonObject result = QJsonDocument::fromJson(answer.toUtf8()).object();
            if (result.contains(QLatin1String("error")))
                scriptError(result.value(QLatin1String("error")).toString());
            for (const QJsonValue &item : result.value(QLatin1String("records")).toArray()) {
                if (j.cancel)
                    break;
                const QJsonObject record = item.toObject();
                j.records.append({fields(columns, record.value(QLatin1String("v")).toArray(), j.gaveUp.data()),
                                  record.value(QLatin1String("d")).toString()});
            }
        });
        // Cells the detail part takes up in a row. Rows whose detail page is not visited are
        // filled up by this number, so that they still have m_columnCount cells.
        const int detailCells =
            int(m_spec.detailColumns.size()) + (m_spec.hasDetail && m_spec.detailEmails ? 1 : 0);
        QStringList lines;
        for (const auto &[cells, detailLink] : std::as_const(job->records)) {
            QStringList row = cells;
            // Without m_wantsEmail no detail page is opened at all; the detail columns stay empty
            // too, not just the addresses.
            if (m_spec.hasDetail && m_wantsEmail) {
                // A stop arriving while a detail page loads keeps the records so far.
                if (m_stop)
                    break;
                row += visit(detailLink);
                // A stop during the visit drops this record, as its detail cells may be
                // incomplete. The finished ones before it are returned.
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
        // Counts the rows kept and not the elements matched, so a page with nothing but empty rows
        // counts as 0 and ends a page pattern.
        m_lastRecords = int(lines.size());
        return lines.join(QStringLiteral("\r\n"));
    }

    // Returns the address of the next page, or an empty string when there is none. Links are
    // looked up in the page; a pattern is worked out from the address shown and does not look at
    // the page's contents.
    QString nextPage(IHTMLDocument2 *doc)
    {
        switch (m_spec.next) {
        case Spec::Next::None:
            return QString();
        case Spec::Next::Link:
            // With a text given, the first link showing that text is taken, regardless of case and
            // runs of blanks. The checker stored the text with its blanks collapsed, so only the
            // page's side is collapsed in the script.
            if (!m_spec.nextText.isEmpty())
                return run(doc, QStringLiteral(
                                    "(function(){try{var want=%2.toLowerCase();"
                                    "var all=document.querySelectorAll(%1);"
                                    "for(var i=0;i<all.length;++i){var a=all[i],t=a.innerText;"
                                    "if(typeof t!=='string')t=a.textContent||'';"
                                    "if(t.replace(/\\s+/g,' ').trim().toLowerCase()===want)"
                                    "return a.href||a.getAttribute('href')||'';}"
                                    "return '';}catch(e){return '';}})()")
                                    .arg(jsString(m_spec.nextLink), jsString(m_spec.nextText)));
            return run(doc, QStringLiteral(
                                "(function(){try{var a=document.querySelector(%1);"
                                "return a?(a.href||a.getAttribute('href')||''):'';}catch(e){return '';}})()")
                                .arg(jsString(m_spec.nextLink)));
        case Spec::Next::Rel:
            // Matches rel as a list of words in any case, so rel="nofollow next" counts. The first
            // match in document order wins, and the href property gives its full address.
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
            // Turns the pattern into an expression that reads the number back: the fixed parts are
            // escaped and joined by a group of digits, and the whole address has to fit. If the
            // address shown ends in "?p=7" where the pattern has "?p={page}", the 7 is captured
            // and the result ends in "?p=8".
            QStringList parts = m_spec.nextPattern.split(QStringLiteral("{page}"));
            for (QString &part : parts)
                part = QRegularExpression::escape(part);
            const QRegularExpression current(
                QRegularExpression::anchoredPattern(parts.join(QStringLiteral("(\\d+)"))));
            const QRegularExpressionMatch match = current.match(shown);
            // The start page may be an address the pattern does not give: it is the first page.
            const qlonglong number = match.hasMatch() ? match.captured(1).toLongLong() : m_spec.firstPage;
            QString next = m_spec.nextPattern;
            // Where {page} occurs more than once, the first number found counts and all places
            // receive the new one. With "first" at 0 and a start page that does not fit the
            // pattern, page 1 follows.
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
    // Deletes the object at zero. The count to return is kept in a local, because the member is
    // gone by then.
    static uint32_t GLW_CALL release(IPlugin *p)
    {
        Template *t = self(p);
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
    // May arrive while extractData is still inside one of its event loops. The flag ends the
    // polling loops at their next look, and the loops of offThread() are woken at once. Nothing in
    // this class clears the flag again, so the host has to call with 0 before the next extraction.
    static void GLW_CALL setStop(IPlugin *p, GLW_Bool stop)
    {
        Template *t = self(p);
        t->m_stop = (stop & 0xFF) != 0;
        if (t->m_stop)
            for (QEventLoop *wait : std::as_const(t->m_waits))
                wait->quit();
    }
    static GLW_Text GLW_CALL extractData(IPlugin *p, IHTMLDocument2 *doc)
    {
        Template *t = self(p);
        return text(t->m_recordsBuffer, t->extract(doc));
    }
    // *nextURL is written only together with GLW_TRUE. It points into m_nextBuffer and holds until
    // the next call.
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

    // The position of an entry is what binds it, so the order has to follow IPluginVtbl. Null
    // marks an operation a declarative template does not have; a caller has to test for it.
    // setEmbeddedBrowser fills two places, and the browser handed in last through either is the
    // one in use.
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
    // Starts at 1, the reference that create() hands to its caller.
    uint32_t m_references = 1;
    Spec m_spec;
    QString m_start, m_titles, m_widths, m_dupes, m_extraction, m_detailScript;
    int m_columnCount = 0;
    bool m_wantsEmail = false;
    bool m_stop = false;
    // Rows the last extraction returned; nextPage() reads it to decide whether a page pattern goes
    // on.
    int m_lastRecords = 0;
    int m_answerLimitMs = Config::kDefaultTemplateAnswerSeconds * 1000;
    qint64 m_spentMs = 0; // by the page's work off this thread so far
    // The event loops offThread() is waiting in, for setStop() to quit. The pointers lead to
    // locals of that method, which takes them out before it returns or throws.
    QList<QEventLoop *> m_waits;
    QList<int> m_gaveUp; // for each column but "Email", since the notes were last taken
    // A counted reference, changed only through setBrowser(). Null until the host supplies a
    // browser.
    IWebBrowser2 *m_browser = nullptr;
    QString m_nameBuffer, m_startBuffer, m_authorBuffer, m_versionBuffer, m_titlesBuffer, m_widthsBuffer,
        m_dupesBuffer, m_recordsBuffer, m_nextBuffer;
};

} // namespace

// The caller owns one reference and gives it up through Release in the table; the object then
// deletes itself.
IPlugin *create(const Spec &spec, const QString &folder)
{
    return (new Template(spec, folder))->iface();
}

// The pointer has to come from create(), since the cast to Template is not checked. The same goes
// for takeNotes().
void setAnswerLimitMs(IPlugin *declarative, int ms)
{
    Template::of(declarative)->setAnswerLimitMs(ms);
}

QStringList takeNotes(IPlugin *declarative)
{
    return Template::of(declarative)->takeNotes();
}

} // namespace Declarative
