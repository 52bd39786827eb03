// The readable text of an HTML body, for messages whose only text is HTML.
#include "mailstore/MaildirMessage.h"

#include <QPair>
#include <QStringList>

namespace kx::mail::detail {

// Scans the HTML once. Comments and tags are dropped, and script, style and title content is
// skipped. Block tags become line breaks and table cells become spaces, while runs of whitespace
// collapse. The listed named entities and numeric ones are decoded; unknown entities stay as
// written.
QString htmlToText(const QString& html)
{
    static const QStringList blocks { QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("tr"),
        QStringLiteral("li"), QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table"),
        QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("pre"), QStringLiteral("blockquote"),
        QStringLiteral("hr"), QStringLiteral("body"), QStringLiteral("title") };
    static const QList<QPair<QString, QChar>> entities { { QStringLiteral("amp"), QLatin1Char('&') },
        { QStringLiteral("lt"), QLatin1Char('<') }, { QStringLiteral("gt"), QLatin1Char('>') },
        { QStringLiteral("quot"), QLatin1Char('"') }, { QStringLiteral("apos"), QLatin1Char('\'') },
        { QStringLiteral("nbsp"), QLatin1Char(' ') }, { QStringLiteral("copy"), QChar(0xA9) },
        { QStringLiteral("reg"), QChar(0xAE) }, { QStringLiteral("euro"), QChar(0x20AC) },
        { QStringLiteral("hellip"), QChar(0x2026) }, { QStringLiteral("ndash"), QChar(0x2013) },
        { QStringLiteral("mdash"), QChar(0x2014) }, { QStringLiteral("lsquo"), QChar(0x2018) },
        { QStringLiteral("rsquo"), QChar(0x2019) }, { QStringLiteral("ldquo"), QChar(0x201C) },
        { QStringLiteral("rdquo"), QChar(0x201D) } };

    QString out;
    out.reserve(html.size());
    QString skipping; // the element whose content is left out (script, style, title)
    bool pendingSpace = false;
    // Drops trailing spaces and adds a '\n' unless the output already ends in two, so
    // "<p>a</p><p>b</p>" gives "a\n\nb": one blank line between blocks, never more from block
    // tags.
    auto newline = [&] {
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(QStringLiteral("\n\n")))
            out += QLatin1Char('\n');
        pendingSpace = false;
    };
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            if (html.mid(i, 4) == QStringLiteral("<!--")) {
                const qsizetype close = html.indexOf(QStringLiteral("-->"), i + 4);
                // An unterminated comment ends the conversion.
                i = close < 0 ? n : close + 3;
                continue;
            }
            const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
            // A "<" with no later ">" ends the output there; the rest is dropped.
            if (close < 0)
                break;
            QStringView tag = QStringView(html).mid(i + 1, close - i - 1).trimmed();
            i = close + 1;
            const bool closing = tag.startsWith(QLatin1Char('/'));
            if (closing)
                tag = tag.mid(1);
            qsizetype nameLength = 0;
            // The name is the leading letters and digits, lowercased, so "<BR/>" gives "br" and
            // "<h1 class=x>" gives "h1".
            while (nameLength < tag.size() && tag.at(nameLength).isLetterOrNumber())
                ++nameLength;
            const QString name = tag.left(nameLength).toString().toLower();
            // Inside a skipped element only its own closing tag matters; every other tag is
            // ignored.
            if (!skipping.isEmpty()) {
                if (closing && name == skipping)
                    skipping.clear();
                continue;
            }
            if (!closing
                && (name == QLatin1String("script") || name == QLatin1String("style")
                    || name == QLatin1String("title"))) {
                // A self-closing "<script/>" starts no skipping.
                if (!tag.endsWith(QLatin1Char('/')))
                    skipping = name;
                continue;
            }
            // Unlike block tags, each br adds a newline unconditionally, so consecutive breaks
            // give consecutive blank lines.
            if (name == QLatin1String("br")) {
                while (out.endsWith(QLatin1Char(' ')))
                    out.chop(1);
                out += QLatin1Char('\n');
                pendingSpace = false;
            } else if (blocks.contains(name)) {
                newline();
            } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
                // Cell boundaries only request a space, so adjacent cells do not run together.
                pendingSpace = true;
            }
            continue;
        }
        if (!skipping.isEmpty()) {
            ++i;
            continue;
        }
        if (c.isSpace()) {
            // Whitespace only sets pendingSpace. One space is written before the next visible
            // character, and none at the start of the output or of a line.
            pendingSpace = true;
            ++i;
            continue;
        }
        if (pendingSpace && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char(' ');
        pendingSpace = false;
        if (c == QLatin1Char('&')) {
            // An entity is short: look for its end only in the few characters that may hold it,
            // so a text of many "&" costs no more than its length.
            const qsizetype semi = QStringView(html).mid(i + 1, 10).indexOf(QLatin1Char(';')) + i + 1;
            if (semi > i + 1) {
                const QString entity = html.mid(i + 1, semi - i - 1);
                bool known = false;
                if (entity.startsWith(QLatin1Char('#'))) {
                    bool ok = false;
                    const uint code = entity.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive)
                        ? entity.mid(2).toUInt(&ok, 16)
                        : entity.mid(1).toUInt(&ok, 10);
                    // Accepts code points 1 to 0x10FFFF except surrogates; "&#0;" or "&#xD800;"
                    // stay as literal text.
                    if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000)) {
                        const char32_t cp = code;
                        out += QString::fromUcs4(&cp, 1);
                        known = true;
                    }
                } else {
                    for (const auto& [entityName, ch] : entities) {
                        if (entity == entityName) {
                            out += ch;
                            known = true;
                            break;
                        }
                    }
                }
                if (known) {
                    i = semi + 1;
                    continue;
                }
            }
        }
        // An unknown or unterminated entity falls through to here: its '&' is copied as it is and
        // the rest follows as plain text.
        out += c;
        ++i;
    }
    while (out.endsWith(QLatin1Char('\n')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

} // namespace kx::mail::detail
