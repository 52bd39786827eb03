/*
 * Holds the application folder's root path and derives each file path from it by appending a fixed
 * name, putting the database files below databaseFolder.
 */
#include "app/AppFolder.h"

#include <QDir>

namespace kx {

AppFolder::AppFolder(QString path)
    : m_path(std::move(path))
{
}

QString AppFolder::settingsFile() const
{
    return m_path + QStringLiteral("/Kestrix.rst");
}

QString AppFolder::databaseFolder() const
{
    return m_path + QStringLiteral("/Database");
}

QString AppFolder::ruleDatabaseFile() const
{
    return databaseFolder() + QStringLiteral("/Kestrix.mdb");
}

QString AppFolder::listFile(const QString& name) const
{
    return databaseFolder() + u'/' + name + QStringLiteral(".txt");
}

QString AppFolder::filingLogFile() const
{
    return m_path + QStringLiteral("/LastFilingLog.Txt");
}

QString AppFolder::filingJournalFile() const
{
    return m_path + QStringLiteral("/LastFilingJournal.Txt");
}

QString AppFolder::lockFile() const
{
    return m_path + QStringLiteral("/Kestrix.lock");
}

// mkpath creates the root together with Database, and returns true when both already exist.
bool AppFolder::ensureExists() const
{
    return QDir().mkpath(databaseFolder());
}

} // namespace kx
