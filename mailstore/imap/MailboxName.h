#pragma once

#include <QByteArray>
#include <QStringView>

namespace kx::imap {

// A mailbox name as it goes over the wire in modified UTF-7: printable ASCII stands for itself,
// "&" is "&-", anything else is UTF-16 in modified base64 between "&" and "-".
[[nodiscard]] QByteArray encodeModifiedUtf7(QStringView name);

} // namespace kx::imap
