#pragma once

#include <QString>

namespace kx {

// Program-wide values: the title of the main window and of every message box that names
// no other, the line break of multi-line messages and files, and the double quote.
inline const QString AppTitle = QStringLiteral("Kestrix v2.00");
inline const QString LineBreak = QStringLiteral("\r\n");
inline const QString QuoteChar = QStringLiteral("\"");

// The project's page and its support address, opened by the About dialog. Kestrix has neither
// yet: while one is empty, About offers no button for it and says so.
inline const QString WebSiteAddress;
inline const QString MailToAddress;

// Resolves the application folder from the values the caller read from the environment:
// KESTRIX_HOME when set, else XDG_DATA_HOME/Kestrix, else HOME/.local/share/Kestrix.
// Core code is handed the result; it never looks at the environment by itself.
QString resolveAppFolder(const QString& kestrixHome, const QString& xdgDataHome, const QString& home);

} // namespace kx
