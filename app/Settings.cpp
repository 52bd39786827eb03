#include "app/Settings.h"

#include "app/AppFiles.h"
#include "app/AtomicFile.h"
#include "app/NumericText.h"

#include <QFile>
#include <QList>
#include <cerrno>

namespace kx {

namespace {

// The longest value a read hands back, in characters.
constexpr qsizetype MaxValueLength = 7999;

// One line of the file as it stands, in its own bytes, with the line end it had ("" for a last
// line without one). Lines are read as UTF-8 to find sections and keys; a write changes the
// bytes of its own key's line only, so a line kept in another encoding stays as it was.
struct ProfileLine
{
    QByteArray bytes;
    QByteArray end;

    QString text() const { return QString::fromUtf8(bytes); }
};

enum class LoadResult { Loaded, Missing, Failed };

LoadResult loadLines(const QString& file, QList<ProfileLine>& lines)
{
    lines.clear();
    // A link at the name is not followed and a FIFO is not waited on: neither is read.
    const std::optional<QByteArray> read = readRegularFile(file);
    if (!read)
        return errno == ENOENT ? LoadResult::Missing : LoadResult::Failed;
    const QByteArray& content = *read;

    qsizetype start = 0;
    while (start < content.size()) {
        qsizetype i = start;
        while (i < content.size() && content.at(i) != '\n' && content.at(i) != '\r')
            ++i;
        ProfileLine line { content.mid(start, i - start), {} };
        if (i < content.size()) {
            if (content.at(i) == '\r' && i + 1 < content.size() && content.at(i + 1) == '\n')
                line.end = "\r\n";
            else
                line.end = QByteArray(1, content.at(i));
        }
        start = i + line.end.size();
        lines.append(line);
    }
    return LoadResult::Loaded;
}

// Blanks around names and values are spaces and tabs; a byte order mark may open the file.
QString trimmedLine(const QString& text)
{
    QStringView t = trimBlanks(text);
    if (t.startsWith(QChar(0xFEFF)))
        t = trimBlanks(t.sliced(1));
    return t.toString();
}

// The section a header line opens, or a null text when the line is no header.
QString sectionName(const QString& text)
{
    const QString t = trimmedLine(text);
    if (!t.startsWith(u'['))
        return {};
    const qsizetype close = t.indexOf(u']');
    const QString name = trimBlanks(QStringView(t).mid(1, close < 0 ? -1 : close - 1)).toString();
    return name.isNull() ? QStringLiteral("") : name;
}

bool isComment(const QString& t)
{
    return t.startsWith(u';');
}

// Splits a key line; false for blank lines, comments and lines without "=".
bool splitKeyLine(const QString& text, QString& key, QString& value)
{
    const QString t = trimmedLine(text);
    if (t.isEmpty() || isComment(t) || t.startsWith(u'['))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    if (eq < 0)
        return false;
    key = trimBlanks(QStringView(t).left(eq)).toString();
    value = trimBlanks(QStringView(t).mid(eq + 1)).toString();
    return true;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Cuts a text to at most max characters without splitting a surrogate pair.
QString cutToCharacters(const QString& text, qsizetype max)
{
    qsizetype chars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (chars == max)
            return text.left(i);
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++chars;
    }
    return text;
}

struct KeyPlace
{
    qsizetype keyLine = -1; // the key's line
    qsizetype lastLineOfSection = -1; // the last non-blank line of the first matching section
    QString value;
};

KeyPlace findKey(const QList<ProfileLine>& lines, const QString& section, const QString& key)
{
    KeyPlace place;
    const QString wantedSection = trimBlanks(section).toString();
    const QString wantedKey = trimBlanks(key).toString();
    bool inSection = false;
    bool inFirstSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString text = lines.at(i).text();
        const QString header = sectionName(text);
        if (!header.isNull()) {
            inSection = sameName(header, wantedSection);
            inFirstSection = inSection && place.lastLineOfSection < 0;
            if (inFirstSection)
                place.lastLineOfSection = i;
            continue;
        }
        if (!inSection)
            continue;
        if (inFirstSection && !trimmedLine(text).isEmpty())
            place.lastLineOfSection = i;
        QString k;
        QString v;
        if (splitKeyLine(text, k, v) && sameName(k, wantedKey)) {
            place.keyLine = i;
            place.value = v;
            return place;
        }
    }
    return place;
}

QByteArray dominantLineEnd(const QList<ProfileLine>& lines)
{
    for (const ProfileLine& line : lines) {
        if (!line.end.isEmpty())
            return line.end;
    }
    return "\n";
}

bool hasLineBreak(const QString& text)
{
    return text.contains(u'\n') || text.contains(u'\r');
}

} // namespace

QString ReadProfileValue(
    const QString& file, const QString& section, const QString& key, const QString& defaultValue)
{
    QList<ProfileLine> lines;
    if (loadLines(file, lines) != LoadResult::Loaded)
        return cutToCharacters(defaultValue, MaxValueLength);
    const KeyPlace place = findKey(lines, section, key);
    if (place.keyLine < 0)
        return cutToCharacters(defaultValue, MaxValueLength);
    QString value = place.value;
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    return cutToCharacters(value, MaxValueLength);
}

bool WriteProfileValue(const QString& file, const QString& section, const QString& key, const QString& value)
{
    // A line break, a "=" in the key or a "]" in the section would change the shape of the file.
    const QString sectionName = trimBlanks(section).toString();
    const QString keyName = trimBlanks(key).toString();
    if (sectionName.isEmpty() || keyName.isEmpty() || hasLineBreak(section) || hasLineBreak(key)
        || hasLineBreak(value) || keyName.contains(u'=') || sectionName.contains(u']')) {
        errno = EINVAL;
        return false;
    }

    QList<ProfileLine> lines;
    if (loadLines(file, lines) == LoadResult::Failed) {
        // Never replace a file whose contents could not be read.
        if (errno == 0)
            errno = EIO;
        return false;
    }
    const QByteArray lineEnd = dominantLineEnd(lines);
    const KeyPlace place = findKey(lines, sectionName, keyName);

    if (place.keyLine >= 0) {
        // The name part of the line stays as it stands, byte for byte.
        QByteArray& bytes = lines[place.keyLine].bytes;
        const QByteArray written = bytes.left(bytes.indexOf('=') + 1) + value.toUtf8();
        // A value written back as it stands leaves the file alone: filing writes the Inbox and Sent
        // Items paths back on every pass, and rewriting the file each time only costs a sync.
        if (written == bytes)
            return true;
        bytes = written;
    } else if (place.lastLineOfSection >= 0) {
        ProfileLine& after = lines[place.lastLineOfSection];
        if (after.end.isEmpty())
            after.end = lineEnd;
        lines.insert(place.lastLineOfSection + 1, ProfileLine { (keyName + u'=' + value).toUtf8(), lineEnd });
    } else {
        if (!lines.isEmpty() && lines.last().end.isEmpty())
            lines.last().end = lineEnd;
        lines.append(ProfileLine { (u'[' + sectionName + u']').toUtf8(), lineEnd });
        lines.append(ProfileLine { (keyName + u'=' + value).toUtf8(), lineEnd });
    }

    QByteArray bytes;
    for (const ProfileLine& line : lines)
        bytes += line.bytes + line.end;

    return replaceFile(file, bytes);
}

} // namespace kx
