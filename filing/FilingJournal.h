#pragma once

#include "rules/FilingRule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace kx {

// One message a pass moved: the folder it came from and the folder it went to (folder paths), and
// its identity in each (the EntryID before and after the move). An identity names the message by
// its Maildir unique name, so it still finds the message after a client changed its flags.
struct JournalMove
{
    QString sourcePath;
    QString targetPath;
    QString sourceEntryId;
    QString movedEntryId;

    bool operator==(const JournalMove&) const = default;
};

// The filing journal: the moves of the last filing pass, so that the pass can be undone. It lives
// beside the filing log and, like it, holds one pass: the next pass that moves anything starts it
// anew. Once the pass is undone, the journal says so.
struct FilingJournal
{
    ListKind kind = ListKind::Inbox;
    QDateTime started;
    QList<JournalMove> moves;
    std::optional<QDateTime> undone;
};

// Writes the journal of a pass as its moves happen: each move is handed to the system as soon as it
// is made, so a run killed afterwards leaves every move before it in the journal. A journal that
// cannot be written is removed rather than left to undo some other pass, and failed is called
// once with the text that tells it; the moves go on.
class FilingJournalWriter
{
public:
    explicit FilingJournalWriter(QString path, std::function<void(const QString& text)> failed = {});
    ~FilingJournalWriter();
    FilingJournalWriter(const FilingJournalWriter&) = delete;
    FilingJournalWriter& operator=(const FilingJournalWriter&) = delete;

    // Starts the journal of a pass (the first move starts the file).
    void begin(ListKind kind, const QDateTime& started);
    void record(const JournalMove& move);
    // Syncs the journal to the disk.
    void end();

private:
    void fail();
    struct State;
    QString m_path;
    std::function<void(const QString& text)> m_failed;
    std::unique_ptr<State> m_state;
};

// The journal as written; nothing when there is none or it cannot be read.
std::optional<FilingJournal> readFilingJournal(const QString& path);

// Records that the journal's pass was undone. False when that could not be written.
[[nodiscard]] bool markFilingJournalUndone(const QString& path, const QDateTime& when);

} // namespace kx
