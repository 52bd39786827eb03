#pragma once

#include <QList>
#include <QString>
#include <cstdint>

namespace kx::mail::detail {

// One move of a message between two mailboxes of an account, recorded before its command goes
// to the server.
struct JournaledMove
{
    QString source; // the mailbox's name as the server knows it (decoded)
    std::uint32_t uidValidity = 0;
    std::uint32_t uid = 0;
    QString target;
    QString messageId; // as the header stands, brackets kept; empty when it has none

    bool operator==(const JournaledMove&) const = default;
};

// The moves of one account in flight, in a file of the application folder of their own: an
// entry is written (and synced to the disk) before the move's command is sent and removed once
// its outcome is known, so whatever ends the process or the connection, the next run finds
// every move whose outcome it must check. The file is replaced whole by each change, never
// written through a link; when no move is in flight there is no file.
class MoveJournal
{
public:
    MoveJournal(const QString& applicationFolder, const QString& accountName);

    [[nodiscard]] QString path() const { return m_path; }
    // The moves the file holds; throws MailStoreError when it is there but cannot be read.
    [[nodiscard]] QList<JournaledMove> pending() const;
    // Records the move; throws MailStoreError when it cannot be written (the move is then not
    // made).
    void begin(const JournaledMove& move);
    // Forgets the move once its outcome is known.
    void finish(const JournaledMove& move);

private:
    void write(const QList<JournaledMove>& moves) const;

    QString m_path;
};

} // namespace kx::mail::detail
