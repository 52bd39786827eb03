#pragma once

#include <QDateTime>
#include <QString>

namespace kx {

// Writes a small but realistic sample into dir, for trying the program without touching one's own
// mail: dir/home is an application folder (a rule database with rules for both lists, the settings
// file with the Inbox and Sent Items locations) and dir/mail a mail root with a few hundred messages
// in two stores, "Personal" (nested folders) and "Work" (Maildir++). The same messages and rules are
// written every time; their dates lie in the months before now. Refuses a dir whose home or mail
// folder already holds files. False with a readable error when anything cannot be written.
bool writeDemoData(const QString& dir, QString* error);
bool writeDemoData(const QString& dir, const QDateTime& now, QString* error);

} // namespace kx
