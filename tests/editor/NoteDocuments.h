#pragma once

#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

#include "editor/NoteMarkdown.h"
#include "editor/NoteStyle.h"

// Readable failures of QCOMPARE.
inline char *toString(NoteBlockKind kind)
{
    return qstrdup(qPrintable(toRawString(kind)));
}

inline char *toString(const NotesMarkdown &notes)
{
    QStringList ranges;
    for (const NoteAIRange &range : notes.ranges)
        ranges << QStringLiteral("%1..%2 %3").arg(range.startLine).arg(range.endLine).arg(toString(range.section));
    return qstrdup(qPrintable(QStringLiteral("\"%1\" [%2]").arg(notes.text, ranges.join(QStringLiteral(", ")))));
}

// Small helpers shared by the editor tests.
namespace NoteDocuments {

// A document read from stored notes.
inline std::unique_ptr<QTextDocument> read(const QString &text, const QList<NoteAIRange> &ranges = {})
{
    auto document = std::make_unique<QTextDocument>();
    NoteMarkdown::read(*document, text, ranges);
    return document;
}

// The text of a paragraph after its list marker.
inline QString contentOf(const QTextBlock &block)
{
    const QString text = block.text();
    return text.mid(NoteStyle::markerLength(NoteStyle::kindOf(block), text));
}

// The format of the character at a position of a block.
inline QTextCharFormat formatAt(const QTextBlock &block, int offset)
{
    QTextCursor cursor(block);
    cursor.setPosition(block.position() + offset + 1);
    return cursor.charFormat();
}

// The text of a paragraph after its list marker or heading marker.
inline QString wordsOf(const QTextBlock &block)
{
    const QString text = contentOf(block);
    const QString heading = NoteStyle::headingMarker(NoteStyle::kindOf(block));
    return !heading.isEmpty() && text.startsWith(heading) ? text.mid(heading.size()) : text;
}

// How a paragraph is drawn and what it reads as, one line per paragraph:
// kind and level, the indents and spacing of its format, its text, and the
// face of each run of characters (an empty paragraph: the face typed text
// takes there). Two documents that draw and read the same describe the same.
// Whether a space or a tab is bold or italic does not show: emphasis
// carried over a space while typing is left out.
inline QStringList describe(const QTextDocument &document)
{
    const auto faceOf = [](const QTextCharFormat &format, QChar c) {
        const QFont font = format.font();
        const bool blank = c.isSpace();
        return QStringLiteral("%1 %2pt%3%4 %5%6%7")
            .arg(font.family())
            .arg(font.pointSizeF())
            .arg(blank || font.weight() <= QFont::Medium ? QString() : QStringLiteral(" w%1").arg(font.weight()))
            .arg(!blank && font.italic() ? QStringLiteral(" italic") : QString())
            .arg(format.foreground().color().name())
            .arg(NoteStyle::isAIAuthored(format) ? QStringLiteral(" AI") : QString())
            .arg(format.baselineOffset() != 0 ? QStringLiteral(" up%1").arg(format.baselineOffset(), 0, 'f', 1) : QString());
    };
    QStringList paragraphs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QString line = QStringLiteral("%1/%2 [%3 %4 %5 %6 %7 %8] \"%9\"")
                           .arg(toRawString(NoteStyle::kindOf(block)))
                           .arg(NoteStyle::levelOf(block))
                           .arg(format.leftMargin())
                           .arg(format.textIndent())
                           .arg(format.topMargin())
                           .arg(format.bottomMargin())
                           .arg(format.lineHeight())
                           .arg(format.tabPositions().size())
                           .arg(block.text());
        if (block.length() <= 1)
            line += QStringLiteral(" typed: ") + faceOf(block.charFormat(), QLatin1Char('x'));
        QStringList faces;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            for (const QChar c : it.fragment().text())
                faces << faceOf(it.fragment().charFormat(), c);
        for (qsizetype from = 0, to = 1; from < faces.size(); from = to++) {
            while (to < faces.size() && faces[to] == faces[from])
                ++to;
            line += QStringLiteral(" | %1-%2 %3").arg(from).arg(to).arg(faces[from]);
        }
        paragraphs << line;
    }
    return paragraphs;
}

// What describe() gives for the document the stored notes read back to.
inline QStringList describeRead(const NotesMarkdown &notes)
{
    return describe(*read(notes.text, notes.ranges));
}

// A random document of every paragraph form, for property tests: kinds at
// random levels, markers present or deleted, headings with and without their
// marker, emphasis, characters that mean something in Markdown, AI flags.
class RandomDocument
{
public:
    explicit RandomDocument(quint32 seed) : m_random(seed) { }

    std::unique_ptr<QTextDocument> make(int paragraphs)
    {
        auto document = std::make_unique<QTextDocument>();
        QTextCursor cursor(document.get());
        for (int i = 0; i < paragraphs; ++i) {
            const auto kind = NoteBlockKind(m_random.bounded(5));
            const int level = int(m_random.bounded(12)) - 1;
            const QTextBlockFormat block = NoteStyle::paragraphFormat(kind, level);
            if (i == 0)
                cursor.setBlockFormat(block);
            else
                cursor.insertBlock(block);
            const bool ai = m_random.bounded(4) == 0;
            auto chars = [&](QTextCharFormat format) {
                if (ai)
                    NoteStyle::markAIAuthored(format);
                return format;
            };
            if (m_random.bounded(8) == 0)
                continue; // empty paragraph
            if (isListKind(kind) && m_random.bounded(5) != 0)
                cursor.insertText(NoteStyle::listMarker(kind, level), chars(NoteStyle::markerFormat(level)));
            if (isHeadingKind(kind) && m_random.bounded(5) != 0)
                cursor.insertText(NoteStyle::headingMarker(NoteBlockKind(1 + m_random.bounded(2))),
                                  chars(NoteStyle::headingMarkerFormat()));
            const int runs = 1 + int(m_random.bounded(4));
            for (int r = 0; r < runs; ++r) {
                QTextCharFormat format = NoteStyle::bodyFormat();
                if (m_random.bounded(3) == 0)
                    format.setFontWeight(QFont::Bold);
                if (m_random.bounded(3) == 0)
                    format.setFontItalic(true);
                cursor.insertText(text(), chars(format));
            }
        }
        return document;
    }

private:
    QString text()
    {
        static const QStringList pieces{
            QStringLiteral("word"), QStringLiteral(" "), QStringLiteral("  "), QStringLiteral("\t"),
            QStringLiteral("*"), QStringLiteral("**"), QStringLiteral("_"), QStringLiteral("`"),
            QStringLiteral("["), QStringLiteral("]"), QStringLiteral("("), QStringLiteral(")"),
            QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("&amp;"), QStringLiteral("&"),
            QStringLiteral("\\"), QStringLiteral("!"), QStringLiteral("#"), QStringLiteral("# "),
            QStringLiteral("- "), QStringLiteral("1. "), QStringLiteral("42."), QStringLiteral("~~"),
            QStringLiteral("é"), QStringLiteral("●\t"), QStringLiteral("---"), QStringLiteral("x:"),
        };
        QString out;
        const int count = 1 + int(m_random.bounded(5));
        for (int i = 0; i < count; ++i)
            out += pieces[m_random.bounded(int(pieces.size()))];
        return out;
    }

    QRandomGenerator m_random;
};

} // namespace NoteDocuments
