// Dovecot keywords across a move: letters mean what each folder's dovecot-keywords says.
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace kx::mail;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT_TRUE ends only this helper when the open fails, not the calling test, so the test
// goes on and fails later on the missing map.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Files the one message of Home/INBOX into target and returns the moved file's name.
QString fileInto(MaildirFixture& fx, const QString& target)
{
    // Each call opens a fresh store on the fixture root, so the move sees the files and maps the
    // test has just written.
    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    FolderPtr inbox = ns->FolderByName(QStringLiteral("Home"))->FolderByName(QStringLiteral("INBOX"));
    // ItemAt counts from 1, and the INBOX holds exactly one message, so this moves that message.
    inbox->ItemAt(1)->Move(*ns->FolderByName(QStringLiteral("Home"))->FolderByName(target));
    const QStringList names = QDir(fx.folderDir(QStringLiteral("Home/") + target) + QStringLiteral("/cur"))
                                  .entryList(QDir::Files);
    // Any count other than one in the target's cur gives an empty name, which cannot equal the
    // expected file name.
    return names.size() == 1 ? names.first() : QString();
}

// A new store is built here too, so the status comes from the moved file on disk and not from any
// state left by the move.
int flagStatusIn(MaildirFixture& fx, const QString& folder)
{
    MaildirStore store(fx.root());
    return store.createNamespace()
        ->FolderByName(QStringLiteral("Home"))
        ->FolderByName(folder)
        ->ItemAt(1)
        ->FlagStatus();
}

} // namespace

TEST(MaildirKeywordMove, LettersAreTranslatedThroughBothFoldersMaps)
{
    struct Case
    {
        const char* what;
        // When this is empty, no dovecot-keywords file is written for the target.
        QByteArray targetMap; // empty: the target has no map
        QByteArray sourceFlags; // the info part of the source, with keyword letters
        QString movedFlags;
        QByteArray targetMapAfter;
    };
    // With this map, letter a is $Completed and letter b is Work in the source folder.
    const QByteArray inboxMap = "0 $Completed\n1 Work\n";
    // First case: a is $Completed, which the target has as 1, so it becomes b; Work is not in the
    // target, so it is appended as 2 and becomes c, giving "Sbc". Third case: z is not named by
    // the source map, so it is dropped, and $Completed is appended to the target as 1.
    const Case cases[] = {
        { "the maps differ", "0 $Junk\n1 $Completed\n", "Sab", QStringLiteral("Sbc"),
            "0 $Junk\n1 $Completed\n2 Work\n" },
        { "the target has no map", {}, "Sa", QStringLiteral("Sa"), "0 $Completed\n" },
        { "a letter the source map does not name", "0 $Junk\n", "Saz", QStringLiteral("Sb"),
            "0 $Junk\n1 $Completed\n" },
        { "the same maps", "0 $Completed\n1 Work\n", "FSab", QStringLiteral("FSab"),
            "0 $Completed\n1 Work\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaildirFixture fx;
        const QString inbox = fx.addFolder(QStringLiteral("Home/INBOX"));
        const QString archive = fx.addFolder(QStringLiteral("Home/Archive"));
        writeAll(inbox + QStringLiteral("/dovecot-keywords"), inboxMap);
        if (!c.targetMap.isEmpty())
            writeAll(archive + QStringLiteral("/dovecot-keywords"), c.targetMap);
        // A fixed unique name makes the moved file name predictable as that name plus ":2," and
        // the flags.
        fx.addRawMessage(QStringLiteral("Home/INBOX"), "Subject: k\n\nbody\n",
            QString::fromLatin1(c.sourceFlags), false, QStringLiteral("1700000000.k"));

        const QString moved = fileInto(fx, QStringLiteral("Archive"));
        EXPECT_EQ(moved, QStringLiteral("1700000000.k:2,") + c.movedFlags);
        EXPECT_EQ(readAll(archive + QStringLiteral("/dovecot-keywords")), c.targetMapAfter);
        // Each case keeps $Completed, so the status is FlagComplete unless F is present, and then
        // FlagMarked wins.
        EXPECT_EQ(flagStatusIn(fx, QStringLiteral("Archive")),
            c.movedFlags.contains(QLatin1Char('F')) ? FlagMarked : FlagComplete);
    }
}
