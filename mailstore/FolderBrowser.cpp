/*
 * Walks a folder tree one level at a time. browseTop and choose each replace the held level with
 * the folders just listed and return their names paired with 1-based positions, which the caller
 * later passes back to choose. choose extends the path with the separator, which becomes "/" once
 * browsing is below the top.
 */
#include "mailstore/FolderBrowser.h"

#include <algorithm>

namespace kx::mail {

void sortByName(QList<BrowseEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const BrowseEntry& a, const BrowseEntry& b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        // Compares without case first and breaks ties by exact code units, so "Apple" sorts before
        // "apple". The sort is stable, so identical names keep their order.
        return order != 0 ? order < 0 : a.name < b.name;
    });
}

QList<BrowseEntry> FolderBrowser::takeLevel(QList<FolderPtr> folders)
{
    m_level = std::move(folders);
    QList<BrowseEntry> entries;
    entries.reserve(m_level.size());
    for (qsizetype index = 0; index < m_level.size(); ++index)
        entries.append({ m_level.at(index)->Name(), static_cast<int>(index) + 1 });
    return entries;
}

QList<BrowseEntry> FolderBrowser::browseTop(Namespace& ns)
{
    const int count = ns.FolderCount();
    QList<FolderPtr> folders;
    folders.reserve(count);
    for (int position = 1; position <= count; ++position) {
        if (FolderPtr folder = ns.FolderAt(position))
            folders.append(std::move(folder));
    }
    m_separator.clear();
    m_levelHoldsMail = false;
    return takeLevel(std::move(folders));
}

std::optional<FolderBrowser::Choice> FolderBrowser::choose(int position, const QString& pathSoFar)
{
    // An out-of-range position gives nothing and leaves the state as it was.
    if (position < 1 || position > m_level.size())
        return std::nullopt;
    const FolderPtr folder = m_level.at(position - 1);
    Choice choice;
    // At the top level the separator is empty, so the path is just the name.
    choice.path = pathSoFar + m_separator + folder->Name();
    choice.holdsMail = folder->canHoldMail();
    const int count = folder->FolderCount();
    // A leaf leaves the level, the separator and levelHoldsMail unchanged.
    if (count < 1) {
        choice.complete = true;
        return choice;
    }
    QList<FolderPtr> subfolders;
    subfolders.reserve(count);
    for (int child = 1; child <= count; ++child) {
        if (FolderPtr subfolder = folder->FolderAt(child))
            subfolders.append(std::move(subfolder));
    }
    choice.entries = takeLevel(std::move(subfolders));
    // The separator is set only after the path above was built with the old one.
    m_separator = QStringLiteral("/");
    m_levelHoldsMail = choice.holdsMail;
    return choice;
}

} // namespace kx::mail
