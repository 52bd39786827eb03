/*
 * Keeps the recent values of editable drop-down boxes in one-line files. formatDropdownLine writes
 * each entry as a two-digit length followed by its text, and parseDropdownLine reads them back.
 * LoadDropdownList appends a file's entries to a box. StoreDropdownList and RemoveDropdownEntry
 * change the box's list first, then write it through WriteDropdownList. Lengths are counted in
 * Unicode code points (UTF-32), on both writing and reading.
 */
#include "rules/DropdownList.h"

#include "app/AppFiles.h"
#include "app/AppInfo.h"
#include "app/AtomicFile.h"

#include <QFile>
#include <QFileInfo>
#include <string>
#include <utility>

namespace kx {

namespace {

// Entries this long or longer are not written.
constexpr qsizetype MaxEntryLength = 100;

bool isDigit(char32_t c)
{
    return c >= U'0' && c <= U'9';
}

// The length prefix: the leading digits of its two characters, 0 when the first is no digit.
qsizetype prefixValue(char32_t first, char32_t second)
{
    // A single digit followed by a non-digit is a one-digit length, so "5abcdef" reads 5 and takes
    // "bcdef"; formatDropdownLine always writes two digits.
    if (!isDigit(first))
        return 0;
    qsizetype n = first - U'0';
    if (isDigit(second))
        n = n * 10 + (second - U'0');
    return n;
}

} // namespace

QStringList DropdownBox::entries() const
{
    QStringList list;
    list.reserve(count());
    for (int i = 0; i < count(); ++i)
        list.append(entry(i));
    return list;
}

MemoryDropdownBox::MemoryDropdownBox(QString text, QStringList entries)
    : m_text(std::move(text))
    , m_entries(std::move(entries))
{
}

QString formatDropdownLine(const QStringList& entries)
{
    QString line;
    for (const QString& e : entries) {
        // Counted in code points, so a character outside the Basic Multilingual Plane counts once,
        // as the UTF-32 parser counts it.
        const qsizetype length = qsizetype(e.toStdU32String().size());
        // Two digits hold at most 99, so a longer entry is left out instead of being written with
        // a wrong prefix.
        if (length >= MaxEntryLength)
            continue;
        // "Bills" is written as "05Bills".
        line += QStringLiteral("%1").arg(length, 2, 10, QLatin1Char('0')) + e;
    }
    return line;
}

QStringList parseDropdownLine(const QString& line)
{
    const std::u32string chars = line.toStdU32String();
    QStringList entries;
    qsizetype pos = 0;
    while (pos < qsizetype(chars.size())) {
        // A lone last character cannot be a two-character prefix.
        if (qsizetype(chars.size()) - pos == 1)
            break;
        // A prefix starting with a non-digit gives 0. Nothing is taken and reading goes on two
        // characters later, so such pairs are skipped.
        const qsizetype n = prefixValue(chars.at(pos), chars.at(pos + 1));
        pos += 2;
        const qsizetype remaining = qsizetype(chars.size()) - pos;
        const qsizetype take = qMin(n, remaining);
        if (take > 0)
            entries.append(QString::fromStdU32String(chars.substr(pos, take)));
        // An entry cut off by the end of the line is kept shortened, then reading stops: "05Bil"
        // gives "Bil".
        if (remaining < n)
            break;
        pos += n;
    }
    return entries;
}

void LoadDropdownList(DropdownBox& box, const AppFolder& folder, const QString& name)
{
    // A link at the name is not followed and a FIFO not waited on: the list then starts empty.
    const std::optional<QByteArray> read = readRegularFile(folder.listFile(name));
    if (!read)
        return;
    QString content = QString::fromUtf8(*read);
    // A leading byte order mark is dropped so it is not read as part of the first prefix.
    if (content.startsWith(QChar(0xFEFF)))
        content.remove(0, 1);
    // Only the first line is read; anything after the first CR or LF is ignored.
    qsizetype end = 0;
    while (end < content.size() && content.at(end) != u'\r' && content.at(end) != u'\n')
        ++end;
    for (const QString& e : parseDropdownLine(content.left(end)))
        box.addEntry(e);
}

bool StoreDropdownList(DropdownBox& box, const AppFolder& folder, const QString& name)
{
    const QString text = box.text();
    if (!text.isEmpty()) {
        // Only the first entry equal to the text is removed before the text goes to the top; any
        // later duplicate stays.
        for (int i = 0; i < box.count(); ++i) {
            if (box.entry(i) == text) {
                box.removeEntry(i);
                break;
            }
        }
        box.insertEntry(0, text);
    }
    return WriteDropdownList(box, folder, name);
}

bool WriteDropdownList(const DropdownBox& box, const AppFolder& folder, const QString& name)
{
    return replaceFile(folder.listFile(name), (formatDropdownLine(box.entries()) + LineBreak).toUtf8());
}

bool RemoveDropdownEntry(DropdownBox& box, int index, const AppFolder& folder, const QString& name)
{
    // An index outside the list changes nothing, and the list is still written.
    if (index >= 0 && index < box.count())
        box.removeEntry(index);
    return WriteDropdownList(box, folder, name);
}

} // namespace kx
