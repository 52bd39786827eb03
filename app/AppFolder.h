#pragma once

#include <QString>

namespace kx {

// The application folder and the paths of the files Kestrix keeps in it. Built once where a
// session starts and handed to whatever reads or writes one of those files, so that each path is
// made in one place.
class AppFolder
{
public:
    explicit AppFolder(QString path);

    const QString& path() const { return m_path; }

    // Kestrix.rst: the settings file.
    QString settingsFile() const;
    // Database: the rule database and the recent-value list files.
    QString databaseFolder() const;
    // Database/Kestrix.mdb: the rule database.
    QString ruleDatabaseFile() const;
    // Database/<name>.txt: a recent-value list file ("FilingRuleTitles", "FilingFolders").
    QString listFile(const QString& name) const;
    // LastFilingLog.Txt: the filing log of the last run.
    QString filingLogFile() const;
    // LastFilingJournal.Txt: the moves of the last filing pass that moved anything, for undo.
    QString filingJournalFile() const;
    // Kestrix.lock: held while an instance works on the folder.
    QString lockFile() const;

    // Creates the folder and its Database folder when missing. False when it cannot.
    [[nodiscard]] bool ensureExists() const;

    bool operator==(const AppFolder&) const = default;

private:
    QString m_path;
};

} // namespace kx
