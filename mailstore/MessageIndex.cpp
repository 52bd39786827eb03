#include "mailstore/MessageIndex.h"

#include <QUrl>
#include <cerrno>

namespace kx::mail::detail {

void MessageIndex::remember(
    const QString& dir, std::shared_ptr<const MessageList> files, std::optional<FolderHandles::Mark> mark)
{
    ++m_listings;
    Listing listing;
    listing.gone.resize(files->size());
    listing.files = std::move(files);
    listing.mark = std::move(mark);
    m_files.emplace(dir, std::move(listing));
}

std::optional<MessageFile> MessageIndex::known(
    const QString& dir, const QString& unique, const std::optional<FolderHandles::Mark>** listed) const
{
    const auto listing = m_files.constFind(dir);
    if (listing == m_files.constEnd())
        return std::nullopt;
    const auto added = listing->added.constFind(unique);
    if (added != listing->added.constEnd())
        return *added;
    const qsizetype at = listing->files->find(unique);
    if (at < 0 || listing->gone.testBit(at))
        return std::nullopt;
    if (listed)
        *listed = &listing->mark;
    return listing->files->at(at);
}

std::optional<MessageFile> MessageIndex::locate(const QString& dir, const QString& unique,
    FolderHandles& handles, std::optional<FolderHandles::Seen>* seen)
{
    const std::optional<FolderHandles::Mark>* listed = nullptr;
    const std::optional<MessageFile> hit = known(dir, unique, &listed);
    if (hit) {
        // A file listed while its directory was watched, and not told of since, is still there.
        if (seen && listed && *listed) {
            *seen = handles.listedSince(**listed, hit->sub, hit->name);
            if (*seen)
                return hit;
        }
        // A look-up that keeps what it saw is checked again by the move that follows (the notices
        // are taken then); one that does not takes them now.
        const auto s = handles.statFile(m_root, dir, hit->sub, hit->name, nullptr, seen, seen == nullptr);
        if (s && S_ISREG(s->st_mode))
            return hit;
    }
    if (seen)
        seen->reset();
    // Not where the listing (or our own moves) put it: where the folder was listed under watch,
    // the notices since tell whether a file of that name entered it, without a listing.
    const auto listing = m_files.find(dir);
    if (listing != m_files.end() && listing->mark) {
        if (const auto entered = handles.enteredSince(*listing->mark, unique)) {
            for (const MessageFile& file : *entered) {
                const auto s = handles.statFile(m_root, dir, file.sub, file.name, nullptr, nullptr, false);
                if (s && S_ISREG(s->st_mode)) {
                    listing->added.insert(unique, file);
                    return file;
                }
            }
            if (entered->isEmpty()) {
                errno = ENOENT;
                return std::nullopt;
            }
        }
    } else if (listing != m_files.end() && !hit && listing->missedAt
        && std::chrono::steady_clock::now() - *listing->missedAt < missWindow) {
        // Without notices: a listing made moments ago for a look-up that missed does not hold
        // this message either (a message that vanished since the folder was listed before): it is
        // gone, without a listing for each one that vanished. One it holds under a name that is
        // gone since is looked for by a listing.
        errno = ENOENT;
        return std::nullopt;
    }
    // Listed afresh, under watch where it can be, so that the next look-up that misses is told by
    // the notices: a run lists a folder again at most once while they can tell.
    std::optional<FolderHandles::Mark> mark = handles.markBeforeListing(m_root, dir);
    std::optional<MessageList> files = listMessages(m_root, dir);
    if (!files)
        return std::nullopt;
    const qsizetype at = files->find(unique);
    std::optional<MessageFile> found;
    if (at >= 0)
        found = files->at(at);
    const bool watched = mark.has_value();
    remember(dir, std::make_shared<const MessageList>(std::move(*files)), std::move(mark));
    if (!watched)
        m_files[dir].missedAt = std::chrono::steady_clock::now();
    if (!found)
        errno = ENOENT;
    return found;
}

void MessageIndex::noteMove(
    const QString& fromDir, const QString& fromUnique, const QString& toDir, const MessageFile& to)
{
    const auto from = m_files.find(fromDir);
    if (from != m_files.end()) {
        from->added.remove(fromUnique);
        const qsizetype at = from->files->find(fromUnique);
        if (at >= 0)
            from->gone.setBit(at);
    }
    const auto target = m_files.find(toDir);
    if (target != m_files.end())
        target->added.insert(to.unique, to);
}

QHash<QChar, QString> MessageIndex::keywords(const QString& dir)
{
    const QString path = dir + QStringLiteral("/dovecot-keywords");
    const auto s = statBelow(m_root, path);
    if (!s || !S_ISREG(s->st_mode))
        return {};
    const qint64 mtime = qint64(s->st_mtim.tv_sec) * 1000000000 + s->st_mtim.tv_nsec;
    const auto cached = m_keywords.constFind(dir);
    if (cached != m_keywords.constEnd() && cached->mtime == mtime && cached->size == qint64(s->st_size))
        return cached->byLetter;
    KeywordFile file;
    file.mtime = mtime;
    file.size = qint64(s->st_size);
    if (const auto text = readFile(m_root, path)) {
        for (const QByteArray& line : text->split('\n')) {
            const qsizetype space = line.indexOf(' ');
            bool ok = false;
            const int index = line.left(space).toInt(&ok);
            if (space > 0 && ok && index >= 0 && index < 26)
                file.byLetter.insert(
                    QLatin1Char(char('a' + index)), QString::fromUtf8(line.mid(space + 1)).trimmed());
        }
    }
    m_keywords.insert(dir, file);
    return file.byLetter;
}

void MessageIndex::clear(const QString& root)
{
    m_root = root;
    m_files.clear();
    m_keywords.clear();
}

QString encodeEntryId(const QStringList& names, const QString& unique)
{
    QByteArrayList parts;
    for (const QString& name : names)
        parts.append(QUrl::toPercentEncoding(name));
    parts.append(QUrl::toPercentEncoding(unique));
    return QString::fromLatin1(parts.join('/'));
}

bool decodeEntryId(const QString& entryId, QStringList& names, QString& unique)
{
    const QList<QByteArray> parts = entryId.toUtf8().split('/');
    if (parts.size() < 2)
        return false;
    for (const QByteArray& part : parts) {
        const QString text = QUrl::fromPercentEncoding(part);
        if (text.isEmpty())
            return false;
        names.append(text);
    }
    unique = names.takeLast();
    return true;
}

} // namespace kx::mail::detail
