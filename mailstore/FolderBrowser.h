#pragma once

#include "mailstore/MailStore.h"

#include <QList>
#include <QString>
#include <optional>

namespace kx::mail {

// One entry of a browser's folder list: the folder's name and its 1-based position in the
// level's folder collection. The list shows the names sorted; the position leads back to the
// folder, whose place in the collection differs.
struct BrowseEntry
{
    QString name;
    int position = 0;
    bool operator==(const BrowseEntry&) const = default;
};

// Puts entries in the order a folder list shows them: by name without regard to case, then as
// written.
void sortByName(QList<BrowseEntry>& entries);

// The browse state the folder browsers share: the folders of the level on show
// (BrowseLevelFolders) and the text put between the path built so far and the next name
// (BrowsePathSeparator: empty at the top level, "/" below it). Browsing goes down one level at a
// time and builds a folder path as the mail store names it: "Store/Projects/Alpha".
//
// Every call may throw MailStoreError from the store.
class FolderBrowser
{
public:
    // Browses from the top: the namespace's top-level folders become the level on show and the
    // separator the empty text. Returns their entries in the collection's order (none for a
    // namespace without any folder, which leaves nothing to choose).
    QList<BrowseEntry> browseTop(Namespace& ns);

    struct Choice
    {
        QString path; // the path so far, the separator, then the folder's name
        bool complete = false; // the folder has no subfolders: browsing has arrived
        bool holdsMail = true; // messages can be filed into the folder (Folder::canHoldMail)
        QList<BrowseEntry> entries; // otherwise its subfolders, now the level on show
    };
    // Chooses the folder at a position of the level on show. A folder with subfolders becomes the
    // level on show and the separator "/". Nothing when no folder stands at that position (it
    // vanished after the level was listed).
    std::optional<Choice> choose(int position, const QString& pathSoFar);

    // The folder whose subfolders are on show can take messages; false at the top level.
    bool levelHoldsMail() const { return m_levelHoldsMail; }

    // BrowsePathSeparator.
    const QString& pathSeparator() const { return m_separator; }
    int levelCount() const { return static_cast<int>(m_level.size()); }

private:
    QList<BrowseEntry> takeLevel(QList<FolderPtr> folders);

    QList<FolderPtr> m_level;
    QString m_separator;
    bool m_levelHoldsMail = false;
};

} // namespace kx::mail
