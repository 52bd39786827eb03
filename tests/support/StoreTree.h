#pragma once

#include "mailstore/MailStore.h"

#include <QStringList>
#include <functional>

namespace kx::test {

// Every folder path of the namespace ("Store", "Store/INBOX", ...), walked by position.
inline QStringList folderTree(mail::Namespace& ns)
{
    QStringList out;
    std::function<void(mail::Folder&, const QString&)> walk = [&](mail::Folder& f, const QString& path) {
        out.append(path);
        for (int i = 1; i <= f.FolderCount(); ++i) {
            mail::FolderPtr child = f.FolderAt(i);
            walk(*child, path + QLatin1Char('/') + child->Name());
        }
    };
    for (int i = 1; i <= ns.FolderCount(); ++i) {
        mail::FolderPtr store = ns.FolderAt(i);
        walk(*store, store->Name());
    }
    return out;
}

// The folder of a path, looked up name by name; throws as the store does when one is missing.
inline mail::FolderPtr folderAt(mail::Namespace& ns, const QString& path)
{
    const QStringList names = path.split(QLatin1Char('/'));
    mail::FolderPtr f = ns.FolderByName(names.first());
    for (qsizetype i = 1; i < names.size(); ++i)
        f = f->FolderByName(names.at(i));
    return f;
}

} // namespace kx::test
