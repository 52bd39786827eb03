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
// its Maildir unique name, so it still finds the message after a client changed its flags. line is
// the message's "From ~ Subject" line when the pass had it in hand (empty otherwise), so that a
// message that cannot be put back is named by it.
struct JournalMove
{
    QString sourcePath;
    QString targetPath;
    QString sourceEntryId;
    QString movedEntryId;
    QString line;

    bool operator==(const JournalMove&) const = default;
};

// The filing journal: the moves of the last filing pass that moved anything, so that the pass can
// be undone. It lives beside the filing log (LastFilingJournal.Txt) and holds one pass.
//
// What it keeps, line by line (quoted fields, as the filing log writes them):
// - "run": the folder filed and the time the pass started;
// - "moved": one line for each message moved, written to the file (one unbuffered write, no
//   fsync) after its move and before the next move begins, so that whatever ends the process,
//   even a kill -9, the journal holds every move made but the one in hand at that instant;
// - "end": the pass ended (done, cancelled, stopped by a signal); a journal without it is of a
//   pass cut short, and a message moved after its last line cannot be put back;
// - "undone": the time the pass was undone.
// A new pass writes its journal beside the last one (LastFilingJournal.Txt.new) and puts it in its
// place only once it holds the pass's first move, so that the last pass can be undone until the
// new one has a move to undo. A link at either name is never followed, and a file that is not a
// regular file is never read or written.
struct FilingJournal
{
    ListKind kind = ListKind::Inbox;
    QDateTime started;
    QList<JournalMove> moves; // each message once, in the order moved
    bool ended = false; // the "end" line is there
    std::optional<QDateTime> undone;
    QString file; // the file it was read from
};

// Writes the journal of a pass as its moves happen (see FilingJournal). A journal that cannot be
// written is removed rather than left to undo some other pass, and failed is called once with the
// text that tells it; the moves go on.
class FilingJournalWriter
{
public:
    explicit FilingJournalWriter(QString path, std::function<void(const QString& text)> failed = {});
    // Ends the journal as end() does.
    ~FilingJournalWriter();
    FilingJournalWriter(const FilingJournalWriter&) = delete;
    FilingJournalWriter& operator=(const FilingJournalWriter&) = delete;

    // Starts the journal of a pass (the first move starts the file).
    void begin(ListKind kind, const QDateTime& started);
    // Writes the line of one move made.
    void record(const JournalMove& move);
    // Writes the end line and syncs the journal to the disk; nothing when no move was recorded.
    void end();

private:
    void fail(int error);
    struct State;
    QString m_path;
    std::function<void(const QString& text)> m_failed;
    std::unique_ptr<State> m_state;
};

// The journal of the last pass that moved anything, read from path (or from the journal a new
// pass left beside it before putting it in place). Nothing when there is none; nothing with
// failure set when a file stands at path but cannot be used (a link, a FIFO, unreadable).
std::optional<FilingJournal> readFilingJournal(const QString& path, QString* failure = nullptr);

// Records in the journal's file that its pass was undone. False when that could not be written.
[[nodiscard]] bool markFilingJournalUndone(const FilingJournal& journal, const QDateTime& when);

} // namespace kx
