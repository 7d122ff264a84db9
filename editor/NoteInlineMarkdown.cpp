/*
 * Turns the Markdown of one note line into runs of text with bold and italic flags, and such runs
 * back into Markdown. Reading sets the outer blanks aside and hands the rest to md4c, whose
 * callbacks collect runs in a ParseState; text without a syntax character skips md4c. Writing
 * builds a candidate line and checks it with the same reader, falling back to escapes and then to
 * less emphasis when different runs come back. A change to reading therefore also changes what
 * writing escapes.
 */
#include "editor/NoteInlineMarkdown.h"

#include <md4c.h>

#include <QHash>

namespace {

// Only space and tab count here; a no-break space at the edge of a line stays in the part that
// goes to parseMiddle().
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// ASCII only, as in CommonMark's ordered list markers. guardStart() uses the wider
// QChar::isDigit() because it has to match NoteMarkdown::parseLine().
bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Characters that can make inline Markdown differ from its plain text.
bool hasInlineSyntax(QStringView text)
{
    // A false result lets parseMiddle() skip md4c and needsCheck() skip the read-back, so both
    // rely on this list.
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '&': case '!':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Drops empty text and joins a run to an equal neighbour. Lists built through here have one form
// for the same content, which the == comparisons in write() depend on.
void appendRun(QList<NoteInlineRun> &runs, const QString &text, bool bold, bool italic)
{
    if (text.isEmpty())
        return;
    if (!runs.isEmpty() && runs.last().bold == bold && runs.last().italic == italic)
        runs.last().text += text;
    else
        runs.append(NoteInlineRun{text, bold, italic});
}

// ---- Reading ----

QString decodeEntity(QStringView entity)
{
    // entity is "&...;" as md4c found it.
    const QStringView body = entity.mid(1, entity.size() - 2);
    // The body of "&#65;" is "#65" and that of "&#x41;" is "#x41"; both give "A".
    if (body.startsWith(QLatin1Char('#'))) {
        bool ok = false;
        const bool hex = body.size() > 1 && (body[1] == QLatin1Char('x') || body[1] == QLatin1Char('X'));
        const uint code = hex ? body.mid(2).toUInt(&ok, 16) : body.mid(1).toUInt(&ok, 10);
        // Zero, surrogates, values past U+10FFFF and numbers toUInt() cannot read become U+FFFD,
        // so no lone surrogate gets into the text.
        if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return QString(QChar::ReplacementCharacter);
        const char32_t ch = code;
        return QString::fromUcs4(&ch, 1);
    }
    static const QHash<QString, QString> named{
        {QStringLiteral("amp"), QStringLiteral("&")},     {QStringLiteral("lt"), QStringLiteral("<")},
        {QStringLiteral("gt"), QStringLiteral(">")},      {QStringLiteral("quot"), QStringLiteral("\"")},
        {QStringLiteral("apos"), QStringLiteral("'")},    {QStringLiteral("nbsp"), QStringLiteral("\u00A0")},
        {QStringLiteral("ndash"), QStringLiteral("–")},   {QStringLiteral("mdash"), QStringLiteral("—")},
        {QStringLiteral("hellip"), QStringLiteral("…")},  {QStringLiteral("lsquo"), QStringLiteral("‘")},
        {QStringLiteral("rsquo"), QStringLiteral("’")},   {QStringLiteral("ldquo"), QStringLiteral("“")},
        {QStringLiteral("rdquo"), QStringLiteral("”")},   {QStringLiteral("bull"), QStringLiteral("•")},
        {QStringLiteral("copy"), QStringLiteral("©")},    {QStringLiteral("euro"), QStringLiteral("€")},
    };
    // Names we do not know stay as they were typed.
    return named.value(body.toString(), entity.toString());
}

// Depths rather than flags, because spans nest: with "**a **b** c**" a flag would be cleared at
// the inner end and " c" would lose its bold.
struct ParseState {
    QList<NoteInlineRun> runs;
    int bold = 0;
    int italic = 0;
};

// Code, link and image spans leave the depths alone, so their text arrives in onText() with the
// emphasis around them.
int enterSpan(MD_SPANTYPE type, void *, void *userdata)
{
    auto *state = static_cast<ParseState *>(userdata);
    if (type == MD_SPAN_STRONG)
        ++state->bold;
    else if (type == MD_SPAN_EM)
        ++state->italic;
    // A nonzero return from a callback would abort md_parse() and send parseMiddle() to its plain
    // text fallback.
    return 0;
}

int leaveSpan(MD_SPANTYPE type, void *, void *userdata)
{
    auto *state = static_cast<ParseState *>(userdata);
    if (type == MD_SPAN_STRONG)
        --state->bold;
    else if (type == MD_SPAN_EM)
        --state->italic;
    return 0;
}

int ignoreBlock(MD_BLOCKTYPE, void *, void *)
{
    return 0;
}

int onText(MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *userdata)
{
    auto *state = static_cast<ParseState *>(userdata);
    // md4c's text is not null-terminated; only the given number of bytes belongs to this chunk.
    const QString chunk = QString::fromUtf8(text, qsizetype(size));
    QString value;
    switch (type) {
    case MD_TEXT_ENTITY:
        value = decodeEntity(chunk);
        break;
    case MD_TEXT_NULLCHAR:
        value = QString(QChar::ReplacementCharacter);
        break;
    case MD_TEXT_BR:
    case MD_TEXT_SOFTBR:
        value = QStringLiteral(" ");
        break;
    default:
        value = chunk;
        break;
    }
    // md4c may deliver one stretch in several chunks, for instance around an escape; appendRun()
    // joins them again while the emphasis stays the same.
    appendRun(state->runs, value, state->bold > 0, state->italic > 0);
    return 0;
}

// A thematic break: three or more of one of "*", "-", "_" and blanks only.
bool isThematicBreak(QStringView text, QChar mark)
{
    // "* * *" counts three marks and is a break; "**a" fails at the "a".
    int marks = 0;
    for (QChar c : text) {
        if (c == mark)
            ++marks;
        else if (!isBlank(c))
            return false;
    }
    return marks >= 3;
}

// md4c parses whole documents; a line is inline text only. A start that
// would open a block (heading, list, quote, fence, break, link definition)
// gets a backslash where CommonMark reads that character literally inline
// anyway, so only the block reading is suppressed.
QString suppressBlockStart(QStringView text)
{
    // The text must not be empty. parse() ensures this and has also stripped leading blanks, so
    // the first character is where a block would open.
    const QChar first = text.front();
    const QChar second = text.size() > 1 ? text[1] : QChar();
    const QString escaped = QLatin1Char('\\') + text.toString();
    switch (first.unicode()) {
    case '#': case '>': case '+': case '-': case '~': case '=': case '|':
        return escaped;
    case '*':
        // "* a" would open a list and "***" is a break, but "*a*" has to pass unescaped or its
        // emphasis would be lost.
        if (text.size() == 1 || isBlank(second) || isThematicBreak(text, first))
            return escaped;
        break;
    case '_':
        if (isThematicBreak(text, first))
            return escaped;
        break;
    case '`': {
        qsizetype run = 0;
        while (run < text.size() && text[run] == QLatin1Char('`'))
            ++run;
        // "```cpp" opens a fence, while "```a```" has backticks after the opening run and is a
        // code span, which must be left to md4c.
        if (run >= 3 && !text.mid(run).contains(QLatin1Char('`')))
            return escaped;
        break;
    }
    case '[': {
        // A link reference definition "[label]: ..." would swallow the line.
        for (qsizetype i = 1; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('\\')) {
                // Skips the escaped character, so the "]" in "\]" does not end the label.
                ++i;
            } else if (text[i] == QLatin1Char(']')) {
                if (i + 1 < text.size() && text[i + 1] == QLatin1Char(':'))
                    return escaped;
                break;
            }
        }
        break;
    }
    default:
        if (isAsciiDigit(first)) {
            qsizetype digits = 0;
            while (digits < text.size() && isAsciiDigit(text[digits]))
                ++digits;
            const bool delimiter = digits < text.size()
                && (text[digits] == QLatin1Char('.') || text[digits] == QLatin1Char(')'));
            // The backslash goes before the delimiter, since a backslash before a digit is no
            // escape: "12. x" becomes "12\. x". "3.5" has no blank after the dot and stays.
            if (delimiter && (digits + 1 == text.size() || isBlank(text[digits + 1])))
                return text.left(digits).toString() + QLatin1Char('\\') + text.mid(digits).toString();
        }
        break;
    }
    return text.toString();
}

void parseMiddle(QStringView middle, QList<NoteInlineRun> &runs)
{
    if (!hasInlineSyntax(middle)) {
        appendRun(runs, middle.toString(), false, false);
        return;
    }
    const QByteArray utf8 = suppressBlockStart(middle).toUtf8();
    // Zeroing also sets the ABI version to the 0 that md4c requires.
    MD_PARSER parser{};
    parser.flags = MD_FLAG_NOHTML | MD_FLAG_NOINDENTEDCODEBLOCKS;
    parser.enter_block = ignoreBlock;
    parser.leave_block = ignoreBlock;
    parser.enter_span = enterSpan;
    parser.leave_span = leaveSpan;
    parser.text = onText;
    ParseState state;
    // On failure the runs collected so far are dropped with the local state and the middle is kept
    // as typed, so no text is lost or doubled.
    if (md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &state) != 0) {
        appendRun(runs, middle.toString(), false, false);
        return;
    }
    for (const NoteInlineRun &run : state.runs)
        appendRun(runs, run.text, run.bold, run.italic);
}

// ---- Writing ----

QString escapedText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\': case '`': case '*': case '_': case '[': case ']': case '<': case '>': case '&': case '!':
        // These two matter only at a line start, but are escaped everywhere; the backslash reads
        // away again before ASCII punctuation.
        case '#': case '~':
            out += QLatin1Char('\\');
            break;
        default:
            break;
        }
        out += c;
    }
    return out;
}

QString emphasisMarker(const NoteInlineRun &run)
{
    if (run.bold && run.italic)
        return QStringLiteral("***");
    if (run.bold)
        return QStringLiteral("**");
    if (run.italic)
        return QStringLiteral("*");
    return {};
}

// Markers of neighbouring runs may touch: bold "a" before italic "b" gives "**a***b*". Whether
// that reads back is for write() to find out.
QString emit(const QList<NoteInlineRun> &runs, bool escape)
{
    QString out;
    for (const NoteInlineRun &run : runs) {
        const QString marker = emphasisMarker(run);
        out += marker;
        out += escape ? escapedText(run.text) : run.text;
        out += marker;
    }
    return out;
}

// A body line must not start like an indent, a heading or a list item.
QString guardStart(const QString &text)
{
    if (text.isEmpty())
        return text;
    // An entity survives where a literal tab would be taken as indent by parseLine(): "\ta"
    // becomes "&#9;a".
    if (text.startsWith(QLatin1Char('\t')))
        return QStringLiteral("&#9;") + text.mid(1);
    // Replacing the first space is enough, as a single space is no indent: "  a" becomes "&#32;
    // a".
    if (text.startsWith(QLatin1String("  ")))
        return QStringLiteral("&#32;") + text.mid(1);
    if (text.startsWith(QLatin1String("# ")) || text.startsWith(QLatin1String("## "))
        || text.startsWith(QLatin1String("- ")))
        return QLatin1Char('\\') + text;
    // The same test as in parseLine(), so "3. x" becomes "3\. x" while "3." alone stays. Text
    // already escaped by "\#" no longer matches the checks above and gets no second backslash.
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    if (digits > 0 && digits + 1 < text.size() && text[digits] == QLatin1Char('.') && text[digits + 1].isSpace())
        return text.left(digits) + QLatin1Char('\\') + text.mid(digits);
    return text;
}

// False means the line would come back as one plain run, so md4c need not be asked. A guard adds
// "\" or "&", which makes this true.
bool needsCheck(const QList<NoteInlineRun> &runs, const QString &written)
{
    for (const NoteInlineRun &run : runs)
        if (run.bold || run.italic)
            return true;
    return hasInlineSyntax(written);
}

} // namespace

QList<NoteInlineRun> NoteInlineMarkdown::parse(QStringView text)
{
    QList<NoteInlineRun> runs;
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    // Stopping at start keeps an all-blank text from being counted twice: it goes out whole as the
    // leading part and the trailing part is empty.
    while (end > start && isBlank(text[end - 1]))
        --end;
    // CommonMark drops the blanks around a paragraph; a note line keeps them.
    appendRun(runs, text.left(start).toString(), false, false);
    if (start < end)
        parseMiddle(text.mid(start, end - start), runs);
    appendRun(runs, text.mid(end).toString(), false, false);
    return runs;
}

QList<NoteInlineRun> NoteInlineMarkdown::normalized(const QList<NoteInlineRun> &runs)
{
    QList<NoteInlineRun> out;
    for (const NoteInlineRun &run : runs) {
        if (!run.bold && !run.italic) {
            appendRun(out, run.text, false, false);
            continue;
        }
        qsizetype start = 0;
        qsizetype end = run.text.size();
        // isSpace() rather than isBlank(), because CommonMark looks at Unicode whitespace next to
        // emphasis markers. A bold " a " becomes plain " ", bold "a", plain " "; a bold run of
        // spaces alone turns plain.
        while (start < end && run.text[start].isSpace())
            ++start;
        while (end > start && run.text[end - 1].isSpace())
            --end;
        appendRun(out, run.text.left(start), false, false);
        appendRun(out, run.text.mid(start, end - start), run.bold, run.italic);
        appendRun(out, run.text.mid(end), false, false);
    }
    return out;
}

QString NoteInlineMarkdown::write(const QList<NoteInlineRun> &runs, bool guardLineStart)
{
    QList<NoteInlineRun> target = normalized(runs);
    // Captures target by reference, so each round of the loop writes the runs as reduced so far.
    auto candidate = [&](bool escape) {
        const QString text = emit(target, escape);
        return guardLineStart ? guardStart(text) : text;
    };
    // Characters as they stand when that reads back, else escaped. If
    // emphasis still does not read back (CommonMark cannot close "**" between
    // ")" and a letter, for one), give it up run by run, leftmost first. The
    // result depends only on what reads back, so writing it again gives the
    // same line.
    for (;;) {
        const QString plain = candidate(false);
        if (!needsCheck(target, plain) || parse(plain) == target)
            return plain;
        // A plain "a*b*c" reads back with an italic "b", so it is written as "a\*b\*c".
        const QString escaped = candidate(true);
        if (parse(escaped) == target)
            return escaped;
        auto emphasised = std::find_if(target.begin(), target.end(),
                                       [](const NoteInlineRun &run) { return run.bold || run.italic; });
        if (emphasised == target.end())
            return escaped; // plain, fully escaped text always reads back
        emphasised->bold = false;
        emphasised->italic = false;
        // The run that lost its emphasis must merge with its plain neighbours, since parse()
        // returns them merged and the comparison would otherwise fail. Each round removes one
        // emphasised run and adds none, so the loop ends.
        target = normalized(target);
    }
}
